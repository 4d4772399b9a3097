// --help and -v --help end to end: the help text byte for byte, the trailer,
// and the run of the tools for the help dummy.

#include "harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vek_test {
namespace {

// Builds the expected stdout up to the trailer, which callers append themselves. `with_hint` is
// true for runs without -v and false for runs with it. `programname` goes in twice, in the usage
// line and in the closing sentence, so a wrong name in either place fails the comparison.
std::string help_text(bool with_hint, const std::string &programname) {
  std::string s = "Usage: " + programname + " [options] file...\n";
  s += "Options:\n"
       "  --help                   Display this information\n";
  if (with_hint) s += "  (Use '-v --help' to display command line options of sub-processes)\n";
  s += "  -dumpspecs               Display all of the built in spec strings\n"
       "  -dumpversion             Display the version of the compiler\n"
       "  -dumpmachine             Display the compiler's target processor\n"
       "  -print-search-dirs       Display the directories in the compiler's search path\n"
       "  -print-libvek-file-name  Display the name of the compiler's companion library\n"
       "  -print-file-name=<lib>   Display the full path to library <lib>\n"
       "  -print-prog-name=<prog>  Display the full path to compiler component <prog>\n"
       "  -print-multi-directory   Display the root directory for versions of libvek\n"
       "  -print-multi-lib         Display the mapping between command line options and\n"
       "                            multiple library search directories\n"
       "  -Wa,<options>            Pass comma-separated <options> on to the assembler\n"
       "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor\n"
       "  -Wl,<options>            Pass comma-separated <options> on to the linker\n"
       "  -Xlinker <arg>           Pass <arg> on to the linker\n"
       "  -save-temps              Do not delete intermediate files\n"
       "  -pipe                    Use pipes rather than intermediate files\n"
       "  -specs=<file>            Override builtin specs with the contents of <file>\n"
       "  -std=<standard>          Assume that the input sources are for <standard>\n"
       "  -B <directory>           Add <directory> to the compiler's search paths\n"
       "  -b <machine>             Run vek for target <machine>, if installed\n"
       "  -V <version>             Run vek version number <version>, if installed\n"
       "  -v                       Display the programs invoked by the compiler\n"
       "  -E                       Preprocess only; do not compile, assemble or link\n"
       "  -S                       Compile only; do not assemble or link\n"
       "  -c                       Compile and assemble, but do not link\n"
       "  -o <file>                Place the output into <file>\n"
       "  -x <language>            Specify the language of the following input files\n"
       "                            Permissable languages include: c c++ assembler none\n"
       "                            'none' means revert to the default behaviour of\n"
       "                            guessing the language based on the file's extension\n"
       "\nOptions starting with -g, -f, -m, -O or -W are automatically passed on to\n";
  s +=
      "the various sub-processes invoked by " + programname + ".  In order to pass other options\n";
  s += "on to these processes the -W<letter> options must be used.\n";
  return s;
}

// The two trailers differ only in the full stop before the last newline: this one belongs to
// --help alone, the other to -v --help. Both begin with a newline, which leaves an empty line
// after whatever was printed before.
const char trailer_with_stop[] = "\nFor bug reporting instructions, please see:\n"
                                 "<URL:https://vek.invalid/bugs.html>.\n";
const char trailer_without_stop[] = "\nFor bug reporting instructions, please see:\n"
                                    "<URL:https://vek.invalid/bugs.html>\n";

// Keeps the working directory apart from TMPDIR, so that a test can list each and tell leftover
// temporary files from outputs.
struct help_run {
  scoped_temp_dir work, tmp;
  help_run() { work.write("x.c", "int x;\n"); }
  // The log lies inside `work`, so it shows up in work.list() once a tool has recorded a call.
  run_options options() const {
    return {.cwd = work.path(),
            .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", work.file("log")}}};
  }
  // `args` is taken by value because -B is put in front of it: {"-v", "--help"} runs as vek -B
  // <toolchain_dir> -v --help.
  run_result run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-B", toolchain_dir()});
    return run_vek(args, options());
  }
  std::vector<invocation> calls() const { return read_log(work.file("log")); }
};

// Starts at 1 to leave out argv[0], the tool's path. Whole arguments are compared, so "help-dummy"
// does not match "help-dummy.c".
bool has_arg(const invocation &c, const std::string &arg) {
  for (size_t i = 1; i < c.argv.size(); ++i)
    if (c.argv[i] == arg) return true;
  return false;
}

// Without -v: the help text with its hint line and the trailer with a full
// stop; nothing is compiled, inputs on the line included.
TEST(HelpText, HelpAloneIsPrintedByteForByte) {
  // -fhelp has to give the same result as --help, and an input may stand before or after the
  // switch.
  const std::vector<std::vector<std::string>> lines = {
      {"--help"}, {"-fhelp"}, {"--help", "x.c"}, {"x.c", "--help", "-c"}};
  for (const auto &line : lines) {
    SCOPED_TRACE(line[0] + (line.size() > 1 ? " " + line[1] : ""));
    // A new pair of directories for each line, so a file left by one case cannot show up in the
    // next.
    help_run d;
    auto r = d.run(line);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, help_text(true, "vek") + trailer_with_stop);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(d.calls().empty());
    EXPECT_EQ(d.tmp.list(), std::vector<std::string>{});
    EXPECT_EQ(d.work.list(), std::vector<std::string>{"x.c"});
  }
}

