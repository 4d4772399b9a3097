// -pipe in the posix profile: the commands a spec joins with "|" run at
// once, each one's standard output feeding the next one's standard input,
// with no intermediate temporary file; a member that cannot start, fails or
// is killed is reported as one command would be, and every member is ended
// or waited for. (The dos profile refuses -pipe: compile_test.cc.) The
// stand-ins do their real work here: each member reads what the one before
// wrote, so an object made through a pipeline equals the one made through
// temporary files.

#include "compile_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace vek_test::core {
namespace {

#define REQUIRE_PIPES()                                                                            \
  if (host_dos) GTEST_SKIP() << "the dos profile refuses -pipe"

strings tarn1_piped(const std::string &dir = tools()) {
  return {dir + "tarn1", "-fno-builtin", "-quiet", "-dumpbase", "x.c", "-o", "-"};
}

// Stand-ins that read their inputs, standard input included; with tools
// that read nothing a member could end before the one writing to it, which
// would then die of the broken pipe.
const env_map working_tools = {{"VEK_STANDIN_OUTPUT", std::nullopt}};

env_map working(env_map extra = {}) {
  extra.insert(working_tools.begin(), working_tools.end());
  return extra;
}

// What `file` holds after `args` ran without -pipe, in a sandbox of its own.
std::string made_without_pipe(const strings &args, const std::string &input,
                              const std::string &file) {
  sandbox box;
  box.work.write(input, "int x;\n");
  auto r = box.run(args, working_tools);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return box.work.exists(file) ? box.work.read(file) : "(" + file + " not made)";
}

// The tool names of a log whose members ran side by side, in name order.
strings sorted_names(const sandbox &box) {
  return sorted(box.names());
}

// Every argument of every call, for a look for temporary names.
bool mentions_dir(const std::vector<invocation> &calls, const std::string &dir) {
  for (const auto &c : calls)
    for (const auto &a : c.argv)
      if (a.find(dir) != std::string::npos) return true;
  return false;
}

TEST(E2ePipe, CompileRunsPreprocessorCompilerAndAssemblerAsOnePipeline) {
  REQUIRE_PIPES();
  sandbox box;
  auto r = box.run({"-pipe", "-c", "x.c"}, working_tools);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  auto calls = box.calls();
  ASSERT_EQ(sorted(tool_names(calls)), (strings{"as", "prep0", "tarn1"}));
  for (const auto &c : calls) {
    SCOPED_TRACE(c.tool);
    if (c.tool == "prep0") EXPECT_EQ(c.argv, prep0_head() + strings{"x.c"});
    if (c.tool == "tarn1") EXPECT_EQ(c.argv, tarn1_piped());
    if (c.tool == "as") EXPECT_EQ(c.argv, (strings{tools() + "as", "-o", "x.o"}));
  }
  // The same object as through temporary files: the assembler read what the
  // compiler made of what the preprocessor wrote.
  EXPECT_EQ(box.work.read("x.o"), made_without_pipe({"-c", "x.c"}, "x.c", "x.o"));
  EXPECT_EQ(box.work.read("x.o").substr(0, 3), "as ");
  EXPECT_EQ(box.work.list(), (strings{"x.c", "x.o"}));
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2ePipe, BuiltInChainsMakeNoIntermediateFiles) {
  REQUIRE_PIPES();
  struct chain_case {
    const char *input;
    strings tools; // the members, in name order
  };
  const chain_case cases[] = {
      {"x.c", {"as", "prep0", "tarn1"}},
      {"x.cc", {"as", "prep0", "tarn1plus"}},
      {"x.i", {"as", "tarn1"}},
      {"x.S", {"as", "prep0"}},
      {"x.s", {"as"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    sandbox box;
    box.work.write(c.input, "int x;\n");
    auto r = box.run({"-pipe", "-c", c.input}, working_tools);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    EXPECT_EQ(sorted(tool_names(calls)), c.tools);
    EXPECT_FALSE(mentions_dir(calls, box.tmp.path())) << "a temporary file was named";
    EXPECT_EQ(box.work.read("x.o"), made_without_pipe({"-c", c.input}, c.input, "x.o"));
    EXPECT_EQ(box.tmp.list(), strings{});
  }

  // A link keeps only the object as a temporary, and removes it.
  sandbox box;
  auto r = box.run({"-pipe", "x.c", "-o", "prog.out"}, working_tools);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  auto calls = box.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back().tool, "ldwrap");
  for (const auto &c : calls)
    for (const auto &a : c.argv)
      if (a.find(box.tmp.path()) != std::string::npos)
        EXPECT_TRUE(is_temp_name(a, box.tmp.path(), ".o")) << a;
  EXPECT_EQ(box.work.list(), (strings{"prog.out", "x.c"}));
  EXPECT_EQ(box.work.read("prog.out"),
            made_without_pipe({"x.c", "-o", "prog.out"}, "x.c", "prog.out"));
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2ePipe, VerboseEchoesThePipelineAsOneLine) {
  REQUIRE_PIPES();
  sandbox box;
  scoped_temp_dir root; // no specs file under the relocated install root
  auto r = box.run({"-v", "-pipe", "-c", "x.c"}, working({{"TOOLCHEST_ROOT", root.path()}}));
  EXPECT_EQ(r.exit_code, 0);
  strings head = prep0_head();
  head.insert(head.begin() + 2, "-v");
  strings tarn1 = tarn1_piped();
  tarn1.insert(tarn1.end() - 2, "-version");
  std::string line;
  for (const strings &argv : {head + strings{"x.c"}, tarn1, strings{tools() + "as", "-o", "x.o"}}) {
    if (!line.empty()) line += " |";
    for (const auto &a : argv)
      line += " " + a;
  }
  EXPECT_EQ(r.err, "Using builtin specs.\nvek version 1.0.0\n" + line + "\n");
}

TEST(E2ePipe, FailingMemberIsReportedAsOneCommandWouldBe) {
  REQUIRE_PIPES();
  struct failure_case {
    const char *what;
    const char *missing; // a tool left out of the tool chain, or null
    env_map rules;
    strings ran; // tools that logged a call for x.c, in name order ("?": see below)
    std::string err;
    bool fatal = true; // the run ends with x.c; else y.c is compiled as well
  };
  const std::string no_file = std::strerror(ENOENT);
  auto cannot_exec = [&no_file](const char *tool) {
    return std::string("vek: installation problem, cannot exec `") + tool + "': " + no_file + "\n";
  };
  auto killed = [](const char *tool, int sig) {
    return std::string("vek: Internal compiler error: program ") + tool + " got fatal signal " +
           std::to_string(sig) + "\n";
  };
  const failure_case cases[] = {
      {"first cannot start", "prep0", {}, {}, cannot_exec("prep0")},
      {"middle cannot start", "tarn1", {}, {"?"}, cannot_exec("tarn1")},
      {"last cannot start", "as", {}, {"?"}, cannot_exec("as")},
      {"first exits 1",
       nullptr,
       {{"VEK_STANDIN_EXIT", "prep0@x.c=1"}},
       {"as", "prep0", "tarn1"},
       "",
       false},
      {"middle exits 1",
       nullptr,
       {{"VEK_STANDIN_EXIT", "tarn1@x.c=1"}},
       {"as", "prep0", "tarn1"},
       "",
       false},
      {"last exits 1",
       nullptr,
       {{"VEK_STANDIN_EXIT", "as@x.o=1"}},
       {"as", "prep0", "tarn1"},
       "",
       false},
      {"first killed",
       nullptr,
       {{"VEK_STANDIN_SIGNAL", "prep0@x.c=11"}},
       {"as", "prep0", "tarn1"},
       killed("prep0", 11)},
      {"middle killed",
       nullptr,
       {{"VEK_STANDIN_SIGNAL", "tarn1@x.c=6"}},
       {"as", "prep0", "tarn1"},
       killed("tarn1", 6)},
      {"last killed",
       nullptr,
       {{"VEK_STANDIN_SIGNAL", "as@x.o=9"}},
       {"as", "prep0", "tarn1"},
       killed("as", 9)},
      // Each failure is told; the first member that failed decides.
      {"first exits 1, last killed",
       nullptr,
       {{"VEK_STANDIN_EXIT", "prep0@x.c=1"}, {"VEK_STANDIN_SIGNAL", "as@x.o=11"}},
       {"as", "prep0", "tarn1"},
       killed("as", 11),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    scoped_temp_dir chain;
    for (const char *tool : {"prep0", "tarn1", "as"})
      if (!c.missing || std::strcmp(tool, c.missing) != 0) install_standin(chain.path(), tool);
    const std::string dir = chain.path() + "/";
    sandbox box;
    box.work.write("y.c", "int y;\n");
    // A tool missing from the chain is not to be found along PATH either.
    scoped_temp_dir empty;
    env_map env = working(c.rules);
    env["PATH"] = empty.path();
    auto r = box.run_raw({"-B", dir, "-pipe", "-c", "x.c", "y.c"}, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    strings ran = sorted_names(box);
    const bool fatal = c.fatal;
    if (c.ran == strings{"?"}) {
      // Members before the one that cannot start may have begun; none after it.
      for (const auto &t : ran)
        EXPECT_TRUE(t == "prep0" || (t == "tarn1" && std::strcmp(c.missing, "as") == 0)) << t;
    } else if (fatal) {
      EXPECT_EQ(ran, c.ran); // the run ends with x.c
    } else {
      // A failed line fails its input only: y.c is compiled too.
      strings both = c.ran + c.ran;
      EXPECT_EQ(ran, sorted(both));
    }
    // x.o, written by the assembler of a failed line, is removed.
    EXPECT_EQ(box.work.list(), fatal ? (strings{"x.c", "y.c"}) : (strings{"x.c", "y.c", "y.o"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2ePipe, InterruptEndsEveryMemberAndLeavesNothing) {
  REQUIRE_PIPES();
  struct interrupt_case {
    int sig;
    bool group; // to vek's process group, as a terminal does; else to vek alone
    strings args;
  };
  const interrupt_case cases[] = {
      {SIGTERM, false, {"-pipe", "-c", "x.c"}},
      {SIGINT, false, {"-pipe", "-c", "x.c"}},
      {SIGHUP, false, {"-pipe", "-c", "x.c"}},
      {SIGTERM, true, {"-pipe", "-c", "x.c"}},
      {SIGINT, true, {"-pipe", "x.c", "-o", "prog.out"}},
      // One command at a time, too: the running tool is ended with vek.
      {SIGTERM, false, {"-c", "x.c"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.sig)) + (c.group ? " to the group " : " to vek ") +
                 c.args.front());
    sandbox box;
    const std::string ready = box.logs.file("ready");
    async_run proc = start_vek(
        sandbox::with_tools(c.args),
        box.options(working({{"VEK_STANDIN_SLEEP", "tarn1=30000"}, {"VEK_STANDIN_READY", ready}})));
    ASSERT_TRUE(wait_for_file(proc, ready));
    const pid_t sleeper = std::stoi(box.logs.read("ready"));
    if (c.group)
      signal_group(proc, c.sig);
    else
      ::kill(proc.pid, c.sig);
    auto r = finish(proc);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, c.sig);
    EXPECT_EQ(r.err, "");
    // vek reaped the sleeping tool before it ended itself.
    errno = 0;
    EXPECT_EQ(::kill(sleeper, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_EQ(box.work.list(), strings{"x.c"});
  }
}

// A tool that ignores the signal does not keep an interrupted vek alive:
// after a grace period it is killed, and vek still ends by its signal with
// nothing left.
TEST(E2ePipe, InterruptEndsAToolThatIgnoresTheSignal) {
  for (bool pipe : {false, true}) {
    if (pipe && vek_test::host_dos) continue;
    SCOPED_TRACE(pipe ? "-pipe" : "one command at a time");
    sandbox box;
    scoped_temp_dir tools;
    install_standin(tools.path(), "prep0");
    install_standin(tools.path(), "as");
    const std::string ready = box.logs.file("ready");
    tools.write("tarn1", "#!/bin/sh\ntrap '' TERM INT HUP\necho $$ > \"" + ready + ".tmp\"\nmv \"" +
                             ready + ".tmp\" \"" + ready + "\"\nexec sleep 60\n");
    ASSERT_EQ(::chmod(tools.file("tarn1").c_str(), 0755), 0);
    strings args = {"-B", tools.path() + "/", "-c", "x.c"};
    if (pipe) args.insert(args.begin(), "-pipe");
    async_run proc = start_vek(args, box.options(working()));
    ASSERT_TRUE(wait_for_file(proc, ready));
    const pid_t ignorer = std::stoi(box.logs.read("ready"));
    ::kill(proc.pid, SIGTERM);
    auto r = finish(proc);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, SIGTERM);
    errno = 0;
    EXPECT_EQ(::kill(ignorer, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_EQ(box.work.list(), strings{"x.c"});
  }
}

// A parent that ignores SIGCHLD would leave vek unable to learn how its
// tools ended: vek takes the default back and judges them as usual.
TEST(E2ePipe, ToolsAreJudgedEvenWhenTheParentIgnoresSigchld) {
  struct chld_case {
    strings args;
    env_map rules;
    int exit_code;
    strings left;
  };
  const chld_case cases[] = {
      {{"-c", "x.c"}, {}, 0, {"x.c", "x.o"}},
      {{"-c", "x.c"}, {{"VEK_STANDIN_EXIT", "tarn1=1"}}, 1, {"x.c"}},
      {{"-pipe", "-c", "x.c"}, working(), 0, {"x.c", "x.o"}},
  };
  for (const auto &c : cases) {
    if (host_dos && c.args.front() == "-pipe") continue;
    SCOPED_TRACE(c.args.front() + (c.rules.empty() ? "" : " failing"));
    sandbox box;
    run_options opts = box.options(c.rules);
    opts.ignored_signals = {SIGCHLD};
    auto r = run_vek(sandbox::with_tools(c.args), opts);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.work.list(), c.left);
  }
}

} // namespace
} // namespace vek_test::core
