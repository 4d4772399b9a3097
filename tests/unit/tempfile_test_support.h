// The temporary-file tests' fixture: a scratch directory, a clean
// temporary-directory environment and a fresh temporary-file state for
// every test.
#pragma once

#include <gtest/gtest.h>

#include "capture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver.h"
#include "exec/exec.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek_tempfile_test {

using namespace vek;
using namespace vek_unit;
namespace fs = std::filesystem;

inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline void touch(const std::string &path, mode_t mode = 0644) {
  std::ofstream(path) << "content";
  chmod(path.c_str(), mode);
}

// A scratch directory, a clean temporary-directory environment and empty

// queues for every test.
class TempFileTest : public ::testing::Test {
protected:
  std::string dir;

  void SetUp() override {
    char pattern[] = "/tmp/vek-tempfile-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char *var : vars) {
      const char *v = std::getenv(var);
      saved_env.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(var);
    }
    // Also forgets the temporary directory an earlier test chose.
    replace_temp_files(std::make_unique<temp_files>());
    set_verbose_notices(false);
    exit_hook = throwing_exit;
    set_fatal_cleanup(delete_temp_files);
  }
  void TearDown() override {
    exit_hook = nullptr;
    open_temp_hook = nullptr;
    set_verbose_notices(false);
    replace_temp_files(std::make_unique<temp_files>());
    for (size_t i = 0; i < saved_env.size(); i++) {
      if (saved_env[i])
        setenv(vars[i], saved_env[i]->c_str(), 1);
      else
        unsetenv(vars[i]);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string make(const char *suffix) {
    char *name = make_temp_file(suffix);
    std::string result = name;
    std::free(name);
    return result;
  }

  // The status make_temp_file ended the run with, -1 when it returned.
  int status_of_make(const char *suffix) {
    return exit_status_of([&] { make(suffix); });
  }

  static int queue_count(const temp_file *q, const std::string &name) {
    int n = 0;
    for (; q; q = q->next)
      n += name == q->name;
    return n;
  }

private:
  static constexpr const char *vars[] = {"TMPDIR", "TMP", "TEMP"};
  std::vector<std::optional<std::string>> saved_env;
};

} // namespace vek_tempfile_test
