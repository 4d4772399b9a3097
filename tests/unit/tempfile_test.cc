// Temporary files: choice of directory, shape and uniqueness of the names,
// mkstemps and the signals held while a queued file is made. Also the
// platform's whole-file read.
#include "tempfile_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vek_tempfile_test;

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// dir + "/" + "cc" + six characters of `letters` + suffix.
::testing::AssertionResult has_shape(const std::string &name, const std::string &dir,
                                     const std::string &suffix) {
  std::string prefix = dir + "cc";
  if (name.size() != prefix.size() + 6 + suffix.size() || name.compare(0, prefix.size(), prefix))
    return ::testing::AssertionFailure() << name << " does not start with " << prefix;
  for (size_t i = prefix.size(); i < prefix.size() + 6; i++)
    if (!std::strchr(letters, name[i]) || !name[i])
      return ::testing::AssertionFailure() << name << " has a stray character";
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix))
    return ::testing::AssertionFailure() << name << " does not end with " << suffix;
  return ::testing::AssertionSuccess();
}

TEST_F(TempFileTest, DirectoryCandidates) {
  std::string good = dir + "/good", other = dir + "/other", file = dir + "/plain";
  fs::create_directory(good);
  fs::create_directory(other);
  touch(file);
  chmod(file.c_str(), 0777); // passes the access check: only the type tells
  std::string to_dir = dir + "/to-good", to_file = dir + "/to-plain";
  fs::create_directory_symlink(good, to_dir);
  fs::create_symlink(file, to_file);
  std::string fallback = sys::can_access_dir("/usr/tmp", 7) ? "/usr/tmp/" : "/tmp/";

  struct {
    const char *what;
    std::optional<std::string> tmpdir, tmp, temp;
    std::string expected_dir; // with its separator
  } cases[] = {
      {"TMPDIR usable", good, other, other, good + "/"},
      {"TMPDIR ending in a slash", good + "/", std::nullopt, std::nullopt, good + "/"},
      {"TMPDIR unset, TMP missing, TEMP usable", std::nullopt, dir + "/missing", other,
       other + "/"},
      {"TMPDIR a plain file", file, good, std::nullopt, good + "/"},
      {"TMPDIR empty", std::string(), std::nullopt, other, other + "/"},
      {"TMPDIR a link to a directory", to_dir, other, std::nullopt, to_dir + "/"},
      {"TMPDIR a link to a plain file", to_file, other, std::nullopt, other + "/"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, fallback},
      {"nothing usable", dir + "/missing", file, std::string(), fallback},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> *values[] = {&c.tmpdir, &c.tmp, &c.temp};
    const char *names[] = {"TMPDIR", "TMP", "TEMP"};
    for (int i = 0; i < 3; i++) {
      if (*values[i])
        setenv(names[i], (*values[i])->c_str(), 1);
      else
        unsetenv(names[i]);
    }
    replace_temp_files(std::make_unique<temp_files>()); // a new run
    std::string name = make(".s");
    EXPECT_TRUE(has_shape(name, c.expected_dir, ".s"));
    EXPECT_TRUE(sys::is_regular(name.c_str()));
    unlink(name.c_str());
  }
}

TEST_F(TempFileTest, UnwritableDirectoryIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "access checks always pass for root";
  std::string locked = dir + "/locked";
  fs::create_directory(locked);
  chmod(locked.c_str(), 0500);
  setenv("TMPDIR", locked.c_str(), 1);
  setenv("TMP", dir.c_str(), 1);
  std::string name = make(nullptr);
  EXPECT_TRUE(has_shape(name, dir + "/", ""));
  chmod(locked.c_str(), 0700);
}

