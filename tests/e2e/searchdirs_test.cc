// Search-path set-up seen from outside: what -print-search-dirs prints for
// the environment variables, -B, -b and -V, how install paths are
// relocated, and what the tools of the link step find in their environment.

#include "harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vek_test {
namespace {

using env_map = std::map<std::string, std::optional<std::string>>;

// The lists are written with ';' and go through host_list, so that one text serves hosts with
// either list separator.
const std::string default_install = host_list("/home/lib/vek-lib/thomson/1.0.0/");
// Programs are also looked for in the machine directories without a version, such as
// /home/lib/vek-lib/thomson/; the library list has no such entries for the two vek directories.
// The order is part of what the tests check.
const std::string default_programs = host_list(
    "/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;/usr/lib/vek/thomson/1.0.0/;"
    "/usr/lib/vek/thomson/;/home/thomson/bin/thomson/1.0.0/;/home/thomson/bin/");
const std::string default_libraries =
    host_list("/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/"
              "1.0.0/;/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/");
// The list separator as a text, for lists built from run-time paths.
const std::string sep(1, list_sep);

// The result is compared with the whole of standard output. The lists are put in as given, so a
// text placed in front of a default list must bring its own closing separator.
std::string search_dirs(const std::string &install, const std::string &programs,
                        const std::string &libraries) {
  return "install: " + install + "\nprograms: " + programs + "\nlibraries: " + libraries + "\n";
}

// The default lists with the directories under the install root moved to
// `root` (/usr/lib/vek/ never moves; the install line never does).
std::string relocated(const std::string &root) {
  // `root` is joined to texts that begin with '/', so it is passed without the separator that vek
  // drops: "/opt" gives /opt/lib/vek-lib/thomson/1.0.0/, and an empty root gives
  // /lib/vek-lib/thomson/1.0.0/.
  return search_dirs(default_install,
                     root + "/lib/vek-lib/thomson/1.0.0/" + sep + root + "/lib/vek-lib/thomson/" +
                         sep + "/usr/lib/vek/thomson/1.0.0/" + sep + "/usr/lib/vek/thomson/" + sep +
                         root + "/thomson/bin/thomson/1.0.0/" + sep + root + "/thomson/bin/",
                     root + "/lib/vek-lib/thomson/1.0.0/" + sep + "/usr/lib/vek/thomson/1.0.0/" +
                         sep + root + "/thomson/lib/thomson/1.0.0/" + sep + root + "/thomson/lib/");
}

// `expected` is the complete output, not a part to search for. In `env`, std::nullopt marks a
// variable that must not be set, which differs from one set to the empty text.
struct dirs_case {
  const char *what;
  std::vector<std::string> args;
  env_map env;
  std::string expected;
};

// Runs each case in a fresh directory that is both the current directory and TMPDIR, so one empty
// listing at the end shows that printing the paths leaves no file in either place. The checks do
// not stop at a failure; the trace tells which case it belongs to.
void check_dirs(const std::vector<dirs_case> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    scoped_temp_dir tmp;
    std::vector<std::string> args = c.args;
    args.push_back("-print-search-dirs");
    env_map env = c.env;
    // Set after the case's own variables are copied, so a TMPDIR in a case would be overwritten.
    env["TMPDIR"] = tmp.path();
    auto r = run_vek(args, {.cwd = tmp.path(), .env = env});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.expected);
    EXPECT_TRUE(tmp.list().empty());
  }
}

TEST(E2eSearchDirs, DefaultConfigurationPrintsTheThreeStandardLines) {
  // The text is spelled out here instead of being built with search_dirs and the default lists, so
  // a slip in those shared helpers cannot hide itself in this test.
  check_dirs({{"no option, no variable",
               {},
               {},
               host_list("install: /home/lib/vek-lib/thomson/1.0.0/\n"
                         "programs: /home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/thomson/;"
                         "/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;/home/thomson/bin/"
                         "thomson/1.0.0/;/home/thomson/bin/\n"
                         "libraries: /home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/1.0.0/;"
                         "/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/\n")}});
}

