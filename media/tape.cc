// Tapes (.k7) in the two layouts the machines' own SAVEM writes. Each file
// is a name block, data blocks and an end block, each after a leader:
//   MO: 16 x 01, then 3C 5A TYPE SIZE DATA SUM, SIZE = len + 2,
//       SUM = -(sum of DATA), at most 254 data bytes;
//   TO: 10 x FF, then 01 3C TYPE SIZE DATA SUM, SIZE = len,
//       SUM = TYPE + SIZE + sum of DATA, at most 255 data bytes.
#include "media/media.h"

namespace vek {

namespace {

constexpr uint8_t name_block = 0x00, data_block = 0x01, end_block = 0xFF;

struct layout {
  uint8_t leader_byte;
  int leader_length;
  uint8_t sync[2];
  size_t max_data;
  size_t name_length; // of the name block's data
};

const layout &layout_of(machine m) {
  static const layout mo{0x01, 16, {0x3C, 0x5A}, 254, 14};
  static const layout to{0xFF, 10, {0x01, 0x3C}, 255, 20};
  return m == machine::mo ? mo : to;
}

void put_block(bytes &out, machine m, uint8_t type, const uint8_t *data, size_t n) {
  const layout &l = layout_of(m);
  out.insert(out.end(), l.leader_length, l.leader_byte);
  out.push_back(l.sync[0]);
  out.push_back(l.sync[1]);
  out.push_back(type);
  unsigned sum = 0;
  for (size_t i = 0; i < n; i++)
    sum += data[i];
  if (m == machine::mo) {
    out.push_back(static_cast<uint8_t>(n + 2));
    out.insert(out.end(), data, data + n);
    out.push_back(static_cast<uint8_t>(-sum));
  } else {
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data, data + n);
    out.push_back(static_cast<uint8_t>(type + n + sum));
  }
}

bytes name_data(const medium_file &f, size_t length) {
  bytes d(length, 0);
  write_entry_name(f.name, d.data());
  d[11] = f.kind;
  d[12] = f.mode;
  return d;
}

} // namespace

bytes write_tape(machine m, const std::vector<medium_file> &files) {
  const layout &l = layout_of(m);
  bytes out;
  for (const medium_file &f : files) {
    bytes name = name_data(f, l.name_length);
    put_block(out, m, name_block, name.data(), name.size());
    for (size_t i = 0; i < f.data.size(); i += l.max_data) {
      size_t n = f.data.size() - i < l.max_data ? f.data.size() - i : l.max_data;
      put_block(out, m, data_block, f.data.data() + i, n);
    }
    put_block(out, m, end_block, nullptr, 0);
  }
  return out;
}

std::string read_tape(const bytes &tape, machine &m, std::vector<medium_file> &files) {
  const bytes &t = tape;
  files.clear();
  // The layout is told by the leader that begins the tape.
  if (!t.empty() && t[0] == 0x01)
    m = machine::mo;
  else if (!t.empty() && t[0] == 0xFF)
    m = machine::to;
  else
    return "not a Thomson tape: it begins with no leader";
  const layout &l = layout_of(m);
  medium_file *current = nullptr;
  for (size_t i = 0; i < t.size();) {
    if (t[i] == l.leader_byte) {
      i++;
      continue;
    }
    if (t.size() - i < 5) return "the tape ends inside a block at byte " + std::to_string(i);
    if (t[i] != l.sync[0] || t[i + 1] != l.sync[1])
      return "the tape is damaged at byte " + std::to_string(i) + ": no block begins there";
    const uint8_t type = t[i + 2];
    if (m == machine::mo && t[i + 3] == 1)
      return "the tape has a block of size 1 at byte " + std::to_string(i);
    size_t n = t[i + 3];
    if (m == machine::mo) n = (n == 0 ? 256 : n) - 2;
    if (t.size() - i - 4 < n + 1)
      return "the tape ends inside a block at byte " + std::to_string(i);
    const uint8_t *d = t.data() + i + 4;
    unsigned sum = 0;
    for (size_t k = 0; k < n; k++)
      sum += d[k];
    const uint8_t want =
        m == machine::mo ? static_cast<uint8_t>(-sum) : static_cast<uint8_t>(type + n + sum);
    if (d[n] != want) return "the tape's block at byte " + std::to_string(i) + " fails its check";
    if (type == name_block) {
      if (n < 13) return "the tape's name block at byte " + std::to_string(i) + " is too short";
      files.emplace_back();
      current = &files.back();
      current->name = read_entry_name(d);
      current->kind = d[11];
      current->mode = d[12];
    } else if (type == data_block) {
      if (!current) return "the tape has data before any name, at byte " + std::to_string(i);
      current->data.insert(current->data.end(), d, d + n);
    } else if (type == end_block) {
      current = nullptr;
    } else {
      return "the tape has a block of unknown type at byte " + std::to_string(i);
    }
    i += 4 + n + 1;
  }
  if (current) return "the tape ends before the end block of " + display_name(current->name);
  return "";
}

} // namespace vek
