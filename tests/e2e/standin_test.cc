// The stand-in tools and the harness itself, run without vek: if these are
// wrong, every other end-to-end test reads the wrong evidence.

#include "harness.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vek_test {
namespace {

std::string standin(const std::string &tool) {
  return toolchain_dir() + tool;
}

TEST(Standin, EveryToolAndStartFileIsInPlace) {
  for (const char *tool : {"prep0", "tarn1", "tarn1plus", "tarn1obj", "tarn1chill", "fcomp",
                           "jcomp", "ratfor", "as", "ldwrap", "ld"}) {
    struct stat st;
    // lstat doesn't follow links, so a symbolic link fails the S_ISREG check below; the start
    // files go through stat and may be links. The ASSERT also keeps st from being read when it was
    // never filled in.
    ASSERT_EQ(::lstat(standin(tool).c_str(), &st), 0) << tool;
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << tool << " is no executable copy";
  }
  for (const char *file : {"crt0.o", "lcrt0.o", "crtn.o"}) {
    struct stat st;
    EXPECT_EQ(::stat(standin(file).c_str(), &st), 0) << file;
  }
}

TEST(Standin, LogRoundTripsAwkwardArgumentsAndEnvironment) {
  scoped_temp_dir dir;
  // A real newline sits beside a literal backslash-n, so a log format that left backslashes
  // unescaped would confuse the two. The empty string and the trailing space catch a reader that
  // trims or drops arguments.
  const std::vector<std::string> awkward = {
      "",    "a b",          "it's \"quoted\"", "tab\there", "new\nline", "cr\rx", "back\\slash",
      "\\n", "\x01\x1f\x7f", "caf\xc3\xa9",     "end "};
  std::vector<std::string> argv = {standin("tarn1")};
  argv.insert(argv.end(), awkward.begin(), awkward.end());
  run_options opts{.env = {{"VEK_STANDIN_LOG", dir.file("log")},
                           {"COLLECT_VEK", "vek"},
                           {"COLLECT_VEK_OPTIONS", ""},
                           {"LIBRARY_PATH", "/a b/;/c\n"}}};
  ASSERT_EQ(run_program(standin("tarn1"), argv, opts).exit_code, 0);
  // The second run uses the same log path, so the two records expected below also show that a tool
  // appends instead of truncating.
  ASSERT_EQ(run_program(standin("as"), {"as"}, opts).exit_code, 0);

  auto calls = read_log(dir.file("log"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tool, "tarn1");
  EXPECT_EQ(calls[0].argv, argv);
  using env_map = std::map<std::string, std::optional<std::string>>;
  // The whole map is compared: COMPILER_PATH was not passed, yet is recorded as nullopt, while
  // COLLECT_VEK_OPTIONS stays an empty string. Unset and empty must remain distinct.
  EXPECT_EQ(calls[0].env, (env_map{{"COLLECT_VEK", "vek"},
                                   {"COLLECT_VEK_OPTIONS", ""},
                                   {"COMPILER_PATH", std::nullopt},
                                   {"LIBRARY_PATH", "/a b/;/c\n"}}));
  EXPECT_EQ(calls[1].tool, "as");
  EXPECT_EQ(calls[1].argv, std::vector<std::string>{"as"});
}

TEST(Standin, WritesOutputAfterDashOAndAnswersHelp) {
  scoped_temp_dir dir;
  // x.o is never created, and the run still succeeds: with no VEK_STANDIN_OUTPUT entry given here,
  // the output is a fixed text that needs no input.
  auto r =
      run_program(standin("ld"), {"ld", "--help", "-o", "sub.exe", "x.o"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ld: stand-in help\n");
  EXPECT_EQ(dir.read("sub.exe"), "ld output\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"sub.exe"});
}

TEST(Standin, ControlRulesPickTheFirstMatchingRule) {
  struct rule_case {
    const char *tool;
    std::vector<std::string> args;
    const char *var, *rules;
    // exit_code is -1 when a signal ended the tool; term_signal is 0 when it exited by itself.
    int exit_code, term_signal;
  };
  const rule_case cases[] = {
      {"tarn1", {}, "VEK_STANDIN_EXIT", "tarn1=3", 3, 0},
      {"as", {}, "VEK_STANDIN_EXIT", "tarn1=3", 0, 0},
      {"ld", {}, "VEK_STANDIN_EXIT", "*=4", 4, 0},
      {"tarn1", {"/tmp/ccAb/x.i"}, "VEK_STANDIN_EXIT", "tarn1@x.i=5", 5, 0},
      {"tarn1", {"/tmp/ccAb/y.i"}, "VEK_STANDIN_EXIT", "tarn1@x.i=5", 0, 0},
      {"prep0", {"-std=c89"}, "VEK_STANDIN_EXIT", "prep0@-std=c89=2", 2, 0},
      {"as", {}, "VEK_STANDIN_EXIT", "as=0,*=7", 0, 0},
      {"ld", {}, "VEK_STANDIN_EXIT", "as=0,*=7", 7, 0},
      {"ldwrap", {}, "VEK_STANDIN_SIGNAL", "ldwrap=15", -1, SIGTERM},
      {"as", {"x.s"}, "VEK_STANDIN_SIGNAL", "as@y.s=9", 0, 0},
  };
  for (const auto &c : cases) {
    scoped_temp_dir dir;
    std::vector<std::string> argv = {c.tool, "-o", dir.file("out")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_program(standin(c.tool), argv, {.env = {{c.var, c.rules}}});
    SCOPED_TRACE(std::string(c.tool) + " " + c.var + "=" + c.rules);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.term_signal, c.term_signal);
    // The output exists even when the tool then fails.
    EXPECT_EQ(dir.read("out"), std::string(c.tool) + " output\n");
  }
}

TEST(Standin, SleepingToolSignalsReadyAndDiesWithItsGroup) {
  scoped_temp_dir dir;
  async_run proc = start_program(
      standin("tarn1"), {"tarn1", "-o", dir.file("x.s")},
      {.env = {{"VEK_STANDIN_SLEEP", "tarn1=30000"}, {"VEK_STANDIN_READY", dir.file("ready")}}});
  // Signalling before the ready file appears could hit the tool before it has written x.s.
  ASSERT_TRUE(wait_for_file(proc, dir.file("ready")));
  EXPECT_TRUE(dir.exists("x.s"));
  signal_group(proc, SIGINT);
  auto r = finish(proc);
  // Tells death by the signal apart from a run that the harness gave up on.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGINT);
}

// Doing their work, the compiler proper, the assembler and the linker write
// outputs that follow their inputs' contents: equal inputs equal outputs,
// different ones different; "-" and a missing -o are the standard streams.
TEST(Standin, OutputsFollowTheInputsContents) {
  scoped_temp_dir dir;
  dir.write("a.i", "int a;\n");
  dir.write("same.i", "int a;\n");
  dir.write("b.i", "int b;\n");
  // nullopt removes the variable from the child's environment, which switches the tools from the
  // fixed "<tool> output" text to content-based output.
  const run_options work{.env = {{"VEK_STANDIN_OUTPUT", std::nullopt}}};
  auto output_of = [&](const std::string &tool, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // Every call writes to the same path, so a difference between two results can't come from the
    // output name.
    argv.insert(argv.end(), {"-o", dir.file("out")});
    auto r = run_program(standin(tool), argv, work);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.read("out");
  };
  const std::string a = output_of("tarn1", {dir.file("a.i"), "-quiet"});
  EXPECT_EQ(a.rfind("tarn1 ", 0), 0u) << a;
  // x.c doesn't exist here, so this also shows that the value after -dumpbase isn't opened as an
  // input.
  EXPECT_EQ(output_of("tarn1", {dir.file("same.i"), "-dumpbase", "x.c"}), a);
  EXPECT_NE(output_of("tarn1", {dir.file("b.i")}), a);
  EXPECT_NE(output_of("as", {dir.file("a.i")}), a) << "the tool's name counts";
  const std::string ab = output_of("ld", {dir.file("a.i"), "-lc", dir.file("b.i")});
  EXPECT_NE(output_of("ld", {dir.file("b.i"), dir.file("a.i")}), ab) << "order counts";
  EXPECT_EQ(output_of("ld", {"-L/nowhere", dir.file("a.i"), dir.file("b.i")}), ab);

  // Standard input and output.
  auto r = run_program(standin("tarn1"), {"tarn1", "-", "-o", "-"},
                       {.env = work.env, .stdin_data = "int a;\n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, a);
  r = run_program(standin("prep0"), {"prep0", "-"}, {.env = work.env, .stdin_data = "int a;\n"});
  EXPECT_EQ(r.out, "# 1 \"<stdin>\"\nint a;\n");

  // An input that cannot be read is the tool's failure.
  r = run_program(standin("as"), {"as", dir.file("none.s"), "-o", dir.file("x.o")}, work);
  EXPECT_EQ(r.exit_code, 1);
  // Only the start of the message is compared, leaving the reason after the colon free.
  EXPECT_EQ(r.err.rfind("as: cannot read " + dir.file("none.s") + ": ", 0), 0u) << r.err;
}

TEST(Harness, ChildEnvironmentDropsTheTestsOwnSettings) {
  scoped_temp_dir dir;
  ::setenv("COMPILER_PATH", "/leak/", 1);
  ::setenv("VEK_STANDIN_EXIT", "*=9", 1);
  // Both variables are set in the test process itself and are unset before the first assertion,
  // because a failing ASSERT returns early and would leave them to later tests.
  auto r = run_program(standin("as"), {"as"},
                       {.env = {{"VEK_STANDIN_LOG", dir.file("log")},
                                {"LIBRARY_PATH", "/given/"},
                                {"COLLECT_VEK", std::nullopt}}});
  ::unsetenv("COMPILER_PATH");
  ::unsetenv("VEK_STANDIN_EXIT");
  // Had "*=9" reached the child, the status would be 9.
  EXPECT_EQ(r.exit_code, 0);
  auto calls = read_log(dir.file("log"));
  ASSERT_EQ(calls.size(), 1u);
  // operator[] inserts nullopt for a missing key, so this passes whether the variable was recorded
  // as unset or not recorded at all.
  EXPECT_EQ(calls[0].env["COMPILER_PATH"], std::nullopt);
  EXPECT_EQ(calls[0].env["LIBRARY_PATH"], "/given/");
  EXPECT_EQ(calls[0].env["COLLECT_VEK"], std::nullopt);
}

TEST(Harness, ReadLogRejectsDamagedRecords) {
  scoped_temp_dir dir;
  // A log that doesn't exist means no calls, not an error.
  EXPECT_TRUE(read_log(dir.file("none")).empty());
  for (const char *text :
       {"tool as\narg x\n", "arg x\nend\n", "tool as\narg bad\\q\nend\n", "tool as\nargx\nend\n"}) {
    // In order, the texts lack the closing end, start with an argument before any tool line, use
    // an unknown escape, and omit the space after arg.
    dir.write("log", text);
    EXPECT_THROW(read_log(dir.file("log")), std::runtime_error) << text;
  }
}

} // namespace
} // namespace vek_test
