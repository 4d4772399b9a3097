// The two deletion queues: each name once per queue, what deletion removes
// and leaves, what survives a fatal error, and the state a fixture replaces.
#include "tempfile_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vek_tempfile_test;

TEST_F(TempFileTest, RecordKeepsOnePrivateCopyPerQueue) {
  char buffer[] = "/tmp/a.s";
  record_temp_file(buffer, 1, 0);
  record_temp_file(buffer, 1, 0);
  record_temp_file("/tmp/b.o", 1, 1);
  record_temp_file("/tmp/b.o", 0, 1);
  record_temp_file("/tmp/none", 0, 0);
  buffer[5] = 'z';

  ASSERT_NE(always_delete_queue(), nullptr);
  // Newest first.
  EXPECT_STREQ(always_delete_queue()->name, "/tmp/b.o");
  EXPECT_EQ(queue_count(always_delete_queue(), "/tmp/a.s"), 1);
  EXPECT_EQ(queue_count(always_delete_queue(), "/tmp/b.o"), 1);
  EXPECT_EQ(queue_count(always_delete_queue(), "/tmp/z.s"), 0);
  EXPECT_EQ(queue_count(failure_delete_queue(), "/tmp/b.o"), 1);
  EXPECT_EQ(queue_count(failure_delete_queue(), "/tmp/a.s"), 0);
  EXPECT_EQ(queue_count(always_delete_queue(), "/tmp/none"), 0);
  EXPECT_EQ(queue_count(failure_delete_queue(), "/tmp/none"), 0);
  // Both queues share the one copy of a name recorded for both at once.
  EXPECT_EQ(always_delete_queue()->name, failure_delete_queue()->name);
}

// Each name once per queue, on short queues (walked) and long ones
// (indexed), across the change from one to the other and after a queue
// was emptied.
TEST_F(TempFileTest, RecordKeepsEachNameOnceOnQueuesOfAnyLength) {
  for (int n : {1, 8, 9, 30}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
      names.push_back("/tmp/q" + std::to_string(n) + "-" + std::to_string(i) + ".o");
    for (int round = 0; round < 2; round++) {
      for (const std::string &name : names)
        record_temp_file(name.c_str(), 1, 1);
      for (auto it = names.rbegin(); it != names.rend(); ++it)
        record_temp_file(it->c_str(), 0, 1);
      for (const std::string &name : names) {
        EXPECT_EQ(queue_count(always_delete_queue(), name), 1) << name;
        EXPECT_EQ(queue_count(failure_delete_queue(), name), 1) << name;
      }
      clear_failure_queue();
      EXPECT_EQ(queue_count(failure_delete_queue(), names[0]), 0);
    }
  }
}

TEST_F(TempFileTest, DeletionQueues) {
  std::string always = dir + "/always.s", failure = dir + "/failure.o", sub = dir + "/sub";
  std::string gone = dir + "/never-made";
  touch(always);
  touch(failure);
  fs::create_directory(sub);
  record_temp_file(always.c_str(), 1, 0);
  record_temp_file(failure.c_str(), 0, 1);
  record_temp_file(sub.c_str(), 1, 1);
  record_temp_file(gone.c_str(), 1, 1);

  stderr_capture capture;
  delete_failure_queue();
  EXPECT_FALSE(exists(failure));
  EXPECT_TRUE(exists(always));
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(queue_count(failure_delete_queue(), failure), 1) << "entries are kept";

  touch(failure);
  clear_failure_queue();
  EXPECT_EQ(failure_delete_queue(), nullptr);
  delete_failure_queue();
  EXPECT_TRUE(exists(failure)) << "a cleared queue touches no file";

  delete_temp_files();
  EXPECT_EQ(always_delete_queue(), nullptr);
  EXPECT_FALSE(exists(always));
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(capture.text(), "") << "directories and missing files are passed over silently";
}

TEST_F(TempFileTest, FatalRemovesOnlyAlwaysDeleteFiles) {
  std::string always = dir + "/x.s", failure = dir + "/x.o";
  touch(always);
  touch(failure);
  record_temp_file(always.c_str(), 1, 0);
  record_temp_file(failure.c_str(), 0, 1);
  stderr_capture capture;
  int status = exit_status_of([&] { fatal("stop"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(capture.text(), "vek: stop\n");
  EXPECT_FALSE(exists(always));
  EXPECT_TRUE(exists(failure));
}

#ifdef __linux__
TEST_F(TempFileTest, FailedRemovalReportedOnlyWhenVerbose) {
  // A regular file that not even root can unlink.
  const char *name = "/proc/self/status";
  ASSERT_TRUE(sys::is_regular(name));
  for (int verbose : {0, 1}) {
    SCOPED_TRACE(verbose);
    set_verbose_notices(verbose != 0);
    stderr_capture capture;
    errno = 0;
    delete_if_ordinary(name);
    std::string out = capture.text();
    if (verbose)
      EXPECT_EQ(out.rfind(std::string("vek: ") + name + ": ", 0), 0u) << out;
    else
      EXPECT_EQ(out, "");
  }
}
#endif

// A fresh state replaces the whole of the old one at once: the queues, the
// directory chosen and the name maker. What goes on acts on the new state
// alone; the old one, given back, still holds its names and touches no file.
TEST_F(TempFileTest, AReplacedStateIsLeftWhole) {
  std::string first = dir + "/first", second = dir + "/second";
  fs::create_directory(first);
  fs::create_directory(second);
  setenv("TMPDIR", first.c_str(), 1);
  char *old_name = make_queued_temp_file(".s");
  record_temp_file(old_name, 0, 1);

  setenv("TMPDIR", second.c_str(), 1);
  std::unique_ptr<temp_files> old = replace_temp_files(std::make_unique<temp_files>());
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(always_delete_queue(), nullptr);
  EXPECT_EQ(failure_delete_queue(), nullptr);
  char *new_name = make_queued_temp_file(".s");
  EXPECT_EQ(std::string(new_name).rfind(second + "/cc", 0), 0u) << "the directory chosen again";
  ASSERT_NE(always_delete_queue(), nullptr);
  EXPECT_STREQ(always_delete_queue()->name, new_name);
  EXPECT_EQ(always_delete_queue()->next, nullptr);

  delete_failure_queue();
  delete_temp_files();
  EXPECT_FALSE(exists(new_name));
  EXPECT_TRUE(exists(old_name)) << "the old state's files are not the new one's";
  ASSERT_NE(old->always_delete_queue, nullptr);
  EXPECT_STREQ(old->always_delete_queue->name, old_name);
  ASSERT_NE(old->failure_delete_queue, nullptr);
  EXPECT_STREQ(old->failure_delete_queue->name, old_name);
  old.reset();
  EXPECT_TRUE(exists(old_name)) << "a state that goes touches no file";
  std::free(old_name);
  std::free(new_name);
}

} // namespace
