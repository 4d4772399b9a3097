// The spec interpreter: splitting text into arguments and commands, the
// pipe rule, the argument vector, the simple escapes, and the fatal paths.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

class InterpTest : public spec_fixture {};

// A spec and the commands it should run, in order. An empty list means that none runs, as for a
// spec of blanks or newlines alone.
struct split_case {
  const char *spec;
  std::vector<command> expected;
};

// Shown in test listings and failures: the spec, with its newlines escaped.
void PrintTo(const split_case &c, std::ostream *os) {
  *os << ::testing::PrintToString(std::string(c.spec));
}

class InterpSplitTest : public spec_fixture, public ::testing::WithParamInterface<split_case> {};

// The fixed input makes the escapes in the rows predictable: %b gives "prog", %i gives "prog.c"
// and %O gives ".o".
TEST_P(InterpSplitTest, CommandsAsRecorded) {
  set_input("prog.c");
  EXPECT_EQ(run(GetParam().spec), 0);
  EXPECT_EQ(recorded, GetParam().expected);
}

// Blanks and tabs end an argument, and a newline also ends the command, unless a backslash makes
// the character plain text. At the end of the spec the stored arguments still run as a command,
// but a pending one is not stored first: "ld -o out" gives {"ld", "-o"}, while a blank after "out"
// gives all three. A '|' left as the last argument is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterpSplitTest,
    ::testing::Values(split_case{"", {}}, split_case{"   \t  ", {}}, split_case{"\n\n", {}},
                      split_case{"a b\n", {{"a", "b"}}}, split_case{"a  b\n", {{"a", "b"}}},
                      split_case{"a\tb\n", {{"a", "b"}}}, split_case{"a\\ b\n", {{"a b"}}},
                      split_case{"a\\%b\\\nc\n", {{"a%b\nc"}}},
                      split_case{"a %% b\n", {{"a", "%", "b"}}}, split_case{"-x%%y\n", {{"-x%y"}}},
                      // Without -pipe the '|' starts an argument that 'y' continues.
                      split_case{"x|y\n", {{"x", "|y"}}}, split_case{"foo |\n", {{"foo"}}},
                      split_case{"foo |\nbar\n", {{"foo"}, {"bar"}}},
                      split_case{"a\nb c\n\nd", {{"a"}, {"b", "c"}}},
                      // The last command runs at the end of do_spec; the
                      // pending "out" belongs to none.
                      split_case{"ld -o out", {{"ld", "-o"}}},
                      split_case{"ld -o out ", {{"ld", "-o", "out"}}},
                      split_case{"foo |", {{"foo"}}},
                      split_case{"x%b.s %i\n", {{"xprog.s", "prog.c"}}},
                      split_case{"-o %b%O\n", {{"-o", "prog.o"}}}),
    [](const ::testing::TestParamInfo<split_case> &info) {
      // Numbered names, because the specs contain characters that a test name cannot have. A row
      // inserted in the middle renumbers the ones after it.
      return "Case" + std::to_string(info.index);
    });

// "out" is still pending when the first spec ends. Were it kept, the second command would begin
// with "outas" instead of "as".
TEST_F(InterpTest, PendingArgumentDoesNotReachTheNextSpec) {
  set_input("prog.c");
  EXPECT_EQ(run("ld -o out"), 0);
  EXPECT_EQ(run("as x\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", "-o"}, {"as", "x"}}));
}

