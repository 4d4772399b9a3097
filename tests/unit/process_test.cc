// The process layer: starting, waiting for and ending children, the pipes
// between them, what a child gets of the driver's signal dispositions, and
// the environment texts a child is started with.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/platform.h"

namespace {

using namespace vek;
namespace fs = std::filesystem;

TEST(ProcessLayer, EachChildIsWaitedForOnce) {
  const char *ok_argv[] = {"sh", "-c", "exit 7", nullptr};
  int pid = sys::start_process("/bin/sh", const_cast<char *const *>(ok_argv), false, -1, -1);
  ASSERT_GT(pid, 0);

  sys::child_status status{};
  EXPECT_EQ(sys::wait_process(pid, &status), 0);
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(status.code, 7);
  errno = 0;
  EXPECT_EQ(sys::wait_process(pid, &status), -1);
  EXPECT_EQ(errno, ECHILD);

  const char *kill_argv[] = {"sh", "-c", "kill -TERM $$", nullptr};
  int next = sys::start_process("sh", const_cast<char *const *>(kill_argv), true, -1, -1);
  ASSERT_GT(next, 0);
  EXPECT_EQ(sys::wait_process(next, &status), 0);
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.code, SIGTERM);

  const char *missing_argv[] = {"missing", nullptr};
  errno = 0;
  EXPECT_EQ(sys::start_process("/nonexistent/missing", const_cast<char *const *>(missing_argv),
                               false, -1, -1),
            -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ProcessLayer, PipelineOfTwo) {
  const char *writer[] = {"sh", "-c", "echo through", nullptr};
  const char *reader[] = {"sh", "-c", "read w; test \"$w\" = through", nullptr};
  int fds[2];
  ASSERT_EQ(sys::make_pipe(fds), 0);
  int first = sys::start_process("sh", const_cast<char *const *>(writer), true, -1, fds[1]);
  sys::close_fd(fds[1]);
  ASSERT_GT(first, 0);
  int second = sys::start_process("sh", const_cast<char *const *>(reader), true, fds[0], -1);
  sys::close_fd(fds[0]);
  ASSERT_GT(second, 0);
  sys::child_status status{true, -1};
  EXPECT_EQ(sys::wait_process(second, &status), 0);
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(sys::wait_process(first, &status), 0);
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(status.code, 0);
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

// A signal the parent ignored stays ignored; the others get the handler.
[[noreturn]] void handle_all_but_an_ignored_one() {
  sys::reset_signal_default(SIGTERM);
  sys::ignore_signal_was_ignored(SIGHUP);
  const int sigs[] = {SIGHUP, SIGTERM};
  sys::handle_unless_ignored(sigs, 2, reraising_handler);
  raise(SIGHUP); // ignored still
  raise(SIGTERM);
  std::_Exit(43);
}

TEST(PlatformSignals, HandlersGoOnlyWhereTheParentDidNotIgnore) {
  EXPECT_EXIT(handle_all_but_an_ignored_one(), ::testing::KilledBySignal(SIGTERM), "");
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

void marking_handler(int) {
  std::_Exit(42);
}

// A vforked child runs with the driver's handlers until its exec: a signal
// that reaches it there takes the default action, and the driver's handler
// (its clean-up, in memory the child shares) runs only in the driver. Here a
// fork stands in for the child between vfork and exec.
[[noreturn]] void signal_in_a_child_before_exec() {
  const int sigs[] = {SIGTERM};
  sys::handle_unless_ignored(sigs, 1, marking_handler);
  pid_t pid = fork();
  if (pid == 0) {
    raise(SIGTERM);
    std::_Exit(43);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  bool child_took_default = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM;
  if (!child_took_default) std::_Exit(1);
  raise(SIGTERM); // the driver itself runs its handler
  std::_Exit(2);
}

TEST(PlatformSignals, HandlerRunsOnlyInTheProcessThatInstalledIt) {
  EXPECT_EXIT(signal_in_a_child_before_exec(), ::testing::ExitedWithCode(42), "");
}

// The PATH search of a bare name finds what posix_spawnp finds and fails
// with the same reason, whichever way the build starts children.
TEST(ProcessStart, PathSearchAgreesWithPosixSpawnp) {
  char pattern[] = "/tmp/vek-path-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  auto make = [&root](const std::string &rel, const std::string &body, mode_t mode) {
    std::string path = root + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << body;
    chmod(path.c_str(), mode);
  };
  make("a/ok", "#!/bin/sh\nexit 3\n", 0755);
  make("b/ok", "#!/bin/sh\nexit 4\n", 0755);
  make("a/denied", "#!/bin/sh\nexit 0\n", 0644);
  make("b/denied2", "#!/bin/sh\nexit 0\n", 0644);
  make("c/denied2", "#!/bin/sh\nexit 5\n", 0755);
  make("a/noexec", "no program here\n", 0755);
  make("b/noexec", "#!/bin/sh\nexit 6\n", 0755);
  make("cwd/here", "#!/bin/sh\nexit 7\n", 0755);
  fs::create_directories(root + "/a/isdir");
  make("b/isdir", "#!/bin/sh\nexit 8\n", 0755);
  const std::string a = root + "/a", b = root + "/b", c = root + "/c";
  const std::string file_dir = root + "/a/ok"; // a file where a directory is expected
  const std::string long_name(300, 'x');

  struct path_case {
    const char *name;
    std::optional<std::string> path; // nullopt: PATH unset
  };
  const path_case cases[] = {
      {"ok", a + ":" + b},                // the first directory wins
      {"ok", b + ":" + a},                //
      {"ok", root + "/none:" + b},        // a missing directory is passed over
      {"ok", file_dir + ":" + b},         // so is a file in its place (ENOTDIR)
      {"denied", a},                      // found but not executable: EACCES
      {"denied2", a + ":" + b + ":" + c}, // denied, then found further on
      {"noexec", a + ":" + b},            // not a program: the search stops there
      {"isdir", a + ":" + b},             // a directory of that name is passed over
      {"here", "::" + a},                 // an empty entry is the current directory
      {"here", a},                        //
      {"vek-no-such-program", a + ":" + b},
      {"sh", std::nullopt},   // the system's default search path
      {"sh", ""},             // an empty PATH: the current directory only
      {"", a},                // an empty name
      {long_name.c_str(), a}, // a name too long for any directory
      {"./cwd/here", a},      // a name with '/' is not searched
  };

  const char *saved_path = std::getenv("PATH");
  const std::string saved = saved_path ? saved_path : "";
  const std::string cwd = fs::current_path();
  fs::current_path(root + "/cwd");
  for (const auto &pc : cases) {
    std::string shown = std::string(pc.name).substr(0, 20);
    SCOPED_TRACE(shown + " PATH=" + pc.path.value_or("(unset)"));
    if (pc.path)
      setenv("PATH", pc.path->c_str(), 1);
    else
      unsetenv("PATH");
    const bool relative_to_root = std::strncmp(pc.name, "./", 2) == 0;
    if (relative_to_root) fs::current_path(root);

    const char *argv[] = {pc.name, nullptr};
    pid_t pid;
    int spawn_rc =
        posix_spawnp(&pid, pc.name, nullptr, nullptr, const_cast<char *const *>(argv), environ);
    int spawn_code = -1;
    if (spawn_rc == 0) {
      int st;
      waitpid(pid, &st, 0);
      spawn_code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    errno = 0;
    sys::child_status end{};
    int rc = sys::spawn_and_wait(pc.name, const_cast<char *const *>(argv), true, &end);
    int err = errno;
    if (spawn_rc == 0) {
      EXPECT_EQ(rc, 0) << std::strerror(err);
      EXPECT_FALSE(end.signaled);
      EXPECT_EQ(end.code, spawn_code);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(err, spawn_rc) << std::strerror(err) << " instead of " << std::strerror(spawn_rc);
    }
    if (relative_to_root) fs::current_path(root + "/cwd");
  }
  fs::current_path(cwd);
  if (saved_path)
    setenv("PATH", saved.c_str(), 1);
  else
    unsetenv("PATH");
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Standard input and output of a child come from the descriptors given;
// the pipe ends stay out of the standard streams even when those are closed.
TEST(ProcessStart, StreamsFromPipes) {
  int in[2], out[2];
  ASSERT_EQ(sys::make_pipe(in), 0);
  ASSERT_EQ(sys::make_pipe(out), 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) {
    EXPECT_GT(fd, 2);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  const char *argv[] = {"sh", "-c", "read line; echo \"got $line\"", nullptr};
  int pid = sys::start_process("/bin/sh", const_cast<char *const *>(argv), false, in[0], out[1]);
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "hello\n", 6), 6);
  close(in[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  sys::child_status end{};
  EXPECT_EQ(sys::wait_process(pid, &end), 0);
  EXPECT_FALSE(end.signaled);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(text, "got hello\n");

  EXPECT_EXIT(
      {
        close(0);
        close(1);
        int fds[2];
        bool ok = sys::make_pipe(fds) == 0 && fds[0] > 2 && fds[1] > 2;
        std::_Exit(ok && fcntl(0, F_GETFD) < 0 && fcntl(1, F_GETFD) < 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The signal handler's helper ends a running child and reaps it.
TEST(ProcessStart, EndChildrenEndsAndReapsRunningChildren) {
  const char *argv[] = {"sleep", "30", nullptr};
  int pid = sys::start_process("sleep", const_cast<char *const *>(argv), true, -1, -1);
  ASSERT_GT(pid, 0);
  const char *quick[] = {"true", nullptr};
  int done = sys::start_process("true", const_cast<char *const *>(quick), true, -1, -1);
  ASSERT_GT(done, 0);
  sys::end_children(SIGTERM);
  int st;
  errno = 0;
  EXPECT_EQ(waitpid(pid, &st, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(waitpid(done, &st, WNOHANG), -1);
  sys::child_status end{};
  EXPECT_EQ(sys::wait_process(pid, &end), -1);
  EXPECT_EQ(sys::wait_process(done, &end), -1);
}

// The driver ignores SIGXFSZ for itself only: a tool dies of it as it would
// without the driver.
TEST(PlatformSignals, ChildGetsTheFileSizeSignalBack) {
  ASSERT_TRUE(sys::file_size_signal_ignored());
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  const char *argv[] = {"sh", "-c", "kill -XFSZ $$; exit 0", nullptr};
  sys::child_status end{};
  ASSERT_EQ(sys::spawn_and_wait("/bin/sh", const_cast<char *const *>(argv), false, &end), 0);
  EXPECT_TRUE(end.signaled);
  EXPECT_EQ(end.code, SIGXFSZ);
}

// A start takes no descriptor of the driver's: with room for one more
// descriptor (the one the child's loader opens) a program still starts.
[[noreturn]] void start_with_one_descriptor_free() {
  int lowest_free = dup(0);
  close(lowest_free);
  for (int fd = lowest_free + 1; fd < 64; fd++)
    close(fd);
  const rlim_t one_more = static_cast<rlim_t>(lowest_free) + 1;
  struct rlimit limit = {one_more, one_more};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
  const char *argv[] = {"true", nullptr};
  sys::child_status end{};
  int rc = sys::spawn_and_wait("/bin/true", const_cast<char *const *>(argv), false, &end);
  std::_Exit(rc == 0 && !end.signaled && end.code == 0 ? 0 : 1);
}

TEST(ProcessStart, NeedsNoDescriptorOfItsOwn) {
  EXPECT_EXIT(start_with_one_descriptor_free(), ::testing::ExitedWithCode(0), "");
}

// put_env keeps the first text too long to start a program with, until a
// later put_env of the same name replaces it.
TEST(Environment, OversizedTextIsNotedUntilReplaced) {
  const size_t limit = sys::env_string_limit();
  if (limit == SIZE_MAX) GTEST_SKIP() << "this host limits only the whole environment";
  // Each text sized so that, with its NUL, it takes `size` bytes.
  auto text = [](const std::string &name, size_t size) {
    return name + "=" + std::string(size - name.size() - 2, 'v');
  };
  static std::deque<std::string> texts; // put_env keeps pointers into them
  struct step {
    const char *name;
    size_t size;
    const char *oversized; // the name then reported, or null
  };
  const step steps[] = {
      {"VEK_ENV_A", limit, nullptr}, // exactly the limit fits
      {"VEK_ENV_A", limit + 1, "VEK_ENV_A"},
      {"VEK_ENV_B", limit + 1, "VEK_ENV_A"}, // the first one is reported
      {"VEK_ENV_AB", 20, "VEK_ENV_A"},       // another name, though it begins alike
      {"VEK_ENV_A", 20, "VEK_ENV_B"},        // replaced by one that fits
      {"VEK_ENV_B", 2 * limit, "VEK_ENV_B"}, // replaced by one still too long
      {"VEK_ENV_B", 20, nullptr},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(std::string(s.name) + " of " + std::to_string(s.size));
    texts.push_back(text(s.name, s.size));
    sys::put_env(texts.back().c_str());
    const char *big = sys::oversized_env_string();
    if (!s.oversized) {
      EXPECT_EQ(big, nullptr);
    } else {
      ASSERT_NE(big, nullptr);
      EXPECT_EQ(std::string(big).substr(0, std::strlen(s.oversized) + 1),
                std::string(s.oversized) + "=");
      EXPECT_EQ(std::getenv(s.oversized), std::strchr(big, '=') + 1);
    }
  }
  for (const char *name : {"VEK_ENV_A", "VEK_ENV_B", "VEK_ENV_AB"})
    unsetenv(name);
}

// What put_env leaves in the environment, for vek's own getenv and for a
// child, in steps: added, replaced, removed by the name alone, and the
// C library's own setenv and unsetenv in between.
[[noreturn]] void put_env_steps() {
  struct step {
    const char *text; // for put_env; null: the library call below
    void (*library)();
    const char *expect; // "A=.. B=.. C=..", '-' for unset
  };
  static const step steps[] = {
      {"VEK_ENV_A=1", nullptr, "1 - -"}, {"VEK_ENV_B=2", nullptr, "1 2 -"},
      {"VEK_ENV_A=3", nullptr, "3 2 -"}, {nullptr, [] { unsetenv("VEK_ENV_A"); }, "- 2 -"},
      {"VEK_ENV_C=4", nullptr, "- 2 4"}, {nullptr, [] { setenv("VEK_ENV_A", "5", 1); }, "5 2 4"},
      {"VEK_ENV_B=6", nullptr, "5 6 4"}, {"VEK_ENV_C", nullptr, "5 6 -"},
      {"VEK_ENV_A=", nullptr, " 6 -"},
  };
  auto value = [](const char *name) {
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string("-");
  };
  for (const step &s : steps) {
    if (s.text)
      sys::put_env(s.text);
    else
      s.library();
    std::string seen = value("VEK_ENV_A") + " " + value("VEK_ENV_B") + " " + value("VEK_ENV_C");
    if (seen != s.expect) {
      std::fprintf(stderr, "getenv: %s, not %s\n", seen.c_str(), s.expect);
      std::_Exit(1);
    }
    // The child prints what it got, "-" for unset.
    int fds[2];
    if (sys::make_pipe(fds) != 0) std::_Exit(2);
    const char *argv[] = {"sh", "-c",
                          "printf '%s %s %s' \"${VEK_ENV_A--}\" \"${VEK_ENV_B--}\" "
                          "\"${VEK_ENV_C--}\"",
                          nullptr};
    int pid = sys::start_process("/bin/sh", const_cast<char *const *>(argv), false, -1, fds[1]);
    sys::close_fd(fds[1]);
    std::string child;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
      child.append(buf, static_cast<size_t>(n));
    sys::close_fd(fds[0]);
    sys::child_status st{};
    if (pid < 0 || sys::wait_process(pid, &st) != 0) std::_Exit(3);
    if (child != s.expect) {
      std::fprintf(stderr, "child: %s, not %s\n", child.c_str(), s.expect);
      std::_Exit(4);
    }
  }
  std::_Exit(0);
}

TEST(Environment, PutEnvAddsReplacesAndRemovesForVekAndItsChildren) {
  EXPECT_EXIT(put_env_steps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
