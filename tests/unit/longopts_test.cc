// Long-option translation: the option table, abbreviations, arguments in
// the "=" form and as the next argument, the four reports, and the
// single-dash options whose arguments are copied untranslated.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

// Every test goes through translate(), which also checks on each call what must hold for any
// input: a new vector, the old one unchanged, a null at the end and no counted errors.
class LongOptionsTest : public ::testing::Test {
protected:
  // The count is global. Saving it gives translate() a value to compare with, and TearDown puts it
  // back for later tests.
  void SetUp() override { saved_error_count = vek::error_count; }
  void TearDown() override { vek::error_count = saved_error_count; }

  struct result {
    std::vector<std::string> args; // without element 0
    std::string messages;
  };

  // translate_options on "vek" followed by `args`.
  result translate(const std::vector<std::string> &args) {
    leak_reports_paused pause; // the new vector and joined texts live until exit
    // A copy, because the vector needs writable text. It must not grow once the pointers below are
    // taken, and it has to live until the results are copied.
    std::vector<std::string> storage = args;
    std::vector<char *> argv;
    char name[] = "vek";
    argv.push_back(name);
    for (auto &a : storage)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copies the pointers and not the texts, so the comparison after the call shows whether an
    // element of the old vector was replaced.
    std::vector<char *> before = argv;

    // Leaves out the closing null, as argc does for main.
    int argc = static_cast<int>(argv.size()) - 1;
    char **vec = argv.data();
    result r;
    {
      fd_capture err(2);
      vek::translate_options(&argc, &vec);
      r.messages = err.text();
    }
    EXPECT_NE(vec, argv.data()) << "a new vector";
    EXPECT_EQ(argv, before) << "the old vector is left untouched";
    EXPECT_EQ(vec[0], name);
    EXPECT_EQ(vec[argc], nullptr);
    // Starts after the program name. The texts are copied into strings here, since some of them
    // may point into storage, which ends with this function.
    for (int i = 1; i < argc; i++)
      r.args.push_back(vec[i]);
    EXPECT_EQ(vek::error_count, saved_error_count) << "reports are not counted";
    return r;
  }

  int saved_error_count = 0;
};

// One row of the table below; both lists leave out the program name.
struct translation {
  std::vector<std::string> before;
  std::vector<std::string> after;
  const char *message; // the one report, without the program name; or null
};

// An abbreviation must fit one option: --verb fits --verbose, while --ver also fits --version and
// is dropped with a report. A full name wins over longer ones, as with --include-with-prefix. An
// optional argument is taken only in the "=" form, so "--optimize 2" leaves the 2 as a separate
// argument. Unknown names become -f options, so --foo gives -ffoo. A rejected option takes no
// argument along: after --include-d, the "d" stays.
TEST_F(LongOptionsTest, Examples) {
  const translation table[] = {
      {{"--verb"}, {"-v"}, nullptr},
      {{"--verbose"}, {"-v"}, nullptr},
      {{"--vers"}, {"-dumpversion"}, nullptr},
      {{"--version"}, {"-dumpversion"}, nullptr},
      {{"--ver"}, {}, "Ambiguous abbreviation --ver"},
      {{"--v"}, {}, "Ambiguous abbreviation --v"},
      {{"--all"}, {"-Wall"}, nullptr},
      {{"--pedantic"}, {"-pedantic"}, nullptr},
      {{"--pedantic-e"}, {"-pedantic-errors"}, nullptr},
      {{"--output", "x"}, {"-o", "x"}, nullptr},
      {{"--output=x"}, {"-o", "x"}, nullptr},
      {{"--output=x=y"}, {"-o", "x=y"}, nullptr},
      {{"--output="}, {"-o", ""}, nullptr},
      {{"--define-macro", "X"}, {"-DX"}, nullptr},
      {{"--define-macro=X"}, {"-DX"}, nullptr},
      {{"--machine=68000"}, {"-m68000"}, nullptr},
      {{"--machine", "68000"}, {"-m68000"}, nullptr},
      {{"--machine-68000"}, {"-m68000"}, nullptr},
      {{"--optimize"}, {"-O"}, nullptr},
      {{"--optimize=2"}, {"-O2"}, nullptr},
      {{"--optimize", "2"}, {"-O", "2"}, nullptr},
      {{"--debug=3"}, {"-g3"}, nullptr},
      {{"--warn-all"}, {"-Wall"}, nullptr},
      {{"--std", "c89"}, {"-std=c89"}, nullptr},
      {{"--std=c89"}, {"-std=c89"}, nullptr},
      {{"--foo"}, {"-ffoo"}, nullptr},
      {{"--help"}, {"-fhelp"}, nullptr},
      {{"--no-builtin"}, {"-fno-builtin"}, nullptr},
      {{"--"}, {}, "Ambiguous abbreviation --"},
      {{"--include-with-prefix-a", "d"}, {"-iwithprefix", "d"}, nullptr},
      {{"--include-with-prefix-b", "d"}, {"-iwithprefixbefore", "d"}, nullptr},
      {{"--include-with-prefix-"}, {}, "Ambiguous abbreviation --include-with-prefix-"},
      {{"--include-with-prefix", "d"}, {"-iwithprefix", "d"}, nullptr},
      {{"--include", "f.h"}, {"-include", "f.h"}, nullptr},
      // Entry 21 is abbreviated, but so is the later entry 22.
      {{"--include-d", "d"}, {"d"}, "Ambiguous abbreviation --include-d"},
      {{"--include-directory", "d"}, {"-Id"}, nullptr},
      {{"--output"}, {}, "Missing argument to `--output' option"},
      {{"--print-file-name=libc.a"}, {"-print-file-name=libc.a"}, nullptr},
      {{"--print-prog-name", "as"}, {"-print-prog-name=as"}, nullptr},
      {{"--for-assembler", "x"}, {"-Wa", "x"}, nullptr},
      {{"--for-linker=-Map"}, {"-Xlinker", "-Map"}, nullptr},
      {{"--output-class-directory", "d"}, {"-foutput-class-dir=d"}, nullptr},
      {{"--classpath=a"}, {"-fclasspath=a"}, nullptr},
      {{"--CLASSPATH", "b"}, {"-fCLASSPATH=b"}, nullptr},
      {{"--assert", "a(b)"}, {"-A", "a(b)"}, nullptr},
      {{"--specs=my.specs"}, {"-specs=my.specs"}, nullptr},
      {{"--include-with-prefix-before=d"}, {"-iwithprefixbefore", "d"}, nullptr},
      {{"--warn-"}, {}, "Incomplete `--warn-' option"},
      {{"--warn"}, {}, "Incomplete `--warn-' option"},
      {{"--machine-"}, {}, "Incomplete `--machine-' option"},
      {{"--ansi=1"}, {"-ansi"}, "Extraneous argument to `--ansi' option"},
      {{"--verbose=yes"}, {"-v"}, "Extraneous argument to `--verbose' option"},
      // The arguments of single-dash options are never translated.
      {{"-o", "--verbose"}, {"-o", "--verbose"}, nullptr},
      {{"-Xlinker", "--verbose"}, {"-Xlinker", "--verbose"}, nullptr},
      {{"-Tdata", "--verbose"}, {"-Tdata", "--verbose"}, nullptr},
      {{"-specs", "--x"}, {"-specs", "--x"}, nullptr},
      {{"-ox", "--verbose"}, {"-ox", "-v"}, nullptr},
      {{"-DX", "--verbose"}, {"-DX", "-v"}, nullptr},
      {{"-c", "--verbose"}, {"-c", "-v"}, nullptr},
      {{"-", "--verbose"}, {"-", "-v"}, nullptr},
      {{"-o"}, {"-o"}, nullptr},
      {{"x.c", "+e1", "--verbose", "-o"}, {"x.c", "+e1", "-v", "-o"}, nullptr},
  };
  for (const auto &t : table) {
    std::string joined;
    for (const auto &a : t.before)
      joined += " " + a;
    SCOPED_TRACE("vek" + joined);
    result r = translate(t.before);
    EXPECT_EQ(r.args, t.after);
    // A null message asks for no output at all, so an unexpected report fails the row as well.
    EXPECT_EQ(r.messages, t.message ? std::string("vek: ") + t.message + "\n" : std::string());
  }
}