// With -pipe the '|' is stored as an argument and the newline after it does not run the command,
// so "bar" joins the vector of "foo". There %| gives "-", since a pipe feeds that command; in "baz
// %|" no pipe comes before, and it gives nothing. Using the switch also marks it validated.
TEST_F(InterpTest, PipeSwitchJoinsCommandsIntoOneVector) {
  set_switches({{"pipe"}});
  set_input("prog.c");
  EXPECT_EQ(run("foo |\nbar %|\nbaz %|\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"foo", "|", "bar", "-"}, {"baz"}}));
  EXPECT_EQ(cl.switches[0].validated, 1);
}

// The newline leaves the vector open for a next command, but none follows. The '|' is removed
// before the final run, so "foo" is not left with a pipe to nowhere.
TEST_F(InterpTest, TrailingBarIsDroppedAtTheEndEvenWithPipe) {
  set_switches({{"pipe"}});
  set_input("prog.c");
  EXPECT_EQ(run("foo |\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"foo"}}));
}

TEST_F(InterpTest, FailingCommandStopsTheSpec) {
  set_input("prog.c");
  // Makes the command report failure. "a" is still recorded because it was run; "b" on the next
  // line must not be.
  exec_result = -1;
  EXPECT_NE(run("a\nb\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"a"}}));
}

// The vector always keeps one slot for the closing null, so it doubles when an argument would take
// the last slot, not when it is already full. With capacity cap, cap - 1 arguments fit, the next
// one makes it 2 * cap, and argument number 2 * cap makes it 4 * cap.
TEST_F(InterpTest, StoreArgDoublesBeforeTheLastSlotIsUsed) {
  vek::spec_run st(env());
  const int cap = vek::spec_run::inline_capacity;
  std::vector<std::string> texts;
  // All texts are made before the first c_str() is taken, since a growing vector moves its strings
  // and can invalidate pointers to their characters.
  for (int i = 0; i < 2 * cap; i++)
    texts.push_back(std::to_string(i));
  for (int i = 0; i < cap - 1; i++)
    vek::store_arg(st, texts[i].c_str(), 0, 0);
  // cap - 1 arguments are stored: the capacity is unchanged and the one free slot holds the null.
  EXPECT_EQ(st.argbuf_length, cap);
  EXPECT_EQ(st.argbuf[cap - 1], nullptr);
  // The last slot is kept for the null: out of the inline vector...
  vek::store_arg(st, texts[cap - 1].c_str(), 0, 0);
  EXPECT_EQ(st.argbuf_length, 2 * cap);
  for (int i = cap; i < 2 * cap - 1; i++)
    vek::store_arg(st, texts[i].c_str(), 0, 0);
  EXPECT_EQ(st.argbuf_length, 2 * cap);
  // ... then out of the allocated one.
  vek::store_arg(st, texts[2 * cap - 1].c_str(), 0, 0);
  EXPECT_EQ(st.argbuf_length, 4 * cap);
  // The index counts the arguments without the null, which stands at that very position.
  EXPECT_EQ(st.argbuf_index, 2 * cap);
  for (int i = 0; i < 2 * cap; i++)
    EXPECT_STREQ(st.argbuf[i], texts[i].c_str());
  EXPECT_EQ(st.argbuf[2 * cap], nullptr);
  EXPECT_EQ(vek::always_delete_queue(), nullptr);
  EXPECT_EQ(vek::failure_delete_queue(), nullptr);
}

// The third parameter asks for the always queue and the fourth for the failure queue. They are
// independent, and a 2 counts as set just as a 1 does.
TEST_F(InterpTest, StoreArgRecordsOnTheQueuesAsked) {
  vek::spec_run st(env());
  vek::store_arg(st, "always.i", 1, 0);
  vek::store_arg(st, "failure.o", 0, 1);
  vek::store_arg(st, "both.o", 2, 1);
  EXPECT_TRUE(queued(vek::always_delete_queue(), "always.i"));
  EXPECT_FALSE(queued(vek::failure_delete_queue(), "always.i"));
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "failure.o"));
  EXPECT_FALSE(queued(vek::always_delete_queue(), "failure.o"));
  EXPECT_TRUE(queued(vek::always_delete_queue(), "both.o"));
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "both.o"));
}

// Three times the inline capacity forces the vector out of its inline storage. Clearing resets the
// index and puts the null in slot 0, but the grown length stays for the next command.
TEST_F(InterpTest, ClearArgsKeepsTheCapacity) {
  vek::spec_run st(env());
  for (int i = 0; i < 3 * vek::spec_run::inline_capacity; i++)
    vek::store_arg(st, "x", 0, 0);
  int capacity = st.argbuf_length;
  vek::clear_args(st);
  EXPECT_EQ(st.argbuf_index, 0);
  EXPECT_EQ(st.argbuf_length, capacity);
  EXPECT_EQ(st.argbuf[0], nullptr);
}

// The input has index 2 among three, so the %w name goes to outfiles[2] and the entries before it
// stay null. %b leaves out "src/", and the trailing blank ends the argument, which is when the
// marked name is recorded.
TEST_F(InterpTest, OutputFileMarkOnSecondInput) {
  set_input("src/prog.c", 2, 3);
  EXPECT_EQ(run("as %w%b%O \n"), 0);
  ASSERT_EQ(recorded, (std::vector<command>{{"as", "prog.o"}}));
  // Ends the test here on a null, which the string comparison below could not accept as a match.
  ASSERT_NE(outfiles[2], nullptr);
  EXPECT_STREQ(outfiles[2], "prog.o");
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "prog.o"));
  EXPECT_FALSE(queued(vek::always_delete_queue(), "prog.o"));
  EXPECT_EQ(outfiles[0], nullptr);
  EXPECT_EQ(outfiles[1], nullptr);
}

