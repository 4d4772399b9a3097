// Failures: a tool that fails or crashes, an unreadable input, and the
// guards that stop a run before anything is started. What matters is which
// files are left behind and the exit status.

#include "compile_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace vek_test::core {
namespace {

TEST(E2eFailure, FailedInputLosesItsOutputsAndTheOthersGoOn) {
  struct fail_case {
    const char *what;
    strings args;
    std::string rule; // VEK_STANDIN_EXIT
    strings tools_run;
    // The listing is compared whole and in order, so a case names the inputs too, not just the
    // outputs that survive.
    strings left; // the working directory afterwards
  };
  const fail_case cases[] = {
      {"compiler fails on the first input",
       {"-c", "a.c", "b.c"},
       "tarn1@a.c=1",
       {"prep0", "tarn1", "prep0", "tarn1", "as"},
       {"a.c", "b.c", "b.o"}},
      // The stand-in writes a.o and then fails: the output file goes.
      {"assembler fails on the first input",
       {"-c", "a.c", "b.c"},
       "as@a.o=1",
       {"prep0", "tarn1", "as", "prep0", "tarn1", "as"},
       {"a.c", "b.c", "b.o"}},
      // A file of an input that succeeded is never deleted later.
      {"assembler fails on the second input",
       {"-c", "a.c", "b.c"},
       "as@b.o=1",
       {"prep0", "tarn1", "as", "prep0", "tarn1", "as"},
       {"a.c", "a.o", "b.c"}},
      {"no link after a failed input",
       {"a.c", "b.c", "-o", "prog"},
       "tarn1@a.c=1",
       {"prep0", "tarn1", "prep0", "tarn1", "as"},
       {"a.c", "b.c"}},
      // The user's -o file, given through %W{o*}, goes on failure.
      {"preprocessor fails writing -o",
       {"-E", "a.c", "-o", "out"},
       "prep0=1",
       {"prep0"},
       {"a.c", "b.c"}},
      {"compiler fails writing -o under -S",
       {"-S", "a.c", "-o", "out.s"},
       "tarn1=1",
       {"prep0", "tarn1"},
       {"a.c", "b.c"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    // The sandbox comes with an x.c, which is unlinked below so that the listing holds only these
    // two inputs and what was made from them.
    box.work.write("a.c", "int a;\n");
    box.work.write("b.c", "int b;\n");
    ::unlink(box.work.file("x.c").c_str());
    SCOPED_TRACE(c.what);
    auto r = box.run(c.args, {{"VEK_STANDIN_EXIT", c.rule}});
    // One failed input is enough for status 1, even where the other one compiled.
    EXPECT_EQ(r.exit_code, 1);
    // A tool that merely exits non-zero gets no message from vek; only death by a signal does, as
    // the crash test below expects.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.names(), c.tools_run);
    EXPECT_EQ(box.work.list(), c.left);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eFailure, MissingInputIsCountedAndTheOthersAreStillCompiled) {
  for (bool compile_only : {true, false}) {
    sandbox box;
    // The missing file comes first, so that compiling x.c shows the run went on past it.
    strings args = {"missing.c", "x.c"};
    if (compile_only) args.insert(args.begin(), "-c");
    SCOPED_TRACE(compile_only ? "-c" : "link");
    auto r = box.run(args);
    EXPECT_EQ(r.err, "vek: missing.c: No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
    // Compiled, but never linked.
    EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
    // With -c the object is an output and stays. When linking it is only a temporary, which goes
    // even though the link never took place.
    EXPECT_EQ(box.work.list(), (compile_only ? strings{"x.c", "x.o"} : strings{"x.c"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// Death by a signal is handled unlike a non-zero exit: vek names the tool and the signal, and
// gives up the whole run instead of going on to the next input. The cases hit a tool in the middle
// of the chain, the last one of a compilation, and the linker.
TEST(E2eFailure, ToolKilledByASignalIsAnInternalCompilerError) {
  struct crash_case {
    strings args;
    std::string rule; // VEK_STANDIN_SIGNAL
    std::string err;
    strings tools_run;
    strings left;
  };
  const crash_case cases[] = {
      // Fatal: the second input is not compiled.
      {{"-c", "x.c", "y.c"},
       "tarn1=11",
       "vek: Internal compiler error: program tarn1 got fatal signal 11\n",
       {"prep0", "tarn1"},
       {"x.c", "y.c"}},
      // The input has failed: the object the assembler wrote before dying
      // goes with the temporaries.
      {{"-c", "x.c"},
       "as=11",
       "vek: Internal compiler error: program as got fatal signal 11\n",
       {"prep0", "tarn1", "as"},
       {"x.c", "y.c"}},
      {{"x.c", "-o", "prog"},
       "ldwrap=9",
       "vek: Internal compiler error: program ldwrap got fatal signal 9\n",
       {"prep0", "tarn1", "as", "ldwrap"},
       {"x.c", "y.c"}}, // the program the linker began is removed
  };
  // A core file of the crashing stand-in would land in the working directory.
  struct rlimit core;
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  core.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
  for (const auto &c : cases) {
    sandbox box;
    box.work.write("y.c", "int y;\n");
    SCOPED_TRACE(c.rule);
    auto r = box.run(c.args, {{"VEK_STANDIN_SIGNAL", c.rule}});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, 1);
    // The tool died of the signal, but vek itself has to end by a normal exit.
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(box.names(), c.tools_run);
    EXPECT_EQ(box.work.list(), c.left);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// The candidates are TMPDIR, TMP and TEMP in that order, then a fixed directory. Each case makes
// the earlier ones unusable in some way and checks where the .i and .s files were put.
TEST(E2eFailure, TemporaryDirectoryIsTheFirstUsableCandidate) {
  scoped_temp_dir other;
  other.write("plain", "");
  const std::string d = other.path() + "/d";
  const std::string missing = other.path() + "/missing";
  const std::string plain = other.file("plain");
  // Writing a file is also what creates the directory d, since write() makes missing parents.
  other.write("d/.keep", "");

  // Which fixed directory applies depends on the host, so it is worked out here: /usr/tmp if it is
  // a directory that can be read, written and searched, else /tmp.
  std::string fallback = "/usr/tmp";
  if (!is_dir(fallback) || ::access(fallback.c_str(), R_OK | W_OK | X_OK) != 0) fallback = "/tmp";

  struct dir_case {
    const char *what;
    // std::nullopt leaves a variable unset, while "" sets it to an empty value. Both have to make
    // vek move on to the next candidate.
    env_map env;
    std::string dir;
  };
  const dir_case cases[] = {
      {"TMPDIR a plain file", {{"TMPDIR", plain}, {"TMP", d}}, d},
      {"TMPDIR missing", {{"TMPDIR", missing}, {"TMP", d}}, d},
      {"TMPDIR unset", {{"TMPDIR", std::nullopt}, {"TMP", d}}, d},
      {"TMPDIR empty", {{"TMPDIR", ""}, {"TMP", d}}, d},
      {"TMP missing too", {{"TMPDIR", std::nullopt}, {"TMP", missing}, {"TEMP", d}}, d},
      // No second separator after one the value already has.
      {"TMPDIR ending in '/'", {{"TMPDIR", d + "/"}}, d},
      {"none usable", {{"TMPDIR", missing}, {"TMP", plain}, {"TEMP", ""}}, fallback},
  };
  for (const auto &c : cases) {
    sandbox box;
    SCOPED_TRACE(c.what);
    auto r = box.run({"-c", "x.c"}, c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
    EXPECT_TRUE(is_temp_name(calls[0].argv.back(), c.dir, ".i")) << calls[0].argv.back();
    EXPECT_TRUE(is_temp_name(calls[1].argv.back(), c.dir, ".s")) << calls[1].argv.back();
    // Nothing of the run stays in d, and the missing directory has not been created.
    EXPECT_EQ(other.list(), (strings{"d", "d/.keep", "plain"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

#ifdef __linux__
// A small file system of its own, mounted for the test's lifetime.
struct scoped_tmpfs {
  std::string dir;
  // Stays false if the mount fails. The test then skips, and the destructor has nothing to undo.
  bool mounted = false;
  scoped_tmpfs(const std::string &at, const char *options) : dir(at) {
    ::mkdir(dir.c_str(), 0700);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  // The unmount has to come before the directory below it is removed. The test declares this
  // object after its sandbox, so it is destroyed first.
  ~scoped_tmpfs() {
    if (mounted) ::umount(dir.c_str());
  }
};

// Sorted, because directory iteration has no defined order and two listings are compared for
// equality.
strings entries(const std::string &dir) {
  strings names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The directory passes as usable, yet no file can be created in it. vek has to report that once
// and stop, without trying other names for ever or starting a tool.
TEST(E2eFailure, FullTemporaryDirectoryEndsAtOnceWithItsMessage) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  sandbox box;
  scoped_tmpfs full(box.tmp.file("full"), "size=64k,nr_inodes=3");
  if (!full.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Use up every inode but the root's: no file, however named, can be made.
  for (int i = 0;; i++) {
    std::string name = full.dir + "/filler" + std::to_string(i);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      // Another error would mean that the directory is unusable for a different reason than the
      // one tested.
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
    // Ends the loop if the inode limit is not in force and files can be made without end.
    ASSERT_LT(i, 100);
  }
  // Taken once the directory is full; the comparison after each run shows that vek neither added
  // nor removed an entry.
  const strings fillers = entries(full.dir);
  for (const strings &args : {strings{"-c", "x.c"}, strings{"x.c", "-o", "prog"}}) {
    SCOPED_TRACE(args.back());
    auto r = box.run(args, {{"TMPDIR", full.dir}});
    // A vek that kept retrying would be killed at the harness's deadline and show SIGKILL here.
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    // The message shows the name pattern with its X's still in place, as no file name was ever
    // settled on.
    EXPECT_EQ(r.err, "vek: " + full.dir + "/ccXXXXXX.i: " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.list(), strings{"x.c"});
    EXPECT_EQ(entries(full.dir), fillers);
  }
}
#endif

// The comparison has to be by file and not by name, as the hard and symbolic link cases show. It
// also has to cover all inputs before the first tool starts: with a.c and x.c as inputs and x.c as
// output, not even a.c is preprocessed.
TEST(E2eFailure, OutputNamingAnInputIsRefusedBeforeAnythingRuns) {
  struct same_case {
    strings args;
    std::string input; // the name the message gives
  };
  const same_case cases[] = {
      {{"-E", "x.c", "-o", "x.c"}, "x.c"},       {{"-c", "x.c", "-o", "x.c"}, "x.c"},
      {{"-c", "-ox.c", "x.c"}, "x.c"},           {{"-E", "a.c", "x.c", "-o", "x.c"}, "x.c"},
      {{"-E", "hard.c", "-o", "x.c"}, "hard.c"}, // the same file under two names
      {{"-E", "soft.c", "-o", "x.c"}, "soft.c"},
  };
  for (const auto &c : cases) {
    sandbox box;
    box.work.write("a.c", "int a;\n");
    ASSERT_EQ(::link(box.work.file("x.c").c_str(), box.work.file("hard.c").c_str()), 0);
    // The target is relative to the link's own directory, so it resolves to the sandbox's x.c
    // whatever the current directory is.
    ASSERT_EQ(::symlink("x.c", box.work.file("soft.c").c_str()), 0);
    SCOPED_TRACE(c.input + " " + c.args.front());
    auto r = box.run(c.args);
    EXPECT_EQ(r.err, "vek: input file `" + c.input + "' is the same as output file\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(box.names(), strings{});
    // The source still has its text, so the output was not opened for writing before the check.
    EXPECT_EQ(box.work.read("x.c"), "int x;\n");
    EXPECT_EQ(box.work.list(), (strings{"a.c", "hard.c", "soft.c", "x.c"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eFailure, OutputNamingAnotherExistingFileIsOverwritten) {
  sandbox box;
  box.work.write("y.i", "old\n");
  auto r = box.run({"-E", "x.c", "-o", "y.i"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.names(), strings{"prep0"});
  EXPECT_EQ(box.work.read("y.i"), "prep0 output\n");
}

} // namespace
} // namespace vek_test::core
