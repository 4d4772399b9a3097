// What every medium shares: the BIN stream a machine-code file holds, the
// memory a program may load into, the 8 + 3 names and the listing line.
#include <cstdio>

#include "media/media.h"

namespace vek {

namespace {

// The mask keeps the result at exactly six characters. parse_bin relies on that when it cuts the
// first four off to show a single byte: a tag of 0x41 gives "0x0041", and substr(4) leaves "41".
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
  return buf;
}

} // namespace

// Walks the stream block by block, each with a 5-byte header: the tag, then length and load
// address, both high byte first. Returns "" when the end block closes the stream exactly, else a
// message. The blocks in `out` hold offsets into `stream`, not copies of its bytes, and after a
// failure `out` may still list the blocks read so far.
std::string parse_bin(const bytes &stream, const std::string &what, bin_program &out) {
  const bytes &s = stream;
  out = bin_program{};
  const std::string not_bin = what + ": not a Thomson machine-code (BIN) file: ";
  size_t i = 0;
  while (true) {
    if (i == s.size())
      return not_bin + (i == 0 ? "it is empty" : "it ends before its end block (FF 00 00 EXEC)");
    // `i` never passes s.size(), because a block is stepped over only once its whole length is
    // known to be there, so this unsigned subtraction cannot wrap.
    if (s.size() - i < 5)
      return not_bin + "it ends inside a block header at byte " + std::to_string(i);
    const uint8_t tag = s[i];
    const unsigned length = s[i + 1] << 8 | s[i + 2];
    const unsigned address = s[i + 3] << 8 | s[i + 4];
    if (tag == 0xFF) {
      if (length != 0)
        return not_bin + "its end block at byte " + std::to_string(i) + " has length " +
               std::to_string(length) + ", not 0";
      if (i + 5 != s.size())
        return not_bin + std::to_string(s.size() - i - 5) + " bytes follow its end block";
      // A block of length 0 counts as a block here, though check_fits and low_memory_warning skip
      // it.
      if (out.blocks.empty()) return not_bin + "it has no block to load";
      out.exec = static_cast<uint16_t>(address);
      return "";
    }
    if (tag != 0x00)
      return not_bin + "byte " + std::to_string(i) + " begins no block (" + hex4(tag).substr(4) +
             ", not 00 or FF)";
    if (s.size() - i - 5 < length)
      return not_bin + "the block at byte " + std::to_string(i) + " is cut short";
    // The sum is the address just past the block, so 0x10000 itself is allowed: 0x100 bytes at
    // 0xFF00 pass, 0x101 do not.
    if (address + length > 0x10000)
      return not_bin + "the block at byte " + std::to_string(i) + " runs past address 0xFFFF";
    out.blocks.push_back({static_cast<uint16_t>(address), i + 5, length});
    i += 5 + length;
  }
}

// Both bounds are inclusive: a block whose last byte lies at `high` still fits.
memory_window program_memory(machine m) {
  // MO: the RAM above the monitor's page, below the I/O and ROM at 0xA000.
  // TO: the RAM above the monitor's page 0x6000, up to the ROM at 0xE000.
  return m == machine::mo ? memory_window{0x2100, 0x9FFF} : memory_window{0x6100, 0xDFFF};
}

std::string check_fits(const bin_program &p, machine m, const std::string &what) {
  const memory_window w = program_memory(m);
  for (const bin_block &b : p.blocks) {
    // An empty block occupies no address, and the subtraction below would give it a last byte
    // before its first, wrapping round at address 0.
    if (b.length == 0) continue;
    const unsigned last = b.address + b.length - 1;
    if (b.address < w.low || last > w.high)
      return what + ": the program does not fit in the memory of the " +
             (m == machine::mo ? "MO" : "TO") + " machines: it loads " + hex4(b.address) + "-" +
             hex4(last) + ", the RAM for programs is " + hex4(w.low) + "-" + hex4(w.high);
  }
  return "";
}

// Gives only advice, unlike check_fits: load_program prints the text and carries on. A TO program
// at 0x6100 passes check_fits but is below 0x8000, so it gets the warning. With no byte to load,
// `lowest` stays at 0x10000 and the result is "".
std::string low_memory_warning(const bin_program &p, machine m, const std::string &what) {
  const unsigned safe = m == machine::mo ? 0x2400 : 0x8000;
  unsigned lowest = 0x10000;
  for (const bin_block &b : p.blocks)
    if (b.length && b.address < lowest) lowest = b.address;
  if (lowest >= safe) return "";
  return what + " loads from " + hex4(lowest) + ", below " + hex4(safe) + ", where " +
         (m == machine::mo ? "the MO5's BASIC" : "a TO8's BASIC 512 and its disk system") +
         " keep data of their own: it may not start there";
}

namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// Splits at the first dot, so in "A.B.C" the second dot falls in the extension and is refused.
// "GAME" takes `default_ext`, while "GAME." has an empty extension of its own. `out` is set only
// on success.
std::string make_file_name(const std::string &text, const std::string &default_ext,
                           file_name &out) {
  std::string up;
  for (char c : text)
    up += upper(c);
  const size_t dot = up.find('.');
  std::string name = up.substr(0, dot);
  std::string ext = dot == std::string::npos ? default_ext : up.substr(dot + 1);
  bool ok = !name.empty() && name.size() <= 8 && ext.size() <= 3;
  for (char c : name + ext)
    ok = ok && name_char(c);
  if (!ok)
    return "`" + text +
           "' cannot be a file name on a Thomson: 1 to 8 letters or digits, "
           "then optionally '.' and up to 3 more";
  out = {name, ext};
  return "";
}

std::string display_name(const file_name &n) {
  return n.ext.empty() ? n.name : n.name + "." + n.ext;
}

namespace {
// Strips blanks at the end only; one inside a name stays.
std::string without_blanks(const uint8_t *p, size_t n) {
  std::string s(reinterpret_cast<const char *>(p), n);
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}
} // namespace

// Fills 11 bytes with no dot and no final NUL, padded with blanks: GAME.BIN becomes "GAME    BIN".
// The disk code compares entries in this same form to find a name already taken.
void write_entry_name(const file_name &n, uint8_t *entry) {
  std::string text = n.name;
  text.resize(8, ' ');
  std::string ext = n.ext;
  ext.resize(3, ' ');
  text += ext;
  for (size_t i = 0; i < 11; i++)
    entry[i] = static_cast<uint8_t>(text[i]);
}

file_name read_entry_name(const uint8_t *entry) {
  return {without_blanks(entry, 8), without_blanks(entry + 8, 3)};
}

// A negative `disk_kilobytes` means that the medium has no such figure, as on a tape, and shows as
// "-". A kind beyond the four letters shows as "?" instead of indexing past the table.
std::string listing_line(const medium_file &f, long disk_kilobytes) {
  static const char kinds[] = "BDMA";
  char buf[96];
  const char kind = f.kind < 4 ? kinds[f.kind] : '?';
  const std::string size = disk_kilobytes < 0 ? "-" : std::to_string(disk_kilobytes);
  std::snprintf(buf, sizeof buf, "%-8s %-3s %c %c %-3s %zu bytes", f.name.name.c_str(),
                f.name.ext.c_str(), kind, f.mode ? 'A' : 'B', size.c_str(), f.data.size());
  return buf;
}

} // namespace vek
