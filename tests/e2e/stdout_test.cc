// Answers on standard output are checked: a write that fails (a full disk, a
// closed descriptor, a reader that went away) ends the run with one line and
// status 1 instead of a silent success; a reader gone while SIGPIPE is at its
// default ends vek by that signal.

#include "compile_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vek_test::core {
namespace {

enum class out_kind { dev_full, closed, broken_pipe };

struct end_of_run {
  int exit_code = -1;
  int term_signal = 0;
  std::string err;
};

// Runs vek with ARGS, its standard output as KIND says, its standard error
// into a file; SIGPIPE ignored or at its default.
end_of_run run_with_stdout(const strings &args, out_kind kind, bool ignore_sigpipe) {
  scoped_temp_dir dir;
  const std::string err_file = dir.file("err");
  std::vector<std::string> argv = {"vek"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv = exec_vector(argv);
  const std::string vek = vek_binary();

  int pipe_fds[2] = {-1, -1};
  if (kind == out_kind::broken_pipe) {
    if (::pipe(pipe_fds) != 0) return {};
    ::close(pipe_fds[0]); // no reader, ever
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::close(err);
    if (kind == out_kind::dev_full) {
      int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, 1);
      ::close(full);
    } else if (kind == out_kind::closed) {
      ::close(1);
    } else {
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[1]);
    }
    ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    ::execv(vek.c_str(), cargv.data());
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  end_of_run r;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  if (WIFSIGNALED(status))
    r.term_signal = WTERMSIG(status);
  else
    r.exit_code = WEXITSTATUS(status);
  r.err = dir.read("err");
  return r;
}

const strings queries[] = {
    {"-dumpspecs"},
    {"-dumpversion"},
    {"--version"},
    {"-dumpmachine"},
    {"--help"},
    {"-print-search-dirs"},
    {"-print-libvek-file-name"},
    {"-print-file-name=crt0.o"},
    {"-print-prog-name=as"},
    {"-print-multi-lib"},
    {"-print-multi-directory"},
};

TEST(E2eStdout, FailedAnswerIsOneLineAndStatusOne) {
  struct out_case {
    out_kind kind;
    int error;
  };
  const out_case outs[] = {
      {out_kind::dev_full, ENOSPC},
      {out_kind::closed, EBADF},
      {out_kind::broken_pipe, EPIPE}, // SIGPIPE ignored
  };
  for (const auto &o : outs)
    for (const auto &q : queries) {
      SCOPED_TRACE(q[0] + " " + std::strerror(o.error));
      auto r = run_with_stdout(sandbox::with_tools(q), o.kind, true);
      EXPECT_EQ(r.term_signal, 0);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string("vek: write error on standard output: ") +
                           std::strerror(o.error) + "\n");
    }
}

TEST(E2eStdout, ReaderGoneEndsVekBySigpipe) {
  for (const auto &q : queries) {
    SCOPED_TRACE(q[0]);
    auto r = run_with_stdout(sandbox::with_tools(q), out_kind::broken_pipe, false);
    EXPECT_EQ(r.term_signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

TEST(E2eStdout, HelpWithToolsRunBetweenIsStillChecked) {
  // -v --help writes the help, runs the tools for the dummy input, and
  // writes the trailer at the very end; the first write already failed.
  sandbox box;
  std::string log = box.log();
  setenv("VEK_STANDIN_LOG", log.c_str(), 1);
  auto r = run_with_stdout(sandbox::with_tools({"-v", "--help"}), out_kind::dev_full, true);
  unsetenv("VEK_STANDIN_LOG");
  EXPECT_EQ(r.exit_code, 1);
  const std::string last =
      "vek: write error on standard output: " + std::string(std::strerror(ENOSPC)) + "\n";
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  EXPECT_EQ(r.err.find("write error"), r.err.rfind("write error")) << "one line only";
}

} // namespace
} // namespace vek_test::core