TEST(E2eSearchDirs, VekExecPrefixComesFirstAndMovesTheInstallRoot) {
  // The prefix adds two directories, first the one with machine and version, then the bare one.
  // Both texts end in a separator because the default lists are appended directly.
  const std::string x = host_list("/opt/x/lib/vek-lib/thomson/1.0.0/;/opt/x/lib/vek-lib/;");
  const std::string r = host_list("/r/lib/vek-lib/thomson/1.0.0/;/r/lib/vek-lib/;");
  // The root is what stands before a closing /lib/vek-lib/: /opt/x/lib/vek-lib/ has the root
  // /opt/x, and VEK_ROOT=/r/ turns it into /r/lib/vek-lib/. When nothing is cut off, the whole
  // value is the root. It is then replaced as it stands and no separator is added, so VEK_ROOT=/v/
  // gives /v/thomson/1.0.0/ while the posix backslash case with /r gives /rthomson/1.0.0/. In the
  // last case the root is still /home, so TOOLCHEST_ROOT moves the standard directories but not
  // the two that come from the prefix.
  check_dirs({
      {"root /opt/x taken from the value",
       {},
       {{"VEK_EXEC_PREFIX", "/opt/x/lib/vek-lib/"}},
       search_dirs(default_install, x + default_programs, x + default_libraries)},
      // The built-in directories no longer begin with the install root, so
      // TOOLCHEST_ROOT has nothing to move.
      {"standard directories stay put",
       {},
       {{"VEK_EXEC_PREFIX", "/opt/x/lib/vek-lib/"}, {"TOOLCHEST_ROOT", "/t"}},
       search_dirs(default_install, x + default_programs, x + default_libraries)},
      {"VEK_ROOT moves the prefix itself",
       {},
       {{"VEK_EXEC_PREFIX", "/opt/x/lib/vek-lib/"}, {"VEK_ROOT", "/r/"}},
       search_dirs(default_install, r + default_programs, r + default_libraries)},
      // On posix a '\\' is no separator: the value is not cut, so all of it
      // is the install root that VEK_ROOT replaces.
      {"backslashes in the value: cut as well, then rewritten",
       {},
       {{"VEK_EXEC_PREFIX", "/opt/x\\lib\\vek-lib\\"}, {"VEK_ROOT", "/r"}},
       host_dos ? search_dirs(default_install, r + default_programs, r + default_libraries)
                : search_dirs(default_install, "/rthomson/1.0.0/:/r:" + default_programs,
                              "/rthomson/1.0.0/:/r:" + default_libraries)},
      // A prefix that is the whole install root keeps its separator.
      {"short prefix keeps its trailing separator",
       {},
       {{"VEK_EXEC_PREFIX", "/opt/y/"}},
       search_dirs(default_install, host_list("/opt/y/thomson/1.0.0/;/opt/y/;") + default_programs,
                   host_list("/opt/y/thomson/1.0.0/;/opt/y/;") + default_libraries)},
      {"13 characters are not shortened",
       {},
       {{"VEK_EXEC_PREFIX", "/lib/vek-lib/"}},
       search_dirs(default_install,
                   host_list("/lib/vek-lib/thomson/1.0.0/;/lib/vek-lib/;") + default_programs,
                   host_list("/lib/vek-lib/thomson/1.0.0/;/lib/vek-lib/;") + default_libraries)},
      {"13 characters: VEK_ROOT replaces the whole value",
       {},
       {{"VEK_EXEC_PREFIX", "/lib/vek-lib/"}, {"VEK_ROOT", "/v/"}},
       search_dirs(default_install, host_list("/v/thomson/1.0.0/;/v/;") + default_programs,
                   host_list("/v/thomson/1.0.0/;/v/;") + default_libraries)},
      {"root /home unchanged: TOOLCHEST_ROOT still applies",
       {},
       {{"VEK_EXEC_PREFIX", install_root + "/lib/vek-lib/"}, {"TOOLCHEST_ROOT", "/t"}},
       search_dirs(
           default_install,
           host_list("/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/;/t/lib/vek-lib/thomson/"
                     "1.0.0/;/t/lib/vek-lib/thomson/;/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/"
                     "thomson/;/t/thomson/bin/thomson/1.0.0/;/t/thomson/bin/"),
           host_list("/home/lib/vek-lib/thomson/1.0.0/;/home/lib/vek-lib/;/t/lib/vek-lib/thomson/"
                     "1.0.0/;/usr/lib/vek/thomson/1.0.0/;/t/thomson/lib/thomson/1.0.0/;/t/thomson/"
                     "lib/"))},
  });
}

