// Interrupting the driver while a tool runs: the temporaries and the output
// of the interrupted input go, and the driver ends by the same signal; a
// signal its parent ignored stays ignored.

#include "compile_support.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vek_test::core {
namespace {

TEST(E2eSignal, SignalToTheGroupCleansUpAndEndsTheDriverByIt) {
  struct signal_case {
    int sig;
    const char *sleeper; // the tool running when the signal comes
  };
  const signal_case cases[] = {
      {SIGTERM, "tarn1"}, {SIGTERM, "as"},    {SIGINT, "as"},
      {SIGHUP, "as"},     {SIGPIPE, "tarn1"}, {SIGXCPU, "as"},
  };
  // SIGXCPU dumps core by default: no core file may land in the sandbox.
  const struct rlimit no_core = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  for (const auto &c : cases) {
    sandbox box;
    const std::string ready = box.logs.file("ready");
    SCOPED_TRACE(std::string(c.sleeper) + " " + ::strsignal(c.sig));
    async_run proc =
        start_vek(sandbox::with_tools({"-c", "x.c"}),
                  box.options({{"VEK_STANDIN_SLEEP", std::string(c.sleeper) + "=30000"},
                               {"VEK_STANDIN_READY", ready}}));
    ASSERT_TRUE(wait_for_file(proc, ready));
    // The sleeping tool has written its output already: x.s or x.o is there.
    EXPECT_FALSE(box.tmp.list().empty());
    signal_group(proc, c.sig);
    auto r = finish(proc);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, c.sig);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.names().back(), c.sleeper);
    EXPECT_EQ(box.tmp.list(), strings{});
    // x.o, written by the assembler but not finished, is removed too.
    EXPECT_EQ(box.work.list(), strings{"x.c"});
  }
}

TEST(E2eSignal, SignalIgnoredByTheParentStaysIgnored) {
  sandbox box;
  const std::string ready = box.logs.file("ready");
  run_options opts = box.options({{"VEK_STANDIN_SLEEP", "as=1500"}, {"VEK_STANDIN_READY", ready}});
  opts.ignored_signals = {SIGTERM};
  async_run proc = start_vek(sandbox::with_tools({"-c", "x.c"}), opts);
  ASSERT_TRUE(wait_for_file(proc, ready));
  // The tool inherits the ignored disposition as well and sleeps on.
  signal_group(proc, SIGTERM);
  auto r = finish(proc);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(box.work.read("x.o"), "as output\n");
  EXPECT_EQ(box.tmp.list(), strings{});
}

} // namespace
} // namespace vek_test::core
