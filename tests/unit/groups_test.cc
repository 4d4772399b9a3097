// Conditional groups: the forms and what they insert, switch overriding,
// giving switches, the "%W{" deletion mark, the internal errors, and the
// static check of which switches some spec mentions.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

using switch_list = std::vector<std::vector<std::string>>;

// One row of the table for GroupFormTest: a command line, an input file and a spec, with the
// command that the spec must run.
struct group_case {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique there and hold only letters, digits and underscores.
  const char *name;
  // One inner list for each switch, in command-line order: the name without its dash, then its
  // separate arguments. {"o", "out.o"} stands for "-o out.o", while {"O2"} has no argument.
  std::vector<std::vector<std::string>> switches;
  // Its suffix decides the "%{.c:" tests, and its base name feeds "%b".
  const char *input;
  const char *spec;
  command expected; // the one command; empty when none runs
};

// Shown in test listings and failures: the spec, with its newlines escaped.
void PrintTo(const group_case &c, std::ostream *os) {
  *os << ::testing::PrintToString(std::string(c.spec));
}

// GoogleTest builds a new fixture for each row, so what one row decides about its switches can't
// reach the next.
class GroupFormTest : public spec_fixture, public ::testing::WithParamInterface<group_case> {};

TEST_P(GroupFormTest, Inserts) {
  const group_case &c = GetParam();
  set_switches(c.switches);
  set_input(c.input);
  EXPECT_EQ(run(c.spec), 0);
  // An empty expectation must become an empty list of commands, not a list that holds one empty
  // command.
  std::vector<command> expected;
  if (!c.expected.empty()) expected.push_back(c.expected);
  EXPECT_EQ(recorded, expected);
}

