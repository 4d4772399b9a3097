// The host profile seen from outside: output names, directory lists and
// which characters are directory syntax, in the profile of this build.

#include "harness.h"

#include <algorithm>
#include <filesystem>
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

// A copy of vek at T/bin/vek beside a directory T/lib/vek-lib/ takes T as
// its install root on posix; without that directory, or with
// VEK_EXEC_PREFIX set, the configured directories apply. dos never looks.
TEST(E2eHost, InstalledTreeBesideTheExecutableIsTheInstallRoot) {
  scoped_temp_dir box;
  box.write("t/lib/vek-lib/.keep", "");
  box.write("t/bin/.keep", "");
  const std::string tree = std::filesystem::canonical(box.file("t")).string();
  std::filesystem::copy_file(vek_binary(), tree + "/bin/vek");
  auto dirs = [&](const run_options &opts) {
    auto r = run_program(tree + "/bin/vek", {"vek", "-print-search-dirs"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  const std::string configured =
      host_list("install: /home/lib/vek-lib/thomson/1.0.0/\n"
                "programs: /home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;"
                "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;/home/thomson/bin/"
                "thomson/1.0.0/;/home/thomson/bin/\n"
                "libraries: /home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/1.0.0/;"
                "/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/\n");
  const std::string t = tree;
  const std::string beside =
      "install: " + t + "/lib/vek-lib/thomson/1.0.0/\nprograms: " + t +
      "/lib/vek-lib/thomson/1.0.0/:" + t +
      "/lib/vek-lib/thomson/:/usr/lib/vek/thomson/1.0.0/:/usr/lib/vek/thomson/:" + t +
      "/thomson/bin/thomson/1.0.0/:" + t + "/thomson/bin/\nlibraries: " + t +
      "/lib/vek-lib/thomson/1.0.0/:/usr/lib/vek/thomson/1.0.0/:" + t +
      "/thomson/lib/thomson/1.0.0/:" + t + "/thomson/lib/\n";
  EXPECT_EQ(dirs({}), host_dos ? configured : beside);

  // Started through a symbolic link elsewhere: the tree of the real program.
  box.write("elsewhere/.keep", "");
  std::filesystem::create_symlink(tree + "/bin/vek", box.file("elsewhere/vek"));
  auto linked = run_program(box.file("elsewhere/vek"), {"vek", "-print-search-dirs"}, {});
  EXPECT_EQ(linked.out, host_dos ? configured : beside) << linked.err;

  // TOOLCHEST_ROOT moves the tree's directories again, as it moves the
  // configured ones.
  const std::string moved = dirs({.env = {{"TOOLCHEST_ROOT", "/q"}}});
  EXPECT_EQ(moved.find(t + "/thomson/bin/"), std::string::npos) << moved;
  if (!host_dos) EXPECT_NE(moved.find(":/q/thomson/bin/\n"), std::string::npos) << moved;

  // VEK_EXEC_PREFIX: the user's prefix and the configured directories.
  const std::string with_prefix = dirs({.env = {{"VEK_EXEC_PREFIX", "/v/"}}});
  EXPECT_EQ(with_prefix.find(t + "/"), std::string::npos) << with_prefix;

  std::filesystem::remove_all(tree + "/lib");
  EXPECT_EQ(dirs({}), configured);
}

// An -o name is a program's, and named as the host names programs, unless
// a -c or -S keeps it as given. The look-ahead for a later -c or -S knows
// the argument-taking letters only in their separate form and the words
// only when no letter begins them: -Tdata's argument is a -c to it (and
// the line links), while -D's and -include's are not; of the other options
// it knows none (an -Xlinker's -c counts).
TEST(E2eHost, OutputNameKeepsItsFormOnlyBeforeOrAfterACompileSwitch) {
  struct name_case {
    strings args;
    std::string shown; // the output name as the last tool gets it
  };
  const std::string x = exe_suffix;
  const name_case cases[] = {
      {{"-o", "prog", "x.c"}, "\"-o\" \"prog" + x + "\""},
      {{"-oprog", "x.c"}, "\"-oprog" + x + "\""},
      {{"-o", "prog.out", "x.c"}, "\"-o\" \"prog.out\""},
      {{"-E", "-o", "out", "x.c"}, "\"-o\" \"out" + x + "\""},
      {{"-c", "-o", "prog", "x.c"}, "\"-o\" \"prog\""},
      {{"-o", "prog", "-c", "x.c"}, "\"-o\" \"prog\""},
      {{"-oprog", "-S", "x.c"}, "\"-oprog\""},
      {{"-o", "prog", "-Tdata", "-c", "x.c"}, "\"-o\" \"prog\""},
      {{"-o", "prog", "-Xlinker", "-c", "x.c"}, "\"-o\" \"prog\""},
      {{"-o", "prog", "-D", "-c", "x.c"}, "\"-o\" \"prog" + x + "\""},
      {{"-o", "prog", "-include", "-c", "x.c"}, "\"-o\" \"prog" + x + "\""},
  };
  host_box box;
  for (const name_case &c : cases) {
    strings args = {"-###", "-B", toolchain_dir()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string &a : c.args)
      line += a + " ";
    SCOPED_TRACE(line);
    auto r = box.vek(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_NE(last.find(c.shown), std::string::npos) << r.err;
  }
}

} // namespace
} // namespace vek_test
