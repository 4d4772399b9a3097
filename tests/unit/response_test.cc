// The response-file tokenizer: white space, single and double quotes and
// backslashes as a POSIX shell reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// The words of `text`, or nullopt for an open quote.
std::optional<std::vector<std::string>> split(const std::string &text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0'); // as read_file leaves it
  std::vector<char *> words;
  if (!vek::split_response_text(buffer.data(), text.size(), &words)) return std::nullopt;
  std::vector<std::string> result;
  for (char *w : words)
    result.emplace_back(w);
  return result;
}

using words = std::vector<std::string>;

TEST(ResponseText, SplitsAsAShellDoes) {
  struct split_case {
    std::string text;
    words expected;
  };
  const split_case cases[] = {
      {"", {}},
      {" \t\n\r\f\v ", {}},
      {"-c x.c", {"-c", "x.c"}},
      {"  -c\n\n\tx.c  \r\n-o out ", {"-c", "x.c", "-o", "out"}},
      {"last", {"last"}},
      // Single quotes: everything literal, backslashes included.
      {"'a b' 'c\\d' '\"'", {"a b", "c\\d", "\""}},
      {"'' x ''", {"", "x", ""}},
      {"'line\nbreak'", {"line\nbreak"}},
      // Double quotes: a backslash quotes only " \ $ ` and a newline.
      {"\"a b\" \"c\\\"d\" \"e\\\\f\" \"g\\h\" \"\\$\\`\"", {"a b", "c\"d", "e\\f", "g\\h", "$`"}},
      {"\"it's\" \"\"", {"it's", ""}},
      {"\"con\\\ntinued\"", {"continued"}},
      // Backslash outside quotes: the next character as it is.
      {"a\\ b c\\'d \\\"e\\\\", {"a b", "c'd", "\"e\\"}},
      {"one\\\ntwo", {"onetwo"}},    // a line continued
      {"a \\\n b \\\n", {"a", "b"}}, // between words: no empty word
      {"end\\", {"end\\"}},          // nothing left to quote
      // Quoted parts join the word around them.
      {"-DX='a b'\"c d\"e", {"-DX=a bc de"}},
      {"@nested.rsp @ '@x'", {"@nested.rsp", "@", "@x"}},
      // A NUL byte separates like white space.
      {std::string("a\0b", 3), {"a", "b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto got = split(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(ResponseText, OpenQuoteIsRefused) {
  for (const char *text : {"'", "\"", "a 'b c", "\"a\\\"", "x \"y\\\" z", "ok 'fine' \"not"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(split(text).has_value());
  }
}

} // namespace
