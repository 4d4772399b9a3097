// Multilib selection end to end: tables set from a specs file, the answers
// of -print-multi-lib and -print-multi-directory, libraries and start files
// found through the chosen directory, and malformed tables.

#include "harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;

// Four variants keyed by two options; -mhd6309 counts as -m6309.
const char *const four_variants = "*multilib:\n"
                                  ". !m6309 !mshort;\n"
                                  "6309 m6309 !mshort;\n"
                                  "short !m6309 mshort;\n"
                                  "6309/short m6309 mshort;\n"
                                  "\n"
                                  "*multilib_matches:\n"
                                  "m6309 m6309;mhd6309 m6309;mshort mshort;\n"
                                  "\n"
                                  "*multilib_extra:\n"
                                  "fpic  fstack\n";

// lib/ is a library directory given with -B; the tables are read either as
// lib/specs (a main specs file found there) or through -specs=.
class E2eMultilib : public ::testing::TestWithParam<bool> {
protected:
  E2eMultilib() { dir.write("tmp/.keep", ""); }

  std::string lib() const { return dir.file("lib") + "/"; }

  void tables(const std::string &text) { dir.write(GetParam() ? "lib/specs" : "ml.specs", text); }

  run_result vek(strings args) {
    args.insert(args.begin(), {"-B", lib()});
    if (!GetParam()) args.push_back("-specs=ml.specs");
    return run_vek(args,
                   {.cwd = dir.path(),
                    .env = {{"TMPDIR", dir.file("tmp")}, {"VEK_STANDIN_LOG", dir.file("log")}}});
  }

