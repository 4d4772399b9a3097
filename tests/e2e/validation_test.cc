// Which switches vek reports as unrecognized when specs files replace,
// rename or extend the built-in texts: a built-in text that is no longer in
// use no longer vouches for its switches, and the texts that replace it do.

#include "harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vek_test {
namespace {

TEST(E2eValidation, SpecsFilesDecideWhichSwitchesAreKnown) {
  struct validation_case {
    const char *what;
    const char *specs_file; // null: none
    const char *err;
  };
  // -compact is named by the built-in start-file spec alone; -hh-new by no
  // built-in text; -Wall by many.
  const validation_case cases[] = {
      {"built-in specs", nullptr, "vek: unrecognized option `-hh-new'\n"},
      {"start files replaced", "*startfile:\ncrt0.o%s\n",
       "vek: unrecognized option `-compact'\nvek: unrecognized option `-hh-new'\n"},
      {"replaced by a text naming both", "*startfile:\n%{compact:lcrt0.o%s} %{hh-new:x}\n", ""},
      {"appended to", "*startfile:\n+ %{hh-new:x}\n", ""},
      {"renamed", "%rename startfile old_startfile\n", "vek: unrecognized option `-hh-new'\n"},
      {"renamed and the new name replaced", "%rename startfile old\n\n*old:\ncrt0.o%s\n",
       "vek: unrecognized option `-compact'\nvek: unrecognized option `-hh-new'\n"},
      {"link command replaced", "*link_command:\n%{hh-new:ld}\n", ""},
      {"compilers entry added", ".hh:\n%{hh-new:prep0 %i}\n", ""},
  };
  for (const validation_case &c : cases) {
    SCOPED_TRACE(c.what);
    scoped_temp_dir dir;
    std::vector<std::string> args = {"-B", toolchain_dir(), "-compact", "-hh-new", "-Wall"};
    if (c.specs_file) {
      dir.write("t.specs", c.specs_file);
      args.push_back("-specs=" + dir.file("t.specs"));
    }
    args.push_back("-print-multi-directory");
    run_result r = run_vek(args, {.cwd = dir.path()});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, ".\n");
    EXPECT_EQ(r.exit_code, 0);
  }
}

} // namespace
} // namespace vek_test
