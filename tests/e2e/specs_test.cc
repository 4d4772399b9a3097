// Specs files end to end: the main specs file found along the library path,
// -specs files that extend, rename and add, %include, the body layout, the
// link command, -dumpspecs, and every way a specs file can be malformed.

#include "harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;
using env_map = std::map<std::string, std::optional<std::string>>;

const char *const tools[] = {"prep0", "tarn1",  "tarn1plus", "tarn1obj", "tarn1chill", "fcomp",
                             "jcomp", "ratfor", "as",        "ldwrap",   "ld"};

// A scratch directory holding a private copy of the tool chain in tc/ (so
// that a main specs file can be put beside the tools), an empty tmp/ for
// TMPDIR, and the stand-in log.
class E2eSpecsFile : public ::testing::Test {
protected:
  // Writing tmp/.keep is what makes tmp/ exist before a run uses it as TMPDIR; temporaries()
  // leaves that one file out of its answer.
  E2eSpecsFile() {
    dir.write("tmp/.keep", "");
    for (const char *file : {"crt0.o", "lcrt0.o", "crtn.o"})
      dir.write("tc/" + std::string(file), "");
    // Nothing here creates tc/specs, so a run uses the built-in specs until a test writes that
    // file.
    for (const char *tool : tools)
      install_standin(dir.file("tc"), tool);
    dir.write("x.c", "int main(void) { return 0; }\n");
  }

  // The trailing slash is needed because the tests append file names straight to this value, as in
  // tc() + "specs", and expect the driver to print the same joined text.
  std::string tc() const { return dir.file("tc") + "/"; }

  // Runs the driver inside the scratch directory, so x.c, u.specs and other bare names resolve
  // there. TMPDIR and the log path are set last and override whatever the caller put in env. The
  // log has the same path in each run, so a test must unlink it before another run if it wants
  // that run's calls alone.
  run_result vek(const strings &args, env_map env = {}) {
    env["TMPDIR"] = dir.file("tmp");
    env["VEK_STANDIN_LOG"] = dir.file("log");
    return run_vek(args, {.cwd = dir.path(), .env = env});
  }
  std::vector<invocation> calls() const { return read_log(dir.file("log")); }
  // Gives the first call of the tool, or null if it never ran. The pointer leads into `all`, so
  // that vector must outlive it: calling this on a temporary calls() is good only within the same
  // full expression.
  const invocation *call(const std::vector<invocation> &all, const std::string &tool) const {
    for (const auto &c : all)
      if (c.tool == tool) return &c;
    return nullptr;
  }
  // Files left in TMPDIR.
  strings temporaries() const {
    strings left;
    // The names come relative to the scratch directory and keep their tmp/ prefix in the result.
    // An object such as y.o in the directory itself is therefore not counted as left over.
    for (const auto &name : dir.list())
      if (name.rfind("tmp/", 0) == 0 && name != "tmp/.keep") left.push_back(name);
    return left;
  }

  scoped_temp_dir dir;
};

// What %1 gave tarn1: its arguments between the input and "-quiet".
strings tarn1_options(const invocation &tarn1) {
  strings opts;
  // Index 0 is the tool and index 1 its input, so options start at 2: {tarn1, input, -fno-builtin,
  // -quiet, ...} gives {-fno-builtin}. Without a "-quiet" the rest of the arguments would be
  // returned, and the comparison in the test would show them.
  for (size_t i = 2; i < tarn1.argv.size() && tarn1.argv[i] != "-quiet"; i++)
    opts.push_back(tarn1.argv[i]);
  return opts;
}

// True when `want` occurs in `argv` in this order (not necessarily adjacent).
bool in_order(const strings &argv, const strings &want) {
  // j counts the wanted arguments matched so far, and one argument can satisfy just one of them.
  // Wanting {-lvek, -lmain, -lvek} thus needs two separate -lvek with -lmain between them. An
  // empty `want` is found in any argv.
  size_t j = 0;
  for (size_t i = 0; i < argv.size() && j < want.size(); i++)
    if (argv[i] == want[j]) j++;
  return j == want.size();
}

