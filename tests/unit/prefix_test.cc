// Prefix lists and file search: element order, candidate order, absolute
// names, used flags, the directory test, path-list texts and the
// unused-prefix warnings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "search/search.h"
#include "support/host.h"
#include "support/platform.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace vek {
namespace {

std::vector<std::string> elements(const path_prefix &list) {
  std::vector<std::string> out;
  for (prefix_list *pl = list.plist; pl; pl = pl->next)
    out.push_back(pl->prefix);
  return out;
}

void clear_list(path_prefix &list) {
  while (prefix_list *pl = list.plist) {
    list.plist = pl->next;
    free(const_cast<char *>(pl->prefix));
    free(pl);
  }
  list.max_len = 0;
}

// A directory list written with ';', in this build's list separator.
std::string host_list(std::string list) {
  for (char &c : list)
    if (c == ';') c = sys::path_list_separator;
  return list;
}

// find_file hands back either a new text or the name itself.
std::string found_file(search_state &search, const char *name) {
  const char *found = find_file(search, name);
  std::string out(found);
  if (found != name) free(const_cast<char *>(found));
  return out;
}

class PrefixTest : public ::testing::Test {
protected:
  void SetUp() override {
    static bool arena_ready = false;
    if (!arena_ready) {
      obstack_init(&collect_obstack);
      arena_ready = true;
    }
    unsetenv("TOOLCHEST_ROOT");
    char tmpl[] = "/tmp/vek_prefix_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    root_ += "/";
  }

  void TearDown() override {
    fs::remove_all(root_);
    unsetenv("TOOLCHEST_ROOT");
  }

