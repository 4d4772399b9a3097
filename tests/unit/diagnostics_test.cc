// Diagnostics and memory: the message format, the fatal paths and their
// exit status, and the allocation helpers.
#include <gtest/gtest.h>

#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "exec/exec.h"
#include "support/support.h"
#include "vek_config.h"

namespace {

using namespace vek;
using namespace vek_unit;

// Every test starts with the same global state: the program name, an exit hook that turns an exit
// into an exception, and a fresh set of temporary files. The tests overwrite these globals freely,
// so one test's changes must not reach the next.
class DiagnosticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    programname = "vek";
    exit_hook = throwing_exit;
    replace_temp_files(std::make_unique<temp_files>());
  }
  void TearDown() override {
    programname = "vek";
    exit_hook = nullptr;
  }

  // Runs `f`, which must end through vek_exit; returns the status and
  // stores what it wrote on stderr.
  template <typename F>
  int exit_status_of(F f, std::string *output) {
    stderr_capture capture;
    // The qualification matters: inside this class the bare name finds the member itself, which
    // takes two arguments and hides the helper. The capture above must already be in place when
    // `f` runs, and it is read only after the exit has been caught.
    int status = vek_unit::exit_status_of([&] {
      f();
      ADD_FAILURE() << "returned instead of exiting";
    });
    *output = capture.text();
    return status;
  }
};

TEST_F(DiagnosticsTest, ErrorAndNoticeFormats) {
  stderr_capture capture;
  error("%s", "");
  error("%d files, %s", 3, "done");
  // The name is looked up at each call, so the change shows in the next message. `notice` adds
  // neither name nor newline, which is why its two calls join into one line.
  programname = "other";
  error("with another name");
  notice("no newline");
  notice(" %s\n", "then a line");
  EXPECT_EQ(capture.text(), "vek: \n"
                            "vek: 3 files, done\n"
                            "other: with another name\n"
                            "no newline then a line\n");
}

TEST_F(DiagnosticsTest, LongMessagesAreWrittenWhole) {
  // Around the size of the line buffer and far beyond it.
  for (size_t n : {size_t(0), size_t(4090), size_t(8180), size_t(8192), size_t(300000)}) {
    SCOPED_TRACE(n);
    std::string body(n, 'x');
    // A distinct last character shows up a message that lost its end. For 4090 the error line is 5
    // + 4090 + 1 = 4096 bytes, counting "vek: " and the newline. The test on `n` keeps `n - 1`
    // from wrapping.
    if (n) body[n - 1] = 'y';
    stderr_capture capture;
    errno = ERANGE;
    error("%s", body.c_str());
    notice("%s|", body.c_str());
    EXPECT_EQ(errno, ERANGE) << "kept for the caller";
    EXPECT_EQ(capture.text(), "vek: " + body + "\n" + body + "|");
  }
}

TEST_F(DiagnosticsTest, PerrorWithNameAppendsSystemText) {
  stderr_capture capture;
  errno = ENOENT;
  perror_with_name("missing.c");
  EXPECT_EQ(capture.text(), std::string("vek: missing.c: ") + std::strerror(ENOENT) + "\n");
}

TEST_F(DiagnosticsTest, FatalWritesMessageAndExitsWithOne) {
  std::string out;
  EXPECT_EQ(exit_status_of([] { fatal("No input files"); }, &out), 1);
  EXPECT_EQ(out, "vek: No input files\n");
}

