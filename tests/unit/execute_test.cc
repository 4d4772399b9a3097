// Subprocess execution: results by exit code, the fatal outcomes (signal,
// pipe, program that cannot start), the -v echo, the process layer, and the
// platform's spawn and signal services underneath.
#include <gtest/gtest.h>

#include "capture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "search/search.h"
#include "spec/spec.h"
#include "support/platform.h"
#include "support/support.h"

namespace {

using namespace vek;
using namespace vek_unit;
namespace fs = std::filesystem;

// Sets up argbuf with a command and an exec search path holding a scratch
// directory of helper programs; catches the fatal paths.
class ExecuteTest : public ::testing::Test {
protected:
  std::string dir;
  std::vector<const char *> storage;
  prefix_list scratch_prefix{};
  std::string scratch_prefix_text;

  void SetUp() override {
    char pattern[] = "/tmp/vek-execute-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    saved_prefixes = exec_prefixes;
    scratch_prefix_text = dir + "/";
    scratch_prefix.prefix = scratch_prefix_text.c_str();
    exec_prefixes.plist = &scratch_prefix;
    exec_prefixes.max_len = static_cast<int>(scratch_prefix_text.size());
    verbose_flag = 0;
    print_help_list = 0;
    execute_hook = nullptr;
    exit_hook = throwing_exit;
    always_delete_queue = nullptr;
  }
  void TearDown() override {
    exit_hook = nullptr;
    verbose_flag = 0;
    print_help_list = 0;
    exec_prefixes = saved_prefixes;
    argbuf = nullptr;
    argbuf_index = argbuf_length = 0;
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
    argbuf_index = static_cast<int>(storage.size());
    storage.resize(storage.size() + 4, nullptr);
    argbuf = storage.data();
    argbuf_length = static_cast<int>(storage.size());
  }

  // execute() on `args`; returns its result, or 1000 + the exit status when
  // it ended the driver. Stores stderr in `out`.
  int run(std::vector<const char *> args, std::string *out) {
    set_command(std::move(args));
    stderr_capture capture;
    int result;
    try {
      result = execute();
    } catch (const exit_called &e) {
      result = 1000 + e.status;
    }
    *out = capture.text();
    return result;
  }

private:
  path_prefix saved_prefixes{};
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
  verbose_flag = 1;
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
    verbose_flag = 1;
    print_help_list = c.help;
    std::string out;
    EXPECT_EQ(run(c.args, &out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(ExecuteTest, PipeRefusedBeforeAnythingRuns) {
  std::string marker = dir + "/ran";
  std::string touch = "touch " + marker;
  verbose_flag = 1;
  int before = execution_count;
  std::string out;
  EXPECT_EQ(run({"/bin/sh", "-c", touch.c_str(), "|", "/bin/sh", "-c", touch.c_str()}, &out), 1001);
  EXPECT_EQ(out, "vek: -pipe not supported\n");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(execution_count, before);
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
    verbose_flag = 1;
    std::string out;
    EXPECT_EQ(run({c.program, "-x"}, &out), 1001);
    EXPECT_EQ(out, std::string(" ") + c.program + " -x\nvek: installation problem, cannot exec `" +
                       c.program + "': " + std::strerror(c.err) + "\n");
  }
}

TEST_F(ExecuteTest, HookReplacesExecution) {
  execute_hook = [] { return -1; };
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

TEST(ProcessLayer, EachChildIsWaitedForOnce) {
  const char *ok_argv[] = {"sh", "-c", "exit 7", nullptr};
  const char *fmt = nullptr, *arg = nullptr;
  int pid = pexecute("/bin/sh", const_cast<char *const *>(ok_argv), "vek", nullptr, &fmt, &arg, 3);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(fmt, nullptr);

  int status = 0;
  errno = 0;
  EXPECT_EQ(pwait(pid + 1, &status, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pwait(pid, &status, 0), pid);
  EXPECT_FALSE(status_signaled(status));
  EXPECT_EQ(status_code(status), 7);
  errno = 0;
  EXPECT_EQ(pwait(pid, &status, 0), -1);
  EXPECT_EQ(errno, EINVAL);

  const char *kill_argv[] = {"sh", "-c", "kill -TERM $$", nullptr};
  int next = pexecute("sh", const_cast<char *const *>(kill_argv), "vek", nullptr, &fmt, &arg, 7);
  EXPECT_EQ(next, pid + 1);
  EXPECT_EQ(pwait(pid, &status, 0), -1) << "only the most recent child";
  EXPECT_EQ(pwait(next, &status, 0), next);
  EXPECT_TRUE(status_signaled(status));
  EXPECT_EQ(status_code(status), SIGTERM);

  const char *missing_argv[] = {"missing", nullptr};
  errno = 0;
  EXPECT_EQ(pexecute("/nonexistent/missing", const_cast<char *const *>(missing_argv), "vek",
                     nullptr, &fmt, &arg, 3),
            -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fmt, install_error_msg);
  EXPECT_STREQ(arg, "/nonexistent/missing");
}

TEST(ProcessLayer, OnlyWholeSingleCommandPipelines) {
  const char *argv[] = {"true", nullptr};
  const char *fmt, *arg;
  EXPECT_DEATH(
      pexecute("/bin/true", const_cast<char *const *>(argv), "vek", nullptr, &fmt, &arg, 1), "");
}

void reraising_handler(int sig) {
  sys::reset_signal_default(sig);
  sys::raise_signal(sig);
  // Not reached: the re-raised signal ends the process.
  std::_Exit(42);
}

TEST(PlatformSignals, HandlerReRaiseEndsTheProcessBySignal) {
  EXPECT_EXIT(
      {
        sys::set_signal_handler(SIGTERM, reraising_handler);
        raise(SIGTERM);
        std::_Exit(43);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(PlatformSignals, IgnoreReportsPreviousDisposition) {
  EXPECT_EXIT(
      {
        sys::reset_signal_default(SIGHUP);
        bool first = sys::ignore_signal_was_ignored(SIGHUP);
        bool second = sys::ignore_signal_was_ignored(SIGHUP);
        raise(SIGHUP); // ignored now
        std::_Exit(!first && second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The child survives a HUP (still ignored) and dies of a TERM (the handler
// does not cross exec).
[[noreturn]] void spawn_with_handler_and_ignored_signal() {
  sys::set_signal_handler(SIGTERM, reraising_handler);
  sys::ignore_signal_was_ignored(SIGHUP);
  const char *argv[] = {"sh", "-c", "kill -HUP $$; kill -TERM $$; exit 0", nullptr};
  sys::child_status st{};
  int rc = sys::spawn_and_wait("/bin/sh", const_cast<char *const *>(argv), false, &st);
  std::_Exit(rc == 0 && st.signaled && st.code == SIGTERM ? 0 : 1);
}

TEST(PlatformSignals, ChildKeepsIgnoredSignalsButNotHandlers) {
  EXPECT_EXIT(spawn_with_handler_and_ignored_signal(), ::testing::ExitedWithCode(0), "");
}

} // namespace
