// Nothing of the user's is lost: an empty argument never shifts a tool's
// command, removal after a failure never follows a link, no tool writes over
// a file the run reads, files that are not regular never hang vek, and
// every message keeps its form.

#include "compile_support.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif

namespace vek_test::core {
namespace {

void expect_refused(const run_result &r, const std::string &message) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: " + message + "\n");
}

std::string link_target(const std::string &path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

TEST(E2eSafety, EmptyArgumentOfASwitchIsRefusedBeforeAnythingRuns) {
  struct empty_case {
    strings args;
    std::string option; // the switch the message names
  };
  const empty_case cases[] = {
      {{"-c", "x.s", "-o", ""}, "o"}, // would have run as -o x.s
      {{"x.c", "-o", ""}, "o"},       // would have given the linker -o crt0.o
      {{"-E", "x.c", "-o", ""}, "o"},
      {{"-c", "x.c", "-MD", "-MF", ""}, "MF"},
      {{"-c", "x.c", "-MD", "-MT", "", "-o", "x.o"}, "MT"},
      {{"-c", "x.c", "-MD", "-MQ", ""}, "MQ"},
      {{"-c", "-I", "", "-isystem", "dir", "x.c"}, "I"},
      {{"-c", "-D", "", "x.c"}, "D"},
      {{"-c", "-isystem", "", "x.c"}, "isystem"},
      {{"-c", "-include", "", "x.c"}, "include"},
      {{"x.c", "-L", "", "-o", "prog"}, "L"},
      {{"-c", "x.c", "--output", ""}, "o"}, // the long form becomes -o
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    sandbox box;
    box.work.write("x.s", "\tuser code\n");
    auto r = box.run(c.args);
    expect_refused(r, "argument to `-" + c.option + "' is empty");
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.read("x.s"), "\tuser code\n");
    EXPECT_EQ(box.work.list(), (strings{"x.c", "x.s"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eSafety, EmptyLinkerInputReachesTheLinkerAsAnEmptyArgument) {
  for (const strings &args :
       {strings{"x.c", "-Xlinker", "", "-o", "prog"}, strings{"x.c", "-Wl,", "-o", "prog"}}) {
    SCOPED_TRACE(args[1]);
    sandbox box;
    auto r = box.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto calls = box.calls();
    ASSERT_FALSE(calls.empty());
    const strings &link = calls.back().argv;
    ASSERT_GE(link.size(), 2u);
    // The empty argument stands between the object and the libraries.
    auto empty = std::find(link.begin(), link.end(), "");
    ASSERT_NE(empty, link.end());
    EXPECT_EQ(*(empty + 1), "-lvek");
  }
}

TEST(E2eSafety, FailedOutputThroughALinkKeepsTheLink) {
  struct link_case {
    const char *what;
    strings args;       // -o names the link "lnk.out"
    std::string rule;   // VEK_STANDIN_EXIT
    std::string target; // what the link points at (relative to the work dir)
    std::string left;   // what the target holds afterwards
  };
  // Names with a suffix: the dos profile keeps them as given.
  const link_case cases[] = {
      {"failing link", {"x.c", "-o", "lnk.out"}, "ldwrap=1", "p", "ldwrap output\n"},
      {"failing assembler", {"-c", "x.c", "-o", "lnk.out"}, "as=1", "p", "as output\n"},
      {"failing preprocessor", {"-E", "x.c", "-o", "lnk.out"}, "prep0=1", "p", "prep0 output\n"},
      // The tool makes the file the link points at.
      {"dangling link", {"-c", "x.c", "-o", "lnk.out"}, "as=1", "made", "as output\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sandbox box;
    box.work.write("p", "GOOD\n");
    const std::string lnk = box.work.file("lnk.out");
    ASSERT_EQ(::symlink(c.target.c_str(), lnk.c_str()), 0);
    auto r = box.run(c.args, {{"VEK_STANDIN_EXIT", c.rule}});
    EXPECT_EQ(r.exit_code, 1);
    struct stat st;
    ASSERT_EQ(::lstat(lnk.c_str(), &st), 0) << "the link was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(link_target(lnk), c.target);
    // The target keeps what the failed tool wrote: vek removes nothing
    // outside the entry named.
    EXPECT_EQ(box.work.read(c.target), c.left);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

#ifdef __linux__
// A /dev of the test's own in a private mount namespace: the real one is
// never at risk, and the test's later runs see it again.
struct private_dev {
  bool ready = false;
  private_dev() {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0) return;
    ready = ::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) == 0 &&
            ::symlink("/proc/self/fd/1", "/dev/stdout") == 0;
  }
  ~private_dev() { ::umount2("/dev", MNT_DETACH); }
  private_dev(const private_dev &) = delete;
  private_dev &operator=(const private_dev &) = delete;
};

TEST(E2eSafety, FailedOutputToDevStdoutKeepsTheDeviceLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  sandbox box;
  private_dev dev;
  if (!dev.ready) GTEST_SKIP() << "cannot mount a private /dev here";
  // Standard output a regular file, as in `vek ... -o /dev/stdout >out.o`.
  auto r = run_program(
      "/bin/sh",
      {"sh", "-c", "exec \"$0\" -B \"$1\" -c x.c -o /dev/stdout >out.o", vek_binary(), tools()},
      box.options({{"VEK_STANDIN_EXIT", "as=1"}}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat("/dev/stdout", &st), 0) << "/dev/stdout was removed";
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(box.work.read("out.o"), "as output\n");
}
#endif

TEST(E2eSafety, KeptIntermediateNamingAnInputIsRefused) {
  struct kept_case {
    strings args;
    std::string input, kept, of; // the message's three names
  };
  const kept_case cases[] = {
      {{"-save-temps", "-c", "z.c", "z.s"}, "z.s", "z.s", "z.c"},
      {{"-save-temps", "-c", "q.i", "q.c"}, "q.i", "q.i", "q.c"},
      // Kept in the current directory, whatever the input's directory.
      {{"-save-temps", "-c", "sub/z.c", "z.s"}, "z.s", "z.s", "sub/z.c"},
      // The object of a linked input is kept too.
      {{"-save-temps", "z.c", "z.o", "-o", "prog"}, "z.o", "z.o", "z.c"},
      // The same file under another name.
      {{"-save-temps", "-c", "z.c", "other.s"}, "other.s", "z.s", "z.c"},
      // A temporary name that a named spec of a specs file makes.
      {{"-save-temps", "-specs=aux.specs", "-c", "z.c", "z.aux"}, "z.aux", "z.aux", "z.c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input + " " + c.of);
    sandbox box;
    const strings files = {"q.c", "q.i", "sub/z.c", "z.aux", "z.c", "z.o", "z.s"};
    for (const std::string &f : files)
      box.work.write(f, "user " + f + "\n");
    box.work.write("aux.specs", "*tarn1:\n+ -aux %g.aux\n");
    ASSERT_EQ(::link(box.work.file("z.s").c_str(), box.work.file("other.s").c_str()), 0);
    auto r = box.run(c.args);
    expect_refused(r, "input file `" + c.input + "' is the same as file `" + c.kept +
                          "' kept by -save-temps for `" + c.of + "'");
    EXPECT_EQ(box.names(), strings{});
    for (const std::string &f : files)
      EXPECT_EQ(box.work.read(f), "user " + f + "\n") << f;
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eSafety, KeptIntermediatesThatAreNoInputAreWrittenAsBefore) {
  sandbox box;
  box.work.write("x.s", "old\n");
  auto r = box.run({"-save-temps", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(box.work.read("x.s"), "tarn1 output\n");
  EXPECT_EQ(box.work.list(), (strings{"x.c", "x.o", "x.s"}));
}

TEST(E2eSafety, OutputNamingAFileVekReadIsRefused) {
  struct read_case {
    std::string file, content;
    strings args;
    std::string message;
  };
  const read_case cases[] = {
      {"args.rsp",
       "-c x.c -o args.rsp",
       {"@args.rsp"},
       "response file `args.rsp' is the same as output file"},
      {"args.rsp",
       "-c x.c",
       {"@args.rsp", "-o", "args.rsp"},
       "response file `args.rsp' is the same as output file"},
      {"my.specs",
       "*tarn1:\n-fmine\n",
       {"-specs=my.specs", "-c", "x.c", "-o", "my.specs"},
       "specs file `my.specs' is the same as output file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    sandbox box;
    box.work.write(c.file, c.content);
    auto r = box.run(c.args);
    expect_refused(r, c.message);
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.read(c.file), c.content);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eSafety, FileThatIsNotRegularIsRefusedWithoutWaiting) {
  struct fifo_case {
    std::string arg, message;
  };
  const fifo_case cases[] = {
      {"@f.rsp", "response file `f.rsp' is not a regular file"},
      {"-specs=f.rsp", "specs file `f.rsp' is not a regular file"},
      {"@/dev/stdin", "response file `/dev/stdin' is not a regular file"},
      {"-specs=/dev/null", "specs file `/dev/null' is not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg);
    sandbox box;
    ASSERT_EQ(::mkfifo(box.work.file("f.rsp").c_str(), 0600), 0);
    run_options opts = box.options();
    opts.timeout_ms = 10000; // the old open waited for a writer for ever
    auto r = run_vek(sandbox::with_tools({"-c", "x.c", c.arg}), opts);
    expect_refused(r, c.message);
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.list(), (strings{"f.rsp", "x.c"}));
  }
}

TEST(E2eSafety, NulByteInASpecsFileIsAnErrorGivingItsOffset) {
  struct nul_case {
    std::string text;
    long offset;
  };
  const nul_case cases[] = {
      {std::string("*tarn1:\n-fa\0b\n", 14), 11},
      {std::string("\0", 1), 0},
      // Counted in the file as it is, carriage returns included.
      {std::string("*tarn1:\r\n-fa\r\n\0", 15), 14},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offset);
    sandbox box;
    box.work.write("nul.specs", c.text);
    auto r = box.run({"-specs=nul.specs", "-c", "x.c"});
    expect_refused(r, "nul.specs: specs file contains a NUL byte at offset " +
                          std::to_string(c.offset));
    EXPECT_EQ(box.names(), strings{});
    EXPECT_FALSE(box.work.exists("x.o"));
  }
}

TEST(E2eSafety, LongProgramNameStillGetsTheSeparatorAndTheMessage) {
  for (size_t length : {509u, 510u, 600u, 5000u, 20000u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'a');
    auto r = run_program(vek_binary(), {name});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, name + ": No input files\n");
  }
}

} // namespace
} // namespace vek_test::core