  // Creates root_ + rel (with its directories); executable when asked.
  void make_file(const std::string &rel, bool exec = false) {
    fs::path p = root_ + rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::permissions(p,
                    exec ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
  }

  // A search that must succeed, as a text the test owns.
  std::string must_find(path_prefix *list, const char *name, int mode) {
    char *found = find_a_file(search, list, name, mode);
    if (!found) return "<null>";
    std::string out(found);
    free(found);
    return out;
  }

  std::string root_;
  search_state search;
};

TEST_F(PrefixTest, AddPrefixFrontAndEndInsertion) {
  add_prefix(&search.exec_prefixes, "/a/", nullptr, 0, 0, nullptr);
  add_prefix(&search.exec_prefixes, "/b/", nullptr, 0, 0, nullptr);
  add_prefix(&search.exec_prefixes, "/c/", nullptr, 1, 0, nullptr);
  add_prefix(&search.exec_prefixes, "/dd/", nullptr, 1, 0, nullptr);
  EXPECT_EQ(elements(search.exec_prefixes),
            (std::vector<std::string>{"/dd/", "/c/", "/a/", "/b/"}));
  EXPECT_EQ(search.exec_prefixes.max_len, 4);
}

TEST_F(PrefixTest, AddPrefixRelocatesAndClearsFlag) {
  int flag = 1;
  const char *saved_std_prefix = std_prefix;
  std_prefix = "/home";
  setenv("TOOLCHEST_ROOT", "c:\\tools\\", 1);
  add_prefix(&search.startfile_prefixes, "/home/lib/vek-lib/", "TOOLCHEST", 0, 1, &flag);
  add_prefix(&search.startfile_prefixes, "x\\y\\", nullptr, 0, 0, nullptr);
  std_prefix = saved_std_prefix;
  // On posix a '\\' is part of the name: kept, and no separator of the root.
  const std::string relocated =
      sys::host_dos ? "c:/tools/lib/vek-lib/" : "c:\\tools\\/lib/vek-lib/";
  EXPECT_EQ(elements(search.startfile_prefixes),
            (std::vector<std::string>{relocated, sys::host_dos ? "x/y/" : "x\\y\\"}));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(search.startfile_prefixes.plist->used_flag_ptr, &flag);
  EXPECT_EQ(search.startfile_prefixes.plist->require_machine_suffix, 1);
  EXPECT_EQ(search.startfile_prefixes.max_len, static_cast<int>(relocated.size()));
}

// Every candidate the search may try for one element, in order; a file is
// created at one of them and the search must return exactly that one, so
// any earlier candidate that was skipped or any reordering shows.
struct candidate_case {
  const char *label;
  int require_machine_suffix;
  int mode;
  std::vector<std::string> candidates; // relative to the element's prefix
};

TEST_F(PrefixTest, CandidateOrder) {
  const std::vector<candidate_case> cases = {
      {"exec, 0", 0, sys::executable, {"m/V/t.exe", "m/V/t", "t.exe", "t"}},
      {"exec, 2", 2, sys::executable, {"m/V/t.exe", "m/V/t", "m/t.exe", "m/t"}},
      {"exec, 1", 1, sys::executable, {"m/V/t.exe", "m/V/t"}},
      {"read, 0", 0, sys::readable, {"m/V/t", "t"}},
      {"read, 2", 2, sys::readable, {"m/V/t", "m/t"}},
  };
  search.machine_suffix = "m/V/";
  search.just_machine_suffix = "m/";
  for (candidate_case c : cases) {
    // Programs carry no suffix on posix: only the bare names are tried.
    if (!*sys::exe_suffix)
      std::erase_if(c.candidates, [](const std::string &s) { return s.ends_with(".exe"); });
    for (size_t winner = 0; winner < c.candidates.size(); winner++) {
      SCOPED_TRACE(std::string(c.label) + " winner " + c.candidates[winner]);
      fs::remove_all(root_);
      fs::create_directories(root_);
      clear_list(search.exec_prefixes);
      add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 0, c.require_machine_suffix,
                 nullptr);
      // The winner and every later candidate exist; the earliest must win.
      for (size_t i = winner; i < c.candidates.size(); i++)
        make_file(c.candidates[i], true);
      EXPECT_EQ(must_find(&search.exec_prefixes, "t", c.mode), root_ + c.candidates[winner]);
    }
  }
}

TEST_F(PrefixTest, CandidatesNotTried) {
  search.machine_suffix = "m/V/";
  search.just_machine_suffix = "m/";
  make_file("b", true);   // bare only
  make_file("m/j", true); // search.just_machine_suffix only
  make_file("m/V/r.exe"); // ".exe" form only
  const struct {
    int rms;
    const char *name;
    int mode;
  } cases[] = {
      {1, "b", sys::executable}, {2, "b", sys::executable}, {0, "j", sys::executable},
      {1, "j", sys::executable}, {0, "r", sys::readable},   {2, "r", sys::readable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rms) + " " + c.name);
    clear_list(search.exec_prefixes);
    add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 0, c.rms, nullptr);
    EXPECT_EQ(find_a_file(search, &search.exec_prefixes, c.name, c.mode), nullptr);
  }
  // Without machine suffixes an element with 2 has no candidate at all and
  // one with 0 is tried bare.
  search.machine_suffix = search.just_machine_suffix = nullptr;
  clear_list(search.exec_prefixes);
  add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 0, 2, nullptr);
  EXPECT_EQ(find_a_file(search, &search.exec_prefixes, "b", sys::executable), nullptr);
  add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 0, 0, nullptr);
  EXPECT_EQ(must_find(&search.exec_prefixes, "b", sys::executable), root_ + "b");
}

TEST_F(PrefixTest, ListOrderAndUsedFlags) {
  make_file("one/f");
  make_file("two/f");
  make_file("two/g");
  int flag_one = 1, flag_two = 1;
  add_prefix(&search.startfile_prefixes, (root_ + "two/").c_str(), nullptr, 0, 0, &flag_two);
  add_prefix(&search.startfile_prefixes, (root_ + "one/").c_str(), nullptr, 1, 0, &flag_one);
  EXPECT_EQ(flag_one, 0);
  EXPECT_EQ(flag_two, 0);

  EXPECT_EQ(must_find(&search.startfile_prefixes, "f", sys::readable), root_ + "one/f");
  EXPECT_EQ(flag_one, 1);
  EXPECT_EQ(flag_two, 0);

  EXPECT_EQ(find_a_file(search, &search.startfile_prefixes, "none", sys::readable), nullptr);
  EXPECT_EQ(flag_two, 0);
  EXPECT_EQ(must_find(&search.startfile_prefixes, "g", sys::readable), root_ + "two/g");
  EXPECT_EQ(flag_two, 1);
}

TEST_F(PrefixTest, EmptyListFindsNothing) {
  make_file("t");
  EXPECT_EQ(find_a_file(search, &search.exec_prefixes, "t", sys::readable), nullptr);
  EXPECT_STREQ(find_file(search, "t"), "t");
}

