// Program look-ups: a run whose link spec runs nothing does not look for the
// linker, unless that search could still decide a "never used" warning.

#include "compile_support.h"

#include <gtest/gtest.h>

namespace vek_test::core {
namespace {

TEST(E2eLookup, LinkerSearchStillDecidesTheUnusedPrefixWarning) {
  struct lookup_case {
    bool ldwrap_in_b; // the -B directory holds the link wrapper, nothing else
    std::string err;
  };
  scoped_temp_dir with, without;
  install_standin(with.path(), "ldwrap");
  const lookup_case cases[] = {
      {true, ""},
      {false, "vek: file path prefix `" + without.path() + "/' never used\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ldwrap_in_b ? "ldwrap under -B" : "nothing under -B");
    sandbox box;
    const std::string b_dir = (c.ldwrap_in_b ? with.path() : without.path()) + "/";
    // The compiling tools come from COMPILER_PATH, which carries no flag.
    auto r = box.run_raw({"-B", b_dir, "-c", "x.c"}, {{"COMPILER_PATH", tools()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
    EXPECT_EQ(box.work.list(), (strings{"x.c", "x.o"}));
  }
}

} // namespace
} // namespace vek_test::core
