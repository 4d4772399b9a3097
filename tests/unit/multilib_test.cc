// Multilib selection: choosing the variant directory from the switches,
// listing the variants, the default and extra options, and the internal
// errors for malformed tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "driver/driver.h"
#include "record.h"
#include "search/search.h"
#include "support/support.h"

namespace vek {
namespace {

using vek_unit::exit_called;
using vek_unit::exit_status_of;
using vek_unit::throwing_exit;

// Checks the multilib selection and listing by pointing the tables of a search_state at short
// texts and comparing the chosen directory, the printed lines or the error report. One command
// line and one search state serve each test: choose() starts a fresh state, sets the switches and
// runs the selection, while print() reads the state as it stands. The tables live in that state
// and are carried into each fresh one, so a table stays in force until a test overwrites it. For
// the malformed tables the exit hook throws, which lets a test go on after a reported error.
class MultilibTest : public ::testing::Test {
protected:
  void SetUp() override { set_switches({}); }
  // CutTablesNeverReadPastTheEnd sets the hook and leaves it set, so it is cleared here before the
  // next test.
  void TearDown() override { exit_hook = nullptr; }

  // The tables of the run at hand.
  multilib_tables &tables() { return state->multilib; }
  // A new run's search state with the same tables.
  void fresh_state() {
    // The copy comes first because emplace() destroys the old state with its tables. A new state
    // is needed since used_arg builds mswitches once per state and would otherwise go on answering
    // for the previous switches.
    const multilib_tables kept = state->multilib;
    state.emplace();
    state->multilib = kept;
  }

  // The command line's switches, without their leading '-'.
  void set_switches(const std::vector<const char *> &names) {
    std::vector<std::vector<const char *>> list;
    // Each name becomes a list of one element, the switch text with nothing after it.
    for (const char *name : names)
      list.push_back({name});
    vek_unit::set_switches(cl, list);
  }

  // The chosen directory for a fresh run with the given switches.
  std::string choose(std::vector<const char *> names) {
    fresh_state();
    set_switches(names);
    set_multilib_dir(*state, cl);
    // A null directory is turned into text because a std::string cannot be built from a null
    // pointer.
    return state->multilib_dir ? state->multilib_dir : "(null)";
  }

  std::string print() {
    ::testing::internal::CaptureStdout();
    print_multilib_info(*state);
    return ::testing::internal::GetCapturedStdout();
  }

