// Inputs that the fuzz targets (tests/fuzz) found to crash, hang or blow up,
// each reduced to the case that shows it, and the behaviour its fix must
// keep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "support/support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VEK_FUZZ_REGRESSIONS_LSAN 1
#endif
#endif

namespace vek {
namespace {

namespace fs = std::filesystem;

using vek_unit::exit_called;
using vek_unit::exit_status_of;
using vek_unit::throwing_exit;

int commands_recorded;
std::vector<std::vector<std::string>> commands;
int record_command(const spec_run &run) {
  commands_recorded++;
  commands.emplace_back(run.argbuf, run.argbuf + run.argbuf_index);
  return 0;
}

std::vector<std::string> queue_names(const temp_file *queue) {
  std::vector<std::string> names;
  for (; queue; queue = queue->next)
    names.push_back(queue->name);
  return names;
}

// The temporary-file queues on their own: no file is made or removed.
class FuzzTempQueueTest : public ::testing::Test {
protected:
  void SetUp() override { replace_temp_files(std::make_unique<temp_files>()); }
  void TearDown() override { replace_temp_files(std::make_unique<temp_files>()); }
};

// A spec that makes temporary files at every level of a deep recursion put
// tens of thousands of names on the always-delete queue, and keeping the
// queue free of duplicates walked it for every new name (10 s for a 258-byte
// fuzz input). The queues now keep an index; what they hold must not change.
TEST_F(FuzzTempQueueTest, ManyNamesEachQueuedOnceNewestFirst) {
  const int n = 20000;
  std::vector<std::string> expected;
  for (int i = 0; i < n; i++) {
    std::string name = "/t/cc" + std::to_string(i) + ".s";
    record_temp_file(name.c_str(), 1, i % 3 == 0);
    // Every name again, and an older one: neither adds a node.
    record_temp_file(name.c_str(), 1, 0);
    record_temp_file(("/t/cc" + std::to_string(i / 2) + ".s").c_str(), 1, 0);
    expected.push_back(name);
  }
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(queue_names(always_delete_queue()), expected);
  std::vector<std::string> failure = queue_names(failure_delete_queue());
  ASSERT_EQ(failure.size(), static_cast<size_t>((n + 2) / 3));
  EXPECT_EQ(failure.front(), "/t/cc" + std::to_string((n - 1) / 3 * 3) + ".s");
}

TEST_F(FuzzTempQueueTest, EmptiedQueueTakesTheSameNamesAgain) {
  record_temp_file("a.s", 1, 1);
  record_temp_file("b.s", 1, 0);

  clear_failure_queue();
  record_temp_file("a.s", 0, 1);
  EXPECT_EQ(queue_names(failure_delete_queue()), std::vector<std::string>{"a.s"});
  EXPECT_EQ(queue_names(always_delete_queue()), (std::vector<std::string>{"b.s", "a.s"}));

  delete_temp_files(); // neither name is a file here: this only empties the queue
  record_temp_file("b.s", 1, 0);
  EXPECT_EQ(queue_names(always_delete_queue()), std::vector<std::string>{"b.s"});

  // Emptied by the signal-safe step that drops its head.
  clear_failure_queue();
  record_temp_file("b.s", 0, 1);
  record_temp_file("b.s", 0, 1);
  EXPECT_EQ(queue_names(failure_delete_queue()), std::vector<std::string>{"b.s"});
}

// The spec interpreter with recorded commands, a scoped TMPDIR and fatal
// errors that throw.
class FuzzSpecTest : public ::testing::Test {
protected:
  void SetUp() override {
#ifdef VEK_FUZZ_REGRESSIONS_LSAN
    __lsan_disable(); // the driver keeps its texts until exit
#endif
    char pattern[] = "/tmp/vek-fuzz-regression-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp_ = pattern;
    if (const char *t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
    setenv("TMPDIR", tmp_.c_str(), 1);

    replace_temp_files(std::make_unique<temp_files>());
    input.number = 0;
    input.filename = "x.c";
    input.filename_length = 3;
    input.basename = "x.c";
    input.basename_length = 1;
    input.suffix = "c";
    commands_recorded = 0;
    commands.clear();
    exit_hook = throwing_exit;
    set_fatal_cleanup(delete_temp_files);
    execute_hook = record_command;
  }

  void TearDown() override {
    exit_hook = nullptr;
    execute_hook = nullptr;
    replace_temp_files(std::make_unique<temp_files>());
    if (saved_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(tmp_, ec);
#ifdef VEK_FUZZ_REGRESSIONS_LSAN
    __lsan_enable();
#endif
  }

  // Runs `spec`, which must end the driver; returns status and message.
  std::pair<int, std::string> run_fatal(const char *spec) {
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(capture), 2);
    int status = exit_status_of([&] { do_spec({context, cl, search, input, nullptr}, spec); });
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;)
      text.append(buf, n);
    std::fclose(capture);
    return {status, text};
  }

