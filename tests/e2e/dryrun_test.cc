// -###: vek does all it would do up to starting a program, then prints each
// command on standard error, one line each, every argument in double quotes
// with '"', '\', '$' and '`' escaped, so that a line pasted into a POSIX
// shell runs that command. No tool runs, no file is left, and the status is
// what the run would have had before starting anything.

#include "compile_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vek_test::core {
namespace {

std::string quoted(const strings &argv) {
  std::string line;
  for (const auto &a : argv) {
    if (!line.empty()) line += ' ';
    line += '"';
    for (char c : a) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

// The arguments of one -### line (its quotes and escapes undone); a "|"
// after the last argument is kept as a last element "|".
strings parse(const std::string &line) {
  strings args;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      i++;
    } else if (line[i] == '|' && i + 1 == line.size()) {
      args.push_back("|");
      i++;
    } else if (line[i] == '"') {
      std::string a;
      for (i++; i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        a += line[i];
      }
      i++;
      args.push_back(a);
    } else {
      ADD_FAILURE() << "unquoted text in: " << line;
      break;
    }
  }
  return args;
}

TEST(E2eDryRun, PrintsEachCommandQuotedAndRunsNothing) {
  sandbox box;
  auto r = box.run({"-###", "-E", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, quoted(prep0_head() + strings{"x.c"}) + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.calls().size(), 0u);
  EXPECT_EQ(box.work.list(), strings{"x.c"});
  EXPECT_EQ(box.tmp.list(), strings{});
}

TEST(E2eDryRun, TemporariesAreNamedMadeAndRemoved) {
  struct dry_case {
    strings args;
    size_t n_lines;
  };
  const dry_case cases[] = {
      {{"-###", "-c", "x.c"}, 3},
      {{"-c", "x.c", "-###"}, 3},
      {{"-###", "x.c", "-o", "prog.out"}, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    sandbox box;
    auto r = box.run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    strings lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), c.n_lines) << r.err;
    strings prep0 = parse(lines[0]), tarn1 = parse(lines[1]), as = parse(lines[2]);
    ASSERT_FALSE(prep0.empty());
    ASSERT_FALSE(tarn1.empty());
    ASSERT_FALSE(as.empty());
    const std::string i_file = prep0.back(), s_file = tarn1.back();
    EXPECT_TRUE(is_temp_name(i_file, box.tmp.path(), ".i")) << i_file;
    EXPECT_TRUE(is_temp_name(s_file, box.tmp.path(), ".s")) << s_file;
    EXPECT_EQ(prep0, (prep0_head() + strings{"x.c", i_file}));
    EXPECT_EQ(tarn1[1], i_file);
    if (c.n_lines == 3) {
      EXPECT_EQ(as, (strings{tools() + "as", "-o", "x.o", s_file}));
    } else {
      // The link is shown too; its object is a temporary, and since the
      // link counts as run no input is reported unused.
      const std::string object = as[2];
      EXPECT_TRUE(is_temp_name(object, box.tmp.path(), ".o")) << object;
      strings link = parse(lines[3]);
      ASSERT_GE(link.size(), 4u);
      EXPECT_EQ(link[0], tools() + "ldwrap");
      EXPECT_EQ((strings{link[2], link[3]}), (strings{"-o", "prog.out"}));
      EXPECT_NE(std::find(link.begin(), link.end(), object), link.end());
    }
    EXPECT_EQ(box.calls().size(), 0u);
    EXPECT_EQ(box.work.list(), strings{"x.c"});
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eDryRun, StatusIsThatOfTheRunBeforeAnythingStarts) {
  struct status_case {
    strings args;
    std::string err_head; // the stderr begins so
    size_t n_lines;       // command lines after it
    int exit_code;
  };
  const status_case cases[] = {
      // Not an unrecognized option.
      {{"-###", "-c", "x.c"}, "", 3, 0},
      // An unreadable input counts; the other is still shown.
      {{"-###", "-c", "missing.c", "x.c"}, "vek: missing.c: No such file or directory\n", 3, 1},
      // A spec's own error comes before its command could be shown.
      {{"-###", "-C", "-c", "x.c"},
       "vek: ORB C does not support -C without using -E\nvek: file path prefix `" + tools() +
           "' never used\n",
       0,
       1},
      {{"-###"}, "vek: No input files\n", 0, 1},
      // With -v: the version line, and each command once, quoted.
      {{"-###", "-v", "-c", "x.c"}, "Using builtin specs.\nvek version 1.0.0\n", 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    sandbox box;
    scoped_temp_dir root; // no specs file under the relocated install root
    auto r = box.run(c.args, {{"TOOLCHEST_ROOT", root.path()}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_EQ(r.err.substr(0, c.err_head.size()), c.err_head);
    strings lines = lines_of(r.err.substr(c.err_head.size()));
    EXPECT_EQ(lines.size(), c.n_lines) << r.err;
    for (const auto &line : lines)
      EXPECT_EQ(line.substr(0, 1), "\"") << line;
    EXPECT_EQ(box.calls().size(), 0u);
    EXPECT_EQ(box.work.list(), strings{"x.c"});
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eDryRun, LineRunsTheSameCommandWhenPastedIntoAShell) {
  sandbox box;
  const std::string name = "a b$c\"d\\e`f`'g.c";
  box.work.write(name, "int x;\n");
  auto r = box.run({"-###", "-E", name});
  EXPECT_EQ(r.exit_code, 0);
  strings lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(box.calls().size(), 0u);

  run_options opts = box.options();
  auto sh = run_program("/bin/sh", {"sh", "-c", lines[0]}, opts);
  EXPECT_EQ(sh.exit_code, 0) << sh.err;
  auto calls = box.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, prep0_head() + strings{name});
}

TEST(E2eDryRun, PipelineShowsOneLinePerMember) {
  if (host_dos) GTEST_SKIP() << "the dos profile refuses -pipe";
  sandbox box;
  auto r = box.run({"-###", "-pipe", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  // A "|" ends each line but the last: pasted together, the lines run the
  // same pipeline.
  EXPECT_EQ(r.err, quoted(prep0_head() + strings{"x.c"}) + " |\n" +
                       quoted({tools() + "tarn1", "-fno-builtin", "-quiet", "-dumpbase", "x.c",
                               "-o", "-"}) +
                       " |\n" + quoted({tools() + "as", "-o", "x.o"}) + "\n");
  EXPECT_EQ(box.calls().size(), 0u);
  EXPECT_EQ(box.work.list(), strings{"x.c"});
  EXPECT_EQ(box.tmp.list(), strings{});

  // Stand-ins that read their standard input run the lines as the pipeline
  // vek would have run: the object is the one vek makes.
  const env_map working_tools = {{"VEK_STANDIN_OUTPUT", std::nullopt}};
  auto sh = run_program("/bin/sh", {"sh", "-c", r.err}, box.options(working_tools));
  EXPECT_EQ(sh.exit_code, 0) << sh.err;
  sandbox direct;
  EXPECT_EQ(direct.run({"-pipe", "-c", "x.c"}, working_tools).exit_code, 0);
  EXPECT_EQ(box.work.read("x.o"), direct.work.read("x.o"));
}

} // namespace
} // namespace vek_test::core