// Overriding example: with -O0 -O2, "O*" holds, but the full-name test inside finds -O0
// overridden, so "!O0" holds too and the define is inserted. With the order reversed, -O0 is live
// and nothing is. Blanks matter as well: -gfoo and -gno-foo do not override each other, and their
// two groups touch, so A and B come out as the single argument "AB". With -pipe given, the
// "%{|!pipe:" form fails and leaves "-" in place of the file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFormTest,
    ::testing::Values(
        // A later -O overrides an earlier one for a full-name test.
        group_case{"O0ThenO2",
                   {{"O0"}, {"O2"}},
                   "x.c",
                   "t %{O*:%{!O0:-D__OPTIMIZE__}}\n",
                   {"t", "-D__OPTIMIZE__"}},
        group_case{"O2ThenO0", {{"O2"}, {"O0"}}, "x.c", "t %{O*:%{!O0:-D__OPTIMIZE__}}\n", {"t"}},
        group_case{
            "OneLetterPrefixGivesAll", {{"O2"}, {"O0"}}, "x.c", "t %{O*}\n", {"t", "-O2", "-O0"}},
        group_case{"FfooOverridden", {{"ffoo"}, {"fno-foo"}}, "x.c", "t %{ffoo:X}\n", {"t"}},
        group_case{"FnoFooLive", {{"ffoo"}, {"fno-foo"}}, "x.c", "t %{fno-foo:X}\n", {"t", "X"}},
        group_case{"FnoFooOverridden",
                   {{"fno-foo"}, {"ffoo"}},
                   "x.c",
                   "t %{fno-foo:X}%{ffoo:Y}\n",
                   {"t", "Y"}},
        group_case{"FStarGivesBoth",
                   {{"ffoo"}, {"fno-foo"}},
                   "x.c",
                   "t %{f*}\n",
                   {"t", "-ffoo", "-fno-foo"}},
        group_case{"WnoOverridesW",
                   {{"Wall"}, {"Wno-all"}},
                   "x.c",
                   "t %{Wall:A}%{Wno-all:N}\n",
                   {"t", "N"}},
        group_case{"MOverride", {{"mno-x"}, {"mx"}}, "x.c", "t %{mno-x:N}%{mx:X}\n", {"t", "X"}},
        group_case{"NoRuleForOtherLetters",
                   {{"gfoo"}, {"gno-foo"}},
                   "x.c",
                   "t %{gfoo:A}%{gno-foo:B}\n",
                   {"t", "AB"}},
        group_case{"ExactGivesFirstOnly", {{"H"}, {"H"}}, "x.c", "t %{H}\n", {"t", "-H"}},
        group_case{"StarGivesEvery", {{"H"}, {"H"}}, "x.c", "t %{H*}\n", {"t", "-H", "-H"}},
        group_case{"ExactNeedsWholeName", {{"Hx"}}, "x.c", "t %{H}%{H:y}\n", {"t"}},
        group_case{
            "SwitchWithArgument", {{"o", "out.o"}}, "x.c", "ld %{o*}\n", {"ld", "-o", "out.o"}},
        group_case{"GluedArgument", {{"o", "out.o"}}, "x.c", "ld %{^o*}\n", {"ld", "-oout.o"}},
        group_case{"GluedExact", {{"D", "X=1"}}, "x.c", "ld %{^D}\n", {"ld", "-DX=1"}},
        group_case{"EmptyArgumentAddsNone", {{"o", ""}}, "x.c", "ld %{o} z\n", {"ld", "-o", "z"}},
        group_case{"PendingTextJoinsTheSwitch",
                   {{"o", "out.o"}},
                   "x.c",
                   "ld x%{o}\n",
                   {"ld", "x-o", "out.o"}},
        group_case{"SwitchNameWithBlank", {{"Da b"}}, "x.c", "t %{D*}\n", {"t", "-Da b"}},
        group_case{"NegatedPresent", {{"pipe"}}, "x.c", "t %{!pipe:X}\n", {"t"}},
        group_case{"PipeGroupFails",
                   {{"pipe"}},
                   "x.c",
                   "as -o %{|!pipe:%g.s} x\n",
                   {"as", "-o", "-", "x"}},
        group_case{"SuffixHolds", {}, "prog.c", "t %{.c:C}%{!.c:N}\n", {"t", "C"}},
        group_case{"SuffixMissing", {}, "prog", "t %{.c:C}%{!.c:N}\n", {"t", "N"}},
        group_case{"SuffixIsCaseSensitive", {}, "prog.C", "t %{.c:C}%{!.c:N}\n", {"t", "N"}},
        group_case{"SuffixIsTheLastDot", {}, "a.c.i", "t %{.c:C}%{.i:I}\n", {"t", "I"}},
        group_case{"SuffixAlternatives", {}, "prog.i", "t %{.c|.i:X}\n", {"t", "X"}},
        group_case{"AlternativesTwice",
                   {{"ansi"}, {"std=c89"}},
                   "x.c",
                   "t %{ansi|std=*:-X }\n",
                   {"t", "-X", "-X"}},
        group_case{"AlternativesOnce", {{"std=c89"}}, "x.c", "t %{ansi|std=*:-X }\n", {"t", "-X"}},
        group_case{"AlternativeNegated", {{"ansi"}}, "x.c", "t %{!ansi|!std=*:-X }\n", {"t", "-X"}},
        group_case{"PrefixPresenceOnce", {{"Dx"}, {"Dy"}}, "x.c", "t %{D*:yes }\n", {"t", "yes"}},
        group_case{"NegatedPrefix", {{"Dx"}}, "x.c", "t %{!U*:no-U }\n", {"t", "no-U"}},
        group_case{"SoftMatch",
                   {{"mcpu=a"}, {"mcpu=b"}},
                   "x.c",
                   "t %{mcpu=*:-C%*}\n",
                   {"t", "-Ca", "-Cb"}},
        group_case{"SoftMatchGivesTheArguments",
                   {{"Tx", "a1"}},
                   "x.c",
                   "t %{T*:-L%*} z\n",
                   {"t", "-Lx", "a1", "z"}},
        group_case{
            "SoftMatchOverridden", {{"mcpu=a"}, {"mno-cpu=a"}}, "x.c", "t %{mcpu=*:-C%*}\n", {"t"}},
        group_case{"BodyJoinsFollowingText", {{"Q"}}, "x.c", "t %{Q:a}b\n", {"t", "ab"}},
        group_case{"OutputMarkAcrossTheGroup",
                   {{"c"}},
                   "src/p.c",
                   "as -o %{c:%w%b}%O\n",
                   {"as", "-o", "p.o"}},
        group_case{
            "NestedGroups", {{"c"}, {"v"}}, "x.c", "t %{c:%{v:%{!S:deep}}}\n", {"t", "deep"}}),
    [](const ::testing::TestParamInfo<group_case> &info) { return std::string(info.param.name); });