// The arguments of a line outgrow the interpretation's first chunk: the
// argument being built moves whole, the finished ones stay, and the output
// file the line names outlives the interpretation.
TEST_F(InterpTest, ArgumentsLongerThanTheFirstChunk) {
  set_input("prog.c");
  const std::string a(700, 'a'), b(1500, 'b');
  EXPECT_EQ(run("t " + a + " " + b + "%w.o " + a + "\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", a, b + ".o", a}}));
  EXPECT_EQ(std::string(outfiles[0]), b + ".o");
}

// %w covers the argument it stands in. "prog.s" becomes the output and is queued for failure; the
// blank clears the mark, so "prog.i" is an ordinary argument.
TEST_F(InterpTest, MarksEndAtTheBlank) {
  set_input("prog.c");
  EXPECT_EQ(run("%w%b.s %b.i\n"), 0);
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "prog.s"));
  EXPECT_FALSE(queued(vek::failure_delete_queue(), "prog.i"));
  EXPECT_STREQ(outfiles[0], "prog.s");
}

// Each mark here is followed at once by a blank, with no text to apply to. If one survived, "x"
// would be taken for an output, a file to delete or a library file to search for.
TEST_F(InterpTest, BlankClearsMarksEvenWithoutAPendingArgument) {
  set_input("prog.c");
  EXPECT_EQ(run("t %w %d %s x\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "x"}}));
  EXPECT_STREQ(outfiles[0], "prog.c");
  EXPECT_EQ(vek::failure_delete_queue(), nullptr);
  EXPECT_EQ(vek::always_delete_queue(), nullptr);
}

// The marks add up on one argument: %d puts the temporary on the always queue, %w makes it the
// output and puts it on the failure queue. The later "x" is not queued, as the blank ended both
// marks.
TEST_F(InterpTest, DeletedTemporaryObjectBecomesTheOutput) {
  set_input("prog.c");
  EXPECT_EQ(run("as -o %d%w%u%O x\n"), 0);
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].size(), 4u);
  const std::string name = recorded[0][2];
  EXPECT_EQ(name.rfind(tmp.path() + "/cc", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 2), ".o");
  EXPECT_TRUE(fs::exists(name));
  EXPECT_TRUE(queued(vek::always_delete_queue(), name));
  EXPECT_TRUE(queued(vek::failure_delete_queue(), name));
  EXPECT_EQ(outfiles[0], name);
  EXPECT_FALSE(queued(vek::always_delete_queue(), "x"));
}

// A name that is not found stays as written. Once the file exists under a start-file prefix, %s
// replaces the name by its full path; "crtn.o", without %s, is left alone.
TEST_F(InterpTest, LibraryFileIsSearchedInTheStartfilePrefixes) {
  set_input("prog.c");
  EXPECT_EQ(run("ld crt0.o%s\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", "crt0.o"}}));

  // The fixture adds to this list on every run, so it is emptied before a second comparison.
  recorded.clear();
  std::string path = tmp.write("lib/crt0.o", "");
  add_startfile_prefix(tmp.prefix() + "lib/");
  EXPECT_EQ(run("ld crt0.o%s crtn.o\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", path, "crtn.o"}}));
}

