// Computed escapes: the temporary-name cache, -save-temps, library and
// include directory options, the predefined macros, version numbers,
// named-spec calls and once-only linker options.
#include "spec_test_support.h"

#include <regex>

namespace {

using namespace vek_spec_test;

class EscapeTest : public spec_fixture {
protected:
  // The one command of `spec`, which must succeed.
  command one(const std::string &spec) {
    // Only the recorded commands are reset. The context lives on between calls, so temporary names
    // and once-only options from one spec are still there for the next, and several tests depend
    // on that.
    recorded.clear();
    EXPECT_EQ(run(spec), 0) << spec;
    EXPECT_EQ(recorded.size(), 1u) << spec;
    // The size check above does not stop the test, so an empty command is returned rather than
    // reading an element that is not there.
    return recorded.empty() ? command{} : recorded[0];
  }
  // A temporary made here: TMPDIR, "cc", six characters, the suffix.
  ::testing::AssertionResult is_temp_name(const std::string &name, const std::string &suffix) {
    // The directory is matched literally, so its special characters are escaped first: `$&` in the
    // replacement stands for the matched character, with a backslash put before it. For the suffix
    // only dots need this, and ".s" becomes `\.s`.
    std::regex shape(
        std::regex_replace(tmp.path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/cc[A-Za-z0-9]{6}" + std::regex_replace(suffix, std::regex(R"([.])"), R"(\.)"));
    if (!std::regex_match(name, shape))
      return ::testing::AssertionFailure() << name << " is no temporary name ending in " << suffix;
    // A name counts only if its file has been created too, which keeps the name reserved until a
    // command writes to it.
    if (!fs::is_regular_file(name) || fs::file_size(name) != 0)
      return ::testing::AssertionFailure() << name << " is no empty file";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(EscapeTest, TemporaryNamesFollowTheCache) {
  set_input("prog.c");
  // c[0] is the program, so the escapes start at c[1]: two `%g.s`, two `%u.o`, `%U.o`, `%g.i`,
  // `%u.s` and `%U.s`.
  command c = one("t %g.s %g.s %u.o %u.o %U.o %g.i %u.s %U.s\n");
  ASSERT_EQ(c.size(), 9u);
  EXPECT_TRUE(is_temp_name(c[1], ".s"));
  EXPECT_EQ(c[1], c[2]) << "%g.s names one file";
  EXPECT_TRUE(is_temp_name(c[3], ".o"));
  EXPECT_TRUE(is_temp_name(c[4], ".o"));
  EXPECT_NE(c[3], c[4]) << "%u.o makes a new file each time";
  EXPECT_EQ(c[5], c[4]) << "%U.o names the latest %u.o";
  EXPECT_TRUE(is_temp_name(c[6], ".i"));
  EXPECT_NE(c[6], c[1]);
  EXPECT_TRUE(is_temp_name(c[7], ".s"));
  EXPECT_NE(c[7], c[1]) << "%g.s and %u.s never share";
  EXPECT_EQ(c[8], c[7]);
  for (size_t i = 1; i < c.size(); i++)
    EXPECT_TRUE(queued(vek::always_delete_queue(), c[i]));
}

TEST_F(EscapeTest, TemporaryNamesAreSharedAcrossInputs) {
  set_input("a.c", 0, 2);
  command first = one("t %g.s %U.x\n");
  set_input("b.c", 1, 2);
  // Escapes are expanded from left to right: `%U.x` still finds the file made for the first input,
  // and only then does `%u.x` make a new one. Swapping the two would make them equal.
  command second = one("t %g.s %U.x %u.x\n");
  EXPECT_EQ(first[1], second[1]);
  EXPECT_TRUE(is_temp_name(first[2], ".x")) << "a first %U makes a file";
  EXPECT_EQ(first[2], second[2]);
  EXPECT_NE(second[3], second[2]);
}

TEST_F(EscapeTest, SuffixRules) {
  set_input("prog.c");
  // The suffix takes letters and dots and stops at anything else, so `%gAbc.d-x` uses "Abc.d" and
  // leaves "-x" as ordinary text after the name.
  command c = one("t %g%O %u%O %g9 %gAbc.d-x %g\n");
  ASSERT_EQ(c.size(), 6u);
  EXPECT_TRUE(is_temp_name(c[1], ".o")) << "%O is consumed as the suffix";
  EXPECT_TRUE(is_temp_name(c[2], ".o"));
  EXPECT_NE(c[1], c[2]);
  // A digit ends the suffix: an empty one, then the text "9".
  ASSERT_GT(c[3].size(), 1u);
  EXPECT_EQ(c[3].back(), '9');
  // Taking off the literal "9" leaves the generated name, which can then be compared with that of
  // the bare `%g`.
  std::string bare = c[3].substr(0, c[3].size() - 1);
  EXPECT_TRUE(is_temp_name(bare, ""));
  EXPECT_EQ(c[5], bare) << "the empty suffix has one %g name";
  ASSERT_GT(c[4].size(), 2u);
  EXPECT_EQ(c[4].substr(c[4].size() - 2), "-x");
  EXPECT_TRUE(is_temp_name(c[4].substr(0, c[4].size() - 2), "Abc.d"));
}

TEST_F(EscapeTest, NothingMayFollowTheObjectSuffix) {
  set_input("prog.c");
  for (const char *spec : {"t %g%O.x\n", "t %u%Oa\n", "t %U%OZ\n"}) {
    SCOPED_TRACE(spec);
    // A character directly after `%O` is refused, be it a dot or a letter of either case. The
    // failure comes before the newline is reached, so no command is recorded.
    EXPECT_TRUE(is_internal_error(run_fatal(spec), "do_spec_1"));
  }
  EXPECT_TRUE(recorded.empty());
}

TEST_F(EscapeTest, SaveTempsUsesTheBaseName) {
  cl.save_temps_flag = 1;
  set_input("src/prog.c");
  // The directory of the input is dropped: "src/prog.c" gives "prog.s" and "prog.o" in the current
  // directory. With saved temporaries `%u` makes no new name, so all the object names agree. Even
  // the argument carrying `%d` stays off the always-delete queue and is only removed on failure.
  command c = one("t %g.s %u.o %U%O %d%w%u%O\n");
  EXPECT_EQ(c, (command{"t", "prog.s", "prog.o", "prog.o", "prog.o"}));
  EXPECT_EQ(vek::always_delete_queue(), nullptr);
  EXPECT_TRUE(queued(vek::failure_delete_queue(), "prog.o"));
  EXPECT_TRUE(tmp.list().empty());
  // The names come straight from the input, so neither a file in the temporary directory nor a
  // cache entry is made.
  EXPECT_EQ(context.temp_names, nullptr);
}

// %D over a directory tree: <root>/lib/ with machine and multilib
// subdirectories.
class LibraryDirsTest : public EscapeTest {
protected:
  void SetUp() override {
    EscapeTest::SetUp();
    set_input("prog.c");
    // Suffixes and prefixes end in a slash because they are joined as plain text. The options
    // written by `%D` drop that last slash.
    search.machine_suffix = "thomson/1.0.0/";
    search.just_machine_suffix = "thomson/";
    lib = tmp.prefix() + "lib/";
    fs::create_directories(lib);
  }
  std::string lib;
};

TEST_F(LibraryDirsTest, MachineDirectoryThenThePrefix) {
  tmp.mkdir("lib/thomson/1.0.0");
  add_startfile_prefix(lib);
  // "lib/thomson" exists as well, being the parent of the version directory, yet it is not listed:
  // `%D` tries the full machine suffix and the prefix itself, not the shorter suffix.
  EXPECT_EQ(one("ld %D\n"),
            (command{"ld", "-L" + lib + "thomson/1.0.0", "-L" + tmp.prefix() + "lib"}));
}

TEST_F(LibraryDirsTest, RequiredMachineSuffixLeavesOutThePrefix) {
  tmp.mkdir("lib/thomson/1.0.0");
  add_startfile_prefix(lib, 1);
  EXPECT_EQ(one("ld %D\n"), (command{"ld", "-L" + lib + "thomson/1.0.0"}));
}

TEST_F(LibraryDirsTest, MissingDirectoriesGiveNothing) {
  add_startfile_prefix(tmp.prefix() + "nosuch/");
  add_startfile_prefix(lib);
  // Neither the first prefix nor the machine directory under `lib` exists in this test, so a
  // single option remains.
  EXPECT_EQ(one("ld %D x\n"), (command{"ld", "-L" + tmp.prefix() + "lib", "x"}));
}

TEST_F(LibraryDirsTest, MultilibDirectoriesComeFirst) {
  tmp.mkdir("lib/thomson/1.0.0/m2");
  tmp.mkdir("lib/m2");
  search.multilib_dir = "m2";
  add_startfile_prefix(lib);
  // Both multilib directories come before both ordinary ones, even though all four belong to one
  // prefix. Grouping them by machine directory instead would let the linker find a library of the
  // wrong variant first.
  EXPECT_EQ(one("ld %D\n"), (command{"ld", "-L" + lib + "thomson/1.0.0/m2", "-L" + lib + "m2",
                                     "-L" + lib + "thomson/1.0.0", "-L" + tmp.prefix() + "lib"}));
}

TEST_F(LibraryDirsTest, WithoutMachineSuffix) {
  tmp.mkdir("lib/m2");
  search.machine_suffix = nullptr;
  search.multilib_dir = "m2";
  add_startfile_prefix(lib);
  EXPECT_EQ(one("ld %D\n"), (command{"ld", "-L" + lib + "m2", "-L" + tmp.prefix() + "lib"}));
}

TEST_F(LibraryDirsTest, LinkerStandardDirectoriesAreRefused) {
  search.machine_suffix = nullptr;
  add_startfile_prefix("/lib/");
  add_startfile_prefix("/usr/lib/");
  // The linker searches these directories by itself. The "x" shows that a `%D` which yields
  // nothing leaves no empty argument behind.
  EXPECT_EQ(one("ld %D x\n"), (command{"ld", "x"}));
}

TEST_F(LibraryDirsTest, PendingTextStartsTheFirstArgument) {
  add_startfile_prefix(lib);
  EXPECT_EQ(one("ld x%D\n"), (command{"ld", "x-L" + tmp.prefix() + "lib"}));
}

TEST_F(EscapeTest, IncludeOptions) {
  set_input("prog.c");
  vek::add_prefix(&search.include_prefixes, "a/", nullptr, 0, 0, nullptr);
  vek::add_prefix(&search.include_prefixes, "b c/", nullptr, 0, 0, nullptr);
  // Each prefix gives two arguments, and "b c/" stays in one piece because its space is not taken
  // as a separator.
  EXPECT_EQ(one("cpp %I x\n"), (command{"cpp", "-isystem", "a/", "-isystem", "b c/", "x"}));
  cl.machine_exec_prefix = "/p/thomson/1.0.0/";
  EXPECT_EQ(one("cpp %I\n"), (command{"cpp", "-iprefix", "/p/thomson/1.0.0/", "-isystem", "a/",
                                      "-isystem", "b c/"}));
}

// "%R" finds a program's directory along the run's exec prefixes, once a
// run and name: another run (a search state of its own) searches again.
TEST_F(EscapeTest, ProgramDirectoryIsLookedUpOnceARun) {
  set_input("prog.c");
  const std::string a = tmp.prefix() + "a/", b = tmp.prefix() + "b/";
  for (const std::string &dir : {a, b}) {
    // `dir` is a full path while `write` takes one inside the temporary directory, so the common
    // front part is cut off.
    tmp.write(dir.substr(tmp.prefix().size()) + "tool", "#!/bin/sh\n");
    fs::permissions(dir + "tool", fs::perms::owner_all);
  }
  vek::add_prefix(&search.exec_prefixes, a.c_str(), nullptr, 0, 0, nullptr);
  EXPECT_EQ(one("x %R{tool:none}\n"), (command{"x", a}));
  fs::remove(a + "tool");
  // The program is gone by now, so this answer can only be the remembered one.
  EXPECT_EQ(one("x %R{tool:none}\n"), (command{"x", a})) << "searched again within the run";

  vek::search_state next_run;
  vek::add_prefix(&next_run.exec_prefixes, b.c_str(), nullptr, 0, 0, nullptr);
  recorded.clear();
  // Only the search state differs from the fixture's, and the context is the same one. Finding `b`
  // here therefore shows that the remembered directory belongs to the search state.
  ASSERT_EQ(vek::do_spec({context, cl, next_run, input, outfiles}, "x %R{tool:none}\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"x", b}}));
}

struct predefine_case {
  const char *predefines;
  const char *escape;
  command expected;
};

// `%p` passes on the `-D` options alone. `%P` writes first the `__x__` forms, then the `__x`
// forms, then the `-A` options. A name that starts with two underscores, or with one and a
// capital, is kept as it is and written once. A value stays behind the name: `-Dy=1` gives
// `-D__y__=1` and `-D__y=1`. `-U` options are dropped.
TEST_F(EscapeTest, PredefinedMacros) {
  const predefine_case table[] = {
      {"-Dmc6809 -DMC6809", "%p", {"-Dmc6809", "-DMC6809"}},
      {"-Dmc6809 -DMC6809", "%P", {"-D__mc6809__", "-D__MC6809__", "-D__mc6809", "-D__MC6809"}},
      {"-Dx -Asys(y) -Dz=2", "%p", {"-Dx", "-Dz=2"}},
      {"-D_X -Dy=1", "%P", {"-D_X", "-D__y__=1", "-D__y=1"}},
      {"-D__z -D_x", "%P", {"-D__z", "-D___x__", "-D___x"}},
      {"-Dx\t-Asys(y) -Uq", "%P", {"-D__x__", "-D__x", "-Asys(y)"}},
      {"", "%P", {}},
  };
  set_input("prog.c");
  for (const auto &c : table) {
    SCOPED_TRACE(::testing::Message() << c.escape << " on \"" << c.predefines << "\"");
    named(vek::cpp_predefines_id) = c.predefines;
    command expected{"cpp"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // The closing argument shows that the expansion ends cleanly, even when it produced nothing.
    expected.push_back("x");
    EXPECT_EQ(one(std::string("cpp ") + c.escape + " x\n"), expected);
  }
}

struct version_case {
  const char *version;
  const char *v1;
  // Null when the version has no second component, in which case `%v2` must fail.
  const char *v2;
};

TEST_F(EscapeTest, VersionComponents) {
  // Text up to a dash is skipped only if the version does not begin with a digit: "x-3.4" reads as
  // 3.4, while "7-8" has 7 as its first component and no second.
  const version_case table[] = {
      {"3.4.5", "3", "4"}, {"x-3.4", "3", "4"},   {"10.22 (beta)", "10", "22"},
      {"1.0.0", "1", "0"}, {"7-8", "7", nullptr},
  };
  set_input("prog.c");
  for (const auto &c : table) {
    SCOPED_TRACE(c.version);
    named(vek::compiler_version_id) = c.version;
    // `%v3` selects the first component just as `%v1` does, so for "3.4.5" both give 3.
    EXPECT_EQ(one("t -D=%v1 %v3\n"), (command{"t", std::string("-D=") + c.v1, c.v1}));
    if (c.v2)
      EXPECT_EQ(one("t %v2\n"), (command{"t", c.v2}));
    else
      EXPECT_TRUE(is_internal_error(run_fatal("t %v2\n"), "do_spec_1"));
  }
}

TEST_F(EscapeTest, MalformedVersionsAreInternalErrors) {
  set_input("prog.c");
  for (const char *version : {"abc3.4", "3a.4", "3.4a", "3"}) {
    SCOPED_TRACE(version);
    named(vek::compiler_version_id) = version;
    EXPECT_TRUE(is_internal_error(run_fatal("t %v2\n"), "do_spec_1"));
  }
  // "3.4a" and "3" are left out here because their first component is well formed; only `%v2` runs
  // into the fault.
  for (const char *version : {"abc3.4", "3a.4"}) {
    SCOPED_TRACE(version);
    named(vek::compiler_version_id) = version;
    EXPECT_TRUE(is_internal_error(run_fatal("t %v1\n"), "do_spec_1"));
  }
}

TEST_F(EscapeTest, NamedSpecCalls) {
  set_input("prog.c");
  // An unknown name expands to nothing and does not end the argument, so the text on both sides of
  // it joins into "ab".
  EXPECT_EQ(one("t %(tarn1) %(nosuch)x a%(nosuch)b\n"), (command{"t", "-fno-builtin", "x", "ab"}));
  // A newline inside a named spec ends the command just as one in the calling spec does. The text
  // after it starts a second command, which the rest of the caller completes.
  vek::set_spec(context.named_specs, "mine", "-m1 %b.m\n-m2");
  recorded.clear();
  EXPECT_EQ(run("t %(mine) end\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "-m1", "prog.m"}, {"-m2", "end"}}));
  // A replaced built-in spec is what the call sees.
  vek::set_spec(context.named_specs, "tarn1", "-fnew");
  EXPECT_EQ(one("t %(tarn1) %1\n"), (command{"t", "-fnew", "-fnew"}));
  // The name runs to either closing character, or to the end.
  EXPECT_EQ(one("t %(tarn1] %(tarn1\n"), (command{"t", "-fnew"}));
}

TEST_F(EscapeTest, NamedSpecFailureIsPassedOn) {
  set_input("prog.c");
  vek::set_spec(context.named_specs, "bad", "%eno good");
  fd_capture err(2);
  // The error comes from inside the named spec, and the caller gives up with it: the "t" collected
  // so far is not run.
  EXPECT_EQ(run("t %(bad) x\n"), -1);
  EXPECT_EQ(err.text(), "vek: no good\n");
  EXPECT_TRUE(recorded.empty());
}

TEST_F(EscapeTest, ObsoleteBracketFormWarnsAndRewrites) {
  set_input("prog.c");
  // The `%[` form puts underscores around each macro name, so `-Dbar=1` becomes `-D__bar__=1`, and
  // leaves `-Uq` alone. No Q switch is given, so the last item is left as `-D__`. Calling it twice
  // with equal results shows that the stored spec itself is not rewritten.
  named(vek::cpp_spec_id) = "-Dfoo -Dbar=1 -Uq -D%{Q:x}";
  fd_capture err(2);
  command c = one("t %[cpp] %[cpp] %[nosuch]\n");
  EXPECT_EQ(c, (command{"t", "-D__foo__", "-D__bar__=1", "-Uq", "-D__", "-D__foo__", "-D__bar__=1",
                        "-Uq", "-D__"}));
  const std::string warning = "vek: Warning: use of obsolete %[ operator in specs\n";
  EXPECT_EQ(err.text(), warning + warning + warning);
  // The message is only a warning and must not make the run count as failed.
  EXPECT_EQ(vek::error_count, 0);
}

TEST_F(EscapeTest, OnceOnlyLinkerOptions) {
  set_input("prog.c");
  set_switches({{"Q"}});
  // The first `%x` adds its option and the text goes on. The second finds the option already there
  // and ends the braced body, so "b" is lost, while "c" lies outside the braces and stays.
  EXPECT_EQ(one("t %{Q:%x{-lfoo} a %x{-lfoo} b} c\n"), (command{"t", "a", "c"}));
  const std::vector<std::string> &added = context.once_linker_options;
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], "-lfoo");
  // `-lbar` is new, so the text continues to `%X`, which writes the options in the order they were
  // added.
  EXPECT_EQ(one("ld %x{-lbar} %X\n"), (command{"ld", "-lfoo", "-lbar"}));
  // At the top level the rest of the spec is skipped; the command collected
  // so far still runs.
  EXPECT_EQ(run("ld a %x{-lbar} b\nnext\n"), 0);
  EXPECT_EQ(recorded.back(), (command{"ld", "a"}));
  EXPECT_EQ(added.size(), 2u);
}

// An option the command line gave already (-Wl, -Xlinker) counts as added
// (the text stops there); the ones added follow the command line's.
TEST_F(EscapeTest, OnceOnlyLinkerOptionsAfterTheCommandLines) {
  set_input("prog.c");
  set_linker_options({"-lfoo", "-Map"});
  EXPECT_EQ(one("ld %x{-lbar} %X\n"), (command{"ld", "-lfoo", "-Map", "-lbar"}));
  EXPECT_EQ(run("ld a %x{-Map} b\n"), 0);
  EXPECT_EQ(recorded.back(), (command{"ld", "a"}));
  EXPECT_EQ(cl.linker_options.size(), 2u);
  // The two lists stay separate: only `-lbar` was added here, and the command line's own list is
  // left unchanged.
  EXPECT_EQ(context.once_linker_options.size(), 1u);
}

TEST_F(EscapeTest, OnceOnlyOptionNeedsABrace) {
  set_input("prog.c");
  EXPECT_TRUE(is_internal_error(run_fatal("ld %x-lfoo\n"), "do_spec_1"));
  // The missing brace is found before anything is stored.
  EXPECT_TRUE(context.once_linker_options.empty());
}

} // namespace

// "%J{SWITCH:SUFFIXES:YES:NO}": the suffix of the last -SWITCH's argument,
// separate or joined, chooses YES or NO; bodies may hold groups and colons.
TEST_F(EscapeTest, SuffixOfASwitchArgumentChooses) {
  set_input("prog.c");
  // A switch is its name followed by its separate arguments, so {"ogame.sap"} is the joined form.
  // The suffix needs its dot and its case: "fd" and "game.FD" fail against ".fd", but a bare ".fd"
  // matches. With several `-o` the last decides. Colons inside a group do not split, and only the
  // first one outside separates YES from NO, so "n:o" stays whole. Without a NO part, a failed
  // test writes nothing.
  struct {
    std::vector<std::vector<std::string>> switches;
    const char *spec;
    command expected;
  } cases[] = {
      {{{"o", "game.fd"}}, "x %J{o:.k7 .fd .sap:yes %{o*}:no}\n", {"x", "yes", "-o", "game.fd"}},
      {{{"ogame.sap"}}, "x %J{o:.k7 .fd .sap:yes:no}\n", {"x", "yes"}},
      {{{"o", "game.bin"}}, "x %J{o:.k7 .fd .sap:yes:no}\n", {"x", "no"}},
      {{{"o", "fd"}}, "x %J{o:.fd:yes:no}\n", {"x", "no"}},
      {{{"o", ".fd"}}, "x %J{o:.fd:yes:no}\n", {"x", "yes"}},
      {{{"o", "game.FD"}}, "x %J{o:.fd:yes:no}\n", {"x", "no"}},
      {{}, "x %J{o:.fd:yes:no}\n", {"x", "no"}},
      {{}, "x %J{o:.fd:yes}\n", {"x"}},
      {{{"o", "a.fd"}, {"o", "b.bin"}}, "x %J{o:.fd:yes:no}\n", {"x", "no"}},
      {{{"o", "a.bin"}, {"o", "b.fd"}}, "x %J{o:.fd:yes:no}\n", {"x", "yes"}},
      {{{"o", "a.fd"}}, "x %J{o:  .k7   .fd :y%{o*:-%*}:n:o}\n", {"x", "y-", "a.fd"}},
      {{{"o", "a.k7"}}, "x %J{o:.fd:yes:n:o}\n", {"x", "n:o"}},
      {{{"o", "a.k7"}}, "x %J{o::yes:no}\n", {"x", "no"}},
  };
  for (const auto &c : cases) {
    set_switches(c.switches);
    EXPECT_EQ(one(c.spec), c.expected) << c.spec;
  }
}

TEST_F(EscapeTest, SuffixTestFailsWithItsBody) {
  set_input("prog.c");
  set_switches({{"o", "game.k7"}});
  recorded.clear();
  // The argument ends in ".k7", so the YES body is chosen and its `%e` fails the whole spec. The
  // NO body would have succeeded.
  EXPECT_NE(run("x %J{o:.k7:%enot here:no}\n"), 0);
  EXPECT_TRUE(recorded.empty());
}