class GroupTest : public spec_fixture {};

TEST_F(GroupTest, OverriddenSwitchIsMarkedValidated) {
  set_switches({{"O0"}, {"O2"}});
  set_input("x.c");
  EXPECT_EQ(run("t %{O*:%{!O0:-D__OPTIMIZE__}}\n"), 0);
  // The later -O2 overrides -O0. Being overridden also marks the switch validated, although it
  // inserted nothing.
  EXPECT_EQ(cl.switches[0].live_cond, -1);
  EXPECT_EQ(cl.switches[0].validated, 1);
  // Entry 1 is -O2, which only the "O*" pattern matches here, so its liveness is still undecided
  // at the end.
  EXPECT_EQ(cl.switches[1].live_cond, 0) << "a one-letter prefix decides nothing";
}

// One query to check_live_switch: which of two switches is asked about, how the spec names it, and
// the answer.
struct live_case {
  std::vector<const char *> names;
  int index;
  // -1 asks about the whole name; otherwise this is the number of characters before the star, so
  // "O*" gives 1 and "mcpu=*" gives 5.
  int prefix_length;
  int live;
};

TEST_F(GroupTest, CheckLiveSwitch) {
  // The rows pin where overriding ends. For -O, a later -O switch wins, unless the pattern has at
  // most one letter. For f, W and m, "no-" cancels the same name in either order, but the letter
  // and the whole rest must agree: -fno-x leaves -mx live and -fno-foobar leaves -ffoo live. A
  // repeated -fno-foo does not cancel the first, and g and D have no such rule.
  const live_case table[] = {
      {{"O2", "O0"}, 0, -1, 0},
      {{"O2", "O0"}, 1, -1, 1},
      {{"O2", "Os"}, 0, 2, 0},
      {{"O2", "O0"}, 0, 1, 1},
      {{"O2", "O0"}, 0, 0, 1},
      {{"ffoo", "fno-foo"}, 0, -1, 0},
      {{"ffoo", "fno-foo"}, 1, -1, 1},
      {{"fno-foo", "ffoo"}, 0, -1, 0},
      {{"fno-foo", "fno-foo"}, 0, -1, 1},
      {{"Wx", "Wno-x"}, 0, 3, 0},
      {{"mx", "fno-x"}, 0, -1, 1},
      {{"ffoo", "fno-foobar"}, 0, -1, 1},
      {{"gx", "gno-x"}, 0, -1, 1},
      {{"Dx", "Dno-x"}, 0, -1, 1},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(::testing::Message() << c.names[0] << " " << c.names[1] << " #" << c.index
                                      << " len " << c.prefix_length);
    // Made anew for each row because the answer is stored in the switch: a decision left by one
    // row would be returned in the next.
    vek::command_line record;
    std::vector<std::vector<const char *>> list;
    for (const char *n : c.names)
      list.push_back({n});
    vek_unit::set_switches(record, list);
    const vek::switchstr &sw = record.switches[c.index];
    EXPECT_EQ(vek::check_live_switch(record, c.index, c.prefix_length), c.live);
    // These short prefixes answer "live" without deciding anything, so a later full-name test of
    // the same switch can still find it overridden.
    if (c.prefix_length == 0 || c.prefix_length == 1) {
      EXPECT_EQ(sw.live_cond, 0);
    } else {
      // A decision is kept as 1 for live and -1 for overridden, which leaves 0 to mean undecided.
      // Only the overridden switch is marked validated at this point; a live one stays unmarked by
      // the check itself.
      EXPECT_EQ(sw.live_cond, c.live ? 1 : -1);
      EXPECT_EQ(sw.validated, c.live ? 0 : 1);
    }
  }
}

