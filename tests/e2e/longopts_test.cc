// Long options end to end: each double-dash spelling is judged by what the
// tools then receive, or by the query it turns into.

#include "harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vek_test {
namespace {

// A working directory with x.c and the files "2" and "x" (which the
// translations below can turn into linker inputs), a separate temporary
// directory, and the stand-in tools.
struct compile_run {
  scoped_temp_dir work, tmp;

  compile_run() {
    work.write("x.c", "int x;\n");
    work.write("2", "");
    work.write("x", "");
  }

  // The -B pair goes in front, so whatever the caller puts last stays last on the command line;
  // the missing-argument cases depend on that. The log is written to work, which leaves tmp
  // holding nothing but what the run itself puts there, and a test can then expect tmp to be
  // empty.
  run_result run(const std::vector<std::string> &args) const {
    std::vector<std::string> full = {"-B", toolchain_dir()};
    full.insert(full.end(), args.begin(), args.end());
    return run_vek(full, {.cwd = work.path(),
                          .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", work.file("log")}}});
  }

  std::vector<invocation> calls() const { return read_log(work.file("log")); }

  // The tools' argument vectors with every temporary name reduced to
  // "<tmp>" and its suffix, so that two runs can be compared.
  std::vector<std::vector<std::string>> normalised_calls() const {
    std::vector<std::vector<std::string>> out;
    // The closing slash ties the match to names inside tmp; a sibling directory whose name merely
    // begins the same way does not match.
    const std::string t = tmp.path() + "/";
    for (const auto &c : calls()) {
      std::vector<std::string> argv = c.argv;
      // Cuts the directory and the next eight characters, which differ from run to run, and keeps
      // the suffix. With t = "/tmp/w/" (7 characters), "/tmp/w/abcdefgh.s" is cut at 15 and
      // becomes "<tmp>.s". The min keeps substr from throwing when a name is shorter than that.
      for (auto &a : argv)
        if (a.rfind(t, 0) == 0) a = "<tmp>" + a.substr(std::min(a.size(), t.size() + 8));
      out.push_back(argv);
    }
    return out;
  }
};

// True when `seq` stands somewhere in `argv` behind argv[0], element for element.
bool has_run(const std::vector<std::string> &argv, const std::vector<std::string> &seq) {
  // argv[0] cannot be part of a match, so a seq of two needs an argv of at least three.
  if (argv.size() < seq.size() + 1) return false;
  // The last start tried is argv.size() - seq.size(): for five arguments and a seq of two, i runs
  // from 1 to 3. Elements are compared whole, so "-O" does not match "-O2".
  for (size_t i = 1; i + seq.size() <= argv.size(); ++i)
    if (std::equal(seq.begin(), seq.end(), argv.begin() + i)) return true;
  return false;
}

// Returns the first call of the tool, or null if it did not run. The pointer leads into the
// caller's vector, so the result of calls() has to be held in a variable for as long as the
// pointer is used.
const invocation *find_call(const std::vector<invocation> &calls, const std::string &tool) {
  for (const auto &c : calls)
    if (c.tool == tool) return &c;
  return nullptr;
}

// Brackets show where each argument ends: {"-o", "out.o"} gives "[-o] [out.o]", and an empty
// argument still appears as "[]".
std::string show(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &a : v)
    s += (s.empty() ? "" : " ") + ("[" + a + "]");
  return s;
}

const char unused_input_2[] = "vek: 2: linker input file unused since linking not done\n";
const char unused_input_x[] = "vek: x: linker input file unused since linking not done\n";

TEST(LongOptTranslation, ExamplesReachTheToolsAsTheirShortForms) {
  // `seen` must appear as consecutive arguments of `tool`, while `err` is the whole of standard
  // error. One spelling may need two rows, as --optimize does, because prep0 and tarn1 receive
  // different forms of it.
  struct example {
    std::vector<std::string> given;
    const char *tool;
    std::vector<std::string> seen;
    const char *err;
  };
  const example examples[] = {
      {{"--all"}, "prep0", {"-Wall"}, ""},
      {{"--warn-all"}, "tarn1", {"-Wall"}, ""},
      {{"--pedantic"}, "prep0", {"-pedantic"}, ""},
      {{"--pedantic-e"}, "prep0", {"-pedantic-errors"}, ""},
      {{"--output", "out.o"}, "as", {"-o", "out.o"}, ""},
      {{"--output=out.o"}, "as", {"-o", "out.o"}, ""},
      {{"--define-macro", "X"}, "prep0", {"-DX"}, ""},
      {{"--define-macro=X"}, "prep0", {"-DX"}, ""},
      {{"--machine=68000"}, "tarn1", {"-m68000"}, ""},
      {{"--machine", "68000"}, "tarn1", {"-m68000"}, ""},
      {{"--machine-68000"}, "tarn1", {"-m68000"}, ""},
      {{"--optimize"}, "tarn1", {"-O"}, ""},
      {{"--optimize"}, "prep0", {"-D__OPTIMIZE__"}, ""},
      {{"--optimize=2"}, "tarn1", {"-O2"}, ""},
      // The next argument is not taken: it is an operand of its own.
      {{"--optimize", "2"}, "tarn1", {"-O"}, unused_input_2},
      {{"--std", "c89"}, "prep0", {"-std=c89"}, ""},
      {{"--std=c89"}, "prep0", {"-std=c89"}, ""},
      {{"--foo"}, "tarn1", {"-ffoo"}, ""},
      {{"--classpath", "p"}, "tarn1", {"-fclasspath=p"}, ""},
      // Entry 26 is reached by abbreviation; the exact name of entry 24 is
      // not ambiguous although longer names begin with it.
      {{"--include-with-prefix-a", "d"}, "prep0", {"-iwithprefix", "d"}, ""},
      {{"--include-with-prefix", "d"}, "prep0", {"-iwithprefix", "d"}, ""},
      {{"--include-with-prefix-b", "d"}, "prep0", {"-iwithprefixbefore", "d"}, ""},
      // Two elements, "-Wa" and the input x; not an assembler option.
      {{"--for-assembler", "x"}, "prep0", {"-Wa"}, unused_input_x},
  };
  for (const auto &e : examples) {
    SCOPED_TRACE(show(e.given));
    compile_run d;
    // With x.c right behind the option, an option that wrongly took the next argument would
    // swallow the input, and the list of tools run would no longer match. The -c keeps the linker
    // out, which is why the operands "2" and "x" are reported as unused.
    std::vector<std::string> args = {"-c"};
    args.insert(args.end(), e.given.begin(), e.given.end());
    args.push_back("x.c");
    auto r = d.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, e.err);
    auto calls = d.calls();
    EXPECT_EQ(tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as"}));
    const invocation *c = find_call(calls, e.tool);
    // A null here would be dereferenced below, so the test stops at once and the remaining
    // examples are not tried.
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(has_run(c->argv, e.seen)) << e.tool << " got " << show(c->argv);
  }
}

TEST(LongOptTranslation, ForAssemblerOperandIsNoAssemblerOption) {
  compile_run d;
  auto r = d.run({"-c", "--for-assembler", "x", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  auto calls = d.calls();
  const invocation *as = find_call(calls, "as");
  ASSERT_NE(as, nullptr);
  // Compares whole arguments, so a file name that merely contains an x does not count.
  for (const auto &a : as->argv)
    EXPECT_NE(a, "x") << show(as->argv);
}

TEST(LongOptTranslation, VerboseAbbreviationEchoesTheCommands) {
  REQUIRE_NO_STANDARD_DIRS();
  for (const char *spelling : {"--verbose", "--verb"}) {
    SCOPED_TRACE(spelling);
    compile_run d;
    auto r = d.run({"-c", spelling, "x.c"});
    EXPECT_EQ(r.exit_code, 0);
    auto calls = d.calls();
    // The indexing below relies on this count: calls[0] is the preprocessor and calls[1] the
    // compiler proper.
    ASSERT_EQ(calls.size(), 3u);
    // The expected echo is built from the logged calls, so temporary names need not be known
    // beforehand. Each argument gets a leading space and each command a newline: {"as", "-o"}
    // would give " as -o\n".
    std::string expected = "Using builtin specs.\nvek version 1.0.0\n";
    for (const auto &c : calls) {
      for (const auto &a : c.argv)
        expected += " " + a;
      expected += "\n";
    }
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(has_run(calls[0].argv, {"-v"})) << show(calls[0].argv);
    EXPECT_TRUE(has_run(calls[1].argv, {"-version"})) << show(calls[1].argv);
  }
}

// Arguments that an option takes are copied untranslated, whether the
// option is a single-dash one or a long one with the 'a' flag.
TEST(LongOptTranslation, SeparateArgumentsStayUntranslated) {
  {
    compile_run d;
    // Here --verbose is the file name that -o takes. Had it been translated, commands would be
    // echoed on standard error and no file of that name would hold the assembler's output.
    auto r = d.run({"-c", "-o", "--verbose", "x.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = d.calls();
    const invocation *as = find_call(calls, "as");
    ASSERT_NE(as, nullptr);
    EXPECT_TRUE(has_run(as->argv, {"-o", "--verbose"})) << show(as->argv);
    EXPECT_EQ(d.work.read("--verbose"), "as output\n");
  }
  for (const char *linker_option : {"-Xlinker", "--for-linker"}) {
    SCOPED_TRACE(linker_option);
    compile_run d;
    // No -c this time: the link has to run for ldwrap to show what it was handed.
    auto r = d.run({linker_option, "--verbose", "x.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = d.calls();
    EXPECT_EQ(tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as", "ldwrap"}));
    const invocation *ld = find_call(calls, "ldwrap");
    ASSERT_NE(ld, nullptr);
    EXPECT_TRUE(has_run(ld->argv, {"--verbose"})) << show(ld->argv);
    for (const auto &c : calls)
      EXPECT_FALSE(has_run(c.argv, {"-v"})) << show(c.argv);
  }
}

// Each bad long option draws its one message; the run then goes on exactly
// as if the option had been left out (or given without its extra text), and
// the status stays 0.
TEST(LongOptTranslation, BadLongOptionsAreReportedAndDropped) {
  // `same_as` holds the options of the clean run that the bad one must equal: none when the option
  // is dropped, the short form when just its extra text is. `last` marks options that take the
  // next argument; placed before x.c they would consume it and nothing would be missing.
  struct bad_case {
    std::vector<std::string> given;
    bool last; // must stand at the end of the line
    std::vector<std::string> same_as;
    const char *message;
  };
  // "--ver" begins both --verbose and --version, whereas one letter more settles it: --verb and
  // --vers are accepted in the other tests.
  const bad_case cases[] = {
      {{"--ver"}, false, {}, "Ambiguous abbreviation --ver"},
      {{"--v"}, false, {}, "Ambiguous abbreviation --v"},
      {{"--"}, false, {}, "Ambiguous abbreviation --"},
      {{"--include-with-prefix-"}, false, {}, "Ambiguous abbreviation --include-with-prefix-"},
      {{"--warn-"}, false, {}, "Incomplete `--warn-' option"},
      {{"--warn"}, false, {}, "Incomplete `--warn-' option"},
      {{"--machine-"}, false, {}, "Incomplete `--machine-' option"},
      {{"--output"}, true, {}, "Missing argument to `--output' option"},
      {{"--define-macro"}, true, {}, "Missing argument to `--define-macro' option"},
      {{"--ansi=1"}, false, {"-ansi"}, "Extraneous argument to `--ansi' option"},
      {{"--pedantic=1"}, false, {"-pedantic"}, "Extraneous argument to `--pedantic' option"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.given));
    std::vector<std::string> args = {"-c"};
    if (!c.last) args.insert(args.end(), c.given.begin(), c.given.end());
    args.push_back("x.c");
    if (c.last) args.insert(args.end(), c.given.begin(), c.given.end());
    compile_run bad;
    auto r = bad.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "vek: " + std::string(c.message) + "\n");
    EXPECT_EQ(bad.work.read("x.o"), "as output\n");

    // For --ansi=1 this gives "-c -ansi x.c", for --ver just "-c x.c".
    std::vector<std::string> plain = {"-c"};
    plain.insert(plain.end(), c.same_as.begin(), c.same_as.end());
    plain.push_back("x.c");
    // A second set of directories keeps the two logs apart. Temporary names then differ between
    // the runs, hence the comparison of normalised calls, which covers the number of calls, their
    // order and their arguments.
    compile_run good;
    auto g = good.run(plain);
    ASSERT_EQ(g.exit_code, 0) << g.err;
    EXPECT_EQ(g.err, "");
    EXPECT_EQ(bad.normalised_calls(), good.normalised_calls());
    EXPECT_EQ(bad.tmp.list(), std::vector<std::string>{});
  }
}

TEST(LongOptTranslation, LongQueriesAnswerLikeTheirShortForms) {
  scoped_temp_dir lib, tmp;
  // An answer that starts with lib's path shows that the -B search found the file there.
  lib.write("libc.a", "");
  lib.write("libvek.a", "");
  const std::string l = lib.path() + "/";
  const std::string t = toolchain_dir();
  struct query_case {
    std::vector<std::string> given;
    std::string out;
  };
  // Where a value can be joined by "=" or given separately, both forms are listed with the same
  // answer. In the --print-search-dirs row t stands ahead of l although its -B comes second: the
  // later prefix is searched first.
  const query_case cases[] = {
      {{"--print-file-name=libc.a"}, l + "libc.a\n"},
      {{"--print-file-name", "libc.a"}, l + "libc.a\n"},
      {{"--print-libvek-file-name"}, l + "libvek.a\n"},
      {{"--print-prog-name=ld"}, t + "ld\n"},
      {{"--print-prog-name", "ld"}, t + "ld\n"},
      {{"--print-multi-lib"}, ".;\n"},
      {{"--print-multi-directory"}, ".\n"},
      {{"--version"}, "1.0.0\n"},
      {{"--vers"}, "1.0.0\n"},
      {{"--use-version", "2.5", "--version"}, "2.5\n"},
      {{"--target", "m68k", "-dumpmachine"}, "m68k\n"},
      {{"--print-search-dirs"},
       host_list("install: /home/lib/vek-lib/thomson/1.0.0/\n"
                 "programs: " +
                 t + "thomson/1.0.0/;" + t + ";" + l + "thomson/1.0.0/;" + l +
                 ";/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;"
                 "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;"
                 "/home/thomson/bin/thomson/1.0.0/;/home/thomson/bin/\n"
                 "libraries: " +
                 t + "thomson/1.0.0/;" + t + ";" + l + "thomson/1.0.0/;" + l +
                 ";/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/1.0.0/;"
                 "/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/\n")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.given));
    std::vector<std::string> args = {"-B", l, "-B", t};
    args.insert(args.end(), c.given.begin(), c.given.end());
    // Queries need no source file and no log, so the run is started directly. One directory serves
    // as both working and temporary directory, and the closing check that it is empty covers stray
    // files of either kind.
    auto r = run_vek(args, {.cwd = tmp.path(), .env = {{"TMPDIR", tmp.path()}}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tmp.list(), std::vector<std::string>{});
  }
}

} // namespace
} // namespace vek_test