// Uses run_program because run_vek fixes argv[0] as "vek". The path in argv[0] is only text here;
// the file run is vek_binary().
TEST(HelpText, UsageNamesTheProgramWithoutItsDirectory) {
  scoped_temp_dir tmp;
  auto r = run_program(vek_binary(), {"/opt/cross/bin/m6809-vek", "--help"},
                       {.cwd = tmp.path(), .env = {{"TMPDIR", tmp.path()}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, help_text(true, "m6809-vek") + trailer_with_stop);
  EXPECT_EQ(r.err, "");
}

// The complaint goes to stderr alone: the help on stdout stays whole and the exit status stays 0.
TEST(HelpText, UnrecognizedSwitchIsStillReported) {
  help_run d;
  auto r = d.run({"-qwerty", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, help_text(true, "vek") + trailer_with_stop);
  EXPECT_EQ(r.err, "vek: unrecognized option `-qwerty'\n");
}

// With -v: no hint line, the version line on stderr, the tools run for the
// dummy input with --help (each echo behind an empty line), and the trailer
// at the very end without the full stop.
TEST(HelpText, VerboseHelpRunsTheToolsForTheDummyInput) {
  // The expected stderr opens with "Using builtin specs.", which a specs file in an install
  // directory would change.
  REQUIRE_NO_STANDARD_DIRS();
  help_run d;
  auto r = d.run({"-v", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  // The tools share vek's stdout, so this single string also checks order: vek's help text must
  // come out before the first tool writes, and the trailer after the last.
  EXPECT_EQ(r.out, help_text(false, "vek") +
                       "prep0: stand-in help\n"
                       "tarn1: stand-in help\n"
                       "as: stand-in help\n"
                       "ldwrap: stand-in help\n" +
                       trailer_without_stop);

  auto calls = d.calls();
  // An ASSERT, since calls[0] and calls[1] are indexed below.
  ASSERT_EQ(tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as", "ldwrap"}));
  // The expected echo is rebuilt from the argv each tool recorded: an empty line, then every
  // argument with a space before it, then a newline. What -v prints must therefore agree with what
  // was really run.
  std::string err = "Using builtin specs.\nvek version 1.0.0\n";
  for (const auto &c : calls) {
    err += "\n";
    for (const auto &a : c.argv)
      err += " " + a;
    err += "\n";
    EXPECT_TRUE(has_arg(c, "--help")) << c.tool;
    EXPECT_EQ(c.argv[0], toolchain_dir() + c.tool);
  }
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(has_arg(calls[0], "help-dummy"));
  EXPECT_TRUE(has_arg(calls[1], "help-dummy.c")); // -dumpbase: compiled as C
  EXPECT_EQ(d.tmp.list(), std::vector<std::string>{});
}

// With -c the link step drops out, leaving three tools for each of two inputs. The dummy comes
// first, so calls 0 to 2 are its own and calls 3 to 5 belong to x.c.
TEST(HelpText, VerboseHelpCompilesTheOtherInputsToo) {
  help_run d;
  auto r = d.run({"-v", "--help", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, help_text(false, "vek") +
                       "prep0: stand-in help\ntarn1: stand-in help\nas: stand-in help\n"
                       "prep0: stand-in help\ntarn1: stand-in help\nas: stand-in help\n" +
                       trailer_without_stop);
  auto calls = d.calls();
  ASSERT_EQ(tool_names(calls),
            (std::vector<std::string>{"prep0", "tarn1", "as", "prep0", "tarn1", "as"}));
  EXPECT_TRUE(has_arg(calls[0], "help-dummy"));
  EXPECT_TRUE(has_arg(calls[3], "x.c"));
  EXPECT_EQ(d.work.read("x.o"), "as output\n");
  // The dummy is treated like a named input under -c: its object stays in the working directory.
  EXPECT_EQ(d.work.read("help-dummy.o"), "as output\n");
  EXPECT_EQ(d.tmp.list(), std::vector<std::string>{});
}

} // namespace
} // namespace vek_test
