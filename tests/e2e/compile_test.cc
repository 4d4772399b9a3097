// Compiling one input: the commands the built-in C specs run, their exact
// argument vectors, the files they leave, and the driver's own diagnostics
// for inputs and switches it cannot handle.

#include "compile_support.h"

#include <gtest/gtest.h>

namespace vek_test::core {
namespace {

TEST(E2eCompile, NoArgumentsIsFatal) {
  auto r = run_vek({});
  EXPECT_EQ(r.err, "vek: No input files\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
}

TEST(E2eCompile, CompileOnlyRunsPreprocessorCompilerAndAssembler) {
  sandbox box;
  auto r = box.run({"-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
  const std::string i_file = calls[0].argv.back();
  const std::string s_file = calls[1].argv.back();
  EXPECT_TRUE(is_temp_name(i_file, box.tmp.path(), ".i")) << i_file;
  EXPECT_TRUE(is_temp_name(s_file, box.tmp.path(), ".s")) << s_file;

  EXPECT_EQ(calls[0].argv, (prep0_head() + strings{"x.c", i_file}));
  EXPECT_EQ(calls[1].argv, (tarn1_head(i_file, "x.c") + strings{"-o", s_file}));
  EXPECT_EQ(calls[2].argv, (strings{tools() + "as", "-o", "x.o", s_file}));
  // The search paths are exported for the link step only.
  for (const auto &c : calls) {
    EXPECT_EQ(c.env.at("COMPILER_PATH"), std::nullopt) << c.tool;
    EXPECT_EQ(c.env.at("LIBRARY_PATH"), std::nullopt) << c.tool;
  }

  EXPECT_EQ(box.work.list(), (strings{"x.c", "x.o"}));
  EXPECT_EQ(box.work.read("x.o"), "as output\n");
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eCompile, SaveTempsKeepsIntermediatesNamedFromTheBaseName) {
  sandbox box;
  box.work.write("src/x.c", "int x;\n");
  // The preprocessor's output is no "-o" file, so the stand-in does not
  // write it: one made beforehand shows that it is not deleted.
  box.work.write("x.i", "");
  auto r = box.run({"-save-temps", "-c", "src/x.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(calls[0].argv, (prep0_head() + strings{"src/x.c", "x.i"}));
  EXPECT_EQ(calls[1].argv, (tarn1_head("x.i", "x.c") + strings{"-o", "x.s"}));
  EXPECT_EQ(calls[2].argv, (strings{tools() + "as", "-o", "x.o", "x.s"}));

  EXPECT_EQ(box.work.list(), (strings{"src", "src/x.c", "x.c", "x.i", "x.o", "x.s"}));
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eCompile, PipeIsRefusedBeforeAnyToolRuns) {
  if (!host_dos) GTEST_SKIP() << "the posix profile runs pipelines (pipe_test.cc)";
  sandbox box;
  auto r = box.run({"-pipe", "-c", "x.c"});
  EXPECT_EQ(r.err, "vek: -pipe not supported\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(box.names(), strings{});
  EXPECT_EQ(box.work.list(), strings{"x.c"});
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eCompile, PipeIsIgnoredUnderSaveTempsWhereverItStands) {
  for (const strings &args : {strings{"-pipe", "-save-temps", "-c", "x.c"},
                              strings{"-save-temps", "-c", "x.c", "-pipe"}}) {
    sandbox box;
    box.work.write("x.i", "");
    auto r = box.run(args);
    SCOPED_TRACE(args.front());
    EXPECT_EQ(r.err, "vek: Warning: -pipe ignored since -save-temps specified\n");
    EXPECT_EQ(r.exit_code, 0);
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
    EXPECT_EQ(calls[1].argv, (tarn1_head("x.i", "x.c") + strings{"-o", "x.s"}));
    EXPECT_EQ(box.work.list(), (strings{"x.c", "x.i", "x.o", "x.s"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eCompile, AssemblerOutputStopsBeforeTheAssembler) {
  struct stop_case {
    strings args;
    std::string output;
  };
  const stop_case cases[] = {
      {{"-S", "x.c"}, "x.s"},
      {{"-S", "x.c", "-o", "out.s"}, "out.s"},
      {{"-S", "-o", "out", "x.c"}, "out"}, // -S keeps the name as given
  };
  for (const auto &c : cases) {
    sandbox box;
    auto r = box.run(c.args);
    SCOPED_TRACE(c.output);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1"}));
    const std::string i_file = calls[0].argv.back();
    EXPECT_TRUE(is_temp_name(i_file, box.tmp.path(), ".i")) << i_file;
    EXPECT_EQ(calls[1].argv, (tarn1_head(i_file, "x.c") + strings{"-o", c.output}));
    EXPECT_EQ(box.work.read(c.output), "tarn1 output\n");
    EXPECT_EQ(box.work.list(), sorted({c.output, "x.c"}));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eCompile, PreprocessOnlyRunsThePreprocessor) {
  struct e_case {
    strings args;
    strings tail;     // after the common head
    strings produced; // files the run leaves besides x.c
  };
  const e_case cases[] = {
      // No -o: the preprocessor writes to its standard output.
      {{"-E", "x.c"}, {"x.c"}, {}},
      // -E is no -c/-S: the output name gets the program suffix (dos).
      {{"-E", "x.c", "-o", "out"}, {"x.c", "-o", "out" + exe_suffix}, {"out" + exe_suffix}},
      {{"-E", "x.c", "-o", "out.i"}, {"x.c", "-o", "out.i"}, {"out.i"}},
      // Standard input is accepted with -E.
      {{"-E", "-"}, {"-"}, {}},
  };
  for (const auto &c : cases) {
    sandbox box;
    auto r = box.run(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), strings{"prep0"});
    EXPECT_EQ(calls[0].argv, (prep0_head() + c.tail));
    EXPECT_EQ(box.work.list(), sorted(strings{"x.c"} + c.produced));
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eCompile, InputsAndSwitchesTheDriverReports) {
  struct report_case {
    strings args;
    std::string err;
    int exit_code;
    strings tools_run;
  };
  // A failed input skips the link step, whose linker search would have used
  // the -B prefix: the prefix is then reported as never used.
  const std::string unused_b = "vek: file path prefix `" + tools() + "' never used\n";
  const report_case cases[] = {
      // A language with no compiler here is reported, not counted.
      {{"-c", "x.ada"}, "vek: x.ada: Ada compiler not installed on this system\n", 0, {}},
      {{"-c", "x.pas"}, "vek: x.pas: Pascal compiler not installed on this system\n", 0, {}},
      {{"-c", "x.h"}, "vek: Compilation of header file requested\n" + unused_b, 1, {}},
      {{"-c", "-"}, "vek: -E required when input is from standard input\n" + unused_b, 1, {}},
      {{"-"}, "vek: -E required when input is from standard input\n" + unused_b, 1, {}},
      // An unknown switch is reported and the run goes on unchanged.
      {{"-c", "-qwerty", "x.c"},
       "vek: unrecognized option `-qwerty'\n",
       0,
       {"prep0", "tarn1", "as"}},
      {{"-c", "-o", "x.o", "a.c", "b.c"},
       "vek: cannot specify -o with -c or -S and multiple compilations\n",
       1,
       {}},
      // A -x language with no entry fails its input: counted, not linked.
      {{"-x", "bogus", "-c", "x.c"}, "vek: language bogus not recognized\n" + unused_b, 1, {}},
      {{"-x", "bogus", "x.c", "-o", "prog.out"},
       "vek: language bogus not recognized\n" + unused_b,
       1,
       {}},
      {{"-x", "bogus", "a.c", "-x", "none", "b.c", "-o", "prog.out"},
       "vek: language bogus not recognized\n",
       1,
       {"prep0", "tarn1", "as"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    for (const char *f : {"x.ada", "x.pas", "x.h", "a.c", "b.c"})
      box.work.write(f, "\n");
    const strings before = box.work.list();
    auto r = box.run(c.args);
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(box.names(), c.tools_run);
    if (c.tools_run.empty()) EXPECT_EQ(box.work.list(), before);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eCompile, VerboseEchoesEveryCommandWithItsFullPath) {
  sandbox box;
  scoped_temp_dir root; // no specs file under the relocated install root
  auto r = box.run({"-v", "-c", "x.c"}, {{"TOOLCHEST_ROOT", root.path()}});
  EXPECT_EQ(r.exit_code, 0);

  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
  const std::string i_file = calls[0].argv.back();
  const std::string s_file = calls[1].argv.back();
  strings head = prep0_head();
  head.insert(head.begin() + 2, "-v"); // %{v} right after -lang-c
  EXPECT_EQ(calls[0].argv, (head + strings{"x.c", i_file}));
  EXPECT_EQ(calls[1].argv, (tarn1_head(i_file, "x.c") + strings{"-version", "-o", s_file}));
  EXPECT_EQ(calls[2].argv, (strings{tools() + "as", "-o", "x.o", s_file}));

  std::string echo;
  for (const auto &c : calls) {
    for (const auto &a : c.argv)
      echo += " " + a;
    echo += "\n";
  }
  EXPECT_EQ(r.err, "Using builtin specs.\nvek version 1.0.0\n" + echo);
  EXPECT_EQ(box.tmp.list(), strings{});
}

} // namespace
} // namespace vek_test::core
