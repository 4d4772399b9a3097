// Install-path relocation: moving keyed paths from the standard prefix to
// a component root, '$' and '@' marks, backslashes, and the cycle stop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "search/search.h"
#include "support/host.h"
#include "support/support.h"
#include "vek_config.h"

namespace vek {
namespace {

using vek_unit::exit_called;
using vek_unit::exit_status_of;
using vek_unit::throwing_exit;

// Every variable any case sets, so that each case starts from a clean
// environment.
const char *const env_names[] = {"TOOLCHEST_ROOT", "VEK_ROOT", "VEKs_ROOT", "TOOLS",
                                 "NOPE",           "EMPTY",    "A",         "B"};

class RelocateTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_std_prefix_ = std_prefix;
    for (const char *name : env_names)
      unsetenv(name);
  }
  void TearDown() override {
    for (const char *name : env_names)
      unsetenv(name);
    std_prefix = saved_std_prefix_;
    exit_hook = nullptr;
  }

  static std::string update(const char *path, const char *key) {
    char *result = update_path(path, key);
    std::string out(result);
    free(result);
    return out;
  }

  const char *saved_std_prefix_ = nullptr;
};

struct relocate_case {
  const char *path;
  const char *key;
  std::vector<std::pair<const char *, const char *>> env;
  const char *std; // std_prefix for the case; null: "/home", the dos build's
  const char *want;
  // On posix, where '\\' is no separator, when that differs from want.
  const char *posix_want = nullptr;
};

TEST_F(RelocateTest, UpdatePathCases) {
  const std::vector<relocate_case> cases = {
      {"/home/lib/vek-lib/", "TOOLCHEST", {}, nullptr, "/home/lib/vek-lib/"},
      {"/home/lib/vek-lib/",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "c:\\tools\\"}},
       nullptr,
       "c:/tools/lib/vek-lib/",
       "c:\\tools\\/lib/vek-lib/"},
      {"/home/thomson/bin/",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "e:/x"}},
       nullptr,
       "e:/x/thomson/bin/"},
      {"/usr/lib/vek/", "TOOLCHEST", {{"TOOLCHEST_ROOT", "e:/x"}}, nullptr, "/usr/lib/vek/"},
      {"c:\\dev\\lib\\", nullptr, {}, nullptr, "c:/dev/lib/", "c:\\dev\\lib\\"},
      {"/home/lib/vek-lib/", nullptr, {{"TOOLCHEST_ROOT", "e:/x"}}, nullptr, "/home/lib/vek-lib/"},
      // Not relocated, but backslashes still become '/'.
      {"/usr\\lib\\",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "e:/x"}},
       nullptr,
       "/usr/lib/",
       "/usr\\lib\\"},
      // The whole path is the standard prefix.
      {"/home", "VEK", {{"VEK_ROOT", "/opt/v"}}, nullptr, "/opt/v"},
      {"/home", "VEK", {}, nullptr, "/home"},
      // Characters, not directories, are compared.
      {"/homes/x/", "VEK", {}, nullptr, "/home/x/"},
      // A key with a separator: the mark ends at it.
      {"/home/lib/", "VEK/x", {{"VEK_ROOT", "/v"}}, nullptr, "/v/x/lib/"},
      // Exactly one separator of the root is dropped.
      {"/home/lib/vek-lib/",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "c:/t//"}},
       nullptr,
       "c:/t//lib/vek-lib/"},
      {"/home/lib/vek-lib/", "TOOLCHEST", {{"TOOLCHEST_ROOT", ""}}, nullptr, "/lib/vek-lib/"},
      // A root that is itself a mark is expanded again.
      {"/home/lib/vek-lib/",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "$TOOLS"}, {"TOOLS", "d:/t"}},
       nullptr,
       "d:/t/lib/vek-lib/"},
      {"/home/lib/",
       "TOOLCHEST",
       {{"TOOLCHEST_ROOT", "@VEK"}, {"VEK_ROOT", "/v/"}},
       nullptr,
       "/v/lib/"},
      // A key beginning with '$' is its own mark.
      {"/home/lib/", "$TOOLS", {{"TOOLS", "d:\\t\\"}}, nullptr, "d:/t/lib/", "d:\\t\\/lib/"},
      // An unset '$' variable stands for "/home", not for std_prefix.
      {"/opt/s/lib/", "TOOLCHEST", {{"TOOLCHEST_ROOT", "$NOPE"}}, "/opt/s", "/home/lib/"},
      {"/opt/s/lib/", "TOOLCHEST", {}, "/opt/s", "/opt/s/lib/"},
      // A root that is the whole result keeps its final separator.
      {"/opt/y/", "VEK", {}, "/opt/y/", "/opt/y/"},
      {"/home", "VEK", {{"VEK_ROOT", "/r\\"}}, nullptr, "/r/", "/r\\"},
      {"/home", "$EMPTY", {{"EMPTY", ""}}, nullptr, ""},
      // After VEK_EXEC_PREFIX moved the standard prefix.
      {"c:/tools/lib/vek-lib/", "VEK", {{"VEK_ROOT", "d:/v"}}, "c:/tools", "d:/v/lib/vek-lib/"},
      {"c:/tools/lib/vek-lib/", "VEK", {}, "c:/tools", "c:/tools/lib/vek-lib/"},
      {"/home/lib/vek-lib/", "TOOLCHEST", {}, "c:/tools", "/home/lib/vek-lib/"},
  };
  for (const relocate_case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + " key " + (c.key ? c.key : "(none)"));
    for (const char *name : env_names)
      unsetenv(name);
    for (const auto &[name, value] : c.env)
      setenv(name, value, 1);
    std_prefix = c.std ? c.std : "/home";
    EXPECT_EQ(update(c.path, c.key), !sys::host_dos && c.posix_want ? c.posix_want : c.want);
  }
}

