// The host profile seen from outside: output names, directory lists and
// which characters are directory syntax, in the profile of this build.

#include "harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;

struct host_box {
  scoped_temp_dir work;
  host_box() {
    work.write("x.c", "int main(void) { return 0; }\n");
    work.write("tmp/.keep", "");
  }
  run_result vek(const strings &args, run_options opts = {}) const {
    opts.cwd = work.path();
    opts.env["TMPDIR"] = work.file("tmp");
    opts.env["VEK_STANDIN_LOG"] = work.file("log");
    return run_vek(args, opts);
  }
};

// A linked program is named as the host names programs: `app` on posix,
// `app.exe` on dos; nothing else is left.
TEST(E2eHost, LinkedProgramIsNamedAsTheHostNamesPrograms) {
  host_box box;
  auto r = box.vek({"-B", toolchain_dir(), "x.c", "-o", "app"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.work.read("app" + exe_suffix), "ldwrap output\n");
  EXPECT_EQ(box.work.list(), (strings{"app" + exe_suffix, "log", "tmp", "tmp/.keep", "x.c"}));
}

// What stat says of `path` that a write or a new file would change.
std::string file_state(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return "absent";
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// On posix -E -o /dev/null writes to the device and makes no file beside
// it (dos would name the output /dev/null.exe). A /dev/null.exe that some
// earlier dos-style run left must stay as it was.
TEST(E2eHost, PreprocessingToDevNullCreatesNothing) {
  if (host_dos) GTEST_SKIP() << "dos names the output /dev/null.exe";
  host_box box;
  const std::string before = file_state("/dev/null.exe");
  auto r = box.vek({"-B", toolchain_dir(), "-E", "x.c", "-o", "/dev/null"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto calls = read_log(box.work.file("log"));
  ASSERT_EQ(tool_names(calls), strings{"prep0"});
  EXPECT_EQ(strings(calls[0].argv.end() - 2, calls[0].argv.end()), (strings{"-o", "/dev/null"}));
  EXPECT_EQ(file_state("/dev/null.exe"), before);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The program search list of COMPILER_PATH=a:b: two prefixes on posix,
// one directory named "a:b/" on dos.
TEST(E2eHost, CompilerPathIsSplitAtTheHostsListSeparator) {
  host_box box;
  auto r = box.vek({"-print-search-dirs"}, {.env = {{"COMPILER_PATH", "a:b"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string programs = r.out.substr(r.out.find("programs: ") + 10);
  const std::string want =
      host_dos ? "a:b/thomson/1.0.0/;a:b/;" : "a/thomson/1.0.0/:a/:b/thomson/1.0.0/:b/:";
  EXPECT_EQ(programs.substr(0, want.size()), want) << r.out;
}

// A '\\' is directory syntax on dos only: on posix it is part of a file
// name, so the program name and an input's base name keep it.
TEST(E2eHost, BackslashIsDirectorySyntaxOnlyOnDos) {
  host_box box;
  auto r = run_program(vek_binary(), {"tools\\vek"}, {.cwd = box.work.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, std::string(host_dos ? "vek" : "tools\\vek") + ": No input files\n");

  box.work.write("sub\\y.c", "int y;\n");
  r = box.vek({"-B", toolchain_dir(), "-c", "sub\\y.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string object = host_dos ? "y.o" : "sub\\y.o";
  EXPECT_EQ(box.work.read(object), "as output\n");
  strings want = {"log", object, "sub\\y.c", "tmp", "tmp/.keep", "x.c"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(box.work.list(), want);
}

} // namespace
} // namespace vek_test
