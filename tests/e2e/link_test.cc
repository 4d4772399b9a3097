// The link step: which linker runs, its argument vector in the link spec's
// order, the output name, the environment the link tools see, and the
// report of linker inputs when no link is done.

#include "compile_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vek_test::core {
namespace {

// A relocated install root with the two library directories %D can name
// under it: <root>/lib/vek-lib/thomson/1.0.0 (the standard exec prefix, tried
// only with the machine suffix) and <root>/thomson/lib (the tool directory,
// tried bare).
struct link_root {
  scoped_temp_dir root;
  link_root() {
    root.write("lib/vek-lib/thomson/1.0.0/.keep", "");
    root.write("thomson/lib/.keep", "");
  }
  env_map env() const { return {{"TOOLCHEST_ROOT", root.path()}}; }
  strings dirs(const std::string &b_dir = tools()) const {
    return strings{"-L" + b_dir.substr(0, b_dir.size() - 1),
                   "-L" + root.path() + "/lib/vek-lib/thomson/1.0.0"} +
           usr_lib_vek_dirs() + strings{"-L" + root.path() + "/thomson/lib"};
  }
};

TEST(E2eLink, LinkCommandFollowsTheLinkSpec) {
  // An object entry "%o" is the temporary object of the compiled input.
  const std::string object = "<object>";
  struct link_case {
    strings args;
    strings out_opts;
    strings objects;
    strings left; // files in the working directory afterwards
  };
  const link_case cases[] = {
      // No -o: the link spec passes none.
      {{"x.c"}, {}, {object}, {"x.c"}},
      {{"x.c", "-o", "prog"}, {"-o", "prog" + exe_suffix}, {object}, {"prog" + exe_suffix, "x.c"}},
      {{"-oprog", "x.c"}, {"-oprog" + exe_suffix}, {object}, {"x.c"}},
      {{"x.c", "-o", "prog.out"}, {"-o", "prog.out"}, {object}, {"prog.out", "x.c"}},
      {{"-o", "sub.d/prog", "x.c"},
       {"-o", "sub.d/prog" + exe_suffix},
       {object},
       {"sub.d", "sub.d/prog" + exe_suffix, "x.c"}},
      // Linker inputs keep their places among the compiled files.
      {{"-lm", "x.c", "y.o"}, {}, {"-lm", object, "y.o"}, {"x.c", "y.o"}},
      {{"-Wl,-Map,m", "x.c"}, {}, {"-Map", "m", object}, {"x.c"}},
      {{"x.c", "-Xlinker", "-s"}, {}, {object, "-s"}, {"x.c"}},
      // Not installed: the file goes to the link as it is.
      {{"x.ada"}, {}, {"x.ada"}, {"x.ada", "x.c"}},
      // Under -save-temps the object is x.o in the working directory, kept.
      {{"-save-temps", "x.c"}, {}, {"x.o"}, {"x.c", "x.i", "x.o", "x.s"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    link_root root;
    box.work.write("y.o", "");
    box.work.write("x.ada", "");
    box.work.write("sub.d/.keep", "");
    box.work.write("x.i", ""); // the stand-in preprocessor writes none
    const std::string joined = c.args.front() + " " + c.args.back();
    SCOPED_TRACE(joined);
    auto r = box.run(c.args, root.env());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.args.front() == "x.ada"
                         ? "vek: x.ada: Ada compiler not installed on this system\n"
                         : "");

    auto calls = box.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().tool, "ldwrap");
    strings objects = c.objects;
    for (auto &o : objects)
      if (o == object) {
        // The assembler's output temporary, handed on by %o.
        ASSERT_GE(calls.size(), 4u);
        const auto &as = calls[calls.size() - 2];
        ASSERT_EQ(as.tool, "as");
        ASSERT_EQ(as.argv.size(), 4u);
        o = as.argv[2];
        EXPECT_TRUE(is_temp_name(o, box.tmp.path(), ".o")) << o;
        EXPECT_EQ(as.argv, (strings{tools() + "as", "-o", o, calls[1].argv.back()}));
      }
    EXPECT_EQ(calls.back().argv, link_argv("ldwrap", c.out_opts, root.dirs(), objects));

    strings left = c.left;
    left.push_back("x.i");
    left.push_back("x.ada");
    left.push_back("y.o");
    left.push_back("sub.d");
    left.push_back("sub.d/.keep");
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    EXPECT_EQ(box.work.list(), left);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eLink, EachInputGetsItsOwnObjectWhileIntermediatesAreShared) {
  sandbox box;
  link_root root;
  box.work.write("y.c", "int y;\n");
  auto r = box.run({"x.c", "y.c"}, root.env());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "prep0", "tarn1", "as", "ldwrap"}));
  // %g names one file per suffix for the whole run ...
  EXPECT_EQ(calls[3].argv.back(), calls[0].argv.back());
  EXPECT_EQ(calls[4].argv.back(), calls[1].argv.back());
  const std::string i_file = calls[0].argv.back(), s_file = calls[1].argv.back();
  EXPECT_EQ(calls[3].argv, (prep0_head() + strings{"y.c", i_file}));
  EXPECT_EQ(calls[4].argv, (tarn1_head(i_file, "y.c") + strings{"-o", s_file}));
  // ... while %u makes a new object each time, and %o passes both in order.
  const std::string x_obj = calls[2].argv[2], y_obj = calls[5].argv[2];
  EXPECT_TRUE(is_temp_name(x_obj, box.tmp.path(), ".o")) << x_obj;
  EXPECT_TRUE(is_temp_name(y_obj, box.tmp.path(), ".o")) << y_obj;
  EXPECT_NE(x_obj, y_obj);
  EXPECT_EQ(calls[6].argv, link_argv("ldwrap", {}, root.dirs(), {x_obj, y_obj}));
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eLink, LdRunsWhenNoLinkWrapperIsFound) {
  scoped_temp_dir chain;
  for (const char *tool : {"prep0", "tarn1", "as", "ld"})
    install_standin(chain.path(), tool);
  chain.write("crt0.o", "");
  chain.write("crtn.o", "");
  const std::string dir = chain.path() + "/";

  sandbox box;
  scoped_temp_dir root; // nothing under the relocated install root
  auto r = box.run_raw({"-B", dir, "x.c", "-o", "prog"}, {{"TOOLCHEST_ROOT", root.path()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "ld"}));
  EXPECT_EQ(calls[0].argv.front(), dir + "prep0");
  const std::string object = calls[2].argv[2];
  EXPECT_EQ(calls[3].argv,
            link_argv("ld", {"-o", "prog" + exe_suffix},
                      strings{"-L" + chain.path()} + usr_lib_vek_dirs(), {object}, dir));
  EXPECT_EQ(box.work.read("prog" + exe_suffix), "ld output\n");
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eLink, ToolsSeeTheDriverAndItsOptionsTheLinkToolsTheSearchPaths) {
  sandbox box;
  box.work.write("y.o", "");
  const std::string t = tools();
  auto r = box.run({"-O2", "-I", "a b", "-DQ=it's", "x.c", "y.o"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  const std::string options = "'-B' '" + t + "' '-O2' '-I' 'a b' '-DQ=it'\\''s'";
  for (const auto &c : calls) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(c.env.at("COLLECT_VEK"), "vek");
    EXPECT_EQ(c.env.at("COLLECT_VEK_OPTIONS"), options);
  }
  // Every candidate directory is listed, whether it exists or not.
  const std::string exec_path = host_list(t + "thomson/1.0.0/;" + t +
                                          ";/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/"
                                          "thomson/;/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/"
                                          "thomson/;/home/thomson/bin/thomson/1.0.0/;/home/"
                                          "thomson/bin/");
  const std::string lib_path = host_list(t + "thomson/1.0.0/;" + t +
                                         ";/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/"
                                         "1.0.0/;/home/thomson/lib/thomson/1.0.0/;/home/thomson/"
                                         "lib/");
  EXPECT_EQ(calls[3].env.at("COMPILER_PATH"), exec_path);
  EXPECT_EQ(calls[3].env.at("LIBRARY_PATH"), lib_path);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(calls[i].env.at("COMPILER_PATH"), std::nullopt) << calls[i].tool;
}

TEST(E2eLink, CollectOptionsAreEmptyWithoutSwitches) {
  sandbox box;
  // The tool chain through COMPILER_PATH instead of -B: no switch at all.
  auto r = box.run_raw({"x.c"}, {{"COMPILER_PATH", tools()}});
  EXPECT_EQ(r.exit_code, 0);
  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  for (const auto &c : calls)
    EXPECT_EQ(c.env.at("COLLECT_VEK_OPTIONS"), "") << c.tool;
}

TEST(E2eLink, LinkerInputsUnusedWithoutLinkAreReported) {
  struct unused_case {
    strings args;
    std::string err;
    strings tools_run;
  };
  const unused_case cases[] = {
      {{"-c", "x.c", "y.o"},
       "vek: y.o: linker input file unused since linking not done\n",
       {"prep0", "tarn1", "as"}},
      {{"-lm", "-c", "x.c", "y.o"},
       "vek: -lm: linker input file unused since linking not done\n"
       "vek: y.o: linker input file unused since linking not done\n",
       {"prep0", "tarn1", "as"}},
      {{"-S", "x.c", "y.o"},
       "vek: y.o: linker input file unused since linking not done\n",
       {"prep0", "tarn1"}},
      {{"-E", "x.c", "y.o"},
       "vek: y.o: linker input file unused since linking not done\n",
       {"prep0"}},
  };
  for (const auto &c : cases) {
    sandbox box;
    box.work.write("y.o", "");
    auto r = box.run(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(box.names(), c.tools_run);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eLink, FailedLinkCountsAndStillRemovesTheTemporaries) {
  sandbox box;
  auto r = box.run({"x.c", "-o", "prog"}, {{"VEK_STANDIN_EXIT", "ldwrap=1"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  EXPECT_EQ(box.tmp.list(), strings{});
  // What the failed linker wrote under the -o name is removed.
  EXPECT_EQ(box.work.list(), strings{"x.c"});
}

} // namespace
} // namespace vek_test::core