TEST_F(RelocateTest, UpdatePathAlwaysMakesANewText) {
  const char *path = "/usr/lib/";
  char *result = update_path(path, nullptr);
  EXPECT_NE(result, path);
  EXPECT_STREQ(result, path);
  free(result);
}

TEST_F(RelocateTest, BuildSettingIsTheStandardPrefix) {
  // The install root: "/home" on dos, the install prefix by default on posix.
  EXPECT_STREQ(std_prefix, sys::host_dos ? "/home" : VEK_INSTALL_ROOT);
}

TEST_F(RelocateTest, TranslateName) {
  const char *plain = "/x/y";
  EXPECT_EQ(translate_name(plain), plain);

  setenv("TOOLS", "/a/", 1);
  setenv("EMPTY", "", 1);
  std_prefix = "/home";
  const struct {
    const char *name, *want;
  } cases[] = {
      {"$TOOLS/b", "/a/b"},
      // On posix the '\\' belongs to the variable's name, which is unset.
      {"$TOOLS\\b", sys::host_dos ? "/a\\b" : "/home"},
      {"$TOOLS", "/a/"},
      {"$EMPTY/b", "/b"},
      {"$EMPTY", ""},
      {"$NOPE/b", "/home/b"},
      {"@VEK/b", "/home/b"},
  };
  for (const auto &c : cases) {
    const char *got = translate_name(c.name);
    EXPECT_NE(got, c.name);
    EXPECT_STREQ(got, c.want) << c.name;
    free(const_cast<char *>(got));
  }
}

TEST_F(RelocateTest, GetKeyValue) {
  EXPECT_EQ(get_key_value("VEK"), std_prefix);
  setenv("VEK_ROOT", "/r", 1);
  EXPECT_STREQ(get_key_value("VEK"), "/r");
}

TEST_F(RelocateTest, SetStdPrefix) {
  set_std_prefix("c:/tools/lib/vek-lib/", 8);
  EXPECT_STREQ(std_prefix, "c:/tools");
  free(const_cast<char *>(std_prefix));
}

TEST_F(RelocateTest, CyclicMarksEndTheRun) {
  const std::vector<std::vector<std::pair<const char *, const char *>>> cycles = {
      {{"TOOLCHEST_ROOT", "@TOOLCHEST"}},
      {{"TOOLCHEST_ROOT", "$A/x"}, {"A", sys::host_dos ? "$B\\y" : "$B/y"}, {"B", "$A"}},
      {{"TOOLCHEST_ROOT", "$A"}, {"A", "@TOOLCHEST/"}},
  };
  exit_hook = throwing_exit;
  std_prefix = "/home";
  for (const auto &env : cycles) {
    for (const char *name : env_names)
      unsetenv(name);
    for (const auto &[name, value] : env)
      setenv(name, value, 1);
    ::testing::internal::CaptureStderr();
    int status = exit_status_of([&] { free(update_path("/home/lib/", "TOOLCHEST")); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << env[0].second;
    EXPECT_NE(err.find("cyclic install-path relocation at `"), std::string::npos) << err;
  }
}

TEST_F(RelocateTest, LongChainWithoutCycleIsExpanded) {
  // Forty distinct variables, each naming the next: long but finite.
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++)
    names.push_back("VEK_TEST_CHAIN_" + std::to_string(i));
  for (int i = 0; i + 1 < 40; i++)
    setenv(names[i].c_str(), ("$" + names[i + 1]).c_str(), 1);
  setenv(names[39].c_str(), "/end", 1);
  setenv("TOOLCHEST_ROOT", ("$" + names[0]).c_str(), 1);
  std_prefix = "/home";
  EXPECT_EQ(update("/home/lib/", "TOOLCHEST"), "/end/lib/");
  for (const std::string &n : names)
    unsetenv(n.c_str());
}

} // namespace
} // namespace vek