  // Runs a query, expecting success and nothing on standard error.
  std::string query(const strings &args) {
    auto r = vek(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  scoped_temp_dir dir;
};

TEST_P(E2eMultilib, PrintMultiLibListsEveryVariantWithItsOptions) {
  tables(four_variants);
  EXPECT_EQ(query({"-print-multi-lib"}), ".;@fpic@fstack\n"
                                         "6309;@m6309@fpic@fstack\n"
                                         "short;@mshort@fpic@fstack\n"
                                         "6309/short;@m6309@mshort@fpic@fstack\n");
}

TEST_P(E2eMultilib, PrintMultiDirectoryFollowsTheSwitches) {
  tables(four_variants);
  struct dir_case {
    strings switches;
    const char *dir;
  } cases[] = {
      {{}, ".\n"},
      {{"-m6309"}, "6309\n"},
      {{"-mhd6309"}, "6309\n"},
      {{"-mshort"}, "short\n"},
      {{"-mshort", "-mhd6309"}, "6309/short\n"},
      {{"-mother"}, ".\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.switches));
    strings args = c.switches;
    args.push_back("-print-multi-directory");
    EXPECT_EQ(query(args), c.dir);
  }
}

// A default option never disqualifies a variant, and variants that need it
// are not listed.
TEST_P(E2eMultilib, DefaultOptionsHideVariantsAndNeverDisqualify) {
  tables(std::string(four_variants) + "\n*multilib_defaults:\n  mshort\t\n");
  EXPECT_EQ(query({"-print-multi-lib"}), ".;@fpic@fstack\n6309;@m6309@fpic@fstack\n");
  struct dir_case {
    strings switches;
    const char *dir;
  } cases[] = {
      {{}, ".\n"},
      {{"-mshort"}, ".\n"},
      {{"-m6309"}, "6309\n"},
      {{"-m6309", "-mshort"}, "6309\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.switches));
    strings args = c.switches;
    args.push_back("-print-multi-directory");
    EXPECT_EQ(query(args), c.dir);
  }
}

TEST_P(E2eMultilib, EntryWithTheDirectoryOfTheOneBeforeIsNotListed) {
  tables("*multilib:\nfoo mfoo;\nfoo mbar;\n. ;\n\n*multilib_matches:\nmfoo mfoo;mbar mbar;\n");
  EXPECT_EQ(query({"-print-multi-lib"}), "foo;@mfoo\n.;\n");
  EXPECT_EQ(query({"-mbar", "-print-multi-directory"}), "foo\n");
  EXPECT_EQ(query({"-print-multi-directory"}), ".\n");
}

TEST_P(E2eMultilib, PrintFileNameSearchesTheChosenDirectoryFirst) {
  tables(four_variants);
  dir.write("lib/libx.a", "");
  dir.write("lib/6309/libx.a", "");
  dir.write("lib/6309/libonly.a", "");
  struct file_case {
    strings args;
    std::string found;
  } cases[] = {
      {{"-mhd6309", "-print-file-name=libx.a"}, lib() + "6309/libx.a"},
      {{"-print-file-name=libx.a"}, lib() + "libx.a"},
      // No lib/short/libx.a: the plain name is searched next.
      {{"-mshort", "-print-file-name=libx.a"}, lib() + "libx.a"},
      {{"-m6309", "-print-file-name=libonly.a"}, lib() + "6309/libonly.a"},
      {{"-print-file-name=libonly.a"}, "libonly.a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(query(c.args), c.found + "\n");
  }
}

// The link step takes start files from the chosen directory and passes it
// to the linker with %D.
TEST_P(E2eMultilib, LinkUsesTheChosenDirectory) {
  tables(four_variants);
  dir.write("lib/6309/crt0.o", "");
  dir.write("x.c", "int main(void) { return 0; }\n");
  const std::string tc = toolchain_dir();
  auto r = vek({"-B", tc, "-mhd6309", "x.c", "-o", "prog"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto calls = read_log(dir.file("log"));
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  strings link(calls[3].argv.begin() + 1, calls[3].argv.end());
  // Drop what %D finds on this machine outside the test's directories.
  std::erase_if(link, [](const std::string &a) {
    return a.rfind("-L/home", 0) == 0 || a.rfind("-L/usr", 0) == 0;
  });
  const std::string tc_dir = tc.substr(0, tc.size() - 1);
  // The tool chain's -B came last, so it is searched first.
  EXPECT_EQ(link, (strings{"-t", "-o", "prog" + exe_suffix, lib() + "6309/crt0.o", "-L" + tc_dir,
                           "-L" + lib() + "6309", "-L" + dir.file("lib"), calls[2].argv[2], "-lvek",
                           "-lc", "-lvek", tc + "crtn.o"}));
  EXPECT_FALSE(dir.exists("x.o"));
  for (const auto &name : dir.list())
    EXPECT_TRUE(name.rfind("tmp/", 0) != 0 || name == "tmp/.keep") << name;
}

// A table that breaks the grammar ends the run with the internal-error
// report naming the routine that met it; no tool runs.
TEST_P(E2eMultilib, MalformedTablesAreInternalErrors) {
  struct bad_case {
    const char *text;
    strings args;
    const char *routine;
    const char *out; // lines printed before the bad entry was met
  } cases[] = {
      {"*multilib:\nfoo;\n", {"-print-multi-directory"}, "set_multilib_dir", ""},
      {"*multilib:\nfoo mfoo\n", {"-print-multi-directory"}, "set_multilib_dir", ""},
      {"*multilib:\nfoo;\n", {"-print-multi-lib"}, "set_multilib_dir", ""},
      {"*multilib:\n. ;foo mfoo\n", {"-print-multi-lib"}, "print_multilib_info", ".;\n"},
      {"*multilib:\n. ;foo\n", {"-print-multi-lib"}, "print_multilib_info", ".;\n"},
      {"*multilib:\nfoo mfoo;\n\n*multilib_matches:\nmfoo;\n",
       {"-print-multi-directory"},
       "used_arg",
       ""},
      {"*multilib:\nfoo mfoo;\n\n*multilib_matches:\nmfoo m foo;\n", {"-c", "x.c"}, "used_arg", ""},
  };
  dir.write("x.c", "int x;\n");
  const std::regex report("vek: Internal compiler error in `([a-z_]+)', at vek:[0-9]+\n"
                          "Please submit a full bug report\\.\n"
                          "See <URL:https://vek\\.invalid/bugs\\.html> for instructions\\.\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    tables(c.text);
    strings args = c.args;
    args.insert(args.begin(), {"-B", toolchain_dir()});
    auto r = vek(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.out, c.out);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, report)) << r.err;
    EXPECT_EQ(m[1], c.routine);
    EXPECT_FALSE(dir.exists("log"));
    EXPECT_FALSE(dir.exists("x.o"));
  }
}

INSTANTIATE_TEST_SUITE_P(TablesFrom, E2eMultilib, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "MainSpecsFile" : "DashSpecs";
                         });

// Without a specs file this build has the one default variant.
TEST(E2eMultilibBuiltin, SingleDefaultVariant) {
  struct query_case {
    strings args;
    const char *out;
  } cases[] = {
      {{"-print-multi-lib"}, ".;\n"},
      {{"-print-multi-directory"}, ".\n"},
      {{"-mhd6309", "-print-multi-directory"}, ".\n"},
  };
  for (const auto &c : cases) {
    scoped_temp_dir tmp;
    auto r = run_vek(c.args, {.cwd = tmp.path(), .env = {{"TMPDIR", tmp.path()}}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

} // namespace
} // namespace vek_test
