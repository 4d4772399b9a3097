// Whole lines under parallel builds: many vek runs at once, as under make -j,
// all writing their messages to one file opened for appending. Each message
// must reach it in one piece; one written in parts is torn apart by the
// other runs' lines.

#include "compile_support.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

namespace vek_test::core {
namespace {

TEST(E2eInterleave, MessagesOfParallelRunsStayWholeLines) {
  constexpr int runs = 1000, at_once = 16;
  scoped_temp_dir dir;
  const std::string out_file = dir.file("messages");
  int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(out, 0);

#ifdef __linux__
  // A few cores for all the runs, so that they preempt one another in the
  // middle of what they write.
  cpu_set_t allowed, pinned;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  CPU_ZERO(&pinned);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; cpu++)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      n++;
    }
#endif

  const std::string vek = vek_binary();
  std::vector<std::string> expected;
  int running = 0, started = 0;
  while (started < runs || running > 0) {
    if (started < runs && running < at_once) {
      const std::string n = std::to_string(started);
      // Two missing inputs, two unknown options, then no input at all:
      // five messages of one run.
      std::vector<std::string> argv = {"vek", "-qwerty" + n, "nosuch" + n + ".c", "-zxcv" + n,
                                       "nosuch-" + n + ".s"};
      expected.push_back("vek: nosuch" + n + ".c: No such file or directory");
      expected.push_back("vek: nosuch-" + n + ".s: No such file or directory");
      expected.push_back("vek: unrecognized option `-qwerty" + n + "'");
      expected.push_back("vek: unrecognized option `-zxcv" + n + "'");
      expected.push_back("vek: No input files");
      std::vector<char *> cargv = exec_vector(argv);
      pid_t pid = ::fork();
      if (pid == 0) {
#ifdef __linux__
        ::sched_setaffinity(0, sizeof pinned, &pinned);
#endif
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(out);
        ::chdir(dir.path().c_str());
        ::execv(vek.c_str(), cargv.data());
        ::_exit(127);
      }
      ASSERT_GT(pid, 0);
      started++;
      running++;
      continue;
    }
    int status;
    ASSERT_GT(::wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    running--;
  }
  ::close(out);

  std::vector<std::string> lines;
  std::istringstream in(dir.read("messages"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> torn;
  std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(),
                      std::back_inserter(torn));
  EXPECT_EQ(lines.size(), expected.size());
  std::string example;
  for (const auto &t : torn)
    if (t.size() > example.size()) example = t;
  EXPECT_EQ(torn.size(), 0u) << "of " << lines.size() << " lines, e.g. \"" << example << "\"";
  EXPECT_TRUE(lines == expected);
}

} // namespace
} // namespace vek_test::core
