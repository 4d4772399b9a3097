// The case runner's reading and matching: a fault here would let a wrong
// argument vector pass every text-file case.

#include "script.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vek_script {
namespace {

// Plain text must agree to the last character, a capture in directory, cc, six characters and
// suffix. The failing variants of /T/ccAb3De9.s each differ in one of these parts.
TEST(ScriptMatch, TemporaryNamesAreMatchedAndBoundPerLabel) {
  struct match_case {
    const char *expected;
    const char *actual;
    bool matches;
  };
  const match_case cases[] = {
      {"\"as\" \"x.o\"", "\"as\" \"x.o\"", true},
      {"\"as\" \"x.o\"", "\"as\" \"x.o\" ", false}, // trailing text
      {"\"as\" \"x.o\" ", "\"as\" \"x.o\"", false}, // missing text
      {"%{a.s}", "/T/ccAb3De9.s", true},
      {"%{a.s}", "/T/ccAb3De9.i", false}, // other suffix
      {"%{a.s}", "/T/ccAb3De.s", false},  // five characters
      {"%{a.s}", "/T/ccAb3-e9.s", false}, // not a letter or digit
      {"%{a.s}", "/U/ccAb3De9.s", false}, // other directory
      {"%{a.s}", "/T/xxAb3De9.s", false}, // not "cc"
      {"%{a}", "/T/ccAb3De9", true},      // no suffix
      {"%{a}", "/T/ccAb3De9.s", false},
      {"%{a.s} %{a.s}", "/T/ccAb3De9.s /T/ccAb3De9.s", true},
      {"%{a.s} %{a.s}", "/T/ccAb3De9.s /T/ccZZZZZZ.s", false}, // one label, two files
      {"%{a.o} %{b.o}", "/T/ccAb3De9.o /T/ccZZZZZZ.o", true},
      {"%{a.o} %{b.o}", "/T/ccAb3De9.o /T/ccAb3De9.o", false}, // two labels, one file
      {"-o%{a.o}x", "-o/T/ccAb3De9.ox", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " / " + c.actual);
    // Fresh for each row, so labels repeat or clash only within one line.
    bindings bound;
    EXPECT_EQ(match_line(c.expected, c.actual, "/T", bound), c.matches);
  }
}

// One map serves all the calls, so their order matters: the first line that matches binds a.i to
// /T/cc222222.i, and the later lines are judged against that name.
TEST(ScriptMatch, BindingsLastAcrossLinesOnlyWhenALineMatches) {
  bindings bound;
  // A line that fails binds nothing, even when its capture matched.
  EXPECT_FALSE(match_line("%{a.i} x", "/T/cc111111.i y", "/T", bound));
  EXPECT_TRUE(bound.empty());
  // Could not match if the failed line above had left a.i bound to /T/cc111111.i.
  EXPECT_TRUE(match_line("%{a.i} y", "/T/cc222222.i y", "/T", bound));
  EXPECT_TRUE(match_line("in %{a.i}", "in /T/cc222222.i", "/T", bound));
  EXPECT_FALSE(match_line("in %{a.i}", "in /T/cc111111.i", "/T", bound));
  // b.i is a new label, but the name it would take already belongs to a.i.
  EXPECT_FALSE(match_line("%{b.i}", "/T/cc222222.i", "/T", bound));
}

TEST(ScriptWords, QuotesGroupAndPlaceholdersExpand) {
  // In the double-quoted word each backslash escapes the character after it. e'f g'h is one word
  // built from three pieces, and the outer blanks make no empty words.
  EXPECT_EQ(split_words("  -B  x 'a b' \"c \\\"d\\\\\" e'f g'h "),
            (strings{"-B", "x", "a b", "c \"d\\", "ef gh"}));
  EXPECT_THROW(split_words("'open"), std::runtime_error);

  const placeholders values = {{"t", "/W"}, {"tmp", "/T"}, {"tools", "/B"}};
  // All three names begin with t, so trying %t first would give /Wmp/y for the second word.
  EXPECT_EQ(expand("%t/x %tmp/y %tools/as 100%%", values, false), "/W/x /T/y /B/as 100%");
  EXPECT_EQ(expand("%{a.o} %t", values, true), "%{a.o} /W");
  // Without keep_captures the %{ is looked up like any placeholder, and no name here begins with
  // {.
  EXPECT_THROW(expand("%{a.o}", values, false), std::runtime_error);
  EXPECT_THROW(expand("%nope", values, false), std::runtime_error);
}

TEST(ScriptParse, DirectivesSectionsAndProfiles) {
  const std::string text = "# comment\n"
                           "requires posix\n"
                           "\n"
                           "run %vek -c x.c\n"
                           "[dos] err only on dos\n"
                           "[posix] err only on posix\n"
                           "err\n"
                           "-- x.c --\n"
                           "int x;\n"
                           "# kept: inside a file\n"
                           "-- sub/y.c --\n";
  test_case c = parse_case(text, "posix");
  EXPECT_EQ(c.requires_profile, "posix");
  ASSERT_EQ(c.directives.size(), 3u);
  EXPECT_EQ(c.directives[0].keyword, "run");
  EXPECT_EQ(c.directives[0].text, "%vek -c x.c");
  EXPECT_EQ(c.directives[0].line, 4);
  EXPECT_EQ(c.directives[1].text, "only on posix");
  EXPECT_EQ(c.directives[2].keyword, "err");
  EXPECT_EQ(c.directives[2].text, ""); // an empty line expected
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[0],
            (std::pair<std::string, std::string>{"x.c", "int x;\n# kept: inside a file\n"}));
  EXPECT_EQ(c.files[1], (std::pair<std::string, std::string>{"sub/y.c", ""}));

  // The text says requires posix, yet reading it for dos succeeds: parse_case only records the
  // requirement.
  EXPECT_EQ(parse_case(text, "dos").directives[1].text, "only on dos");
  EXPECT_THROW(parse_case("errr x\n", "posix"), std::runtime_error);
  EXPECT_THROW(parse_case("requires windows\n", "posix"), std::runtime_error);
}

} // namespace
} // namespace vek_script