TEST_F(TempFileTest, NamesAreNewEmptyPrivateFiles) {
  setenv("TMPDIR", dir.c_str(), 1);
  std::string a = make(".i"), b = make(".i"), c = make(nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(has_shape(c, dir + "/", ""));
  for (const std::string &name : {a, b, c}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST_F(TempFileTest, PlainFileAsTmpdirFallsThroughToNextCandidate) {
  // A file with every permission bit still is no directory to create in.
  std::string file = dir + "/plain";
  touch(file, 0700);
  std::string next = dir + "/next";
  ASSERT_EQ(mkdir(next.c_str(), 0700), 0);
  setenv("TMPDIR", file.c_str(), 1);
  setenv("TMP", next.c_str(), 1);
  std::string name = make(".o");
  EXPECT_EQ(name.rfind(next + "/cc", 0), 0u) << name;
}

TEST_F(TempFileTest, UncreatableNameIsFatalWithTheNameAsBuilt) {
  // A directory that passes the access check, yet nothing can be created in it.
  const char *proc = "/proc/self";
  struct stat st;
  if (stat(proc, &st) != 0 || !S_ISDIR(st.st_mode) || access(proc, R_OK | W_OK | X_OK) != 0)
    GTEST_SKIP() << "needs a searchable, writable-looking /proc/self";
  setenv("TMPDIR", proc, 1);
  stderr_capture capture;
  EXPECT_EQ(status_of_make(".o"), 1);
  EXPECT_EQ(capture.text().rfind(std::string("vek: ") + proc + "/ccXXXXXX.o: ", 0), 0u)
      << capture.text();
}

TEST_F(TempFileTest, DirectoryIsChosenOncePerRun) {
  std::string first = dir + "/first", second = dir + "/second";
  fs::create_directory(first);
  fs::create_directory(second);
  setenv("TMPDIR", first.c_str(), 1);
  EXPECT_TRUE(has_shape(make(".i"), first + "/", ".i"));
  setenv("TMPDIR", second.c_str(), 1);
  EXPECT_TRUE(has_shape(make(".s"), first + "/", ".s"));
}

// Stands in for the exclusive open: fails with the listed error numbers in
// turn, then creates the file for real. Records every name it was given.
struct scripted_open {
  inline static std::vector<int> failures;
  inline static std::vector<std::string> names;
  static int open(const char *path) {
    names.push_back(path);
    if (names.size() <= failures.size()) {
      errno = failures[names.size() - 1];
      return -1;
    }
    return sys::open_exclusive(path);
  }
  scripted_open(std::vector<int> f) {
    failures = std::move(f);
    names.clear();
    open_temp_hook = open;
  }
  ~scripted_open() { open_temp_hook = nullptr; }
};

TEST_F(TempFileTest, NameInUseIsRetriedWithAnotherName) {
  setenv("TMPDIR", dir.c_str(), 1);
  scripted_open script({EEXIST, EEXIST, EEXIST});
  std::string name = make(".o");
  ASSERT_EQ(script.names.size(), 4u);
  EXPECT_EQ(script.names.back(), name);
  EXPECT_TRUE(sys::is_regular(name.c_str()));
  for (size_t i = 0; i < script.names.size(); i++) {
    EXPECT_TRUE(has_shape(script.names[i], dir + "/", ".o"));
    for (size_t j = 0; j < i; j++)
      EXPECT_NE(script.names[i], script.names[j]);
  }
}

TEST_F(TempFileTest, OtherCreationFailuresEndAtOnceWithTheNameAsBuilt) {
  // The same failure would meet every other name: no second attempt.
  const int errors[] = {ENOSPC, EDQUOT, EACCES, EROFS, ENOENT, EMFILE};
  for (int e : errors) {
    SCOPED_TRACE(std::strerror(e));
    replace_temp_files(std::make_unique<temp_files>());
    setenv("TMPDIR", dir.c_str(), 1);
    scripted_open script({EEXIST, e});
    stderr_capture capture;
    EXPECT_EQ(status_of_make(".o"), 1);
    EXPECT_EQ(script.names.size(), 2u);
    EXPECT_EQ(capture.text(), "vek: " + dir + "/ccXXXXXX.o: " + std::strerror(e) + "\n");
    EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator()) << "nothing was made";
  }
}

// A hang-up caught by the test: when it ran, and which file the
// always-delete queue then held at its head.
struct hangup_probe {
  inline static volatile sig_atomic_t caught = 0;
  inline static const char *queued = nullptr;
  static void handler(int) {
    caught = 1;
    queued = always_delete_queue() ? always_delete_queue()->name : nullptr;
  }
  struct sigaction old {};
  hangup_probe() {
    caught = 0;
    queued = nullptr;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, &old);
  }
  ~hangup_probe() { sigaction(SIGHUP, &old, nullptr); }
};

TEST_F(TempFileTest, SignalsAreHeldForOneAttemptAtATime) {
  setenv("TMPDIR", dir.c_str(), 1);
  hangup_probe probe;
  // A hang-up during the first attempt waits for that attempt only: it is
  // taken before the second one begins, not after the whole run of retries.
  static bool caught_before_second;
  caught_before_second = false;
  open_temp_hook = [](const char *path) -> int {
    static int calls = 0;
    calls++;
    if (calls == 1) {
      raise(SIGHUP);
      errno = EEXIST;
      return -1;
    }
    if (calls == 2) {
      caught_before_second = hangup_probe::caught;
      errno = EEXIST;
      return -1;
    }
    calls = 0;
    return sys::open_exclusive(path);
  };
  char *name = make_queued_temp_file(".s");
  EXPECT_TRUE(caught_before_second);
  EXPECT_TRUE(probe.caught);
  std::free(name);

  // A hang-up during the attempt that makes the file comes once the file is
  // queued, never between its creation and its queueing.
  probe.caught = 0;
  open_temp_hook = [](const char *path) -> int {
    raise(SIGHUP);
    EXPECT_FALSE(hangup_probe::caught) << "held while the file is made";
    return sys::open_exclusive(path);
  };
  name = make_queued_temp_file(".i");
  ASSERT_TRUE(probe.caught);
  ASSERT_NE(probe.queued, nullptr);
  EXPECT_STREQ(probe.queued, name);
  EXPECT_EQ(queue_count(always_delete_queue(), name), 1);
  std::free(name);
}

TEST_F(TempFileTest, MkstempsRejectsBadTemplatesUnchanged) {
  struct {
    const char *pattern;
    int suffix_len;
  } cases[] = {
      {"XXXXX", 0},    {"ccXXXXX.c", 2}, {"ccXXXXXX.c", 1},
      {"ccXXXXXY", 0}, {"XXXXXX", 1},    {"ccXXXXXX", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string full = dir + "/" + c.pattern;
    std::string copy = full;
    EXPECT_EQ(vek::mkstemps(copy.data(), c.suffix_len), -1);
    EXPECT_EQ(copy, full);
  }
}

TEST_F(TempFileTest, MkstempsFillsOnlyThePlaceholders) {
  std::string pattern = dir + "/xyXXXXXX.tar.gz";
  std::string name = pattern;
  int fd = vek::mkstemps(name.data(), 7);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(has_shape("cc" + name.substr(dir.size() + 3), "", ".tar.gz"));
  EXPECT_EQ(name.substr(0, dir.size() + 3), dir + "/xy");
  EXPECT_TRUE(sys::is_regular(name.c_str()));

  // The same template again gives another file; the first is left alone.
  std::ofstream(name) << "mine";
  std::string second = pattern;
  fd = vek::mkstemps(second.data(), 7);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_NE(second, name);
  std::ifstream in(name);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "mine");
}

TEST_F(TempFileTest, MkstempsGivesUpWithAnEmptyTemplate) {
  // Every attempt fails: the directory does not exist.
  std::string name = dir + "/missing/ccXXXXXX";
  EXPECT_EQ(vek::mkstemps(name.data(), 0), -1);
  EXPECT_STREQ(name.c_str(), "");
}

TEST_F(TempFileTest, ReadFile) {
  std::string path = dir + "/specs";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string("*asm:\n\0x\n", 9);
  }
  size_t size = 0;
  char *text = sys::read_file(path.c_str(), &size);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, size), std::string("*asm:\n\0x\n", 9));
  EXPECT_EQ(text[size], 0);
  std::free(text);

  std::ofstream(path, std::ios::trunc).close();
  text = sys::read_file(path.c_str(), &size);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(text, "");
  std::free(text);

  errno = 0;
  EXPECT_EQ(sys::read_file(dir.c_str(), &size), nullptr);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(sys::read_file((dir + "/missing").c_str(), &size), nullptr);
  EXPECT_EQ(errno, ENOENT);

#ifdef __linux__
  // Its size says 0, yet it has text: the read goes on to the end.
  text = sys::read_file("/proc/self/status", &size);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(std::strlen(text), size);
  std::free(text);
#endif
}

} // namespace