// Reports come in the order of the arguments, and one bad option does not stop the rest. --ver,
// --warn- and --output disappear, but --ansi=1 loses just its value and still gives -ansi.
TEST_F(LongOptionsTest, ReportedArgumentsAreDroppedAndTheRestGoesOn) {
  result r = translate({"--ver", "a.c", "--warn-", "--ansi=1", "-c", "--output"});
  EXPECT_EQ(r.args, (std::vector<std::string>{"a.c", "-ansi", "-c"}));
  EXPECT_EQ(r.messages, "vek: Ambiguous abbreviation --ver\n"
                        "vek: Incomplete `--warn-' option\n"
                        "vek: Extraneous argument to `--ansi' option\n"
                        "vek: Missing argument to `--output' option\n");
}

// Covers options with joined and with separate arguments, and lastly a vector that holds the
// program name alone.
TEST_F(LongOptionsTest, VectorWithoutLongOptionsComesBackUnchanged) {
  std::vector<std::string> args{"-c", "-o", "x.o", "x.c", "-DX=1", "-Wl,-Map", "-I", "inc"};
  result r = translate(args);
  EXPECT_EQ(r.args, args);
  EXPECT_EQ(r.messages, "");
  EXPECT_TRUE(translate({}).args.empty());
}

TEST_F(LongOptionsTest, EveryArgumentCanDoubleTheCount) {
  // Each "=" form becomes two elements: the new vector must have room.
  std::vector<std::string> args(40, "--output=x");
  result r = translate(args);
  // Stops the test on a wrong size; with an odd one the loop below would read past the end at i +
  // 1.
  ASSERT_EQ(r.args.size(), 80u);
  for (size_t i = 0; i < r.args.size(); i += 2) {
    EXPECT_EQ(r.args[i], "-o");
    EXPECT_EQ(r.args[i + 1], "x");
  }
}

// --output takes the next argument whatever it looks like, so the first --verbose stays as text,
// and --prefix takes --x in the same way for -B. The last --verbose belongs to no option and
// becomes -v.
TEST_F(LongOptionsTest, ConsumedArgumentIsNotTranslated) {
  result r = translate({"--output", "--verbose", "--prefix", "--x", "--verbose"});
  EXPECT_EQ(r.args, (std::vector<std::string>{"-o", "--verbose", "-B", "--x", "-v"}));
  EXPECT_EQ(r.messages, "");
}

} // namespace
