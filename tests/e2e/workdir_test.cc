// The spec escapes for tool chains whose tools pick their own output names
// and must be found before anything runs: "%T", an input's private work
// directory (the run's private directory for the first step that asks, a
// numbered one inside it for every other; removed at exit, on failure and
// on a signal, never following a link); the
// "preflight" spec, interpreted once before the first input; and the
// look-ups "%R" (a program's directory), "%V" (a variable), "%Q" (a
// directory test), "%K" (a closed set of switch values), "%N" (switches
// not honoured), "%k" (only the last of a set of switches counts) and "%M"
// (the file a switch names, never an option to a tool).

#include "compile_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vek_test::core {
namespace {

// The three steps and the link, every intermediate file in the input's
// work directory.
const char *const work_dir_specs = "@c:\n"
                                   "prep0 %i -o %T%b.i\n"
                                   "tarn1 %T%b.i -o %T%b.s\n"
                                   "as %T%b.s %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %w%T%b%O} \n"
                                   "\n"
                                   "*link_command:\n"
                                   "%{!c:ld %o %{o*}\n"
                                   "}\n";

struct work_box : sandbox {
  explicit work_box(const std::string &extra_specs = "") {
    logs.write("wd.specs", std::string(work_dir_specs) + "\n" + extra_specs);
  }
  run_result run_specs(const strings &args, const env_map &extra = {}) const {
    return run(strings{"-specs=" + logs.file("wd.specs")} + args, extra);
  }
  strings arg_vector(const strings &args) const {
    return with_tools(strings{"-specs=" + logs.file("wd.specs")} + args);
  }
};

// The private directory of the run named in `path` ("<tmp>/ccXXXXXX"), or
// "" when `path` lies in none.
std::string run_dir_of(const std::string &path, const std::string &tmp) {
  const size_t n = tmp.size() + 1 + 8;
  if (path.size() <= n || path.compare(0, tmp.size() + 1, tmp + "/") != 0) return "";
  std::string dir = path.substr(0, n);
  return is_temp_name(dir, tmp, "") ? dir : "";
}

TEST(E2eWorkDir, EachInputHasItsOwnDirectoryRemovedAtExit) {
  work_box box;
  box.work.write("a/x.c", "int a;\n");
  box.work.write("b/x.c", "int b;\n");
  // A file of the user's with the name a tool would pick in its directory.
  box.work.write("x.s", "mine\n");
  auto r = box.run_specs({"a/x.c", "b/x.c", "-o", "prog"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "prep0", "tarn1", "as", "ld"}));
  const std::string i_a = calls[0].argv.back(), i_b = calls[3].argv.back();
  const std::string dir = run_dir_of(i_a, box.tmp.path());
  ASSERT_NE(dir, "") << i_a;
  EXPECT_EQ(i_a, dir + "/x.i");
  EXPECT_EQ(i_b, dir + "/1/x.i");
  EXPECT_EQ(calls[1].argv, (strings{tools() + "tarn1", dir + "/x.i", "-o", dir + "/x.s"}));
  EXPECT_EQ(calls[2].argv, (strings{tools() + "as", dir + "/x.s", "-o", dir + "/x.o"}));
  EXPECT_EQ(calls[6].argv,
            (strings{tools() + "ld", dir + "/x.o", dir + "/1/x.o", "-o", "prog" + exe_suffix}));
  EXPECT_EQ(box.tmp.list(), strings{});
  EXPECT_EQ(box.work.read("x.s"), "mine\n");
  EXPECT_EQ(box.work.list(),
            (strings{"a", "a/x.c", "b", "b/x.c", "prog" + exe_suffix, "x.c", "x.s"}));
}