TEST(E2eSearchDirs, CompilerPathElementsAreNormalisedProgramPrefixes) {
  // An element gives two directories, with and without machine and version, in the order of the
  // variable and in front of the defaults. An empty element stands for ./, wherever it occurs:
  // "a;;b/" has three elements, "a;" has two, and an empty value has one. The library list stays
  // as it is in each case.
  check_dirs({
      {"a;;b/",
       {},
       {{"COMPILER_PATH", host_list("a;;b/")}},
       search_dirs(default_install,
                   host_list("a/thomson/1.0.0/;a/;./thomson/1.0.0/;./;b/thomson/1.0.0/;b/;") +
                       default_programs,
                   default_libraries)},
      {"empty value",
       {},
       {{"COMPILER_PATH", ""}},
       search_dirs(default_install, host_list("./thomson/1.0.0/;./;") + default_programs,
                   default_libraries)},
      {"trailing ';'",
       {},
       {{"COMPILER_PATH", host_list("a;")}},
       search_dirs(default_install,
                   host_list("a/thomson/1.0.0/;a/;./thomson/1.0.0/;./;") + default_programs,
                   default_libraries)},
      // On posix a '\\' is an ordinary character: '/' is appended and the
      // '\\' stays; and ';' is part of a name.
      host_dos ? dirs_case{"backslash ends an element and becomes '/'",
                           {},
                           {{"COMPILER_PATH", "c:\\x\\;d\\e"}},
                           search_dirs(default_install,
                                       "c:/x/thomson/1.0.0/;c:/x/;d/e/thomson/1.0.0/;d/e/;" +
                                           default_programs,
                                       default_libraries)}
               : dirs_case{"backslash and ';' are ordinary characters",
                           {},
                           {{"COMPILER_PATH", "x\\:d\\e;f"}},
                           search_dirs(default_install,
                                       "x\\/thomson/1.0.0/:x\\/:d\\e;f/thomson/1.0.0/:d\\e;f/:" +
                                           default_programs,
                                       default_libraries)},
  });
}

