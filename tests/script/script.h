// Text-file end-to-end cases: the pieces of the case runner that do not
// start anything (reading a case, splitting a command line, expanding
// placeholders, matching an expected line). The format is described in
// README.md beside this file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vek_script {

using strings = std::vector<std::string>;

// One directive of a case, with the line it came from.
struct directive {
  int line = 0;
  std::string keyword; // "run", "err", "err-after", "status", ...
  std::string text;    // the rest of the line after one blank
};

struct test_case {
  std::optional<std::string> requires_profile;            // "dos" or "posix"
  std::vector<directive> directives;                      // in file order
  std::vector<std::pair<std::string, std::string>> files; // name, content
};

// Reads a case; `profile` ("dos" or "posix") drops the lines marked for
// the other one. Throws std::runtime_error naming the line on bad input.
test_case parse_case(const std::string &text, const std::string &profile);

// Splits a command line into words: blanks separate them, '...' quotes
// literally, "..." quotes with \" and \\ as escapes.
strings split_words(const std::string &line);

// The placeholders' values (%vek is handled by the runner). Longer names
// are tried first, so %tmp is not %t followed by "mp".
using placeholders = std::map<std::string, std::string>;

// Replaces every placeholder and "%%" by its value. Throws on an unknown
// placeholder. "%{" is left as it is when `keep_captures` is set.
std::string expand(const std::string &text, const placeholders &values, bool keep_captures);

// The temporary names bound so far in one run: label -> name.
using bindings = std::map<std::string, std::string>;

// Whether `actual` matches the expected line `expected` (placeholders
// already expanded). A "%{LABEL}" matches a temporary file name: `tmpdir`,
// "/cc", six letters or digits, then LABEL's text from its first '.'. A
// label seen before must give the same name, a new one a name no other
// label has; new labels are added to `bound` only when the line matches.
bool match_line(const std::string &expected, const std::string &actual, const std::string &tmpdir,
                bindings &bound);

} // namespace vek_script