TEST_F(DiagnosticsTest, PfatalPaths) {
  struct {
    const char *what;
    // A lambda without captures converts to this plain pointer. Each one sets errno itself, right
    // before the call, so that nothing done by the capture or the test framework can change it in
    // between.
    void (*call)();
    std::string expected;
  } cases[] = {
      {"pfatal_with_name",
       [] {
         errno = EACCES;
         pfatal_with_name("specs");
       },
       std::string("vek: specs: ") + std::strerror(EACCES) + "\n"},
      {"pfatal_with_format with an argument",
       [] {
         errno = ENOENT;
         pfatal_with_format("installation problem, cannot exec `%s'", "tarn1");
       },
       std::string("vek: installation problem, cannot exec `tarn1': ") + std::strerror(ENOENT) +
           "\n"},
      {"pfatal_with_format without an argument",
       [] {
         errno = ENOEXEC;
         // With a null argument the format is written as it stands, so `%s' appears literally in
         // the expected text.
         pfatal_with_format("cannot exec `%s'", nullptr);
       },
       std::string("vek: cannot exec `%s': ") + std::strerror(ENOEXEC) + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(exit_status_of(c.call, &out), 1);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(DiagnosticsTest, InternalErrorReport) {
  std::string out;
  EXPECT_EQ(exit_status_of([] { internal_error("do_spec_1", 321); }, &out), 1);
  EXPECT_EQ(out, std::string("vek: Internal compiler error in `do_spec_1', at vek:321\n"
                             "Please submit a full bug report.\n"
                             "See ") +
                     VEK_BUG_REPORT_URL + " for instructions.\n");
}

TEST_F(DiagnosticsTest, ExitHookThatReturnsAborts) {
  exit_hook = nullptr;
  // The statement runs in a child process, so the returning hook set there never reaches this one.
  // The hook is still null at the next check, where `vek_exit` really ends the child with status
  // 3.
  EXPECT_DEATH(
      {
        exit_hook = [](int) {};
        vek_exit(1);
      },
      "");
  EXPECT_EXIT(vek_exit(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(DiagnosticsTest, AllocationNeverReturnsNull) {
  // C allows malloc(0) to return null. These helpers must return a distinct block instead, which
  // the caller frees like any other.
  void *a = xmalloc(0);
  void *b = xmalloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);

  char *p = static_cast<char *>(xrealloc(nullptr, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  p = static_cast<char *>(xrealloc(p, 1000));
  EXPECT_STREQ(p, "abc");
  // Shrinking to zero still has to leave a block that the caller owns, where plain realloc may
  // free it and return null.
  p = static_cast<char *>(xrealloc(p, 0));
  EXPECT_NE(p, nullptr);
  std::free(p);
  std::free(a);
  std::free(b);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for the sanitizer, while Clang answers through `__has_feature`. That test is
// nested because a preprocessor without `__has_feature` could not parse the call.
#define VEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ASAN 1
#endif
#endif

TEST_F(DiagnosticsTest, ExhaustedMemoryIsFatal) {
#ifdef VEK_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reports a huge request itself";
#else
  std::string out;
  EXPECT_EQ(exit_status_of([] { xmalloc(SIZE_MAX / 2); }, &out), 1);
  EXPECT_EQ(out, "vek: virtual memory exhausted\n");
  char *p = static_cast<char *>(xmalloc(8));
  EXPECT_EQ(exit_status_of([p] { xrealloc(p, SIZE_MAX / 2); }, &out), 1);
  EXPECT_EQ(out, "vek: virtual memory exhausted\n");
  // The failed `xrealloc` leaves the old block allocated, so it is still freed here.
  std::free(p);
#endif
}

TEST_F(DiagnosticsTest, SaveString) {
  // No terminator follows the three characters, so the copy must go by the length alone and add
  // its own.
  const char unterminated[3] = {'x', 'y', 'z'};
  struct {
    const char *s;
    size_t len;
    const char *expected;
  } cases[] = {{"abcdef", 0, ""}, {"abcdef", 3, "abc"}, {unterminated, 3, "xyz"}};
  for (const auto &c : cases) {
    char *r = save_string(c.s, c.len);
    EXPECT_STREQ(r, c.expected);
    EXPECT_NE(r, c.s);
    std::free(r);
  }
}

TEST_F(DiagnosticsTest, Concat) {
  struct {
    // Allocated while the table is being initialized, and freed by the loop. The argument list
    // ends at its first null, so "ignored" never reaches the result.
    char *result;
    const char *expected;
  } cases[] = {
      {concat(nullptr), ""},
      {concat("abc", nullptr), "abc"},
      {concat("a", "", "b", "", nullptr), "ab"},
      {concat("COMPILER_PATH=", "/x/", ";", "/y/", nullptr), "COMPILER_PATH=/x/;/y/"},
      {concat("stop", nullptr, "ignored", nullptr), "stop"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(c.result, c.expected);
    std::free(c.result);
  }
}

} // namespace