// %o stores each object directly as a whole argument and leaves pending text pending. So in "x%o"
// the objects come first and "x" follows when the newline ends it.
TEST_F(InterpTest, ObjectsSkipNullEntriesAndGoAheadOfThePendingArgument) {
  set_input("c.c", 1, 3);
  outfiles[0] = "a.o";
  outfiles[1] = nullptr;
  outfiles[2] = "b.o";
  EXPECT_EQ(run("ld %o -lc x%o\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", "a.o", "b.o", "-lc", "a.o", "b.o", "x"}}));
}

// The numbers passed with the options are their text lengths. Blanks inside an option do not split
// it. Unlike %o, these escapes add to the pending text, so "x%X" joins "x" to the first option and
// gives "x-Map".
TEST_F(InterpTest, OptionListsGiveOneArgumentPerOption) {
  set_input("prog.c");
  set_linker_options({"-Map", "m file"});
  cl.add_assembler_option("-as1", 4);
  cl.add_preprocessor_option("-DX=a b", 7);
  EXPECT_EQ(run("ld %X\nas %Y\ncpp %Z\nld x%X\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", "-Map", "m file"},
                                            {"as", "-as1"},
                                            {"cpp", "-DX=a b"},
                                            {"ld", "x-Map", "m file"}}));
}