TEST(E2eWorkDir, SaveTempsKeepsTheFilesInTheCurrentDirectory) {
  work_box box;
  auto r = box.run_specs({"-save-temps", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto calls = box.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].argv, (strings{tools() + "prep0", "x.c", "-o", "x.i"}));
  EXPECT_EQ(calls[1].argv, (strings{tools() + "tarn1", "x.i", "-o", "x.s"}));
  EXPECT_EQ(calls[2].argv, (strings{tools() + "as", "x.s", "-o", "x.o"}));
  EXPECT_EQ(box.work.list(), (strings{"x.c", "x.i", "x.o", "x.s"}));
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eWorkDir, SaveTempsKeepsNoFileOverAnInput) {
  // The work directory's names written out, or through a named spec.
  const std::string through_a_call = "*w:\n%T%b\n\n"
                                     "@c:\nprep0 %i -o %(w).i\ntarn1 %(w).i -o %(w).s\n"
                                     "as %(w).s %{c:%W{o*}%{!o*:-o %w%b%O}} \n\n"
                                     "@cpp-output:\ntarn1 %i -o %(w).s\n";
  struct keep_case {
    std::string specs; // beyond work_dir_specs
    strings args;
    std::string kept; // the input refused, "" when the run goes on
  };
  const keep_case cases[] = {
      {"", {"x.c", "x.s"}, "x.s"},
      {"", {"x.c", "x.i"}, "x.i"},
      {through_a_call, {"x.c", "x.s"}, "x.s"},
      {through_a_call, {"x.c", "x.i"}, "x.i"},
      // An input its own spec reads from the work directory's name.
      {through_a_call, {"x.i"}, ""},
      {"", {"x.c", "y.s"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back() + (c.specs.empty() ? "" : " through a call"));
    work_box box(c.specs);
    box.work.write("x.s", "* mine\n");
    box.work.write("x.i", "int mine;\n");
    box.work.write("y.s", "* mine\n");
    auto r = box.run_specs(strings{"-save-temps", "-c"} + c.args);
    if (c.kept.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vek: input file `" + c.kept + "' is the same as file `" + c.kept +
                         "' kept by -save-temps for `x.c'\n");
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.work.read("x.s"), "* mine\n");
    EXPECT_EQ(box.work.read("x.i"), "int mine;\n");
  }
}

