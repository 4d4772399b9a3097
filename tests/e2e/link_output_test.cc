// The program named by -o is the link step's output: a link that fails, or
// is interrupted, removes it (a regular file only), so that no part of a
// program is taken for a finished one; a link that succeeds keeps it.

#include "compile_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek_test::core {
namespace {

// A name with a suffix is kept as given in every host profile.
const char program[] = "prog.out";

TEST(E2eLinkOutput, FailedLinkRemovesTheProgramASuccessfulOneKeepsIt) {
  struct link_case {
    const char *what;
    env_map env;
    bool old_program; // a program of an earlier build is there first
    int status;
    std::string err;
    strings left;
  };
  const link_case cases[] = {
      {"success", {}, false, 0, "", {program, "x.c"}},
      {"success over an old program", {}, true, 0, "", {program, "x.c"}},
      {"the link wrapper fails", {{"VEK_STANDIN_EXIT", "ldwrap=1"}}, false, 1, "", {"x.c"}},
      {"the link wrapper fails, an old program was there",
       {{"VEK_STANDIN_EXIT", "ldwrap=1"}},
       true,
       1,
       "",
       {"x.c"}},
      {"the link wrapper dies by a signal",
       {{"VEK_STANDIN_SIGNAL", "ldwrap=9"}},
       false,
       1,
       "vek: Internal compiler error: program ldwrap got fatal signal 9\n",
       {"x.c"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sandbox box;
    if (c.old_program) box.work.write(program, "old program\n");
    auto r = box.run({"x.c", "-o", program}, c.env);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as", "ldwrap"}));
    EXPECT_EQ(box.work.list(), c.left);
    if (c.status == 0) EXPECT_EQ(box.work.read(program), "ldwrap output\n");
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eLinkOutput, LinkSpecFailingBeforeAnyLinkerRunsLeavesTheFileAlone) {
  sandbox box;
  box.work.write("no-link.specs", "*link_command:\n%eno linking today\n\n");
  box.work.write(program, "old program\n");
  auto r = box.run({"-specs=no-link.specs", "x.c", "-o", program});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: no linking today\n");
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(box.work.read(program), "old program\n");
}

TEST(E2eLinkOutput, InterruptedLinkLeavesNoProgram) {
  // The signal goes to vek alone, as when it is sent by pid: the stand-in has
  // opened and written its output and sleeps on.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(sig));
    sandbox box;
    const std::string ready = box.logs.file("ready");
    async_run proc = start_vek(
        sandbox::with_tools({"x.c", "-o", program}),
        box.options({{"VEK_STANDIN_SLEEP", "ldwrap=30000"}, {"VEK_STANDIN_READY", ready}}));
    ASSERT_TRUE(wait_for_file(proc, ready));
    EXPECT_EQ(box.work.read(program), "ldwrap output\n");
    ASSERT_EQ(::kill(proc.pid, sig), 0);
    auto r = finish(proc);
    signal_group(proc, SIGKILL); // the stand-in, still asleep
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, sig);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.work.list(), strings{"x.c"});
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eLinkOutput, OutputThatIsNoRegularFileIsNeverRemoved) {
  struct stat before;
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  for (const char *rule : {"ldwrap=1", "*=0"}) {
    SCOPED_TRACE(rule);
    sandbox box;
    // A name with a suffix: the dos profile would make "/dev/null.exe", a
    // regular file in /dev, of a bare "/dev/null".
    const std::string device = box.work.path() + "/null.out";
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    auto r = box.run({"x.c", "-o", device}, {{"VEK_STANDIN_EXIT", rule}});
    EXPECT_EQ(r.exit_code, rule[0] == 'l' ? 1 : 0);
    struct stat after;
    ASSERT_EQ(::stat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
}

} // namespace
} // namespace vek_test::core
