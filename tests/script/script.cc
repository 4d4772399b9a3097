/*
 * Turns the text of a case into data and compares output lines with what the case expects.
 * parse_case makes one pass with two states: directives first, then, from the first section header
 * to the end, file contents. split_words, expand and match_line work on single strings; with
 * keep_captures set, expand leaves the %{ marks that match_line reads. The caller holds the
 * bindings, the one piece of state carried between calls.
 */
#include "script.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace vek_script {

namespace {

const char *const keywords[] = {"requires", "env",       "stdin",    "run",  "status",
                                "err",      "err-after", "err-more", "out",  "out-after",
                                "out-more", "files",     "calls",    "call", "call-after",
                                "call-env", "call-more"};

[[noreturn]] void bad(int line, const std::string &what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

// "-- NAME --" begins a file section; gives NAME.
std::optional<std::string> section_name(const std::string &line) {
  // Seven is both marks plus a one-character name. Without this test "-- --" would pass, the marks
  // sharing its middle blank, and size() - 6 would wrap around.
  if (line.size() < 7 || line.compare(0, 3, "-- ") != 0 ||
      line.compare(line.size() - 3, 3, " --") != 0)
    return std::nullopt;
  return line.substr(3, line.size() - 6);
}

} // namespace

test_case parse_case(const std::string &text, const std::string &profile) {
  test_case c;
  std::istringstream in(text);
  int number = 0;
  std::string *content = nullptr; // the file section being read, if any
  for (std::string line; std::getline(in, line);) {
    number++;
    if (auto name = section_name(line)) {
      if (name->empty()) bad(number, "file section without a name");
      c.files.emplace_back(*name, "");
      // Points into c.files, whose elements may move when one is added, so it is set anew after
      // each emplace_back.
      content = &c.files.back().second;
      continue;
    }
    // Comes before blank and # lines are skipped, so a file keeps them. getline drops the newline,
    // hence the one added back.
    if (content) {
      *content += line + "\n";
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    for (const char *p : {"dos", "posix"}) {
      const std::string mark = std::string("[") + p + "] ";
      if (line.compare(0, mark.size(), mark) == 0) {
        // A cleared line matches no further mark and is skipped below, so an unknown keyword meant
        // for the other profile raises no error.
        if (profile != p)
          line.clear();
        else
          line.erase(0, mark.size());
      }
    }
    if (line.empty()) continue;
    directive d;
    d.line = number;
    size_t blank = line.find(' ');
    d.keyword = line.substr(0, blank);
    if (blank != std::string::npos) d.text = line.substr(blank + 1);
    if (std::find(std::begin(keywords), std::end(keywords), d.keyword) == std::end(keywords))
      bad(number, "unknown directive `" + d.keyword + "'");
    if (d.keyword == "requires") {
      if (d.text != "dos" && d.text != "posix") bad(number, "requires dos or posix");
      c.requires_profile = d.text;
      continue;
    }
    c.directives.push_back(d);
  }
  return c;
}

strings split_words(const std::string &line) {
  strings words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      i++;
      continue;
    }
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      char q = line[i];
      if (q != '\'' && q != '"') {
        word += line[i++];
        continue;
      }
      size_t end = i + 1;
      for (; end < line.size() && line[end] != q; end++) {
        // Steps over the backslash, so the character after it is added as text and cannot close
        // the quote. Before other characters the backslash stays.
        if (q == '"' && line[end] == '\\' && end + 1 < line.size() &&
            (line[end + 1] == '"' || line[end + 1] == '\\'))
          end++;
        word += line[end];
      }
      if (end >= line.size()) throw std::runtime_error("unterminated quote in: " + line);
      i = end + 1;
    }
    words.push_back(word);
  }
  return words;
}

std::string expand(const std::string &text, const placeholders &values, bool keep_captures) {
  // Longest names first.
  std::vector<const std::pair<const std::string, std::string> *> order;
  for (const auto &entry : values)
    order.push_back(&entry);
  // Two different names of equal length cannot both match at one place, so their order does not
  // matter.
  std::sort(order.begin(), order.end(),
            [](auto *a, auto *b) { return a->first.size() > b->first.size(); });
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.compare(i, 2, "%%") == 0) {
      out += '%';
      i++;
      continue;
    }
    if (keep_captures && text.compare(i, 2, "%{") == 0) {
      out += '%';
      continue;
    }
    bool found = false;
    for (auto *entry : order)
      if (text.compare(i + 1, entry->first.size(), entry->first) == 0) {
        out += entry->second;
        // The loop's own i++ accounts for the %: for %tmp/y, i goes from 0 to 3, then to 4, the
        // slash. The inserted value is not scanned again.
        i += entry->first.size();
        found = true;
        break;
      }
    if (!found) throw std::runtime_error("unknown placeholder in: " + text);
  }
  return out;
}

bool match_line(const std::string &expected, const std::string &actual, const std::string &tmpdir,
                bindings &bound) {
  bindings fresh;
  size_t a = 0;
  for (size_t e = 0; e < expected.size();) {
    if (expected.compare(e, 2, "%{") != 0) {
      if (a >= actual.size() || actual[a] != expected[e]) return false;
      a++, e++;
      continue;
    }
    size_t close = expected.find('}', e);
    if (close == std::string::npos) throw std::runtime_error("unclosed %{ in: " + expected);
    const std::string label = expected.substr(e + 2, close - e - 2);
    e = close + 1;
    std::string name;
    if (auto it = bound.find(label); it != bound.end()) {
      name = it->second;
    } else if (auto f = fresh.find(label); f != fresh.end()) {
      name = f->second;
    } else {
      const size_t dot = label.find('.');
      const std::string suffix = dot == std::string::npos ? "" : label.substr(dot);
      const std::string head = tmpdir + "/cc";
      // With tmpdir /T and label a.s this is 5 + 6 + 2 = 13, the length of /T/ccAb3De9.s. The size
      // check below keeps actual[k] in range.
      const size_t length = head.size() + 6 + suffix.size();
      if (actual.compare(a, head.size(), head) != 0 || actual.size() - a < length) return false;
      for (size_t k = a + head.size(); k < a + head.size() + 6; k++)
        if (!std::isalnum(static_cast<unsigned char>(actual[k]))) return false;
      if (actual.compare(a + head.size() + 6, suffix.size(), suffix) != 0) return false;
      name = actual.substr(a, length);
      for (const auto &group : {bound, fresh})
        for (const auto &entry : group)
          if (entry.second == name) return false; // two labels, one file
      fresh[label] = name;
    }
    // Holds trivially for a label just bound; for a known one this is the real test.
    if (actual.compare(a, name.size(), name) != 0) return false;
    a += name.size();
  }
  if (a != actual.size()) return false;
  // Reached only when the whole line matched, so the early returns leave bound untouched.
  bound.insert(fresh.begin(), fresh.end());
  return true;
}

} // namespace vek_script