TEST(E2eWorkDir, LinkIsNamedAfterTheFirstInputFile) {
  struct name_case {
    strings args;
    std::string base;
  };
  const name_case cases[] = {
      {{"x.c"}, "x"},
      // An object or another file the link reads counts as much as a source.
      {{"a.o", "x.c"}, "a"},
      {{"x.c", "a.o"}, "x"},
      {{"sub/y.c", "x.c"}, "y"},
      // A library the link searches names no program.
      {{"-lm", "x.c"}, "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front());
    work_box box("*link_command:\n%{!c:ld %o -o %b.out\n}\n");
    box.work.write("a.o", "");
    box.work.write("sub/y.c", "int y;\n");
    auto r = box.run_specs(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto calls = box.calls();
    ASSERT_FALSE(calls.empty());
    const strings &ld = calls.back().argv;
    ASSERT_GE(ld.size(), 2u);
    EXPECT_EQ(ld[ld.size() - 1], c.base + ".out");
  }
}

TEST(E2eWorkDir, DryRunMakesTheDirectoryInALineOfItsOwn) {
  work_box box;
  auto r = box.run_specs({"-###", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  strings lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  const std::string head = "\"mkdir\" \"-p\" \"";
  ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  const std::string made = lines[0].substr(head.size(), lines[0].size() - head.size() - 1);
  const std::string dir = run_dir_of(made + "/", box.tmp.path());
  ASSERT_NE(dir, "") << made;
  EXPECT_EQ(made, dir);
  EXPECT_EQ(lines[1], "\"" + tools() + "prep0\" \"x.c\" \"-o\" \"" + dir + "/x.i\"");
  EXPECT_EQ(box.calls().size(), 0u);
  EXPECT_EQ(box.tmp.list(), strings{});

  // Pasted into a shell, the lines make what the run makes.
  auto sh = run_program("/bin/sh", {"sh", "-c", r.err}, box.options());
  EXPECT_EQ(sh.exit_code, 0) << sh.err;
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(box.work.read("x.o"), "as output\n");
}

TEST(E2eWorkDir, FailureAndSignalRemoveTheDirectory) {
  struct end_case {
    env_map env;
    int sig; // sent once the tool that sleeps is ready; 0: none
    int exit_code;
  };
  const end_case cases[] = {
      {{{"VEK_STANDIN_EXIT", "tarn1=1"}}, 0, 1},
      {{{"VEK_STANDIN_EXIT", "ld=1"}}, 0, 1},
      {{{"VEK_STANDIN_SLEEP", "tarn1=30000"}}, SIGTERM, 0},
      {{{"VEK_STANDIN_SLEEP", "as=30000"}}, SIGINT, 0},
  };
  for (const auto &c : cases) {
    work_box box;
    SCOPED_TRACE(c.env.begin()->second.value_or(""));
    if (!c.sig) {
      auto r = box.run_specs({"x.c", "-o", "prog"}, c.env);
      EXPECT_EQ(r.exit_code, c.exit_code);
    } else {
      env_map env = c.env;
      const std::string ready = box.logs.file("ready");
      env["VEK_STANDIN_READY"] = ready;
      async_run proc = start_vek(box.arg_vector({"x.c", "-o", "prog"}), box.options(env));
      ASSERT_TRUE(wait_for_file(proc, ready));
      // While the tool runs, the run's directory is there, for its owner alone.
      strings held = box.tmp.list();
      ASSERT_FALSE(held.empty());
      struct stat st;
      ASSERT_EQ(::stat(box.tmp.file(held[0]).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      signal_group(proc, c.sig);
      auto r = finish(proc);
      EXPECT_EQ(r.term_signal, c.sig);
    }
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_EQ(box.work.list(), strings{"x.c"});
  }
}

TEST(E2eWorkDir, RemovalNeverFollowsALink) {
  scoped_temp_dir outside;
  outside.write("keep/file", "kept\n");
  outside.write("file", "kept\n");
  // Links in the work directory to a directory and to a file elsewhere.
  work_box box("@assembler:\nln -s " + outside.file("keep") + " %Tdir\nln -s " +
               outside.file("file") + " %Tfile\nas %i -o %w%T%b%O \n");
  box.work.write("y.s", "nop\n");
  auto r = box.run_specs({"y.s"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(box.tmp.list(), strings{});
  EXPECT_EQ(outside.read("keep/file"), "kept\n");
  EXPECT_EQ(outside.read("file"), "kept\n");
}

TEST(E2eWorkDir, PreflightRunsOnceBeforeTheFirstInput) {
  scoped_temp_dir there;
  struct preflight_case {
    std::string specs; // the preflight spec
    strings args;      // before the inputs x.c and y.c
    env_map env;
    std::string err;
    strings tools_run; // empty: the run fails before anything
  };
  const strings all = {"prep0", "tarn1", "as", "prep0", "tarn1", "as", "ld"};
  const preflight_case cases[] = {
      // Found along the program path: the check passes.
      {"%R{prep0:%eno prep0}%Q{}", {}, {}, "", all},
      {"%R{nosuch:%enosuch not found: name its directory with -B DIR/}%Q{}",
       {},
       {},
       "vek: nosuch not found: name its directory with -B DIR/\n",
       {}},
      // A command of its own runs first, once.
      {"ld -preflight\n", {}, {}, "", strings{"ld"} + all},
      {"%V{WD_DIR:}%Q{%eset WD_DIR to a directory}",
       {},
       {{"WD_DIR", there.file("nosuch")}},
       "vek: set WD_DIR to a directory\n",
       {}},
      {"%V{WD_DIR:}%Q{%eset WD_DIR to a directory}", {}, {{"WD_DIR", there.path()}}, "", all},
      {"%V{WD_DIR:}%Q{%eset WD_DIR to a directory}",
       {},
       {},
       "vek: set WD_DIR to a directory\n",
       {}},
      {"%{m*:%K{m:a bb:target}}", {"-mbb"}, {}, "", all},
      {"%{m*:%K{m:a bb:target}}", {"-ma", "-mb"}, {}, "vek: unknown target `-mb'\n", {}},
      // Switches the built-in texts name but this spec does not honour:
      // reported, and the run goes on; the first matching pattern decides.
      {"%N{g* !O2 O* W}",
       {"-g3", "-O2", "-O3", "-W", "-Wall"},
       {},
       "vek: unrecognized option `-g3'\nvek: unrecognized option `-O3'\n"
       "vek: unrecognized option `-W'\n",
       all},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.specs);
    work_box box("*preflight:\n" + c.specs + "\n");
    box.work.write("y.c", "int y;\n");
    auto r = box.run_specs(c.args + strings{"x.c", "y.c"}, c.env);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.tools_run.empty() ? 1 : 0);
    EXPECT_EQ(box.names(), c.tools_run);
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eWorkDir, LookupsGiveAProgramsDirectoryAVariableAndANameTest) {
  std::string tools_no_slash = tools();
  tools_no_slash.pop_back();
  struct lookup_case {
    strings args;
    env_map env;
    std::string input;
    std::string third; // the argument before the input
  };
  const lookup_case cases[] = {
      {{"-B", tools()}, {}, "x.c", tools()},
      // A -B directory written without its final '/' still names it.
      {{"-B", tools_no_slash}, {}, "x.c", tools()},
      // %F: the first text for a name a shell takes as it is, else the second.
      {{"-B", tools(), "-DF"}, {}, "x.c", "plain"},
      {{"-B", tools(), "-DF"}, {}, "a b.c", tools()},
      {{"-B", tools(), "-DF"}, {}, "x$y.c", tools()},
      // Standard input: a program would take the name for an option.
      {{"-B", tools(), "-DF"}, {}, "-", tools()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.input);
    for (const char *value : {"", "a b"}) {
      sandbox box;
      if (c.input != "-") box.work.write(c.input, "int x;\n");
      const std::string body = "%R{prep0:}prep0 -Dv=%V{WD_VALUE:unset} "
                               "%{DF:%i%F{plain:%R{prep0:}}}%{!DF:%R{prep0:}} %i \n";
      box.logs.write("l.specs", "@c:\n" + body + "\n-:\n" + body);
      env_map env = c.env;
      if (*value) env["WD_VALUE"] = value;
      auto r = run_vek(c.args + strings{"-specs=" + box.logs.file("l.specs"), "-E", c.input},
                       box.options(env));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      auto calls = box.calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].argv,
                (strings{tools() + "prep0", std::string("-Dv=") + (*value ? value : "unset"),
                         c.third, c.input}));
    }
  }
}

TEST(E2eWorkDir, KeepLastLeavesOneSwitchOfASet) {
  struct keep_case {
    strings args;
    strings argv; // prep0's, before the input
  };
  const keep_case cases[] = {
      {{"-fo=1", "-fo=2"}, {"-o=2"}},
      // One set of two prefixes: the last of either counts.
      {{"-fo=1", "-fa=2", "-fo=3"}, {"-o=3"}},
      {{"-fo=1", "-fa=2"}, {"-a=2"}},
      {{"-Wy", "-Wx", "-Wy"}, {"-Wy"}},
      {{"-Wx", "-fo=4", "-Wy"}, {"-o=4", "-Wy"}},
      // Switches outside every set keep their number.
      {{"-fb=1", "-fb=2", "-Wx"}, {"-Wx", "-fb=1", "-fb=2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    sandbox box;
    box.logs.write("k.specs", "*preflight:\n%k{fo=* fa=*}%k{Wx Wy}\n\n"
                              "@c:\nprep0 %{fo=*:-o=%*} %{fa=*:-a=%*} %{Wx} %{Wy} %{fb=*} %i \n");
    auto r = box.run(strings{"-specs=" + box.logs.file("k.specs"), "-E"} + c.args + strings{"x.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a dropped switch is no unrecognized one";
    auto calls = box.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, strings{tools() + "prep0"} + c.argv + strings{"x.c"});
  }
}

TEST(E2eWorkDir, SwitchFileIsANameWithItsSuffixReplaced) {
  struct file_case {
    strings args;
    strings argv; // prep0's, before the input
  };
  const file_case cases[] = {
      {{"-o", "out/x.o"}, {"-a=out/x.o", "-b=out/x.d"}},
      // A name a program would take for an option.
      {{"-o", "-x.o"}, {"-a=./-x.o", "-b=./-x.d"}},
      {{"-o", "--target-directory=sub"},
       {"-a=./--target-directory=sub" + exe_suffix, "-b=./--target-directory=sub.d"}},
      // Only the last part's suffix; none: added. (A DOS vek gives an -o
      // name without a suffix its program suffix.)
      {{"-o", "a.b/c"}, {"-a=a.b/c" + exe_suffix, "-b=a.b/c.d"}},
      {{"-o", ".hidden"}, {"-a=.hidden", "-b=.hidden.d"}},
      {{"-o", "x.o", "-o", "y.o"}, {"-a=y.o", "-b=y.d"}},
      {{}, {"-a=", "-b="}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argv.front());
    sandbox box;
    box.logs.write("m.specs", "@c:\nprep0 -a=%M{o} -b=%M{o:.d} %i \n");
    auto r = box.run(strings{"-specs=" + box.logs.file("m.specs"), "-E"} + c.args + strings{"x.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto calls = box.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, strings{tools() + "prep0"} + c.argv + strings{"x.c"});
  }
}

} // namespace
} // namespace vek_test::core

namespace vek_test::core {
namespace {

// "%J{SWITCH:SUFFIXES:YES:NO}": the suffix of -o's argument, separate or
// joined, chooses the link's output and whether a step follows it.
TEST(E2eWorkDir, TheSuffixOfAnArgumentChoosesTheSteps) {
  const std::string link = "*link_command:\n"
                           "%{!c:ld %o %J{o:.k7 .fd:-o %Tprog.bin:%{o*}}\n"
                           "%J{o:.k7 .fd:as %Tprog.bin %{o*}\n}}\n";
  struct {
    strings args;
    bool medium;
  } cases[] = {{{"-o", "game.fd"}, true},
               {{"-ogame.k7"}, true},
               {{"-o", "game.bin"}, false},
               {{"-o", "game.fd.bin"}, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    work_box box(link);
    box.work.write("x.c", "int x;\n");
    auto r = box.run_specs(c.args + strings{"x.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto calls = box.calls();
    ASSERT_EQ(tool_names(calls), c.medium ? (strings{"prep0", "tarn1", "as", "ld", "as"})
                                          : (strings{"prep0", "tarn1", "as", "ld"}));
    const std::string dir = run_dir_of(calls[0].argv.back(), box.tmp.path());
    if (c.medium) {
      EXPECT_EQ(calls[3].argv, (strings{tools() + "ld", dir + "/x.o", "-o", dir + "/1/prog.bin"}));
      EXPECT_EQ(calls[4].argv, (strings{tools() + "as", dir + "/1/prog.bin"} + c.args));
    } else {
      EXPECT_EQ(calls[3].argv, (strings{tools() + "ld", dir + "/x.o"} + c.args));
    }
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

} // namespace
} // namespace vek_test::core

namespace vek_test::core {
namespace {

// "%>": a line "mv -f FROM TO" that vek carries out itself. An `mv` of the
// program path that leaves a mark shows whether a program ran instead.
TEST(E2eWorkDir, OwnMoveStartsNoProgram) {
  struct move_case {
    const char *what;
    std::string place; // the move's line (after the assembler's)
    strings args;
    bool other_tmp; // TMPDIR on another file system (a copy, not a rename)
    int exit_code;
    bool mv_ran;      // the program mv started
    std::string made; // the file the -o names, "" for none
    std::string said; // part of the messages
  };
  const std::string place = "%W{o*:%>mv -f %T%b%O %*}\n";
  const move_case cases[] = {
      {"moved", place, {"-c", "y.s", "-o", "out/y.o"}, false, 0, false, "out/y.o", ""},
      {"echoed",
       place,
       {"-v", "-c", "y.s", "-o", "out/y.o"},
       false,
       0,
       false,
       "out/y.o",
       " mv -f "},
      {"shown",
       place,
       {"-###", "-c", "y.s", "-o", "out/y.o"},
       false,
       0,
       false,
       "",
       "\"mv\" \"-f\" "},
      {"across file systems", place, {"-c", "y.s", "-o", "out/y.o"}, true, 0, false, "out/y.o", ""},
      {"no such directory",
       place,
       {"-c", "y.s", "-o", "nodir/y.o"},
       false,
       1,
       false,
       "",
       "vek: cannot move "},
      {"another shape",
       "%W{o*:%>mv %T%b%O %*}\n",
       {"-c", "y.s", "-o", "out/y.o"},
       false,
       0,
       true,
       "out/y.o",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    struct stat shm, tmp_fs;
    scoped_temp_dir other;
    work_box box("@assembler:\nas %i -o %T%b%O \n" + c.place);
    if (c.other_tmp) {
      if (::stat("/dev/shm", &shm) != 0 || ::stat(box.tmp.path().c_str(), &tmp_fs) != 0 ||
          shm.st_dev == tmp_fs.st_dev)
        continue; // no second file system here
    }
    box.work.write("y.s", "nop\n");
    box.work.write("out/.keep", "");
    scoped_temp_dir bin;
    bin.write("mv", "#!/bin/sh\n: > '" + box.logs.file("mv-ran") + "'\nexec /bin/mv \"$@\"\n");
    ::chmod(bin.file("mv").c_str(), 0755);
    env_map env;
    std::string shm_dir;
    if (c.other_tmp) {
      char name[] = "/dev/shm/vek-move-XXXXXX";
      ASSERT_NE(::mkdtemp(name), nullptr);
      shm_dir = name;
      env["TMPDIR"] = shm_dir;
    }
    auto r = box.run_specs(strings{"-B", bin.path() + "/"} + c.args, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(box.logs.exists("mv-ran"), c.mv_ran);
    if (!c.made.empty()) EXPECT_EQ(box.work.read(c.made), "as output\n");
    EXPECT_EQ(box.work.exists("out/y.o"), c.made == "out/y.o");
    if (!c.said.empty()) EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(box.tmp.list(), strings{});
    if (!shm_dir.empty()) EXPECT_EQ(::rmdir(shm_dir.c_str()), 0) << "left in " << shm_dir;
  }
}

} // namespace
} // namespace vek_test::core