  std::vector<std::string> tmp_files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(tmp_))
      names.push_back(entry.path().filename());
    return names;
  }

  std::string tmp_;
  std::optional<std::string> saved_tmpdir_;
  command_line cl;
  search_state search;
  spec_context context; // fresh for each test
  input_names input;
};

// The fuzz input: a named spec that calls itself and makes temporary files
// at each of its 1000 levels (ten thousand files in all). The run ends with
// the nesting error, and every file made is gone.
TEST_F(FuzzSpecTest, RecursionMakingTemporariesAtEveryLevelEndsCleanly) {
  set_spec(context.named_specs, "tarn1", "%u.s %g.i %u%O %U.x %g.s %u.s %U.y %g.t %u.u %g.v %1");
  auto [status, message] = run_fatal("tarn1 %1\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(message, "vek: spec strings nested more than 1000 levels deep\n");
  EXPECT_EQ(commands_recorded, 0);
  EXPECT_TRUE(tmp_files().empty()) << tmp_files().size() << " temporary files left";
  EXPECT_EQ(always_delete_queue(), nullptr);
}

// The fuzz input: a "%u" whose suffix makes a name longer than the file
// system takes, after other temporary names. The new node went into the
// temporary-name list before make_temp_file, which fails (fatally), had set
// its name, and the fuzz harness's clean-up freed the unset pointer. The
// list must keep only complete nodes, and later names must still work.
TEST_F(FuzzSpecTest, FailedTemporaryNameLeavesTheListWhole) {
  const std::string too_long = "." + std::string(300, 'x');
  auto [status, message] = run_fatal(("%u.s %g.i %u" + too_long + " %U" + too_long + "\n").c_str());
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find(std::strerror(ENAMETOOLONG)), std::string::npos) << message;
  EXPECT_EQ(commands_recorded, 0);
  EXPECT_TRUE(tmp_files().empty()) << "the fatal error removes the files made";

  // The suffixes first: the fault left a node whose name was never set.
  std::vector<std::string> suffixes;
  for (const temp_name *t = context.temp_names; t; t = t->next)
    suffixes.emplace_back(t->suffix, t->length);
  ASSERT_EQ(suffixes, (std::vector<std::string>{".i", ".s"}));
  std::string earlier_s;
  for (const temp_name *t = context.temp_names; t; t = t->next) {
    ASSERT_NE(t->filename, nullptr);
    EXPECT_EQ(t->filename_length, static_cast<int>(std::strlen(t->filename)));
    EXPECT_EQ(t->unique, t->suffix == std::string(".s"));
    if (t->suffix == std::string(".s")) earlier_s = t->filename;
  }

  // %U names the latest %u of its suffix; a new %u makes a new file, which
  // a following %U shares.
  ASSERT_EQ(do_spec({context, cl, search, input, nullptr}, "tarn1 %U.s %u.s %U.s %u.o %U.o\n"), 0);
  ASSERT_EQ(commands.size(), 1u);
  const std::vector<std::string> &c = commands[0];
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[1], earlier_s);
  EXPECT_NE(c[2], earlier_s);
  EXPECT_EQ(c[3], c[2]);
  EXPECT_EQ(c[5], c[4]);
  for (size_t i : {2, 4}) {
    EXPECT_TRUE(fs::is_regular_file(c[i])) << c[i];
    EXPECT_EQ(fs::path(c[i]).parent_path(), tmp_) << c[i];
  }
  delete_temp_files();
  EXPECT_TRUE(tmp_files().empty());
}

// The fuzz input "%Tx.s %u.o", walked twice with the temporary-file state
// made afresh in between: the second walk reused the first one's %T
// directory, kept by the process-wide spec context, while its temporary
// names started over. With a context made afresh too, each walk's work
// directory lies in its own run's private directory, beside its own
// temporary names.
TEST_F(FuzzSpecTest, FreshContextAndTemporaryStateGiveEachWalkItsOwnWorkDirectory) {
  std::vector<std::string> dirs;
  for (int walk = 0; walk < 2; walk++) {
    SCOPED_TRACE(walk);
    replace_temp_files(std::make_unique<temp_files>());
    spec_context fresh;
    commands.clear();
    ASSERT_EQ(do_spec({fresh, cl, search, input, nullptr}, "t %Tx.s %u.o\n"), 0);
    ASSERT_EQ(commands.size(), 1u);
    const std::string own = std::string(private_temp_dir()) + "/";
    EXPECT_EQ(commands[0][1], own + "x.s");
    EXPECT_EQ(commands[0][2].rfind(tmp_ + "/cc", 0), 0u) << commands[0][2];
    dirs.push_back(own);
    delete_temp_files();
  }
  EXPECT_NE(dirs[0], dirs[1]);
  EXPECT_TRUE(tmp_files().empty());
}

} // namespace
} // namespace vek
