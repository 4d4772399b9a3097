// Structure checks of LWOBJ16 objects, DECB binaries and S-records, as
// lwasm and lwlink write them, and of dependency files. Each reads the file from its start to the
// end its own structure marks (the empty section name, the end block, the
// S9 record) and wants the file to end right there.
#include "support/formats.h"

#include <cstring>
#include <string>
#include <vector>

namespace vek {

bool format_named(const char *name, size_t length, file_format *format) {
  struct named {
    const char *name;
    file_format format;
  };
  static const named formats[] = {{"lwobj", file_format::lwobj},
                                  {"decb", file_format::decb},
                                  {"srec", file_format::srec},
                                  {"makedeps", file_format::makedeps},
                                  {"makedeps-mp", file_format::makedeps_mp}};
  for (const named &f : formats)
    if (std::strlen(f.name) == length && std::memcmp(f.name, name, length) == 0) {
      *format = f.format;
      return true;
    }
  return false;
}

const char *format_description(file_format format) {
  switch (format) {
  case file_format::lwobj:
    return "LWOBJ16 object";
  case file_format::decb:
    return "DECB binary";
  case file_format::srec:
    return "S-record file";
  case file_format::makedeps:
  case file_format::makedeps_mp:
    return "dependency file";
  }
  return "file";
}

namespace {

// A cursor over the bytes; every read past the end fails it.
struct reader {
  const unsigned char *p;
  const unsigned char *end;