TEST_F(PrefixTest, AbsoluteNamesTestedOnceUnchanged) {
  make_file("prog", true);
  make_file("other.exe", true);
  int flag = 0;
  add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 0, 0, &flag);

  std::string prog = root_ + "prog";
  char *found = find_a_file(search, &search.exec_prefixes, prog.c_str(), sys::executable);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), prog);
  EXPECT_NE(found, prog.c_str());
  free(found);
  // No ".exe" is tried for an absolute name, and no flag is set.
  EXPECT_EQ(find_a_file(search, &search.exec_prefixes, (root_ + "other").c_str(), sys::executable),
            nullptr);
  EXPECT_EQ(flag, 0);

  // Other absolute forms of dos are never joined to a prefix; on posix
  // they are relative names like any other, searched through the list.
  make_file("\\x");
  make_file("c:/x");
  make_file("c:\\x");
  for (const char *name : {"\\x", "c:/x", "c:\\x"}) {
    if (sys::host_dos)
      EXPECT_EQ(find_a_file(search, &search.exec_prefixes, name, sys::readable), nullptr) << name;
    else
      EXPECT_EQ(must_find(&search.exec_prefixes, name, sys::readable), root_ + name);
  }
  if (sys::host_dos) EXPECT_EQ(flag, 0);
}

TEST_F(PrefixTest, DriveRelativeNameSearchedThroughList) {
  make_file("c:x");
  make_file("sub/y");
  add_prefix(&search.startfile_prefixes, root_.c_str(), nullptr, 0, 0, nullptr);
  for (const char *name : {"c:x", "sub/y"})
    EXPECT_EQ(must_find(&search.startfile_prefixes, name, sys::readable), root_ + name);
}

TEST_F(PrefixTest, FindFileTriesMultilibDirFirst) {
  make_file("crt0.o");
  make_file("v1/crt0.o");
  make_file("plain.o");
  add_prefix(&search.startfile_prefixes, root_.c_str(), nullptr, 0, 0, nullptr);
  EXPECT_EQ(found_file(search, "crt0.o"), root_ + "crt0.o");
  search.multilib_dir = "v1";
  EXPECT_EQ(found_file(search, "crt0.o"), root_ + "v1/crt0.o");
  EXPECT_EQ(found_file(search, "plain.o"), root_ + "plain.o");
  EXPECT_STREQ(find_file(search, "missing.o"), "missing.o");
}

