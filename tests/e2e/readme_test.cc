// The README's user guide, checked against the real vek: its example
// commands are taken from README.md itself and run with the stand-in tools,
// and what the text says about search paths and specs files is tried out.

#include "harness.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;
using env_map = std::map<std::string, std::optional<std::string>>;

// Binary mode keeps the bytes as they are, which matters where a test counts characters in the
// result. A file that cannot be opened gives an empty string and no error, so the callers' checks
// have to notice it.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string readme() {
  return read_file(source_dir() + "/README.md");
}

// The README's indented command lines that contain `needle`, each split
// into words without the leading "vek" and the trailing "# ..." comment.
std::vector<strings> readme_commands(const std::string &needle) {
  std::vector<strings> commands;
  std::istringstream in(readme());
  for (std::string line; std::getline(in, line);) {
    // Only lines indented by exactly four blanks before "vek" qualify. The needle is looked for in
    // the whole line, its comment included.
    if (line.rfind("    vek ", 0) != 0 || line.find(needle) == std::string::npos) continue;
    // Without a '#' find returns npos and substr keeps the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    strings argv;
    for (std::string w; words >> w;)
      argv.push_back(w);
    // Dropping the first word is in range, because the prefix test above guarantees that "vek" is
    // there.
    commands.emplace_back(argv.begin() + 1, argv.end());
  }
  return commands;
}

// True when the words of run stand side by side and in that order somewhere in argv. {"-lthomson",
// "-lc"} is not found if another argument lies between them or if they are swapped.
bool adjacent(const strings &argv, const strings &run) {
  return std::search(argv.begin(), argv.end(), run.begin(), run.end()) != argv.end();
}

// A user's directory: main.c, util.s, boot.asm, a copy of the example specs
// file where the README's commands expect it, and tmp/ for TMPDIR.
class E2eReadme : public ::testing::Test {
protected:
  // gtest makes a new fixture object for each test, so every test starts from these files and no
  // log.
  E2eReadme() {
    dir.write("main.c", "int main(void) { return 0; }\n");
    dir.write("util.s", "\tnop\n");
    dir.write("boot.asm", "\tnop\n");
    // The README names this file by a relative path, which resolves here because vek runs with dir
    // as its current directory.
    dir.write("examples/specs/thomson.specs",
              read_file(source_dir() + "/examples/specs/thomson.specs"));
    dir.write("tmp/.keep", "");
  }