  bool at_end() const { return p == end; }
  bool byte(unsigned *b) {
    if (p == end) return false;
    *b = *p++;
    return true;
  }
  bool skip(size_t n) {
    if (static_cast<size_t>(end - p) < n) return false;
    p += n;
    return true;
  }
  bool word(unsigned *w) {
    unsigned hi, lo;
    if (!byte(&hi) || !byte(&lo)) return false;
    *w = hi << 8 | lo;
    return true;
  }
  // A NUL-terminated name; *empty when it is the lone NUL.
  bool name(bool *empty) {
    const unsigned char *nul =
        static_cast<const unsigned char *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (!nul) return false;
    *empty = nul == p;
    p = nul + 1;
    return true;
  }
};

// Symbols, each a name and a 2-byte value, up to an empty name.
bool lwobj_symbols(reader &r) {
  for (;;) {
    bool empty;
    if (!r.name(&empty)) return false;
    if (empty) return true;
    if (!r.skip(2)) return false;
  }
}

// Incomplete references, each terms up to a 00 and a 2-byte offset, the
// list ending with a 00 where a reference would start.
bool lwobj_references(reader &r) {
  for (;;) {
    unsigned term;
    if (!r.byte(&term)) return false;
    if (term == 0) return true;
    for (; term != 0;) {
      bool empty;
      switch (term) {
      case 0x01: // a number
        if (!r.skip(2)) return false;
        break;
      case 0x02: // an imported symbol
      case 0x03: // a local symbol
        if (!r.name(&empty) || empty) return false;
        break;
      case 0x04: // an operator
      case 0xFF: // a flag of the reference (8 bits)
        if (!r.skip(1)) return false;
        break;
      default:
        return false;
      }
      if (!r.byte(&term)) return false;
    }
    if (!r.skip(2)) return false;
  }
}

const char *lwobj_fault(reader r) {
  static const unsigned char magic[8] = {'L', 'W', 'O', 'B', 'J', '1', '6', 0};
  if (static_cast<size_t>(r.end - r.p) < sizeof magic || std::memcmp(r.p, magic, sizeof magic))
    return "it does not begin as one";
  r.p += sizeof magic;
  for (;;) {
    bool empty;
    if (!r.name(&empty)) return "it ends inside a section";
    if (empty) break; // the end of the object
    bool no_code = false;
    unsigned flag;
    for (;;) {
      if (!r.byte(&flag)) return "it ends inside a section";
      if (flag == 0) break;
      no_code = no_code || flag == 0x01 || flag == 0x02; // bss, constant
    }
    // The local symbols, then the exported ones.
    const bool locals = lwobj_symbols(r);
    if (!locals || !lwobj_symbols(r)) return "it ends inside a section's symbols";
    if (!lwobj_references(r)) return "it ends inside a section's references";
    unsigned length;
    if (!r.word(&length)) return "it ends inside a section";
    if (!no_code && !r.skip(length)) return "it ends inside a section's code";
  }
  return r.at_end() ? nullptr : "bytes follow its end";
}

const char *decb_fault(reader r) {
  for (;;) {
    unsigned kind, length, address;
    if (r.at_end()) return "its end block is missing";
    if (!r.byte(&kind) || !r.word(&length) || !r.word(&address)) return "it ends inside a block";
    if (kind == 0xFF) {
      if (length != 0) return "its end block is malformed";
      return r.at_end() ? nullptr : "bytes follow its end block";
    }
    if (kind != 0x00) return "a block does not begin as one";
    if (!r.skip(length)) return "it ends inside a block";
  }
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One record "S" TYPE COUNT ADDRESS DATA CHECKSUM and its line end ("\n",
// or "\r\n"); *type is its type digit.
bool srec_record(reader &r, unsigned *type) {
  unsigned s, t;
  if (!r.byte(&s) || s != 'S' || !r.byte(&t) || t < '0' || t > '9') return false;
  *type = t - '0';
  unsigned sum = 0, count = 0;
  for (unsigned i = 0;; i++) {
    unsigned hi, lo;
    if (!r.byte(&hi) || !r.byte(&lo)) return false;
    int h = hex_digit(static_cast<unsigned char>(hi)),
        l = hex_digit(static_cast<unsigned char>(lo));
    if (h < 0 || l < 0) return false;
    const unsigned value = static_cast<unsigned>(h << 4 | l);
    sum += value;
    if (i == 0) {
      count = value;
      if (count == 0) return false;
    } else if (i == count) {
      if ((sum & 0xFF) != 0xFF) return false; // the checksum
      break;
    }
  }
  unsigned c;
  if (!r.byte(&c)) return false;
  if (c == '\r' && !r.byte(&c)) return false;
  return c == '\n';
}

const char *srec_fault(reader r) {
  for (;;) {
    if (r.at_end()) return "its end record is missing";
    unsigned type;
    if (!srec_record(r, &type)) return "a record is cut short or malformed";
    if (type >= 7) return r.at_end() ? nullptr : "records follow its end record";
    if (type == 4) return "a record is cut short or malformed";
  }
}

// The words of a logical line (backslash-newlines joined), split at blanks
// that no backslash escapes; each word keeps its escapes.
std::vector<std::string> make_words(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      word += line[i];
      word += line[++i];
    } else if (line[i] == ' ' || line[i] == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += line[i];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// One rule, and with -MP an empty rule for every prerequisite but the
// first. The file ends with a newline that no backslash continues.
const char *makedeps_fault(const unsigned char *data, size_t size, bool mp) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (text.empty() || text.back() != '\n') return "it does not end with a whole line";
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += ' ';
      i++;
      if (i + 1 == text.size()) return "its last line is continued";
    } else if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (lines.empty()) return "it holds no rule";
  const std::vector<std::string> rule = make_words(lines[0]);
  size_t colon = 0;
  while (colon < rule.size() && rule[colon].back() != ':')
    colon++;
  if (colon == rule.size()) return "its rule has no ':'";
  if (!mp) return lines.size() == 1 ? nullptr : "lines follow its rule";
  std::vector<std::string> targets;
  for (size_t k = 1; k < lines.size(); k++) {
    const std::vector<std::string> w = make_words(lines[k]);
    if (w.size() == 1 && w[0].back() == ':') targets.push_back(w[0].substr(0, w[0].size() - 1));
  }
  for (size_t k = colon + 2; k < rule.size(); k++) {
    bool found = false;
    for (const std::string &t : targets)
      found = found || t == rule[k];
    if (!found) return "a prerequisite has no target of its own (-MP)";
  }
  return nullptr;
}

} // namespace

const char *format_fault(file_format format, const unsigned char *data, size_t size) {
  const reader r{data, data + size};
  switch (format) {
  case file_format::lwobj:
    return lwobj_fault(r);
  case file_format::decb:
    return decb_fault(r);
  case file_format::srec:
    return srec_fault(r);
  case file_format::makedeps:
  case file_format::makedeps_mp:
    return makedeps_fault(data, size, format == file_format::makedeps_mp);
  }
  return "its format is unknown";
}

} // namespace vek