// The blank comes from the text of %i and not from the spec itself, so it does not end the
// argument; the one after %i does.
TEST_F(InterpTest, InputNameWithABlankStaysOneArgument) {
  set_input("a b.c");
  EXPECT_EQ(run("cc %i \n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"cc", "a b.c"}}));
}

TEST_F(InterpTest, EmptyBaseNameGivesAnEmptyArgument) {
  set_input("dir/.c");
  EXPECT_EQ(run("x %b y\n"), 0);
  // ".c" has only a leading dot: the whole name is the base name.
  EXPECT_EQ(recorded, (std::vector<command>{{"x", ".c", "y"}}));

  recorded.clear();
  // A name ending in a separator has an empty base name. %b still starts an argument, so an empty
  // string is stored instead of nothing, and "y" stays in third place.
  set_input("dir/");
  EXPECT_EQ(run("x %b y\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"x", "", "y"}}));
}

struct named_escape {
  const char *escape;
  vek::builtin_named_spec_id spec;
};

TEST_F(InterpTest, NamedSpecEscapesInterpretTheirNamedSpecs) {
  const named_escape table[] = {
      {"%1", vek::tarn1_spec_id},     {"%2", vek::tarn1plus_spec_id},   {"%a", vek::asm_spec_id},
      {"%A", vek::asm_final_spec_id}, {"%c", vek::signed_char_spec_id}, {"%C", vek::cpp_spec_id},
      {"%E", vek::endfile_spec_id},   {"%l", vek::link_spec_id},        {"%L", vek::lib_spec_id},
      {"%G", vek::libvek_spec_id},    {"%S", vek::startfile_spec_id},
  };
  set_input("prog.c");
  for (const auto &e : table) {
    SCOPED_TRACE(e.escape);
    const char *saved = named(e.spec);
    named(e.spec) = "-one %b.x\ntwo";
    recorded.clear();
    EXPECT_EQ(run(std::string("t ") + e.escape + " end\n"), 0);
    EXPECT_EQ(recorded, (std::vector<command>{{"t", "-one", "prog.x"}, {"two", "end"}}));
    named(e.spec) = saved;
  }
}

// The escapes answer in order, from %1 with "-fno-builtin" to %l with "-t". The second part shows
// that a built-in text can depend on switches: with -compact, %S gives "lcrt0.o".
TEST_F(InterpTest, BuiltInNamedSpecValues) {
  set_input("prog.c");
  EXPECT_EQ(run("t %1 %L %G %E %l\n"), 0);
  EXPECT_EQ(recorded,
            (std::vector<command>{{"t", "-fno-builtin", "-lc", "-lvek", "crtn.o", "-t"}}));
  recorded.clear();
  set_switches({{"compact"}});
  EXPECT_EQ(run("ld %S\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"ld", "lcrt0.o"}}));
}

TEST_F(InterpTest, NamedSpecFailurePassesThrough) {
  set_input("prog.c");
  const char *saved = named(vek::asm_spec_id);
  named(vek::asm_spec_id) = "%eno assembler";
  fd_capture err(2);
  EXPECT_EQ(run("as %a x\n"), -1);
  EXPECT_EQ(err.text(), "vek: no assembler\n");
  EXPECT_TRUE(recorded.empty());
  named(vek::asm_spec_id) = saved;
}

// %e takes the text up to the newline or the end of the spec, prints it and returns -1, so the
// pending "a b" is not run either. The message is not interpreted: "100%% done" keeps both percent
// signs. error_count is not raised.
TEST_F(InterpTest, ErrorEscapePrintsItsTextAndRunsNothing) {
  set_input("prog.c");
  {
    fd_capture err(2);
    EXPECT_EQ(run("a b %eoops\nnext\n"), -1);
    EXPECT_EQ(err.text(), "vek: oops\n");
  }
  {
    // Message text, not a format.
    fd_capture err(2);
    EXPECT_EQ(run("%e100%% done"), -1);
    EXPECT_EQ(err.text(), "vek: 100%% done\n");
  }
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(vek::error_count, 0);
}

// A '%' with no character after it has a fatal message of its own, unlike the unknown escapes in
// the next test.
TEST_F(InterpTest, PercentAtTheEndIsInvalid) {
  set_input("prog.c");
  EXPECT_EQ(run_fatal("a b %"), "vek: Invalid specification!  Bug in cc.\n");
  EXPECT_TRUE(recorded.empty());
}

// The last two show that %W is accepted only directly before a brace.
TEST_F(InterpTest, UnknownEscapesAreInternalErrors) {
  set_input("prog.c");
  for (const char *spec : {"a %B\n", "%M", "%n", "%<", "%3", "%.", "%}", "%W(x)", "%Wx"}) {
    SCOPED_TRACE(spec);
    EXPECT_TRUE(is_internal_error(run_fatal(spec), "do_spec_1"));
  }
  EXPECT_TRUE(recorded.empty());
}

// %g.s has already made its file when the unknown %B ends the run, so an empty directory shows
// that the fatal exit cleaned up.
TEST_F(InterpTest, FatalErrorDeletesTheTemporaries) {
  set_input("prog.c");
  run_fatal("as %g.s %B\n");
  EXPECT_TRUE(tmp.list().empty());
}

// With no group there is no matched text to insert. %* still ends the pending "a", and the blank
// after it adds no empty argument.
TEST_F(InterpTest, SoftMatchOutsideAGroupEndsTheArgument) {
  set_input("prog.c");
  EXPECT_EQ(run("a%* b\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"a", "b"}}));
}

// With a third argument of 1, do_spec_1 copies the text as it is, so the blank, newline, '%', '|'
// and backslash all join the pending "x". The single blank passed with 0 is then interpreted and
// stores the argument.
TEST_F(InterpTest, VerbatimAppendKeepsEverySpecialCharacter) {
  set_input("prog.c");
  run(""); // starts from a clean state, as do_spec does
  vek::spec_run st(env());
  EXPECT_EQ(vek::do_spec_1(st, "x", 0, nullptr), 0);
  EXPECT_EQ(vek::do_spec_1(st, "a b\n%|\\", 1, nullptr), 0);
  EXPECT_EQ(vek::do_spec_1(st, " ", 0, nullptr), 0);
  EXPECT_EQ(st.argbuf_index, 1);
  EXPECT_STREQ(st.argbuf[0], "xa b\n%|\\");
  EXPECT_TRUE(recorded.empty());
}

TEST_F(InterpTest, DeepNestingIsFatal) {
  set_input("prog.c");
  const char *saved = named(vek::cpp_spec_id);
  named(vek::cpp_spec_id) = "%C";
  fd_capture err(2);
  int status = exit_status_of([&] { run("%C\n"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.text(), "vek: spec strings nested more than 1000 levels deep\n");
  named(vek::cpp_spec_id) = saved;
}

} // namespace