TEST_F(GroupTest, LivenessIsDecidedOnce) {
  set_switches({{"O2"}, {"O0"}});
  // The planted value contradicts the switches, since the -O0 that follows would make -O2 dead. An
  // answer of 1 can therefore come only from the stored decision.
  cl.switches[0].live_cond = 1; // decided earlier in the run
  EXPECT_EQ(vek::check_live_switch(cl, 0, -1), 1);
}

// Inserting a switch marks it validated, with or without arguments. The two arguments of -o follow
// it as separate words.
TEST_F(GroupTest, GiveSwitchMarksTheSwitchUsed) {
  set_switches({{"v"}, {"o", "a", "b"}});
  set_input("x.c");
  EXPECT_EQ(run("t %{v} %{o}\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "-v", "-o", "a", "b"}}));
  EXPECT_EQ(cl.switches[0].validated, 1);
  EXPECT_EQ(cl.switches[1].validated, 1);
}

TEST_F(GroupTest, DeletionMarkedGroupQueuesItsLastArgument) {
  set_switches({{"o", "out.o"}});
  set_input("x.c");
  // The control run, without the mark: the same group inserts the same words but must leave the
  // failure queue alone. Both runs append to the recorded commands, which is why two are compared
  // below.
  EXPECT_EQ(run("ld %{o*} x\n"), 0);
  EXPECT_FALSE(queued(vek::failure_delete_queue(), "out.o"));
  EXPECT_EQ(run("ld %W{o*} x\n"), 0);
  EXPECT_EQ(recorded,
            (std::vector<command>{{"ld", "-o", "out.o", "x"}, {"ld", "-o", "out.o", "x"}}));
  // Only the last word that the group stored is queued, and only for deletion on failure, so a
  // successful run keeps its output.
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "out.o"));
  EXPECT_FALSE(queued(vek::always_delete_queue(), "out.o"));
  EXPECT_FALSE(queued(vek::failure_delete_queue(), "-o"));
}

TEST_F(GroupTest, DeletionMarkedGroupThatStoresNothingQueuesNothing) {
  set_switches({{"c"}});
  set_input("x.c");
  // The first group matches no switch; the second matches -c but has an empty body. The word
  // "first" is there because it is the last argument stored when each group ends, and it would be
  // queued if the code did not check that the group itself stored something.
  EXPECT_EQ(run("ld first %W{o*} %W{c:} x\n"), 0);
  EXPECT_EQ(vek::failure_delete_queue(), nullptr);
}

// The counterpart of the PipeGroupFails row: no -pipe is given, so the negated test holds and
// "%g.s" supplies a file name where that row gets "-".
TEST_F(GroupTest, PipeGroupWithoutPipeGivesATemporary) {
  set_input("x.c");
  EXPECT_EQ(run("as -o %{|!pipe:%g.s} x\n"), 0);
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].size(), 4u);
  // The exact name changes from run to run, so only its fixed parts are checked: the test's own
  // directory, the "cc" prefix and the suffix.
  EXPECT_EQ(recorded[0][2].rfind(tmp.path() + "/cc", 0), 0u);
  EXPECT_EQ(recorded[0][2].substr(recorded[0][2].size() - 2), ".s");
}

