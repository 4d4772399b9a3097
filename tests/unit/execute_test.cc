// Subprocess execution: results by exit code, the fatal outcomes (signal,
// pipe, program that cannot start), the -v echo, pipelines, and when the
// linker is looked up. The process layer below: process_test.cc.
#include <gtest/gtest.h>

#include "capture.h"
#include "record.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/platform.h"
#include "support/support.h"

namespace {

using namespace vek;
using namespace vek_unit;
namespace fs = std::filesystem;

// Sets up a line with a command and an exec search path holding a scratch
// directory of helper programs; catches the fatal paths.
class ExecuteTest : public ::testing::Test {
protected:
  std::string dir;
  std::vector<const char *> storage;
  command_line cl;
  search_state search;
  input_names input;
  spec_context context;
  spec_run cmd{spec_env{context, cl, search, input, nullptr}};

  void SetUp() override {
    char pattern[] = "/tmp/vek-execute-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    add_prefix(&search.exec_prefixes, (dir + "/").c_str(), nullptr, 0, 0, nullptr);
    execute_hook = nullptr;
    exit_hook = throwing_exit;
    set_fatal_cleanup(delete_temp_files);
    replace_temp_files(std::make_unique<temp_files>());
  }
  void TearDown() override {
    exit_hook = nullptr;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void script(const std::string &name, const std::string &body) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }

  void set_command(std::vector<const char *> args) {
    storage = std::move(args);
    clear_args(cmd);
    for (const char *a : storage)
      store_arg(cmd, a, 0, 0);
  }

  // execute() on `args`; returns its result, or 1000 + the exit status when
  // it ended the driver. Stores stderr in `out`.
  int run(std::vector<const char *> args, std::string *out) {
    set_command(std::move(args));
    stderr_capture capture;
    int result;
    try {
      result = execute(cmd);
    } catch (const exit_called &e) {
      result = 1000 + e.status;
    }
    *out = capture.text();
    return result;
  }
};

TEST_F(ExecuteTest, ResultFollowsExitCode) {
  struct {
    std::vector<const char *> args;
    int expected;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},    {{"/bin/sh", "-c", "exit 1"}, -1},
      {{"/bin/sh", "-c", "exit 255"}, -1}, {{"/bin/sh", "-c", "echo oops >&2; exit 3"}, -1},
      {{"sh", "-c", "exit 0"}, 0}, // not on the search path: found along PATH
      {{"sh", "-c", "exit 2"}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[2]);
    int before = execution_count;
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.expected);
    EXPECT_EQ(execution_count, before + 1);
    // The driver itself says nothing; only the child's own words appear.
    EXPECT_EQ(out, std::strstr(c.args[2], "oops") ? "oops\n" : "");
  }
}

TEST_F(ExecuteTest, ProgramFoundOnSearchPathRunsWithFullName) {
  script("tool", "test \"$0\" = \"" + dir + "/tool\" && test \"$1\" = arg");
  cl.verbose_flag = 1;
  std::string out;
  EXPECT_EQ(run({"tool", "arg"}, &out), 0);
  EXPECT_EQ(out, " " + dir + "/tool arg\n");
}

TEST_F(ExecuteTest, ChildSignalIsFatalNamingTheBareProgram) {
  script("crash", "kill -SEGV $$");
  std::string out;
  int before = execution_count;
  EXPECT_EQ(run({"crash"}, &out), 1001);
  EXPECT_EQ(out, "vek: Internal compiler error: program crash got fatal signal " +
                     std::to_string(SIGSEGV) + "\n");
  EXPECT_EQ(execution_count, before + 1);
}