TEST(E2eSearchDirs, LibraryPathAndLpathChangeNothingInACrossConfiguration) {
  scoped_temp_dir lib;
  // A real file in the LIBRARY_PATH directory, so that the second run below has something to find
  // if that variable were searched.
  lib.write("crt9.o", "");
  check_dirs({{"LIBRARY_PATH and LPATH",
               {},
               {{"LIBRARY_PATH", lib.path() + "/"}, {"LPATH", lib.path() + "/;/lp/"}},
               search_dirs(default_install, default_programs, default_libraries)}});

  scoped_temp_dir tmp;
  // The first check covers the printed lists, this one an actual search. Had LIBRARY_PATH been
  // used, the answer would be the path of crt9.o in that directory; the bare name means it was not
  // found.
  auto r = run_vek({"-print-file-name=crt9.o"},
                   {.env = {{"TMPDIR", tmp.path()}, {"LIBRARY_PATH", lib.path() + "/"}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "crt9.o\n");
}

TEST(E2eSearchDirs, DashBPrefixesGoInFrontInReverseOrder) {
  check_dirs({
      {"-B twice",
       {"-B", "/b1/", "-B/b2/"},
       {},
       search_dirs(default_install,
                   host_list("/b2/thomson/1.0.0/;/b2/;/b1/thomson/1.0.0/;/b1/;") + default_programs,
                   host_list("/b2/thomson/1.0.0/;/b2/;/b1/thomson/1.0.0/;/b1/;") +
                       default_libraries)},
      // Elements without a component key are never relocated.
      {"-B under /home with TOOLCHEST_ROOT",
       {"-B", install_root + "/b\\"},
       {{"TOOLCHEST_ROOT", "/t"}},
       host_dos
           ? search_dirs(default_install,
                         "/home/b/thomson/1.0.0/;/home/b/;/t/lib/vek-lib/thomson/1.0.0/;/t/lib/"
                         "vek-lib/thomson/;/usr/lib/vek/thomson/1.0.0/;/usr/lib/vek/thomson/;/"
                         "t/thomson/bin/thomson/1.0.0/;/t/thomson/bin/",
                         "/home/b/thomson/1.0.0/;/home/b/;/t/lib/vek-lib/thomson/1.0.0/;/usr/"
                         "lib/vek/thomson/1.0.0/;/t/thomson/lib/thomson/1.0.0/;/t/thomson/lib/")
           : search_dirs(default_install,
                         install_root + "/b\\thomson/1.0.0/:" + install_root +
                             "/b\\:/t/lib/vek-lib/thomson/1.0.0/:/t/lib/vek-lib/thomson/:/usr/"
                             "lib/vek/thomson/1.0.0/:/usr/lib/vek/thomson/:/t/thomson/bin/"
                             "thomson/1.0.0/:/t/thomson/bin/",
                         install_root + "/b\\thomson/1.0.0/:" + install_root +
                             "/b\\:/t/lib/vek-lib/thomson/1.0.0/:/usr/lib/vek/thomson/"
                             "1.0.0/:/t/thomson/lib/thomson/1.0.0/:/t/thomson/lib/")},
      {"-B, VEK_EXEC_PREFIX, COMPILER_PATH",
       {"-B", "/b/"},
       {{"VEK_EXEC_PREFIX", "/v/"}, {"COMPILER_PATH", "/c/"}},
       search_dirs(default_install,
                   host_list("/b/thomson/1.0.0/;/b/;/v/thomson/1.0.0/;/v/;/c/thomson/1.0.0/;/c/;") +
                       default_programs,
                   host_list("/b/thomson/1.0.0/;/b/;/v/thomson/1.0.0/;/v/;") + default_libraries)},
  });
}

TEST(E2eSearchDirs, TargetMachineAndVersionSelectTheSubdirectories) {
  // The machine name is replaced in both of its places, as in /home/m68k/bin/m68k/1.0.0/. The
  // install line changes too, which the relocation variables never bring about in these tests.
  const std::string m68k =
      search_dirs(host_list("/home/lib/vek-lib/m68k/1.0.0/"),
                  host_list("/home/lib/vek-lib/m68k/1.0.0/;/home/lib/vek-lib/m68k/;/usr/lib/vek/"
                            "m68k/1.0.0/;/usr/lib/vek/m68k/;/home/m68k/bin/m68k/1.0.0/;/home/m68k/"
                            "bin/"),
                  host_list("/home/lib/vek-lib/m68k/1.0.0/;/usr/lib/vek/m68k/1.0.0/;/home/m68k/lib/"
                            "m68k/1.0.0/;/home/m68k/lib/"));
  // The version changes just where it is a path element of its own: /home/lib/vek-lib/thomson/ and
  // /home/thomson/bin/ remain the same as in the default list.
  const std::string v2 = search_dirs(
      host_list("/home/lib/vek-lib/thomson/2.0/"),
      host_list("/home/lib/vek-lib/thomson/2.0/;/home/lib/vek-lib/thomson/;/usr/lib/vek/"
                "thomson/2.0/;/usr/lib/vek/thomson/;/home/thomson/bin/thomson/2.0/;/"
                "home/thomson/bin/"),
      host_list("/home/lib/vek-lib/thomson/2.0/;/usr/lib/vek/thomson/2.0/;/home/"
                "thomson/lib/thomson/2.0/;/home/thomson/lib/"));
  // The separate and the joined form of an option must give the same output, so they share one
  // expected text.
  check_dirs({
      {"-b m68k", {"-b", "m68k"}, {}, m68k},
      {"-bm68k", {"-bm68k"}, {}, m68k},
      {"-V 2.0", {"-V", "2.0"}, {}, v2},
      {"-V2.0", {"-V2.0"}, {}, v2},
  });
}

// With -b or -V the standard directories carry the used-flag: when none of
// them served a search, exactly one line names the first of them.
TEST(E2eSearchDirs, UnusedStandardPrefixIsReportedAfterDashBOrDashV) {
  // The empty case is the control: the same compilation without -b or -V must print nothing,
  // although the standard directories go unused there as well.
  struct warn_case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-b", "m68k"},
       "vek: file path prefix `" + install_root + "/lib/vek-lib/m68k/1.0.0/' never used\n"},
      {{"-V", "2.0"},
       "vek: file path prefix `" + install_root + "/lib/vek-lib/thomson/2.0/' never used\n"},
      {{}, ""},
  };
  for (const auto &c : cases) {
    scoped_temp_dir dir;
    dir.write("x.c", "int x;\n");
    // Writing .keep creates the directory tmp, which TMPDIR names below and which must exist
    // before the run.
    dir.write("tmp/.keep", "");
    std::vector<std::string> args = c.args;
    // The tools come from the -B directory, so the standard directories serve no search and the
    // message is due. The case's own switches go first.
    args.insert(args.end(), {"-B", toolchain_dir(), "-c", "x.c"});
    auto r = run_vek(args, {.cwd = dir.path(), .env = {{"TMPDIR", dir.file("tmp")}}});
    SCOPED_TRACE(c.err);
    // The message is a warning: the exit code stays 0 and x.o is made.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(dir.exists("x.o"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"tmp", "tmp/.keep", "x.c", "x.o"}));
  }
}

