// The system's limits on a run: the size of one environment text and of a
// whole command line, the number of descriptors, the size of a file. A run
// within them works; a run past them is told what limit it met, never that
// the installation is broken, and leaves no temporary file behind.

#include "harness.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;

// A working directory holding x.c, a TMPDIR and a tool log, apart.
struct limits_box {
  scoped_temp_dir work, tmp, logs;

  limits_box() { work.write("x.c", "int x;\n"); }

  // vek with -B and `args`, started by a shell that first applies
  // `ulimit_args` (none when empty) and sends vek's error stream into the
  // file "err" of the working directory when `err_to_file`.
  // `real_work`: the stand-ins do their work instead of writing fixed
  // outputs, so that a pipeline's reader reads its pipe to the end (else
  // the writer before it may die by SIGPIPE).
  run_result run(const std::string &ulimit_args, const strings &args, bool err_to_file = false,
                 bool real_work = false) const {
    // Descriptors the test itself was given (by ctest, say) are closed: a
    // limit of descriptors counts from 0.
    std::string script = "exec 3<&- 4<&- 5<&- 6<&- 7<&- 8<&- 9<&-; ";
    if (!ulimit_args.empty()) script += "ulimit " + ulimit_args + " || exit 99; ";
    script += err_to_file ? "exec \"$@\" 2>err" : "exec \"$@\"";
    strings argv = {"sh", "-c", script, "sh", vek_binary(), "-B", toolchain_dir()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options opts{.cwd = work.path(),
                     .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", logs.file("log")}},
                     .timeout_ms = 90000};
    if (real_work) opts.env["VEK_STANDIN_OUTPUT"] = "work";
    return run_program("/bin/sh", argv, opts);
  }
  strings names() const { return tool_names(read_log(logs.file("log"))); }
};

// "-DMACRO_10000=1" ... : `count` switches of 15 characters.
strings many_defines(int count) {
  strings defines;
  for (int i = 0; i < count; i++)
    defines.push_back("-DMACRO_" + std::to_string(10000 + i) + "=1");
  return defines;
}

const std::string one_text_limit = std::to_string(32 * sysconf(_SC_PAGESIZE));

// The switches reach every tool in COLLECT_VEK_OPTIONS: past the size of
// one environment text no tool can start, which vek says once, with the
// text's length, before it starts any.
TEST(SystemLimits, OptionTextTooLongForTheEnvironment) {
  struct limit_case {
    const char *what;
    strings args;
  };
  const limit_case cases[] = {
      {"one input", {"-c", "x.c"}},
      {"two inputs and a link", {"x.c", "y.c", "-o", "p"}},
      {"-v shows nothing started", {"-v", "-c", "x.c"}},
  };
  const strings defines = many_defines(9000); // 18 bytes each, quoted
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.what);
    limits_box box;
    box.work.write("y.c", "int y;\n");
    strings args = defines;
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = box.run("", args);
    // "COLLECT_VEK_OPTIONS='-B' 'DIR' '-DMACRO_0000=1' ... '-o' 'p'" and
    // its NUL: every word but the inputs, quoted, a blank before each.
    size_t length = std::strlen("COLLECT_VEK_OPTIONS='-B' '") + toolchain_dir().size() + 1 + 1;
    for (const std::string &a : args)
      if (a != "x.c" && a != "y.c") length += a.size() + 3;
    if (c.args.back() == "p") length += exe_suffix.size(); // -o names a program
    const std::string message = "vek: COLLECT_VEK_OPTIONS is too long for the environment of a "
                                "program: ";
    ASSERT_EQ(r.err.rfind(message), r.err.find(message)) << "said once: " << r.err;
    ASSERT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find(message)),
              message + std::to_string(length) + " bytes, at most " + one_text_limit + "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_FALSE(box.work.exists("p"));
  }

  // Just within the limit, the same run works.
  limits_box box;
  strings args = many_defines(7000);
  args.insert(args.end(), {"-c", "x.c"});
  run_result r = box.run("", args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
}