  // Runs fn, which must end in the internal-error report naming routine.
  template <typename F>
  static void expect_internal_error(F fn, const char *routine, const std::string &what) {
    // The hook is set just around the call and cleared before the checks.
    exit_hook = throwing_exit;
    ::testing::internal::CaptureStderr();
    int status = exit_status_of([&] { fn(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    exit_hook = nullptr;
    EXPECT_EQ(status, 1) << what;
    // The routine's name is matched together with its quotes, so a longer name that contains it
    // does not pass.
    EXPECT_NE(err.find(std::string("Internal compiler error in `") + routine + "'"),
              std::string::npos)
        << what << ": " << err;
  }

  command_line cl;
  // Built in place from the start, so tables() can be used before the first choose(); optional
  // lets fresh_state() rebuild it.
  std::optional<search_state> state{std::in_place};
};

TEST_F(MultilibTest, BuiltInTables) {
  // The arena is shared by the whole process, so a repeated run of this test must not set it up
  // again.
  static bool arena_ready = false;
  if (!arena_ready) {
    obstack_init(&multilib_obstack);
    arena_ready = true;
  }
  // Cleared so that the three texts checked below come from init_multilib_strings and not from the
  // state's starting values.
  tables().select = tables().matches = tables().defaults = nullptr;
  init_multilib_strings(tables());
  EXPECT_STREQ(tables().select, ". ;");
  EXPECT_STREQ(tables().matches, "");
  EXPECT_STREQ(tables().defaults, "");
  EXPECT_STREQ(tables().extra, "");
  // The entry "." has no options and so holds for any switches; choosing it leaves multilib_dir
  // null.
  EXPECT_EQ(choose({"mfoo", "O2"}), "(null)");
  EXPECT_EQ(print(), ".;\n");
}

TEST_F(MultilibTest, WorkedExample) {
  // With -mbar the matches table yields mfoo, so "!mfoo" fails and the second entry gives "foo".
  // The switches c, mfoox and mfo are not in the table, so "!mfoo" holds and "." is chosen.
  tables().select = ". !mfoo;foo mfoo;";
  tables().matches = "mfoo mfoo;mbar mfoo;";
  EXPECT_EQ(choose({"mbar"}), "foo");
  EXPECT_EQ(choose({"mfoo"}), "foo");
  EXPECT_EQ(choose({}), "(null)");
  EXPECT_EQ(choose({"c", "mfoox", "mfo"}), "(null)");
  EXPECT_EQ(print(), ".;\nfoo;@mfoo\n");
}

// A want of "(null)" stands for two outcomes: the entry "." was chosen, or no entry held.
struct select_case {
  const char *label;
  const char *select;
  const char *matches;
  const char *defaults;
  std::vector<const char *> given;
  const char *want;
};

TEST_F(MultilibTest, SetMultilibDirCases) {
  // Two blanks in a row make an empty option: "a mx  my;" asks for mx, "" and my. The empty one
  // holds only when a given switch maps to an empty replacement, as "e ;" does for e. An option
  // named in defaults is passed over, negated or not, so "d !md;" still holds with md given.
  const std::vector<select_case> cases = {
      {"no matches: plain option fails", "a mx;. ;", "", "", {"mx"}, "(null)"},
      {"no matches: negated holds", "a mx;b !mx;", "", "", {"mx"}, "b"},
      {"entry without options wins", ". ;foo ;", "", "", {}, "(null)"},
      {"first holding entry wins", "a mx;b mx;", "mx mx;", "", {"mx"}, "a"},
      {"all options needed", "a mx my;b mx;", "mx mx;my my;", "", {"mx"}, "b"},
      {"all options given", "a mx my;b mx;", "mx mx;my my;", "", {"my", "mx"}, "a"},
      {"two-level dir", "a/b mx;", "mx mx;", "", {"mx"}, "a/b"},
      {"trailing blank", "a mx ;", "mx mx;", "", {"mx"}, "a"},
      {"empty option fails", "a mx  my;. ;", "mx mx;my my;", "", {"mx", "my"}, "(null)"},
      {"empty option given", "a mx  my;", "mx mx;my my;e ;", "", {"mx", "my", "e"}, "a"},
      {"newlines between entries", "\n\na mx;\n. ;\n", "mx mx;", "", {"mx"}, "a"},
      {"newline inside entry", "a\nb mx;", "mx mx;", "", {"mx"}, "a\nb"},
      {"default option leaves ok", "d md;. ;", "", " \tmd  ", {}, "d"},
      {"negated default leaves ok", "d !md;. ;", "md md;", "md", {"md"}, "d"},
      {"default then failing option", "d md mx;e ;", "", "md", {}, "e"},
      {"text after last ';' makes no entry", "a mx;", "q mx;mx mx", "", {"mx"}, "(null)"},
      {"switch compared as a whole", "a mx;", "mx mx;", "", {"mxy", "m"}, "(null)"},
      {"replacement differs from switch", "a big;", "mx big;", "", {"mx"}, "a"},
      {"switch given as itself only via table", "a mx;", "my my;", "", {"mx"}, "(null)"},
      {"';' inside a switch", "a c;", "x;y c;", "", {"x;y"}, "a"},
  };
  for (const select_case &c : cases) {
    SCOPED_TRACE(c.label);
    tables().select = c.select;
    tables().matches = c.matches;
    tables().defaults = c.defaults;
    EXPECT_EQ(choose(c.given), c.want);
  }
}

TEST_F(MultilibTest, UsedArgAndDefaultArg) {
  // Both mx and my are replaced by mx, so the list -mx -my -mx -q makes three entries, and q makes
  // none.
  tables().matches = "mx mx;my mx;mz other;";
  set_switches({"mx", "my", "mx", "q"});
  EXPECT_TRUE(used_arg(*state, cl, "mx", 2));
  EXPECT_TRUE(used_arg(*state, cl, "mxyz", 2));
  EXPECT_FALSE(used_arg(*state, cl, "m", 1));
  // The replacement is what is compared: my was given, but it counts as mx.
  EXPECT_FALSE(used_arg(*state, cl, "my", 2));
  EXPECT_FALSE(used_arg(*state, cl, "q", 1));
  // Each given switch listed in the table makes one entry, repeats too.
  EXPECT_EQ(state->mswitches.size(), 3u);
  // Built once: later changes to the switches are not seen.
  set_switches({"mz"});
  // A table built now would map mz to other and make this true.
  EXPECT_FALSE(used_arg(*state, cl, "other", 5));

  // Blanks and tabs both separate words here, giving "a" and "bc"; a length of 2 makes "bcd" match
  // "bc", while "b" is no whole word.
  tables().defaults = "\t a  bc\t";
  EXPECT_TRUE(default_arg(tables(), "a", 1));
  EXPECT_TRUE(default_arg(tables(), "bcd", 2));
  EXPECT_FALSE(default_arg(tables(), "b", 1));
  EXPECT_FALSE(default_arg(tables(), "", 0));
  tables().defaults = "";
  EXPECT_FALSE(default_arg(tables(), "", 0));
}

struct print_case {
  const char *label;
  const char *select;
  const char *defaults;
  const char *extra;
  const char *want;
};

TEST_F(MultilibTest, PrintMultilibInfoCases) {
  // A directory is compared with the entry just before it: the second foo is dropped, but the foo
  // after bar is printed again. An entry skipped for a default option still counts as that
  // previous entry, so "a md;a mx;" with md as default prints nothing.
  const std::vector<print_case> cases = {
      {"single variant", ". ;", "", "", ".;\n"},
      {"negated options print nothing", ". !ma !mb;x ma mb;", "", "", ".;\nx;@ma@mb\n"},
      {"same dir as the entry before", "foo mx;foo my;bar !mx;foo mz;", "", "",
       "foo;@mx\nbar;\nfoo;@mz\n"},
      {"default option skips entry", ". ;md md;x mx;", "md", "", ".;\nx;@mx\n"},
      {"negated default does not skip", ". !md;", "md", "", ".;\n"},
      {"same dir as a skipped entry", "a md;a mx;", "md", "", ""},
      {"extra words", ". ;x mx;", "", "a  b", ".;@a@b\nx;@mx@a@b\n"},
      {"tab is not a separator in extra", ". ;", "", " a\tb ", ".;@a\tb\n"},
      {"empty option", "x mx  my;", "", "", "x;@mx@@my\n"},
      {"newlines", "\n. ;\n\nx mx;\n", "", "", ".;\nx;@mx\n"},
  };
  for (const print_case &c : cases) {
    SCOPED_TRACE(c.label);
    tables().select = c.select;
    tables().defaults = c.defaults;
    tables().extra = c.extra;
    EXPECT_EQ(print(), c.want);
  }
}

TEST_F(MultilibTest, MalformedSelectIsInternalError) {
  tables().matches = "mx mx;";
  // The selection stops at the first holding entry, so ". ;x" fails only
  // for the listing, which reads the whole table.
  for (const char *select : {"foo", "foo mx", "a mx;bar", "a mx x", "a !mx x", "a \n"}) {
    // In each text the last entry lacks its closing ';'. No switch is given, so in "a mx;bar" the
    // first entry fails and the scan runs on into "bar".
    tables().select = select;
    expect_internal_error([this] { set_multilib_dir(*state, cl); }, "set_multilib_dir", select);
  }
  for (const char *select : {"foo", "foo mx", "a mx;bar", ". ;x", "a !mx x", "a \n"}) {
    tables().select = select;
    expect_internal_error([this] { print_multilib_info(*state); }, "print_multilib_info", select);
  }
}

TEST_F(MultilibTest, MalformedMatchesIsInternalError) {
  tables().select = "a mx;";
  set_switches({"mx"});
  for (const char *matches : {"mx", "mx m x;", "mx mx;tail", "a b c"}) {
    // Without a new state, used_arg could answer from an mswitches list built for an earlier text.
    // The text "mx mx;tail" must fail although its first entry already matches, because the whole
    // table is read.
    fresh_state();
    tables().matches = matches;
    expect_internal_error([this] { used_arg(*state, cl, "mx", 2); }, "used_arg", matches);
  }
  // The same table reached through the selection still names used_arg.
  fresh_state();
  // The option mx in select makes the selection ask used_arg, which meets the entry without a
  // replacement.
  tables().matches = "mx";
  expect_internal_error([this] { set_multilib_dir(*state, cl); }, "used_arg",
                        "through set_multilib_dir");
}

// Short tables cut at every length, in blocks of exactly their size, so
// that a scan beyond the terminating NUL shows under the address sanitizer.
TEST_F(MultilibTest, CutTablesNeverReadPastTheEnd) {
  const std::string select = "\na b !c;\nd  e\n!;";
  const std::string matches = "b b;c  d;e;";
  exit_hook = throwing_exit;
  set_switches({"b", "e", "c"});
  for (size_t i = 0; i <= select.size(); i++) {
    // Select is cut at the 17 lengths from 0 to 16 and matches at 0, 3, 6 and 9, which makes 68
    // pairs.
    for (size_t j = 0; j <= matches.size(); j += 3) {
      char *s = save_string(select.data(), i);
      char *m = save_string(matches.data(), j);
      tables().select = s;
      tables().matches = m;
      // The same cuts also serve as defaults and extra, so the scans of all four tables meet early
      // ends.
      tables().defaults = s;
      tables().extra = m;
      fresh_state();
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      // Each call has its own try, so an error in the selection does not keep the listing from
      // running. A normal return and a reported error are both accepted.
      try {
        set_multilib_dir(*state, cl);
      } catch (const exit_called &) {
      }
      try {
        print_multilib_info(*state);
      } catch (const exit_called &) {
      }
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      // Drops whatever the state built from the two texts before their blocks are freed. The table
      // pointers are carried over but not read again before the next round replaces them.
      fresh_state();
      free(s);
      free(m);
    }
  }
}

} // namespace
} // namespace vek