// The error in the body must travel out through the group and end the whole spec with -1: the
// command begun with "t" is dropped, and the "next" line is never run.
TEST_F(GroupTest, FailedBodyStopsTheSpec) {
  set_switches({{"Q"}});
  set_input("x.c");
  // Must exist before the spec runs, since it collects what is written to descriptor 2.
  fd_capture err(2);
  EXPECT_EQ(run("t %{Q:%eboom}after\nnext\n"), -1);
  EXPECT_EQ(err.text(), "vek: boom\n");
  EXPECT_TRUE(recorded.empty());
}

// The same rule for a group chosen by the input's suffix instead of by a switch. x.h makes the
// test hold, so the body with the error is reached.
TEST_F(GroupTest, FailedSuffixBodyStopsTheSpec) {
  set_input("x.h");
  fd_capture err(2);
  EXPECT_EQ(run("%{.h:%eheader}t\n"), -1);
  EXPECT_EQ(err.text(), "vek: header\n");
  EXPECT_TRUE(recorded.empty());
}

// A body that uses "%*" is run once for each matching switch. Here that gives "a" and "b" as
// arguments and prints the error twice, but unlike in the two tests above the failure is not
// passed on: the run returns 0 and the command still goes out with "end".
TEST_F(GroupTest, ErrorsInsideSoftMatchBodiesAreIgnored) {
  set_switches({{"mcpu=a"}, {"mcpu=b"}});
  set_input("x.c");
  fd_capture err(2);
  EXPECT_EQ(run("t %{mcpu=*:%*%ebad} end\n"), 0);
  EXPECT_EQ(err.text(), "vek: bad\nvek: bad\n");
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "a", "b", "end"}}));
}

TEST_F(GroupTest, MalformedGroupsAreInternalErrors) {
  set_switches({{"S"}, {"pipe"}});
  set_input("x.c");
  // In order: no closing brace before the end of the text, none before the newline, an inner group
  // closed but not the outer one, a leading "|" on a suffix test, a leading "|" on alternatives,
  // and a suffix test with no body.
  for (const char *spec :
       {"t %{S:X", "t %{S:X\n", "t %{S:%{X}", "t %{|.c:X}", "t %{|a|b:X}", "t %{.c}"}) {
    SCOPED_TRACE(spec);
    EXPECT_TRUE(is_internal_error(run_fatal(spec), "handle_braces"));
  }
  EXPECT_TRUE(recorded.empty());
}

// validate_all_switches over a small compilers table, the named specs and
// the link command.
class ValidateTest : public spec_fixture {
protected:
  // Installs the switches first, because the scan puts its marks on the entries of this list.
  void validate(const switch_list &list) {
    set_switches(list);
    vek::validate_all_switches(context, cl);
  }
  // Looks a switch up by its full name without the dash and gives the mark of the first match.
  int validated(const char *name) {
    for (int i = 0; i < cl.n_switches; i++)
      if (!std::strcmp(cl.switches[i].part1, name)) return cl.switches[i].validated;
    // A misspelt name in a test must not look like an unmarked switch, so this reports a failure
    // and returns -1, which equals neither expected value.
    ADD_FAILURE() << "no switch " << name;
    return -1;
  }
};