bool has(const strings &argv, const std::string &arg) {
  // Compares whole arguments, so "-lc" is not found in "-lcr".
  return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

TEST_F(E2eSpecsFile, WithoutSpecsFileTheBuiltinSpecsAreUsed) {
  auto r = vek({"-v", "-B", tc(), "-c", "x.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind with position 0 can match at the very start alone, which makes this a prefix test: the
  // notices must come first and in this order, while whatever -v prints after the version line is
  // left open.
  EXPECT_EQ(r.err.rfind("Using builtin specs.\nvek version 1.0.0\n", 0), 0u) << r.err;
  auto all = calls();
  ASSERT_NE(call(all, "tarn1"), nullptr);
  EXPECT_EQ(tarn1_options(*call(all, "tarn1")), strings{"-fno-builtin"});
}

TEST_F(E2eSpecsFile, MainSpecsFileInDashBDirectoryReplacesNamedSpecs) {
  // Neither body starts with "+", so each takes the place of the built-in value: -fno-builtin
  // disappears from tarn1 and -lc from the link.
  dir.write("tc/specs", "*tarn1:\n-mmain\n\n*lib:\n-lmain\n");
  auto r = vek({"-v", "-B", tc(), "x.c", "-o", "prog"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("Reading specs from " + tc() + "specs\nvek version 1.0.0\n", 0), 0u)
      << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  EXPECT_EQ(tarn1_options(all[1]), strings{"-mmain"});
  // The built-in link command has %G %L %G, so the lib spec stands between two copies of -lvek.
  // Replacing lib changes the middle part and leaves both copies.
  EXPECT_TRUE(in_order(all[3].argv, {"-lvek", "-lmain", "-lvek"}));
  EXPECT_FALSE(has(all[3].argv, "-lc"));
  EXPECT_EQ(temporaries(), strings{});
}

// Both kinds of specs file in order: the main file, then a -specs file,
// each extending what the one before left.
TEST_F(E2eSpecsFile, UserSpecsFileExtendsRenamesAndAddsACompiler) {
  dir.write("tc/specs", "*tarn1:\n-mmain\n\n*lib:\n-lmain\n");
  // The order of the blocks matters. "+ -mextra" adds to the -mmain left by the main file; %rename
  // then moves the old lib body to main_lib, which frees the name, so the new *lib can put -luser
  // before %(main_lib), that is -lmain. The .foo block adds a compiler for that suffix.
  dir.write("u.specs", "# site settings\n"
                       "*tarn1:\n+ -mextra\n\n"
                       "%rename lib main_lib\n\n"
                       "*lib:\n-luser %(main_lib)\n\n"
                       ".foo:\nratfor %i -o %w%b.o \n");
  dir.write("y.foo", "y\n");
  auto r = vek({"-v", "-B", tc(), "-specs=u.specs", "x.c", "y.foo", "-o", "prog"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The rename notice belongs to -v: BlockBodiesTakeEffectAsWritten renames specs without it and
  // expects an empty stderr.
  EXPECT_EQ(r.err.rfind("Reading specs from " + tc() +
                            "specs\nReading specs from u.specs\nrename spec lib to main_lib\n"
                            "vek version 1.0.0\n",
                        0),
            0u)
      << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ratfor", "ldwrap"}));
  EXPECT_EQ(tarn1_options(all[1]), (strings{"-mmain", "-mextra"}));
  // For y.foo, %i becomes y.foo and %b the base name y, so %w%b.o is y.o in the working directory.
  EXPECT_EQ(all[3].argv, (strings{tc() + "ratfor", "y.foo", "-o", "y.o"}));
  const std::string x_o = all[2].argv[2]; // as -o <temporary object> ...
  EXPECT_TRUE(in_order(all[4].argv, {x_o, "y.o", "-lvek", "-luser", "-lmain", "-lvek"}))
      << testing::PrintToString(all[4].argv);
  EXPECT_EQ(dir.read("y.o"), "ratfor output\n");
  EXPECT_EQ(dir.read("prog" + exe_suffix), "ldwrap output\n");
  EXPECT_EQ(temporaries(), strings{});
}

TEST_F(E2eSpecsFile, SpecsFilesAreReadInCommandLineOrder) {
  dir.write("a.specs", "*tarn1:\n-ma\n");
  dir.write("b.specs", "*tarn1:\n+ -mb\n");
  // Order shows because a.specs replaces and b.specs appends. With a first, -ma is set and -mb
  // added to it; with b first, -mb joins the built-in value and a.specs then wipes both, leaving
  // -ma. The cases also cover the joined and the separate spelling of -specs.
  struct order_case {
    strings args;
    strings tarn1;
  } cases[] = {
      {{"-specs=a.specs", "-specs", "b.specs"}, {"-ma", "-mb"}},
      {{"-specs", "b.specs", "-specs=a.specs"}, {"-ma"}},
  };
  for (const auto &c : cases) {
    ::unlink(dir.file("log").c_str());
    strings args = {"-B", tc(), "-c", "x.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = vek(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto all = calls();
    ASSERT_NE(call(all, "tarn1"), nullptr);
    EXPECT_EQ(tarn1_options(*call(all, "tarn1")), c.tarn1);
  }
}

TEST_F(E2eSpecsFile, SpecsAndIncludedFilesAreFoundAlongTheLibraryPath) {
  // These files lie in tc/ and not in the working directory, so a search through the -B prefix has
  // to find them. An include takes effect where it stands: inc.specs replaces the value with
  // -minc, the next file adds -mblank, and -mafter comes last.
  dir.write("tc/outer.specs", "%include <inc.specs>\n"
                              "%include <with blank.specs>\n"
                              "%include_noerr <nosuch.specs>\n"
                              "*tarn1:\n+ -mafter\n");
  dir.write("tc/inc.specs", "*tarn1:\n-minc\n");
  dir.write("tc/with blank.specs", "*tarn1:\n+ -mblank\n");
  auto r = vek({"-v", "-B", tc(), "-specs=outer.specs", "-c", "x.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The absence of tc/specs gives the "Using builtin specs." line even though -specs files follow.
  // Nested files are announced when they are reached, hence after outer.specs, and with the
  // directory they were found in.
  EXPECT_EQ(r.err.rfind("Using builtin specs.\nReading specs from " + tc() +
                            "outer.specs\nReading specs from " + tc() +
                            "inc.specs\nReading specs from " + tc() +
                            "with blank.specs\nCould not find specs file nosuch.specs\n"
                            "vek version 1.0.0\n",
                        0),
            0u)
      << r.err;
  auto all = calls();
  ASSERT_NE(call(all, "tarn1"), nullptr);
  EXPECT_EQ(tarn1_options(*call(all, "tarn1")), (strings{"-minc", "-mblank", "-mafter"}));

  // Without -v a missing %include_noerr file is skipped silently.
  r = vek({"-B", tc(), "-specs=outer.specs", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// Body layout: the append rule, joined lines, comments, empty values,
// renames, new named specs, and the end of the file.
TEST_F(E2eSpecsFile, BlockBodiesTakeEffectAsWritten) {
  // A "+" appends only when a blank or tab follows: "+-mx" is taken as a literal value that
  // replaces the old one. A backslash before the newline joins two lines with nothing between, so
  // -ma and -mb become -ma-mb.
  struct body_case {
    const char *text;
    // Empty when the body is empty, or when tarn1 was renamed and not defined again. After a
    // rename "+" has no old value to extend, so "+ %(kept)" yields -fno-builtin once, not twice.
    // Renaming a spec to its own name must keep it.
    strings tarn1;
  } cases[] = {
      {"", {"-fno-builtin"}},
      {"# only a comment", {"-fno-builtin"}},
      {"*tarn1:\n+ -mx\n", {"-fno-builtin", "-mx"}},
      {"*tarn1:\n+\t-mx\n", {"-fno-builtin", "-mx"}},
      {"*tarn1:\n+-mx\n", {"+-mx"}},
      {"*tarn1:   -mx\n", {"-mx"}},
      {"*tarn1 \t:\n-mx\n", {"-mx"}},
      {"*tarn1:\n-ma\\\n-mb\n", {"-ma-mb"}},
      {"*tarn1:\n-ma # not -mb\n", {"-ma"}},
      {"*tarn1:\n\n\n*lib:\n-lz\n", {}},
      {"*opts:\n-mo\n\n*tarn1:\n+ %(opts)\n", {"-fno-builtin", "-mo"}},
      {"%rename tarn1 old_tarn1\n", {}},
      {"%rename tarn1 old_tarn1\n\n*tarn1:\n-mnew %(old_tarn1)\n", {"-mnew", "-fno-builtin"}},
      {"%rename\ttarn1\tkept\n*tarn1:\n+ %(kept)\n", {"-fno-builtin"}},
      {"%rename tarn1 tarn1\n", {"-fno-builtin"}},
      {"#c\n\n\n*tarn1:\n-mz\n", {"-mz"}},
      {"*tarn1:\n-mz\n\n# last line without newline", {"-mz"}},
      {"*tarn1:\n-mz\n\n%rename lib xlib", {"-mz"}},
  };
  for (const auto &c : cases) {
    // The string is printed quoted and escaped, so the tabs and newlines that tell the cases apart
    // can be seen in a failure.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    ::unlink(dir.file("log").c_str());
    dir.write("u.specs", c.text);
    auto r = vek({"-B", tc(), "-specs=u.specs", "-c", "x.c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto all = calls();
    ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as"}));
    EXPECT_EQ(tarn1_options(all[1]), c.tarn1);
  }
}

// A specs file written on DOS reads like the same file with plain newlines
// (offsets in messages count the text without the carriage returns).
TEST_F(E2eSpecsFile, CarriageReturnsBeforeNewlinesAreDroppedEverywhere) {
  dir.write("u.specs", "*tarn1:\r\n+ -mcr\r\n\r\n%rename lib c_lib\r\n\r\n*lib:\r\n-lcr "
                       "%(c_lib)\r\n\r\n*link:\r\n-t\r\n");
  auto r = vek({"-B", tc(), "-specs=u.specs", "x.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto all = calls();
  ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  EXPECT_EQ(tarn1_options(all[1]), (strings{"-fno-builtin", "-mcr"}));
  // The -t comes from the *link block. "-lcr %(c_lib)" expands to -lcr -lc, since c_lib holds the
  // old lib body, and lands between the two -lvek. A carriage return kept in a name or value would
  // break these matches.
  EXPECT_TRUE(in_order(all[3].argv, {"-t", "-lvek", "-lcr", "-lc", "-lvek"}));
  for (const auto &call : all)
    for (const auto &arg : call.argv)
      EXPECT_EQ(arg.find('\r'), std::string::npos) << call.tool;
}

TEST_F(E2eSpecsFile, LinkCommandComesFromItsBlockOrAnEmptyName) {
  // A file without a known suffix has no compiler and goes to the linker as it is, under its own
  // name.
  dir.write("noext", "linker input\n");
  // Three ways to the same command: a *link_command block, a block with an empty name, and
  // changing the linker and link specs that the built-in link command refers to.
  for (const char *text : {"*link_command:\nld -custom %o \n", ":\nld -custom %o \n",
                           "*linker:\nld\n\n*link:\n-custom\n"}) {
    SCOPED_TRACE(text);
    ::unlink(dir.file("log").c_str());
    dir.write("u.specs", text);
    auto r = vek({"-B", tc(), "-specs=u.specs", "x.c", "noext"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // x.c is still compiled by its built-in entry: an empty block name adds
    // no compilers entry (it would match every input).
    auto all = calls();
    ASSERT_EQ(tool_names(all), (strings{"prep0", "tarn1", "as", "ld"}));
    const std::string x_o = all[2].argv[2];
    EXPECT_TRUE(in_order(all[3].argv, {tc() + "ld", "-custom", x_o, "noext"}))
        << testing::PrintToString(all[3].argv);
    EXPECT_EQ(temporaries(), strings{});
  }
}

// cross_compile decides the start-file prefixes after the main specs files
// are read; a -specs file comes too late for that.
TEST_F(E2eSpecsFile, CrossCompileFromTheMainSpecsFileSelectsNativeStartFiles) {
  // The -B prefix appears twice in the library list, first with the machine and version directory
  // added and then alone.
  const std::string front = tc() + "thomson/1.0.0/;" + tc() + ";";
  const std::string std_libraries = "/home/lib/vek-lib/thomson/1.0.0/;/usr/lib/vek/thomson/"
                                    "1.0.0/;/home/thomson/lib/thomson/1.0.0/;/home/thomson/lib/";
  // As a -specs file this value is read after the prefixes are settled, so the expected list stops
  // at std_libraries.
  dir.write("native.specs", "*cross_compile:\n0\n");
  auto r = vek({"-B", tc(), "-specs=native.specs", "-print-search-dirs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compares from "libraries: " to the end and ignores the lines before. If that label were
  // absent, find would give npos and substr would throw, which fails the test.
  EXPECT_EQ(r.out.substr(r.out.find("libraries: ")),
            host_list("libraries: " + front + std_libraries + "\n"));

  // The same text as a main specs file is read in time and adds the six native entries under
  // /home/lib/, /lib/ and /usr/lib/. LIBRARY_PATH is set for this run, yet /lp/ must not show up
  // in the list.
  dir.write("tc/specs", "*cross_compile:\n0\n");
  r = vek({"-B", tc(), "-print-search-dirs"}, {{"LIBRARY_PATH", "/lp/"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("libraries: ")),
            host_list("libraries: " + front + std_libraries +
                      ";/home/lib/thomson/1.0.0/;/home/lib/;/lib/thomson/1.0.0/;/lib/;"
                      "/usr/lib/thomson/1.0.0/;/usr/lib/\n"));
}

// Compared byte for byte with the dump, so the runs of tabs and the newline near the end are part
// of the value. The six nested conditions around the command suppress linking under -fsyntax-only,
// -c, -M, -MM, -E or -S.
const char *const builtin_link_command =
    "%{!fsyntax-only:  %{!c:%{!M:%{!MM:%{!E:%{!S:%(linker) %l %X %{o*} %{A} %{d} %{e*} %{m} %{N} "
    "%{n} \t\t\t%{r} %{s} %{t} %{u*} %{x} %{z} %{Z}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%S}}}"
    "\t\t\t%{static:} %{L*} %D %o\t\t\t%{!nostdlib:%{!nodefaultlibs:%G %L %G}}\t\t\t"
    "%{!A:%{!nostdlib:%{!nostartfiles:%E}}}\t\t\t%{T*}\t\t\t\n }}}}}}";

// Builds the whole expected dump: a "*name:" line, the value and a blank line for each spec, in
// the order listed. An empty value still has its own line. Since the text is compared as a whole,
// a new, moved or changed built-in spec must be repeated here.
std::string builtin_dump(const std::string &version) {
  const std::pair<const char *, std::string> named[] = {
      {"asm", ""},
      {"asm_final", ""},
      {"cpp", ""},
      {"tarn1", "-fno-builtin"},
      {"tarn1plus", ""},
      {"endfile", "crtn.o%s"},
      {"link", "-t"},
      {"lib", "-lc"},
      {"libvek", "-lvek"},
      {"startfile", "%{compact:lcrt0.o%s} %{!compact:crt0.o%s}"},
      {"switches_need_spaces", ""},
      {"signed_char", "%{funsigned-char:-D__CHAR_UNSIGNED__}"},
      {"predefines", "-Dmc6809 -DMC6809"},
      {"cross_compile", "1"},
      {"version", version},
      {"multilib", ". ;"},
      {"multilib_defaults", ""},
      {"multilib_extra", ""},
      {"multilib_matches", ""},
      {"linker", "ldwrap"},
  };
  std::string text;
  for (const auto &[name, value] : named)
    text += "*" + std::string(name) + ":\n" + value + "\n\n";
  return text + "*link_command:\n" + builtin_link_command + "\n\n";
}

// -dumpspecs answers before any specs file is read, in the file format.
TEST_F(E2eSpecsFile, DumpspecsPrintsTheBuiltinSpecsWhateverFilesThereAre) {
  // Both files would change the specs if they were read; the dump must match the built-in text all
  // the same, and x.c must not be compiled.
  dir.write("tc/specs", "*tarn1:\n-mmain\n");
  dir.write("u.specs", "*lib:\n-luser\n");
  auto r = vek({"-B", tc(), "-specs=u.specs", "-dumpspecs", "x.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, builtin_dump("1.0.0"));
  EXPECT_TRUE(calls().empty());

  // -V changes the version spec in the dump and nothing else.
  r = vek({"-V", "2.0", "-dumpspecs"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, builtin_dump("2.0"));
}

// Read back as the main specs file, the dump gives the same commands as
// the built-in specs.
TEST_F(E2eSpecsFile, DumpspecsOutputReadsBackAsAMainSpecsFile) {
  auto dump = vek({"-dumpspecs"});
  ASSERT_EQ(dump.exit_code, 0);

  // Temporary names differ between runs, so an argument under tmp/cc is cut to TEMP plus its
  // suffix, for example TEMP.s, before the command lines are compared. The temporary must have a
  // dot, or substr would throw.
  auto commands = [&] {
    auto all = calls();
    strings lines;
    for (const auto &c : all) {
      std::string line;
      for (const auto &arg : c.argv)
        line +=
            (arg.rfind(dir.file("tmp/cc"), 0) == 0 ? "TEMP" + arg.substr(arg.rfind('.')) : arg) +
            " ";
      lines.push_back(line);
    }
    return lines;
  };
  auto builtin = vek({"-B", tc(), "x.c", "-o", "prog"});
  ASSERT_EQ(builtin.exit_code, 0) << builtin.err;
  strings expected = commands();
  // Makes sure the first run logged its four tools; otherwise two empty lists would compare equal
  // below.
  ASSERT_EQ(expected.size(), 4u);

  ::unlink(dir.file("log").c_str());
  dir.write("tc/specs", dump.out);
  auto reread = vek({"-B", tc(), "x.c", "-o", "prog"});
  ASSERT_EQ(reread.exit_code, 0) << reread.err;
  EXPECT_EQ(commands(), expected);
  // Shows that tc/specs was really read in place of the built-in specs, which equal commands alone
  // could not prove.
  auto notice = vek({"-v", "-B", tc()});
  EXPECT_EQ(notice.err, "Reading specs from " + tc() + "specs\nvek version 1.0.0\n");
}

// Every malformed file ends the run with its message and the offset, before
// any tool runs.
TEST_F(E2eSpecsFile, MalformedSpecsFilesNameTheOffset) {
  struct bad_case {
    // For %include the count is the index of the first character after the blanks plus two,
    // wherever the error lies. In "%include  \t<a> \n" the "<" has index 11, giving 13; "%include
    // " gives 9 + 2 = 11, more than its own length. Without a blank after it, %include or %rename
    // is an unknown command, counted to its "%".
    const char *text;
    bool main_file; // read as tc/specs rather than through -specs=
    // A %rename count is the index where reading stopped: in "%rename abc  9x" the 9 has index 13.
    // A header without ":" counts to the end of its line, as in "*tarn1", 6. A body must end in a
    // newline, and a second blank line after it is an error.
    const char *err;
  } cases[] = {
      {"%include <a>x\n", false, "specs %include syntax malformed after 11 characters"},
      {"%include a\n", false, "specs %include syntax malformed after 11 characters"},
      {"%include  \t<a> \n", false, "specs %include syntax malformed after 13 characters"},
      {"%include <a", false, "specs %include syntax malformed after 11 characters"},
      {"%include ", false, "specs %include syntax malformed after 11 characters"},
      {"*x:\ny\n\n%include_noerr <a\n", false,
       "specs %include syntax malformed after 24 characters"},
      {"*x:\ny\n\n%include<a>\n", false, "specs unknown % command after 7 characters"},
      {"%frobnicate x\n", false, "specs unknown % command after 0 characters"},
      {"%", false, "specs unknown % command after 0 characters"},
      {"%rename\n", false, "specs unknown % command after 0 characters"},
      {"%rename 1abc new\n", false, "specs %rename syntax malformed after 8 characters"},
      {"%rename abc\n", false, "specs %rename syntax malformed after 11 characters"},
      {"%rename abc", false, "specs %rename syntax malformed after 11 characters"},
      {"%rename abc  9x\n", false, "specs %rename syntax malformed after 13 characters"},
      {"%rename abc new \n", false, "specs %rename syntax malformed after 15 characters"},
      {"%rename nosuch other\n", false, "specs nosuch spec was not found to be renamed"},
      {"%rename nosuch nosuch\n", false, "specs nosuch spec was not found to be renamed"},
      {"*tarn1\n-x\n", false, "specs file malformed after 6 characters"},
      {"*tarn1", false, "specs file malformed after 6 characters"},
      {"*tarn1:", false, "specs file malformed after 7 characters"},
      {"*tarn1: x", false, "specs file malformed after 8 characters"},
      {"*tarn1:\nx", false, "specs file malformed after 8 characters"},
      {"*tarn1:\n-x\n\n\n*lib:\n-ly\n", false, "specs file malformed after 11 characters"},
      {"*tarn1:\n-x\n\n\n", false, "specs file malformed after 11 characters"},
      {"\n\n\n*tarn1:\n-x\n", false, "specs file malformed after 1 characters"},
      // Offsets count the text with its carriage returns dropped.
      {"*a:\r\nb\r\n\r\n*tarn1\r\n", false, "specs file malformed after 13 characters"},
      // A main file knows no directives: the line is a header without ':'.
      {"%include <x>\n", true, "specs file malformed after 12 characters"},
      {"*tarn1:\n-x\n\n%rename lib c\n", true, "specs file malformed after 25 characters"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    ::unlink(dir.file("log").c_str());
    ::unlink(dir.file("tc/specs").c_str());
    strings args = {"-B", tc(), "-c", "x.c"};
    // A main file needs no option, as -B leads to it. Both outputs of the previous case, the log
    // and tc/specs, are removed above, so a main file cannot spoil a later -specs case.
    if (c.main_file) {
      dir.write("tc/specs", c.text);
    } else {
      dir.write("bad.specs", c.text);
      args.push_back("-specs=bad.specs");
    }
    auto r = vek(args);
    EXPECT_EQ(r.exit_code, 1);
    // The driver must exit with status 1 by itself, not die from a signal while reading truncated
    // text such as "%".
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vek: " + std::string(c.err) + "\n");
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(dir.exists("x.o"));
    EXPECT_EQ(temporaries(), strings{});
  }
}

// Offsets are counted in the file that holds the error, also when it is
// included.
TEST_F(E2eSpecsFile, MalformedIncludedFileCountsFromItsOwnStart) {
  dir.write("tc/inner.specs", "*tarn1:\n-mi\n\n*lib\n");
  dir.write("u.specs", "*link:\n-t\n\n%include <inner.specs>\n");
  auto r = vek({"-B", tc(), "-specs=u.specs", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: specs file malformed after 17 characters\n");
}

TEST_F(E2eSpecsFile, UnreadableSpecsFilesNameTheFileAndTheReason) {
  // Creates sub as a directory, which has to be reported as an error instead of being read as an
  // empty file.
  dir.write("sub/.keep", "");
  // This file is itself readable; the message has to name the included file that is absent, not
  // u.specs.
  dir.write("u.specs", "%include <gone.specs>\n");
  struct unreadable_case {
    strings args;
    std::string err;
  } cases[] = {
      {{"-specs=missing.specs"}, "vek: missing.specs: No such file or directory\n"},
      {{"-specs", "sub"}, "vek: sub: Is a directory\n"},
      {{"-specs=u.specs"}, "vek: gone.specs: No such file or directory\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.err);
    strings args = {"-B", tc(), "-c", "x.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = vek(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(temporaries(), strings{});
  }
}

TEST_F(E2eSpecsFile, SpecsFileWithoutReadPermissionIsFatal) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  dir.write("locked.specs", "*tarn1:\n-mx\n");
  ::chmod(dir.file("locked.specs").c_str(), 0);
  auto r = vek({"-B", tc(), "-specs=locked.specs", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: locked.specs: Permission denied\n");
}

// A chain of %include files is cut at 64 files being read at once.
TEST_F(E2eSpecsFile, IncludeNestingIsLimited) {
  // Writes c1 to cn, each including the next, with the tarn1 value in the last, so -mdeep reaches
  // tarn1 only if the whole chain is read. A longer chain written later overwrites the old last
  // file with an include line.
  auto chain = [&](int n) {
    for (int i = 1; i < n; i++)
      dir.write("tc/c" + std::to_string(i) + ".specs",
                "%include <c" + std::to_string(i + 1) + ".specs>\n");
    dir.write("tc/c" + std::to_string(n) + ".specs", "*tarn1:\n-mdeep\n");
  };
  // Exactly 64 open files are still accepted; the 65th, c65.specs below, is refused and named in
  // the message.
  chain(64);
  auto r = vek({"-B", tc(), "-specs=c1.specs", "-c", "x.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(call(calls(), "tarn1"), nullptr);
  EXPECT_EQ(tarn1_options(*call(calls(), "tarn1")), strings{"-mdeep"});

  ::unlink(dir.file("log").c_str());
  chain(65);
  r = vek({"-B", tc(), "-specs=c1.specs", "-c", "x.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: " + tc() + "c65.specs: specs %include nested more than 64 levels deep\n");
  EXPECT_TRUE(calls().empty());

  dir.write("tc/self.specs", "*tarn1:\n+ -mself\n\n%include <self.specs>\n");
  // The file given by -specs is at depth 0, so ping.specs stands at 0, 2 and so on up to 64, and
  // pong.specs at the odd depths. Depth 64 is the 65th file, the first beyond the limit.
  dir.write("tc/ping.specs", "%include <pong.specs>\n");
  dir.write("tc/pong.specs", "%include <ping.specs>\n");
  // ping.specs is read at every even depth, so it is the one refused.
  for (const std::string name : {"self.specs", "ping.specs"}) {
    r = vek({"-B", tc(), "-specs=" + name, "-c", "x.c"});
    EXPECT_EQ(r.exit_code, 1);
    // Files that include themselves or each other must end in the nesting error and not run until
    // the time limit.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "vek: " + tc() + name + ": specs %include nested more than 64 levels deep\n");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(temporaries(), strings{});
  }
}

} // namespace
} // namespace vek_test