TEST_F(PrefixTest, IsDirectory) {
  fs::create_directories(root_ + "d");
  make_file("f");
  struct {
    std::string p1, p2;
    int want;
  } cases[] = {
      {"/no/such/", "dir", 0}, {root_, "d", 1},       {root_ + "d", "/", 1},
      {root_, "d\\", 0}, // tests "d\\.", which does not exist
      {root_, "f", 0},         {root_, "missing", 0}, {"/", "lib", 0},
      {"/usr/", "lib/", 0},    {"/usr", "/lib", 0},   {"/", "", 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(is_directory(c.p1.c_str(), c.p2.c_str()), c.want) << c.p1 << " + " << c.p2;
}

// The lists the search-path set-up makes without options or environment.
void add_default_lists(search_state &search) {
  add_prefix(&search.exec_prefixes, "/home/lib/vek-lib/", "TOOLCHEST", 0, 2, nullptr);
  add_prefix(&search.exec_prefixes, "/usr/lib/vek/", "TOOLCHEST", 0, 2, nullptr);
  add_prefix(&search.exec_prefixes, "/home/thomson/bin/", "TOOLCHEST", 0, 0, nullptr);
  add_prefix(&search.startfile_prefixes, "/home/lib/vek-lib/", "TOOLCHEST", 0, 1, nullptr);
  add_prefix(&search.startfile_prefixes, "/usr/lib/vek/", "TOOLCHEST", 0, 1, nullptr);
  add_prefix(&search.startfile_prefixes, "/home/thomson/lib/", "TOOLCHEST", 0, 0, nullptr);
}

TEST_F(PrefixTest, BuildSearchListForDefaultLists) {
  add_default_lists(search);
  search.machine_suffix = "thomson/1.0.0/";
  search.just_machine_suffix = "thomson/";
  // Every candidate is listed, whether it exists or not.
  EXPECT_EQ(build_search_list(search, &search.exec_prefixes, ""),
            host_list("/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;"
                      "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;"
                      "/home/thomson/bin/thomson/1.0.0/;/home/thomson/bin/"));
  EXPECT_EQ(build_search_list(search, &search.startfile_prefixes, "LIBRARY_PATH="),
            host_list("LIBRARY_PATH=/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/1.0.0/;"
                      "/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/"));
}

TEST_F(PrefixTest, BuildSearchListEdges) {
  EXPECT_STREQ(build_search_list(search, &search.startfile_prefixes, "LIBRARY_PATH="),
               "LIBRARY_PATH=");
  EXPECT_STREQ(build_search_list(search, &search.startfile_prefixes, ""), "");
  // Without machine suffixes only the elements with 0 give an entry, and
  // the first entry has no ';' in front even after skipped elements.
  add_prefix(&search.exec_prefixes, "/s/", nullptr, 0, 2, nullptr);
  add_prefix(&search.exec_prefixes, "/a/", nullptr, 0, 0, nullptr);
  add_prefix(&search.exec_prefixes, "/b/", nullptr, 0, 0, nullptr);
  EXPECT_EQ(build_search_list(search, &search.exec_prefixes, "P="), host_list("P=/a/;/b/"));
}

TEST_F(PrefixTest, PutenvFromPrefixes) {
  add_prefix(&search.exec_prefixes, "/a/", nullptr, 0, 0, nullptr);
  add_prefix(&search.exec_prefixes, "/b/", nullptr, 0, 0, nullptr);
  putenv_from_prefixes(search, &search.exec_prefixes, "VEK_TEST_COMPILER_PATH=");
  const char *value = getenv("VEK_TEST_COMPILER_PATH");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value, host_list("/a/;/b/"));
  unsetenv("VEK_TEST_COMPILER_PATH");
}

TEST_F(PrefixTest, UnusedPrefixWarnings) {
  search.machine_suffix = "thomson/1.0.0/";
  int warn_b = 1, warn_s = 1;
  // Two -B options share one flag; the last given comes first.
  add_prefix(&search.exec_prefixes, "/b1/", nullptr, 1, 0, &warn_b);
  add_prefix(&search.exec_prefixes, "/b2/", nullptr, 1, 0, &warn_b);
  add_prefix(&search.exec_prefixes, "/std/", nullptr, 0, 2, &warn_s);
  add_prefix(&search.exec_prefixes, "/std1/", nullptr, 0, 2, &warn_s);
  add_prefix(&search.exec_prefixes, "/plain/", nullptr, 0, 0, nullptr);
  add_prefix(&search.startfile_prefixes, "/b1/", nullptr, 1, 0, &warn_b);
  add_prefix(&search.startfile_prefixes, "/std/", nullptr, 0, 1, &warn_s);

  ::testing::internal::CaptureStderr();
  unused_prefix_warnings(search, &search.exec_prefixes);
  unused_prefix_warnings(search, &search.startfile_prefixes);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(programname) + ": file path prefix `/b2/' never used\n" + programname +
                     ": file path prefix `/std/thomson/1.0.0/' never used\n");
  EXPECT_EQ(warn_b, 1);
  EXPECT_EQ(warn_s, 1);

  // Without machine_suffix a flagged element with 1 or 2 uses the short form.
  search.machine_suffix = nullptr;
  warn_s = 0;
  ::testing::internal::CaptureStderr();
  unused_prefix_warnings(search, &search.exec_prefixes);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(programname) + ": file path prefix `/std/' never used\n");
}

TEST_F(PrefixTest, UsedSharedFlagSilencesWarning) {
  make_file("crt0.o");
  int warn_b = 1;
  add_prefix(&search.exec_prefixes, root_.c_str(), nullptr, 1, 0, &warn_b);
  add_prefix(&search.startfile_prefixes, root_.c_str(), nullptr, 1, 0, &warn_b);
  // A start-file search through the -B element also counts for the exec list.
  EXPECT_EQ(found_file(search, "crt0.o"), root_ + "crt0.o");
  ::testing::internal::CaptureStderr();
  unused_prefix_warnings(search, &search.exec_prefixes);
  unused_prefix_warnings(search, &search.startfile_prefixes);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace vek