// A tool's own command line too long for the system (one argument past the
// limit of one text, or all of them past the limit of the whole) is no fault
// of the installation.
TEST(SystemLimits, CommandLineTooLongIsNotAnInstallationProblem) {
  struct line_case {
    const char *what;
    std::string cpp_spec;
  };
  const line_case cases[] = {
      {"one argument past one text", "-D" + std::string(200000, 'a')},
      {"every argument within, all past the whole",
       [] {
         std::string spec;
         for (int i = 0; i < 30; i++)
           spec += " -D" + std::string(100000, 'a');
         return spec;
       }()},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.what);
    limits_box box;
    box.work.write("big.specs", "*cpp:\n" + c.cpp_spec + "\n\n");
    // The limit of the whole follows the stack's: a known one.
    run_result r = box.run("-s 8192", {"-specs=big.specs", "-c", "x.c"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "vek: cannot exec `" + toolchain_dir() + "prep0': " + std::strerror(E2BIG) + "\n");
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// A run needs the standard streams and one descriptor more; a pipeline of
// three needs three more (the pipe of the member before, and a new one). A
// limit smaller than that is reported as such.
TEST(SystemLimits, DescriptorLimits) {
  struct fd_case {
    const char *limit;
    strings args;
    bool pipes; // the case needs a profile that runs pipelines
    int status;
    std::string err;
    strings outputs;
  };
  const fd_case cases[] = {
      {"4", {"x.c", "-o", "p"}, false, 0, "", {"p" + exe_suffix}},
      {"4", {"-c", "x.c"}, false, 0, "", {"x.o"}},
      {"4", {"-save-temps", "-c", "x.c"}, false, 0, "", {"x.o", "x.s"}},
      {"6", {"-pipe", "x.c", "-o", "p"}, true, 0, "", {"p" + exe_suffix}},
      {"5", {"-pipe", "-c", "x.c"}, true, 1, "vek: pipe: Too many open files\n", {}},
      {"4", {"-pipe", "x.c", "-o", "p"}, true, 1, "vek: pipe: Too many open files\n", {}},
  };
  for (const fd_case &c : cases) {
    if (c.pipes && host_dos) continue;
    SCOPED_TRACE(std::string("ulimit -n ") + c.limit + " with " + c.args.front());
    limits_box box;
    run_result r = box.run(std::string("-n ") + c.limit, c.args, false, c.pipes);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.err);
    strings listed = {"x.c"};
    listed.insert(listed.end(), c.outputs.begin(), c.outputs.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(box.work.list(), listed);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// With no room in any file, the first tool dies of SIGXFSZ and vek's own
// message cannot be written either: vek still deletes its temporary files
// and ends with a failure instead of dying with them in place.
TEST(SystemLimits, NoRoomInAnyFile) {
  const strings cases[] = {{"x.c", "-o", "p"}, {"-c", "x.c"}, {"-v", "-S", "x.c"}};
  for (const strings &args : cases) {
    SCOPED_TRACE(args.front());
    limits_box box;
    run_result r = box.run("-f 0", args, true);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_EQ(box.work.list(), (strings{"err", "x.c"}));
    EXPECT_EQ(box.work.read("err"), "");
  }
}

// Under a small stack (ulimit -s) a spec nested deep, or a named spec that
// names itself, is stopped before the stack runs out: a message, status 1,
// nothing left. The count of 1000 levels alone would let either overflow a
// stack of 256 KiB. An ordinary run still works there.
TEST(SystemLimits, DeepNestingUnderASmallStack) {
  std::string nested;
  for (int i = 0; i < 900; i++)
    nested += "%{!nosuch:";
  const std::string deep = "*cpp:\n" + nested + "-Dx" + std::string(900, '}') + "\n\n";
  const std::string self = "*self:\n-Dx %(self)\n\n*cpp:\n%(self)\n\n";
  for (const char *kib : {"64", "128", "256"}) {
    for (const std::string *text : {&deep, &self}) {
      SCOPED_TRACE(std::string("ulimit -s ") + kib + (text == &deep ? ", nested" : ", recursive"));
      limits_box box;
      box.work.write("n.specs", *text);
      run_result r = box.run(std::string("-s ") + kib, {"-specs=n.specs", "-c", "x.c"});
      EXPECT_EQ(r.term_signal, 0);
      EXPECT_EQ(r.exit_code, 1);
      // Where frames are small (-O2), the count may come first.
      const std::string by_stack =
          std::string("vek: spec strings nested too deeply for the stack of ") + kib +
          " KiB (ulimit -s)\n";
      if (r.err != "vek: spec strings nested more than 1000 levels deep\n")
        EXPECT_EQ(r.err, by_stack);
      EXPECT_EQ(box.names(), strings{});
      EXPECT_EQ(box.tmp.list(), strings{});
      EXPECT_EQ(box.work.list(), (strings{"n.specs", "x.c"}));
    }
  }
  limits_box box;
  run_result r = box.run("-s 256", {"x.c", "-o", "p"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as", "ldwrap"}));
}

} // namespace
} // namespace vek_test