  // The stand-in tools are reached through COMPILER_PATH, so the command
  // line stays exactly as written.
  run_result vek(const strings &args, env_map env = {}) {
    // emplace leaves an entry of the caller alone, so a test can pass std::nullopt or a path of
    // its own for COMPILER_PATH. TMPDIR and the log are assigned instead and override whatever was
    // passed.
    env.emplace("COMPILER_PATH", toolchain_dir());
    env["TMPDIR"] = dir.file("tmp");
    env["VEK_STANDIN_LOG"] = dir.file("log");
    return run_vek(args, {.cwd = dir.path(), .env = env});
  }
  // An information query, without the stand-in tools.
  std::string dirs(const strings &args, env_map env = {}) {
    // COMPILER_PATH is not added here, since it would appear in the printed program path.
    env["TMPDIR"] = dir.file("tmp");
    auto r = run_vek(args, {.cwd = dir.path(), .env = env});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // Hands out the calls logged since the last time and deletes the log. A test that runs vek twice
  // must call this in between, or the second list also holds the first run's tools.
  std::vector<invocation> calls() {
    auto all = read_log(dir.file("log"));
    // When no tool ran there is no log, and the failed removal is of no consequence.
    std::remove(dir.file("log").c_str());
    return all;
  }
  // Looks at names below tmp/ and passes over the rest, so outputs in the working directory do not
  // count. The .keep file from the constructor is the one exception.
  bool no_temporaries() const {
    for (const auto &name : dir.list())
      if (name.rfind("tmp/", 0) == 0 && name != "tmp/.keep") return false;
    return true;
  }

  scoped_temp_dir dir;
};

TEST_F(E2eReadme, ShowsTheExampleSpecsFileAsItIs) {
  std::string text = readme();
  // The intro includes the opening fence, so after the skip below start stands on the first
  // character of the example.
  const std::string intro = "`examples/specs/thomson.specs`:\n\n```\n";
  auto start = text.find(intro);
  ASSERT_NE(start, std::string::npos);
  start += intro.size();
  std::string shown = text.substr(start, text.find("```\n", start) - start);
  std::string file = read_file(source_dir() + "/examples/specs/thomson.specs");
  // Keeps the subtraction below from wrapping around, as both sizes are unsigned.
  ASSERT_GE(file.size(), shown.size());
  // The end of the file is compared, so it may begin with lines that the README does not show.
  EXPECT_EQ(file.substr(file.size() - shown.size()), shown);
}

TEST_F(E2eReadme, ThomsonSpecsExamplesDoWhatTheCommentsSay) {
  auto commands = readme_commands("-specs=examples/specs/thomson.specs");
  ASSERT_EQ(commands.size(), 2u);
  // The exact words are pinned because the checks below are written for these two commands; a
  // change in the README stops the test here.
  ASSERT_EQ(commands[0], (strings{"-specs=examples/specs/thomson.specs", "-c", "main.c"}));
  ASSERT_EQ(commands[1], (strings{"-specs=examples/specs/thomson.specs", "boot.asm"}));

  // tarn1 gets ... -fno-builtin -mshort ...
  auto r = vek(commands[0]);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as"}));
  EXPECT_TRUE(adjacent(all[1].argv, {"-fno-builtin", "-mshort"}))
      << testing::PrintToString(all[1].argv);
  EXPECT_EQ(dir.read("main.o"), "as output\n");

  // as, then the link with -lthomson -lc
  r = vek(commands[1]);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  all = calls();
  ASSERT_EQ(tool_names(all), (strings{"as", "ldwrap"}));
  EXPECT_TRUE(adjacent(all[0].argv, {"boot.asm"}));
  // The order counts too: -lthomson has to come directly before -lc.
  EXPECT_TRUE(adjacent(all[1].argv, {"-lthomson", "-lc"})) << testing::PrintToString(all[1].argv);
  EXPECT_TRUE(no_temporaries());
}

// "The % lines work only in -specs= files": as a specs file on the library
// path the example stops at its %rename line.
TEST_F(E2eReadme, DirectivesAreRefusedInASpecsFileOnTheLibraryPath) {
  std::string text = read_file(source_dir() + "/examples/specs/thomson.specs");
  // Under the name specs below a -B prefix the file is read without being asked for by -specs=.
  dir.write("lib/specs", text);
  const std::string directive = "%rename lib c_lib";
  auto at = text.find(directive + "\n");
  ASSERT_NE(at, std::string::npos);
  auto r = vek({"-B", dir.file("lib") + "/", "-c", "main.c"});
  EXPECT_EQ(r.exit_code, 1);
  // The count runs to the end of the directive without its newline. The directive has 17
  // characters, so if it began at offset 200 the message would say 217. Computing it lets the
  // example file change above that line.
  EXPECT_EQ(r.err, "vek: specs file malformed after " + std::to_string(at + directive.size()) +
                       " characters\n");
  // The run stops while reading specs, before a tool is started.
  EXPECT_TRUE(calls().empty());
}

// Ties each command to the README and then runs it. The second row expects as twice, once for the
// output of tarn1 and once for util.s, before a single link.
TEST_F(E2eReadme, UsingVekExamplesMakeTheFilesNamed) {
  struct use_case {
    std::string command;
    strings tools;
    std::string made;
  } cases[] = {
      {"-c main.c", {"prep0", "tarn1", "as"}, "main.o"},
      {"main.c util.s -o game", {"prep0", "tarn1", "as", "as", "ldwrap"}, "game" + exe_suffix},
      {"-S main.c", {"prep0", "tarn1"}, "main.s"},
      {"-E main.c -o main.i", {"prep0"}, "main.i"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    std::istringstream words(c.command);
    strings args;
    for (std::string w; words >> w;)
      args.push_back(w);
    auto listed = readme_commands(c.command);
    // The needle also matches longer lines that merely contain the command, so one listed line has
    // to equal it word for word.
    ASSERT_NE(std::find(listed.begin(), listed.end(), args), listed.end()) << "not in README";
    auto r = vek(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tool_names(calls()), c.tools);
    EXPECT_TRUE(dir.exists(c.made));
    // Removed so that a later row cannot pass on a file left by an earlier one.
    std::remove(dir.file(c.made).c_str());
    EXPECT_TRUE(no_temporaries());
  }
}

// The first row shows that the suffix does not depend on linking: -E with -o gets it as well.
TEST_F(E2eReadme, OutputNamesGetExeUnlessDashCOrDashS) {
  struct name_case {
    strings args;
    std::string made;
  } cases[] = {
      {{"-E", "main.c", "-o", "out"}, "out" + exe_suffix},
      {{"-c", "main.c", "-o", "obj"}, "obj"},
      {{"-S", "main.c", "-o", "asm"}, "asm"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.made);
    auto r = vek(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(dir.exists(c.made));
    // Called for its side effect: it deletes the log, so that the check at the end of the test
    // sees the refused command alone.
    calls();
  }
  auto r = vek({"-c", "main.c", "-o", "main.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: input file `main.c' is the same as output file\n");
  // The source survives because the clash is found before a tool is run that could write over it.
  EXPECT_EQ(dir.read("main.c"), "int main(void) { return 0; }\n");
  EXPECT_TRUE(calls().empty());
}

// -save-temps: the intermediate files are named in the current directory
// and none is deleted (a main.i left by the preprocessor stays).
TEST_F(E2eReadme, SaveTempsKeepsTheIntermediateFiles) {
  // Planted with a text of its own, so that the check below can tell whether it was deleted or
  // rewritten.
  dir.write("main.i", "preprocessed\n");
  auto r = vek({"-save-temps", "main.c", "-o", "game"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  // The name is the preprocessor's last argument, and the compiler is then given the same name as
  // its input.
  EXPECT_EQ(all[0].argv.back(), "main.i");
  EXPECT_TRUE(adjacent(all[1].argv, {"main.i"}));
  EXPECT_TRUE(adjacent(all[2].argv, {"-o", "main.o", "main.s"}));
  EXPECT_EQ(dir.read("main.i"), "preprocessed\n");
  EXPECT_EQ(dir.read("main.s"), "tarn1 output\n");
  EXPECT_EQ(dir.read("main.o"), "as output\n");
  EXPECT_TRUE(dir.exists("game" + exe_suffix));
  EXPECT_TRUE(no_temporaries());
}

// The order of "How vek finds its tools and libraries", and which
// directories are tried with which subdirectory.
TEST_F(E2eReadme, SearchOrderIsAsListed) {
  // The last -B comes first, then VEK_EXEC_PREFIX, then COMPILER_PATH, then the standard
  // directories. /c/ is missing from the libraries because COMPILER_PATH serves programs alone.
  EXPECT_EQ(
      dirs({"-B", "/b1/", "-B", "/b2/", "-print-search-dirs"},
           {{"VEK_EXEC_PREFIX", "/v/"}, {"COMPILER_PATH", "/c/"}}),
      host_list(
          "install: /home/lib/vek-lib/thomson/1.0.0/\n"
          "programs: /b2/thomson/1.0.0/;/b2/;/b1/thomson/1.0.0/;/b1/;/v/thomson/1.0.0/;/v/;"
          "/c/thomson/1.0.0/;/c/;/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;"
          "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;/home/thomson/bin/thomson/1.0.0/;"
          "/home/thomson/bin/\n"
          "libraries: /b2/thomson/1.0.0/;/b2/;/b1/thomson/1.0.0/;/b1/;/v/thomson/1.0.0/;/v/;"
          "/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/1.0.0/;"
          "/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/\n"));
}

TEST_F(E2eReadme, ProgramsAreFoundAsNameExeFirstThenThroughPath) {
  dir.write("tools/.keep", "");
  // Both names are installed, so the answer shows which one the host prefers and not merely which
  // one exists.
  install_standin(dir.file("tools"), "as");
  install_standin(dir.file("tools"), "as.exe");
  // On posix NAME.exe is just another file name, never tried.
  EXPECT_EQ(dirs({"-B", dir.file("tools") + "/", "-print-prog-name=as"}),
            dir.file("tools") + "/as" + exe_suffix + "\n");

  // Found nowhere along the program path: started by its bare name.
  dir.write("path/.keep", "");
  install_standin(dir.file("path"), "as");
  auto r = vek({"-c", "util.s"}, {{"COMPILER_PATH", std::nullopt}, {"PATH", dir.file("path")}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto all = calls();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].argv, (strings{"as", "-o", "util.o", "util.s"}));
}

TEST_F(E2eReadme, OneDirectoryOfToolsServesProgramsStartFilesAndIncludes) {
  const std::string tc = toolchain_dir();
  EXPECT_EQ(dirs({"-B", tc, "-print-prog-name=as"}), tc + "as\n");
  EXPECT_EQ(dirs({"-B", tc, "-print-file-name=crt0.o"}), tc + "crt0.o\n");

  // With COMPILER_PATH withheld, -B has to supply the tools, the include directory and the start
  // files by itself.
  auto r = vek({"-B", tc, "main.c"}, {{"COMPILER_PATH", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  EXPECT_TRUE(adjacent(all[0].argv, {"-isystem", tc + "include"}));
  EXPECT_TRUE(adjacent(all[3].argv, {tc + "crt0.o"}));
  EXPECT_TRUE(adjacent(all[3].argv, {tc + "crtn.o"}));
}

TEST_F(E2eReadme, InstalledTreeElsewhereAndMovedInstallation) {
  const std::string standard_programs = host_list(
      "/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;/usr/lib/vek/thomson/1.0.0/;"
      "/usr/lib/vek/thomson/;/home/thomson/bin/thomson/1.0.0/;/home/thomson/bin/");
  auto programs = [](const std::string &out) {
    auto at = out.find("programs: ");
    // 10 is the length of "programs: ", so the result is the bare list up to the end of its line.
    return out.substr(at + 10, out.find('\n', at) - at - 10);
  };
  // The prefix is put in front of the standard directories and does not replace them.
  const env_map elsewhere = {{"VEK_EXEC_PREFIX", "/opt/thomson/lib/vek-lib/"}};
  EXPECT_EQ(programs(dirs({"-print-search-dirs"}, elsewhere)),
            host_list("/opt/thomson/lib/vek-lib/thomson/1.0.0/;/opt/thomson/lib/vek-lib/;") +
                standard_programs);
  env_map moved = elsewhere;
  // VEK_ROOT takes the place of "/opt/thomson" in the prefix, giving "/mnt/thomson/lib/vek-lib/".
  // "/elsewhere" turns up nowhere in the expected list, so VEK_ROOT wins over TOOLCHEST_ROOT.
  moved["VEK_ROOT"] = "/mnt/thomson";
  moved["TOOLCHEST_ROOT"] = "/elsewhere";
  EXPECT_EQ(programs(dirs({"-print-search-dirs"}, moved)),
            host_list("/mnt/thomson/lib/vek-lib/thomson/1.0.0/;/mnt/thomson/lib/vek-lib/;") +
                standard_programs);

  // Here the standard directories themselves move: "/home" becomes "/opt/thomson", so
  // "/home/thomson/bin/" turns into "/opt/thomson/thomson/bin/". The entries under "/usr/lib/vek"
  // stay.
  const std::string opt_programs = host_list(
      "/opt/thomson/lib/vek-lib/thomson/1.0.0/;/opt/thomson/lib/vek-lib/thomson/;"
      "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;/opt/thomson/thomson/bin/thomson/"
      "1.0.0/;/opt/thomson/thomson/bin/");
  EXPECT_EQ(programs(dirs({"-print-search-dirs"}, {{"TOOLCHEST_ROOT", "/opt/thomson"}})),
            opt_programs);
  // No shell is involved in setting the variable, so it is vek that replaces $TOOLS by its value.
  EXPECT_EQ(programs(dirs({"-print-search-dirs"},
                          {{"TOOLCHEST_ROOT", "$TOOLS"}, {"TOOLS", "/opt/thomson"}})),
            opt_programs);
}

TEST_F(E2eReadme, SpecsFilesAreReadInTheOrderGiven) {
  // This block sets the tarn1 spec outright, while the "+" in the two files below appends to what
  // is there.
  dir.write("lib/specs", "*tarn1:\n-mlib\n");
  dir.write("a.specs", "*tarn1:\n+ -ma\n");
  dir.write("b.specs", "*tarn1:\n+ -mb\n");
  // Without an input nothing is compiled, and stderr holds just the reading order and the version.
  auto r = vek({"-v", "-B", dir.file("lib") + "/", "-specs=a.specs", "-specs=b.specs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "Reading specs from " + dir.file("lib") +
                       "/specs\nReading specs from a.specs\nReading specs from b.specs\n"
                       "vek version 1.0.0\n");
  r = vek({"-B", dir.file("lib") + "/", "-specs=a.specs", "-specs=b.specs", "-c", "main.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as"}));
  // Including -quiet pins the end of the spec: nothing may follow -mb, and the three parts keep
  // the order of reading.
  EXPECT_TRUE(adjacent(all[1].argv, {"-mlib", "-ma", "-mb", "-quiet"}));
}

// "end that line with a blank, or the last argument is lost"
TEST_F(E2eReadme, LastArgumentOfABlockNeedsABlankAfterIt) {
  dir.write("y.foo", "y\n");
  struct blank_case {
    const char *body;
    strings ratfor;
  } cases[] = {
      {"ratfor %i -o %b.r", {"ratfor", "y.foo", "-o"}},
      {"ratfor %i -o %b.r ", {"ratfor", "y.foo", "-o", "y.r"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    // The newline added here ends the block but does not count as the blank that saves the last
    // argument.
    dir.write("foo.specs", std::string(".foo:\n") + c.body + "\n");
    auto r = vek({"-specs=foo.specs", "-c", "y.foo"});
    // Expected in both rows: the lost argument is not reported, and -o simply stands last.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    strings argv = all[0].argv;
    // argv[0] may hold the path by which the tool was found, so it is replaced by the bare tool
    // name before comparing.
    argv[0] = all[0].tool;
    EXPECT_EQ(argv, c.ratfor);
  }
}

} // namespace
} // namespace vek_test