TEST_F(ExecuteTest, VerboseEcho) {
  struct {
    int help;
    std::vector<const char *> args;
    std::string expected;
  } cases[] = {
      {0, {"/bin/sh", "-c", "exit 0"}, " /bin/sh -c exit 0\n"},
      {0,
       {"/bin/sh", "-c", "echo 'from the child' >&2"},
       " /bin/sh -c echo 'from the child' >&2\nfrom the child\n"},
      {1, {"/bin/sh", "-c", ":", "a b"}, "\n /bin/sh -c : a b\n"},
      {0, {"sh", "-c", ":"}, " sh -c :\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    cl.verbose_flag = 1;
    cl.print_help_list = c.help;
    std::string out;
    EXPECT_EQ(run(c.args, &out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

// The echo reaches the error stream in one write: on a socket that keeps
// the bounds of each write, it arrives as one message.
TEST_F(ExecuteTest, VerboseEchoIsOneWrite) {
  struct one_write_case {
    int help;
    std::vector<const char *> args;
    std::string message;
  } cases[] = {
      {0, {"/bin/sh", "-c", ":", "a b", "c"}, " /bin/sh -c : a b c\n"},
      {1, {"/bin/sh", "-c", ":"}, "\n /bin/sh -c :\n"},
      {0, {"/bin/sh", "-c", ":", "|", "/bin/sh", "-c", "cat"}, " /bin/sh -c : | /bin/sh -c cat\n"},
  };
  for (const auto &c : cases) {
    if (sys::host_dos && c.args.size() > 4) continue; // no pipes there
    SCOPED_TRACE(c.message);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    std::fflush(stderr);
    int saved = dup(2);
    dup2(sv[0], 2);
    cl.verbose_flag = 1;
    cl.print_help_list = c.help;
    set_command(c.args);
    int result = execute(cmd);
    dup2(saved, 2);
    close(saved);
    close(sv[0]);
    EXPECT_EQ(result, 0);
    std::vector<std::string> messages;
    char buf[65536];
    ssize_t n;
    while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      messages.emplace_back(buf, static_cast<size_t>(n));
    close(sv[1]);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
}

TEST_F(ExecuteTest, PipeRefusedBeforeAnythingRuns) {
  if (!sys::host_dos) GTEST_SKIP() << "only the DOS host refuses pipes";
  std::string marker = dir + "/ran";
  std::string touch = "touch " + marker;
  cl.verbose_flag = 1;
  int before = execution_count;
  std::string out;
  EXPECT_EQ(run({"/bin/sh", "-c", touch.c_str(), "|", "/bin/sh", "-c", touch.c_str()}, &out), 1001);
  EXPECT_EQ(out, "vek: -pipe not supported\n");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(execution_count, before);
}

// No child of the test process is left, running or unreaped.
bool no_child_left() {
  int st;
  errno = 0;
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

TEST_F(ExecuteTest, PipelineFeedsEachMemberTheOutputOfTheOneBefore) {
  if (sys::host_dos) GTEST_SKIP() << "the DOS host refuses pipes";
  script("upper", "tr a-z A-Z");
  std::string out_file = dir + "/out";
  std::string save = "cat > " + out_file;
  cl.verbose_flag = 1;
  int before = execution_count;
  std::string out;
  // Empty members run nothing, as an empty line does.
  EXPECT_EQ(run({"/bin/sh", "-c", "echo abc; echo def", "|", "upper", "|", "|", "/bin/sh", "-c",
                 save.c_str()},
                &out),
            0);
  EXPECT_EQ(out, " /bin/sh -c echo abc; echo def | " + dir + "/upper | /bin/sh -c " + save + "\n");
  EXPECT_EQ(execution_count, before + 1);
  std::ifstream in(out_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ABC\nDEF\n");
  EXPECT_TRUE(no_child_left());
}

// Every member is waited for; each one killed by a signal is reported; the
// first member that fails decides between a failed line and a fatal end.
TEST_F(ExecuteTest, PipelineFailuresAreJudgedInOrder) {
  if (sys::host_dos) GTEST_SKIP() << "the DOS host refuses pipes";
  script("ok", "cat >/dev/null");
  script("fail", "cat >/dev/null; exit 3");
  script("segv", "cat >/dev/null; kill -SEGV $$");
  script("term", "cat >/dev/null; kill -TERM $$");
  script("slow", "sleep 0.2; cat >/dev/null");
  const std::string segv = "vek: Internal compiler error: program segv got fatal signal " +
                           std::to_string(SIGSEGV) + "\n";
  const std::string term = "vek: Internal compiler error: program term got fatal signal " +
                           std::to_string(SIGTERM) + "\n";
  struct pipeline_case {
    std::vector<const char *> members;
    int expected; // 1001: the driver ended with status 1
    std::string err;
  } cases[] = {
      {{"ok", "ok", "ok"}, 0, ""},
      {{"fail", "ok", "ok"}, -1, ""},
      {{"ok", "fail", "ok"}, -1, ""},
      {{"ok", "ok", "fail"}, -1, ""},
      {{"segv", "ok", "ok"}, 1001, segv},
      {{"ok", "segv", "ok"}, 1001, segv},
      {{"ok", "ok", "segv"}, 1001, segv},
      // An exit code first: the line fails, the later signal is still told.
      {{"fail", "ok", "segv"}, -1, segv},
      // A signal first: fatal, after every member's report.
      {{"segv", "fail", "term"}, 1001, segv + term},
      // The member that ends last is waited for as well.
      {{"slow", "fail"}, -1, ""},
      {{"segv", "slow"}, 1001, segv},
      // Longer lines than the few members kept without allocation.
      {{"ok", "ok", "ok", "ok", "ok", "ok", "ok"}, 0, ""},
      {{"ok", "ok", "ok", "ok", "ok", "fail", "ok"}, -1, ""},
      {{"ok", "ok", "ok", "ok", "ok", "ok", "segv"}, 1001, segv},
  };
  for (const auto &c : cases) {
    std::vector<const char *> args;
    std::string shown;
    for (const char *m : c.members) {
      if (!args.empty()) args.push_back("|");
      args.push_back(m);
      shown += std::string(" ") + m;
    }
    SCOPED_TRACE(shown);
    std::string out;
    EXPECT_EQ(run(args, &out), c.expected);
    EXPECT_EQ(out, c.err);
    EXPECT_TRUE(no_child_left());
  }
}

TEST_F(ExecuteTest, PipelineMemberThatCannotStartEndsTheOthers) {
  if (sys::host_dos) GTEST_SKIP() << "the DOS host refuses pipes";
  script("reader", "cat >/dev/null; sleep 30");
  std::string marker = dir + "/ran";
  script("writer", "touch " + marker);
  const std::string missing = "vek-no-such-program";
  struct start_case {
    std::vector<const char *> args;
  } cases[] = {
      {{missing.c_str(), "|", "writer"}},
      {{"reader", "|", missing.c_str(), "|", "writer"}},
      {{"reader", "|", "reader", "|", missing.c_str()}},
  };
  for (const auto &c : cases) {
    std::error_code ec;
    fs::remove(marker, ec);
    int before = execution_count;
    std::string out;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run(c.args, &out), 1001);
    EXPECT_EQ(out, "vek: installation problem, cannot exec `" + missing +
                       "': " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(execution_count, before);
    // Members after the one that failed never start; those before it are
    // ended, not waited for to the end of their sleep.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_TRUE(no_child_left());
  }
}

TEST_F(ExecuteTest, DryRunShowsEachCommandQuotedAndRunsNothing) {
  script("tool", "touch " + dir + "/ran");
  cl.dry_run_flag = 1;
  int before = execution_count;
  std::string out;
  EXPECT_EQ(
      run({"tool", "plain", "a b", "", "q\"uote", "back\\slash", "$HOME", "`id`", "it's"}, &out),
      0);
  cl.dry_run_flag = 0;
  EXPECT_EQ(out, "\"" + dir +
                     "/tool\" \"plain\" \"a b\" \"\" \"q\\\"uote\" \"back\\\\slash\" "
                     "\"\\$HOME\" \"\\`id\\`\" \"it's\"\n");
  EXPECT_EQ(execution_count, before + 1);
  EXPECT_FALSE(fs::exists(dir + "/ran"));

  // What a shell makes of the line is the vector itself.
  std::string line = out.substr(0, out.size() - 1);
  std::string check =
      "for a in " + line.substr(line.find(' ') + 1) + "; do printf '[%s]' \"$a\"; done";
  set_command({"/bin/sh", "-c", check.c_str()});
  std::string shown;
  {
    fd_capture capture(1);
    EXPECT_EQ(execute(cmd), 0);
    shown = capture.text();
  }
  EXPECT_EQ(shown, "[plain][a b][][q\"uote][back\\slash][$HOME][`id`][it's]");

  if (sys::host_dos) return;
  cl.dry_run_flag = 1;
  cl.verbose_flag = 1; // -### wins over -v: the commands are shown once
  EXPECT_EQ(run({"tool", "x", "|", "tool", "|", "/bin/sh", "-c", ":"}, &out), 0);
  cl.dry_run_flag = 0;
  EXPECT_EQ(out,
            "\"" + dir + "/tool\" \"x\" |\n\"" + dir + "/tool\" |\n\"/bin/sh\" \"-c\" \":\"\n");
  EXPECT_FALSE(fs::exists(dir + "/ran"));
}

TEST_F(ExecuteTest, ProgramThatCannotStartIsFatal) {
  script("garbage", "");
  std::string garbage = dir + "/garbage";
  std::ofstream(garbage, std::ios::trunc) << "not a program\n";
  struct {
    const char *program;
    int err;
  } cases[] = {
      {"vek-no-such-program", ENOENT}, // on neither the search path nor PATH
      {"/nonexistent/prog", ENOENT},
      {garbage.c_str(), ENOEXEC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    cl.verbose_flag = 1;
    std::string out;
    EXPECT_EQ(run({c.program, "-x"}, &out), 1001);
    EXPECT_EQ(out, std::string(" ") + c.program + " -x\nvek: installation problem, cannot exec `" +
                       c.program + "': " + std::strerror(c.err) + "\n");
  }
}

TEST_F(ExecuteTest, HookReplacesExecution) {
  execute_hook = [](const spec_run &) { return -1; };
  std::string marker = dir + "/ran";
  std::string touch = "touch " + marker;
  int before = execution_count;
  std::string out;
  EXPECT_EQ(run({"/bin/sh", "-c", touch.c_str()}, &out), -1);
  execute_hook = nullptr;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(execution_count, before);
  EXPECT_EQ(out, "");
}

TEST_F(ExecuteTest, ChildInheritsEnvironmentAndDirectory) {
  static std::string assignment = "VEK_EXECUTE_TEST=from-driver";
  sys::put_env(assignment.c_str());
  std::string cwd = fs::current_path();
  std::string check = "test \"$VEK_EXECUTE_TEST\" = from-driver && test \"$(pwd -P)\" = \"$(cd '" +
                      cwd + "' && pwd -P)\"";
  std::string out;
  EXPECT_EQ(run({"/bin/sh", "-c", check.c_str()}, &out), 0);
  EXPECT_EQ(out, "");
}

// The linker is not looked up when the link spec is sure to run nothing:
// whenever the test says so, the spec indeed runs no command.
TEST(LinkerLookup, SkippedOnlyWhenTheLinkSpecRunsNothing) {
  struct switch_case {
    std::vector<const char *> names;
    bool runs_nothing;
  } cases[] = {
      {{"c"}, true},   {{"S"}, true},
      {{"E"}, true},   {{"M"}, true},
      {{"MM"}, true},  {{"O2", "c", "v"}, true},
      {{}, false},     {{"v", "O2"}, false},
      {{"cc"}, false}, {{"fsyntax-only"}, false}, // overridable by a later -fno-syntax-only
  };
  // Counts the commands the spec would run.
  execute_hook = [](const spec_run &) {
    execution_count++;
    return 0;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.names.empty() ? "(none)" : c.names[0]);
    command_line cl;
    std::vector<std::vector<const char *>> list;
    for (const char *n : c.names)
      list.push_back({n});
    vek_unit::set_switches(cl, list);
    input_names input;
    input.number = cl.n_infiles;
    search_state search;
    spec_context context;
    EXPECT_EQ(link_spec_runs_nothing(context, cl, search), c.runs_nothing);
    if (c.runs_nothing) {
      int before = execution_count;
      EXPECT_EQ(do_spec({context, cl, search, input, nullptr}, context.link_command_spec), 0);
      EXPECT_EQ(execution_count, before) << "the link spec ran a command";
    }

    // A prefix whose used-flag is still clear needs the search made.
    search_state flagged;
    add_prefix(&flagged.exec_prefixes, "/nonexistent/", nullptr, 0, 0, &flagged.warn_B);
    EXPECT_FALSE(link_spec_runs_nothing(context, cl, flagged));
    flagged.warn_B = 1;
    EXPECT_EQ(link_spec_runs_nothing(context, cl, flagged), c.runs_nothing);

    // A link spec from a specs file may run something under any switch.
    context.link_command_spec = "ld %o\n";
    EXPECT_FALSE(link_spec_runs_nothing(context, cl, search));
    context.link_command_spec = default_link_command_spec;
  }
  execute_hook = nullptr;
}

} // namespace