TEST(E2eSearchDirs, ToolchestRootRelocatesTheInstalledDirectories) {
  // A value may refer to others, and the result is looked at again: $NAME stands for an
  // environment variable and @VEK for the value of VEK_ROOT. So $A becomes $B/sub, then /r/ with
  // its trailing separator dropped and /sub added, that is /r/sub. One separator at most is
  // dropped, hence c:/t// keeps a slash and the directories below it show two. An empty value
  // counts as set and puts them directly under /.
  check_dirs({
      {"unset", {}, {}, relocated(install_root)},
      // On posix the '\\' are kept and none is a separator to drop.
      {"c:\\tools\\ (backslashes, one trailing separator dropped)",
       {},
       {{"TOOLCHEST_ROOT", "c:\\tools\\"}},
       relocated(host_dos ? "c:/tools" : "c:\\tools\\")},
      {"e:/x", {}, {{"TOOLCHEST_ROOT", "e:/x"}}, relocated("e:/x")},
      {"c:/t// loses exactly one separator",
       {},
       {{"TOOLCHEST_ROOT", "c:/t//"}},
       relocated("c:/t/")},
      {"empty root", {}, {{"TOOLCHEST_ROOT", ""}}, relocated("")},
      {"$TOOLS", {}, {{"TOOLCHEST_ROOT", "$TOOLS"}, {"TOOLS", "d:/t"}}, relocated("d:/t")},
      {"$A -> $B/sub -> /r/",
       {},
       {{"TOOLCHEST_ROOT", "$A"}, {"A", "$B/sub"}, {"B", "/r/"}},
       relocated("/r/sub")},
      {"$ of an unset variable stands for /home",
       {},
       {{"TOOLCHEST_ROOT", "$VEK_TEST_UNSET/x"}, {"VEK_TEST_UNSET", std::nullopt}},
       relocated("/home/x")},
      {"@VEK", {}, {{"TOOLCHEST_ROOT", "@VEK"}, {"VEK_ROOT", "/vr"}}, relocated("/vr")},
  });
}

TEST(E2eSearchDirs, LongRelocationChainWithoutCycleIsFollowed) {
  env_map env = {{"TOOLCHEST_ROOT", "$R1"}};
  // R1 to R39 each refer to the next and R40 ends the chain. No name comes twice, so a cycle check
  // that merely counted a few steps would wrongly refuse this.
  for (int i = 1; i < 40; i++)
    env["R" + std::to_string(i)] = "$R" + std::to_string(i + 1);
  env["R40"] = "/end";
  check_dirs({{"40 variables", {}, env, relocated("/end")}});
}

