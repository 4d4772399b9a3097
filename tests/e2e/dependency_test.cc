// Dependency-file options: what the preprocessor is given for -M, -MM, -MD,
// -MMD, -MF, -MT, -MQ and -MP, in every chain that preprocesses, and the
// dependency file the stand-in preprocessor then writes.

#include "compile_support.h"

#include <gtest/gtest.h>

namespace vek_test::core {
namespace {

// prep0_head() with `deps` where the dependency options go (behind %I).
strings prep0_with(const strings &deps) {
  strings head = prep0_head();
  head.insert(head.begin() + 4, deps.begin(), deps.end());
  return head;
}

// The stand-ins do their work (see toolchain/standin.cc).
const env_map working_tools = {{"VEK_STANDIN_OUTPUT", std::nullopt}};

bool contains_run(const strings &argv, const strings &run) {
  return std::search(argv.begin(), argv.end(), run.begin(), run.end()) != argv.end();
}

TEST(E2eDependencies, CompileGivesThePreprocessorTheDependencyOptions) {
  struct dep_case {
    strings args;
    strings deps;    // given to prep0 between %I and the predefines
    strings objects; // files the run leaves besides x.c (directories included)
  };
  const dep_case cases[] = {
      // Without -o: the dependency file is named after the input, here.
      {{"-MD", "-c", "x.c"}, {"-MD", "x.d"}, {"x.d", "x.o"}},
      {{"-MMD", "-c", "x.c"}, {"-MMD", "x.d"}, {"x.d", "x.o"}},
      // With -c -o: beside the object, named after it, with the object as target.
      {{"-MD", "-c", "x.c", "-o", "obj/x.o"},
       {"-MD", "obj/x.d", "-MF", "obj/x.d", "-MQ", "obj/x.o"},
       {"obj", "obj/x.d", "obj/x.o"}},
      {{"-MMD", "-c", "x.c", "-oobj/y.obj"},
       {"-MMD", "obj/y.d", "-MF", "obj/y.d", "-MQ", "obj/y.obj"},
       {"obj", "obj/y.d", "obj/y.obj"}},
      {{"-MMD", "-c", "x.c", "-o", "obj/noext"},
       {"-MMD", "obj/noext.d", "-MF", "obj/noext.d", "-MQ", "obj/noext"},
       {"obj", "obj/noext", "obj/noext.d"}},
      // -MF, -MT, -MQ separate and joined, -MP: the user's own win.
      {{"-MMD", "-MP", "-MF", "dep/x.d", "-c", "x.c", "-o", "obj/x.o"},
       {"-MMD", "dep/x.d", "-MF", "dep/x.d", "-MQ", "obj/x.o", "-MP"},
       {"dep", "dep/x.d", "obj", "obj/x.o"}},
      {{"-MMD", "-MFdep/x.d", "-MTt1", "-MQ", "t 2", "-c", "x.c", "-o", "obj/x.o"},
       {"-MMD", "dep/x.d", "-MFdep/x.d", "-MTt1", "-MQ", "t 2"},
       {"dep", "dep/x.d", "obj", "obj/x.o"}},
      {{"-MD", "-MT", "all", "-c", "x.c", "-o", "obj/x.o"},
       {"-MD", "obj/x.d", "-MF", "obj/x.d", "-MT", "all"},
       {"obj", "obj/x.d", "obj/x.o"}},
      // Not compiling to a named object: the input's name as before.
      {{"-MD", "x.c", "-o", "prog.out"}, {"-MD", "x.d"}, {"prog.out", "x.d"}},
      {{"-MD", "-S", "x.c", "-o", "y.s"}, {"-MD", "x.d"}, {"x.d", "y.s"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    box.work.write("obj/.keep", "");
    box.work.write("dep/.keep", "");
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = box.run(c.args, working_tools);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_GE(calls.size(), 2u);
    const std::string i_file = calls[0].argv.back();
    EXPECT_TRUE(is_temp_name(i_file, box.tmp.path(), ".i")) << i_file;
    EXPECT_EQ(calls[0].argv, (prep0_with(c.deps) + strings{"x.c", i_file}));
    strings left;
    for (const auto &name : box.work.list())
      if (name != "x.c" && name != "obj/.keep" && name != "dep/.keep" &&
          !((name == "obj" || name == "dep") &&
            std::find(c.objects.begin(), c.objects.end(), name) == c.objects.end()))
        left.push_back(name);
    EXPECT_EQ(left, c.objects);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eDependencies, PreprocessOnlyTakesTheSameOptions) {
  struct e_case {
    strings args;
    strings deps; // between %I and the predefines
    strings tail; // after the predefines
  };
  const e_case cases[] = {
      {{"-M", "-E", "x.c", "-MF", "x.dep", "-MT", "t"},
       {"-M", "-MF", "x.dep", "-MT", "t"},
       {"x.c"}},
      {{"-MM", "-E", "x.c", "-MP", "-MQx$y"}, {"-MM", "-MQx$y", "-MP"}, {"x.c"}},
      {{"-M", "-E", "x.c", "-o", "x.dep"}, {"-M"}, {"x.c", "-o", "x.dep", "-o", "x.dep"}},
      {{"-MD", "-E", "x.c"}, {"-MD", "x.d"}, {"x.c"}},
      {{"-MMD", "-E", "x.c", "-MF", "x.dep"}, {"-MMD", "x.dep", "-MF", "x.dep"}, {"x.c"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = box.run(c.args, working_tools);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), strings{"prep0"});
    EXPECT_EQ(calls[0].argv, prep0_with(c.deps) + c.tail);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// C++, Objective-C and assembler with preprocessing pass the same options.
TEST(E2eDependencies, EveryPreprocessingChainPassesThem) {
  const strings deps = {"-MMD", "obj/a.d", "-MF", "obj/a.d", "-MQ", "obj/a.o", "-MP"};
  for (const char *input : {"a.cc", "a.m", "a.S", "a.c"}) {
    sandbox box;
    box.work.write(input, "\n");
    box.work.write("obj/.keep", "");
    SCOPED_TRACE(input);
    auto r = box.run({"-MMD", "-MP", "-c", input, "-o", "obj/a.o"}, working_tools);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto calls = box.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].tool, "prep0");
    EXPECT_TRUE(contains_run(calls[0].argv, deps)) << testing::PrintToString(calls[0].argv);
    EXPECT_TRUE(box.work.exists("obj/a.d"));
    EXPECT_TRUE(box.work.exists("obj/a.o"));
  }
}

// What the stand-in preprocessor writes, as make reads it: headers found
// through the including file's directory, -I and other headers; -MMD leaves
// out the -isystem ones; -MP adds an empty rule per header; -MQ quotes.
TEST(E2eDependencies, DependencyFileListsEveryHeaderIncluded) {
  sandbox box;
  box.work.write("src/m.c", "#include \"a.h\"\n#include <sys.h>\n#include <none.h>\nint m;\n");
  box.work.write("src/a.h", "#include \"b.h\"\n#include \"a.h\"\n");
  box.work.write("inc/b.h", "int b;\n");
  box.work.write("sys/sys.h", "int s;\n");
  box.work.write("obj/.keep", "");
  struct content_case {
    strings args;
    std::string file, content;
  };
  const content_case cases[] = {
      {{"-MMD", "-MP", "-c", "src/m.c", "-o", "obj/m.o"},
       "obj/m.d",
       "obj/m.o: src/m.c \\\n src/a.h \\\n inc/b.h\n\nsrc/a.h:\n\ninc/b.h:\n"},
      {{"-MD", "-c", "src/m.c", "-o", "obj/m.o"},
       "obj/m.d",
       "obj/m.o: src/m.c \\\n src/a.h \\\n inc/b.h \\\n sys/sys.h\n"},
      {{"-MD", "-c", "src/m.c"}, "m.d", "m.o: src/m.c \\\n src/a.h \\\n inc/b.h \\\n sys/sys.h\n"},
      {{"-MMD", "-MF", "obj/x.dep", "-MT", "$(O)/m.o", "-MQ", "a b$", "-c", "src/m.c", "-o",
        "obj/m.o"},
       "obj/x.dep",
       "$(O)/m.o a\\ b$$: src/m.c \\\n src/a.h \\\n inc/b.h\n"},
      {{"-MM", "-E", "src/m.c", "-MF", "obj/mm.d"},
       "obj/mm.d",
       "m.o: src/m.c \\\n src/a.h \\\n inc/b.h\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    strings args = strings{"-Iinc", "-isystem", "sys"} + c.args;
    auto r = box.run(args, working_tools);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.work.read(c.file), c.content);
  }
  // -M without -E: the rule on standard output, nothing else made.
  auto r = box.run({"-Iinc", "-M", "src/m.c"}, working_tools);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "m.o: src/m.c \\\n src/a.h \\\n inc/b.h\n");
}

// A header that is not found fails the preprocessor (and so the input),
// unless -MG lists it as one still to be made; an unwritable dependency
// file is the preprocessor's failure too.
TEST(E2eDependencies, MissingHeaderAndUnwritableFileFailThePreprocessor) {
  sandbox box;
  box.work.write("m.c", "#include \"gen.h\"\n");
  auto r = box.run({"-MMD", "-c", "m.c"}, working_tools);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "prep0: m.c:1: gen.h: No such file or directory\n");
  EXPECT_EQ(box.names(), strings{"prep0"});
  EXPECT_FALSE(box.work.exists("m.o"));

  r = box.run({"-M", "-MG", "-E", "m.c"}, working_tools);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "m.o: m.c \\\n gen.h\n");

  box.work.write("x.c", "int x;\n");
  r = box.run({"-MD", "-MF", "no/such/x.d", "-c", "x.c"}, working_tools);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("prep0: cannot write no/such/x.d: ", 0), 0u) << r.err;
  EXPECT_FALSE(box.work.exists("x.o"));
}

TEST(E2eDependencies, MissingArgumentIsFatal) {
  for (const char *sw : {"-MF", "-MT", "-MQ"}) {
    sandbox box;
    SCOPED_TRACE(sw);
    auto r = box.run({"-MD", "-c", "x.c", sw});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("vek: argument to `") + sw + "' is missing\n");
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.list(), strings{"x.c"});
  }
}

} // namespace
} // namespace vek_test::core