TEST_F(ValidateTest, MarksTheSwitchesThatGroupsName) {
  // The scan reads the texts without evaluating them, so the groups need not hold. The null second
  // piece of ".y" hides "%{skipped}", and the entry of nulls ends the table before ".z".
  context.compilers = vek::compiler_table({
      {".x", {"t %{exact} %{pre*} %{!neg:y}", " %{|!piped:%g.s}", "%{a:%{nested}}", nullptr}},
      {".y", {"%{.c:suffix} %{bar|foo:X} %{^glued*} %W{deleted}", nullptr, "%{skipped}", nullptr}},
      {nullptr, {nullptr, nullptr, nullptr, nullptr}},
      {".z", {"%{beyond}", nullptr, nullptr, nullptr}},
  });
  vek::init_spec(context);
  // Kept so that the last line of the test can put it back. The checks between are EXPECTs, which
  // do not leave the function when they fail, so that line is reached.
  const char *saved_cpp = named(vek::cpp_spec_id);
  named(vek::cpp_spec_id) = "%{fromcpp}";
  context.link_command_spec = "%{fromlink*:x}";
  vek::set_spec(context.named_specs, "mine", "%{frommine}");

  // Several names come in pairs to show how far a mention reaches: "%{exact}" must not mark
  // "exactly", while "%{pre*}" must mark both "pre" and "prefix". "c" is given so that the suffix
  // test "%{.c:" can be seen not to count as a mention of -c.
  validate({{"exact"},
            {"exactly"},
            {"pre"},
            {"prefix"},
            {"neg"},
            {"piped"},
            {"nested"},
            {"a"},
            {"suffix"},
            {"c"},
            {"bar"},
            {"foo"},
            {"glued"},
            {"deleted"},
            {"skipped"},
            {"beyond"},
            {"fromcpp"},
            {"fromlinker"},
            {"frommine"}});

  EXPECT_EQ(validated("exact"), 1);
  EXPECT_EQ(validated("exactly"), 0);
  EXPECT_EQ(validated("pre"), 1);
  EXPECT_EQ(validated("prefix"), 1);
  // A negated test counts as a mention, even though with -neg given the group would insert
  // nothing.
  EXPECT_EQ(validated("neg"), 1);
  EXPECT_EQ(validated("piped"), 1);
  // Found inside the body of "%{a:", so bodies are scanned for further groups.
  EXPECT_EQ(validated("nested"), 1);
  EXPECT_EQ(validated("a"), 1);
  // Suffix tests, alternatives, "^" groups and "%W{" groups mark nothing.
  EXPECT_EQ(validated("suffix"), 0);
  EXPECT_EQ(validated("c"), 0);
  EXPECT_EQ(validated("bar"), 0);
  EXPECT_EQ(validated("foo"), 0);
  EXPECT_EQ(validated("glued"), 0);
  EXPECT_EQ(validated("deleted"), 0);
  // The scan of an entry stops at its first null piece, and the table at
  // the first entry without a spec.
  EXPECT_EQ(validated("skipped"), 0);
  EXPECT_EQ(validated("beyond"), 0);
  // The last three are named outside the compilers table: in a built-in named spec, in the link
  // command, where the star makes "fromlink" cover "fromlinker", and in a spec added under a new
  // name.
  EXPECT_EQ(validated("fromcpp"), 1);
  EXPECT_EQ(validated("fromlinker"), 1);
  EXPECT_EQ(validated("frommine"), 1);

  named(vek::cpp_spec_id) = saved_cpp;
}

TEST_F(ValidateTest, BuiltInSpecsMentionTheCommonSwitches) {
  // The table as a run starts with it.
  vek::init_spec(context);
  validate({{"c"},       {"S"},          {"E"},
            {"o", "x"},  {"pipe"},       {"O2"},
            {"ansi"},    {"std=c89"},    {"v"},
            {"Dx"},      {"Iinc"},       {"Wall"},
            {"g"},       {"save-temps"}, {"nosuchswitch"},
            {"Q"},       {"H"},          {"funsigned-char"},
            {"compact"}, {"L", "lib"},   {"nostdlib"}});
  // Covers all the switches given above except the two that no spec may mention, which are checked
  // after the loop.
  for (const char *name : {"c", "S", "E", "o", "pipe", "O2", "ansi", "std=c89", "v", "Dx", "Iinc",
                           "Wall", "g", "Q", "H", "funsigned-char", "compact", "L", "nostdlib"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(validated(name), 1);
  }
  // The control: if the scan marked everything it was given, the loop above would pass all the
  // same.
  EXPECT_EQ(validated("nosuchswitch"), 0);
  // -save-temps is consumed by the driver itself, never by a spec.
  EXPECT_EQ(validated("save-temps"), 0);
}

} // namespace