TEST(E2eSearchDirs, RelocationCycleIsFatal) {
  // The message names the reference that comes round again, without the text after it: for A=$A/x
  // it is `$A'. In that case the path grows with each turn and never equals an earlier one, so a
  // check has to compare names, not whole paths. The last case reaches the cycle through the root
  // taken from VEK_EXEC_PREFIX instead of TOOLCHEST_ROOT.
  struct cycle_case {
    env_map env;
    const char *err;
  } cases[] = {
      {{{"TOOLCHEST_ROOT", "@TOOLCHEST"}}, "vek: cyclic install-path relocation at `@TOOLCHEST'\n"},
      {{{"TOOLCHEST_ROOT", "$A"}, {"A", "$B"}, {"B", "$A"}},
       "vek: cyclic install-path relocation at `$A'\n"},
      {{{"TOOLCHEST_ROOT", "$A"}, {"A", "$A/x"}}, "vek: cyclic install-path relocation at `$A'\n"},
      {{{"VEK_EXEC_PREFIX", "/opt/x/lib/vek-lib/"}, {"VEK_ROOT", "@VEK"}},
       "vek: cyclic install-path relocation at `@VEK'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.err);
    scoped_temp_dir tmp;
    env_map env = c.env;
    env["TMPDIR"] = tmp.path();
    auto r = run_vek({"-print-search-dirs"}, {.cwd = tmp.path(), .env = env});
    EXPECT_EQ(r.exit_code, 1);
    // Tells an orderly exit from a crash, such as a stack used up by endless recursion.
    EXPECT_EQ(r.term_signal, 0);
    // The cycle must be found before the first line is printed; half a listing would also fail
    // here.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(tmp.list().empty());
  }
}

// The include directories of -B and COMPILER_PATH, and the final
// VEK_EXEC_PREFIX, reach the preprocessor through %I.
TEST(E2eSearchDirs, IncludePrefixesReachThePreprocessor) {
  scoped_temp_dir dir;
  dir.write("x.c", "int x;\n");
  dir.write("tmp/.keep", "");
  auto r = run_vek({"-B", toolchain_dir(), "-c", "x.c"},
                   {.cwd = dir.path(),
                    .env = {{"TMPDIR", dir.file("tmp")},
                            {"VEK_STANDIN_LOG", dir.file("log")},
                            {"VEK_EXEC_PREFIX", "/opt/y/"},
                            {"COMPILER_PATH", host_list("a;;b/")}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto calls = read_log(dir.file("log"));
  ASSERT_EQ(tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as"}));
  std::vector<std::string> includes;
  const auto &argv = calls[0].argv;
  // Collects the two switches with their values in the order given. The bound keeps argv[i + 1]
  // inside the list, and the extra step passes over the value so that it is not taken for a
  // switch.
  for (size_t i = 1; i + 1 < argv.size(); i++)
    if (argv[i] == "-iprefix" || argv[i] == "-isystem") {
      includes.push_back(argv[i] + " " + argv[i + 1]);
      i++;
    }
  // VEK_EXEC_PREFIX appears once, as -iprefix with machine and version added. The -B directory and
  // then the COMPILER_PATH elements get just "include" appended, without machine or version; the
  // empty element between "a" and "b/" becomes ./include.
  EXPECT_EQ(includes, (std::vector<std::string>{
                          "-iprefix /opt/y/thomson/1.0.0/",
                          "-isystem " + toolchain_dir() + "include",
                          "-isystem a/include",
                          "-isystem ./include",
                          "-isystem b/include",
                      }));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"log", "tmp", "tmp/.keep", "x.c", "x.o"}));
}

// Only the link step's tools see the driver's search paths; the compiling
// tools inherit the variables as the user set them.
TEST(E2eSearchDirs, LinkStepToolsSeeCompilerPathAndLibraryPath) {
  scoped_temp_dir dir;
  dir.write("x.c", "int main(void) { return 0; }\n");
  dir.write("tmp/.keep", "");
  const std::string tc = toolchain_dir();
  // The three variables have values that appear in no default list, so each can be traced in what
  // the tools receive.
  auto r = run_vek({"-B", tc, "x.c", "-o", "prog"}, {.cwd = dir.path(),
                                                     .env = {{"TMPDIR", dir.file("tmp")},
                                                             {"VEK_STANDIN_LOG", dir.file("log")},
                                                             {"COMPILER_PATH", "/cp/"},
                                                             {"LIBRARY_PATH", "/lp/"},
                                                             {"LPATH", "/lpath/"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto calls = read_log(dir.file("log"));
  ASSERT_EQ(tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as", "ldwrap"}));
  // The first three calls are prep0, tarn1 and as. They must see the plain values from above, so
  // the driver may change its environment no earlier than the link step.
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(calls[i].env["COMPILER_PATH"], "/cp/") << calls[i].tool;
    EXPECT_EQ(calls[i].env["LIBRARY_PATH"], "/lp/") << calls[i].tool;
  }
  // The same order as -print-search-dirs prints: two directories from -B, two from COMPILER_PATH,
  // then the defaults. The user's /cp/ is thus kept, but in its expanded form.
  EXPECT_EQ(calls[3].env["COMPILER_PATH"], tc + "thomson/1.0.0/" + sep + tc + sep +
                                               "/cp/thomson/1.0.0/" + sep + "/cp/" + sep +
                                               default_programs);
  // Neither /lp/ nor /lpath/ shows up: in this cross configuration the user's LIBRARY_PATH and
  // LPATH add nothing, and the linker gets the driver's own list in place of the value set.
  EXPECT_EQ(calls[3].env["LIBRARY_PATH"],
            tc + "thomson/1.0.0/" + sep + tc + sep + default_libraries);
  // No x.o is left: the object was a temporary file of the link, and tmp is empty again but for
  // .keep.
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"log", "prog" + exe_suffix, "tmp", "tmp/.keep", "x.c"}));
}

} // namespace
} // namespace vek_test
