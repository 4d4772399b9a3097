// Information queries end to end: the -dump... answers given while the
// command line is read, the -print-... answers given once the search paths
// are final, and which one wins when several are asked.

#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vek_test {
namespace {

// The built-in named specs in table order, then the link command, in the
// specs-file format.
const std::string builtin_dump =
    "*asm:\n\n\n"
    "*asm_final:\n\n\n"
    "*cpp:\n\n\n"
    "*tarn1:\n-fno-builtin\n\n"
    "*tarn1plus:\n\n\n"
    "*endfile:\ncrtn.o%s\n\n"
    "*link:\n-t\n\n"
    "*lib:\n-lc\n\n"
    "*libvek:\n-lvek\n\n"
    "*startfile:\n%{compact:lcrt0.o%s} %{!compact:crt0.o%s}\n\n"
    "*switches_need_spaces:\n\n\n"
    "*signed_char:\n%{funsigned-char:-D__CHAR_UNSIGNED__}\n\n"
    "*predefines:\n-Dmc6809 -DMC6809\n\n"
    "*cross_compile:\n1\n\n"
    "*version:\n1.0.0\n\n"
    "*multilib:\n. ;\n\n"
    "*multilib_defaults:\n\n\n"
    "*multilib_extra:\n\n\n"
    "*multilib_matches:\n\n\n"
    "*linker:\nldwrap\n\n"
    "*link_command:\n"
    "%{!fsyntax-only:  %{!c:%{!M:%{!MM:%{!E:%{!S:%(linker) %l %X %{o*} %{A} %{d} %{e*} %{m} "
    "%{N} %{n} \t\t\t%{r} %{s} %{t} %{u*} %{x} %{z} %{Z}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:"
    "%S}}}\t\t\t%{static:} %{L*} %D %o\t\t\t%{!nostdlib:%{!nodefaultlibs:%G %L %G}}\t\t\t"
    "%{!A:%{!nostdlib:%{!nostartfiles:%E}}}\t\t\t%{T*}\t\t\t\n }}}}}}\n\n";

// The -print-search-dirs answer for the given -B prefixes (in command-line
// order) with the default target.
std::string search_dirs(const std::vector<std::string> &b_prefixes,
                        const std::string &machine = "thomson",
                        const std::string &version = "1.0.0") {
  // The subdirectory tried below a prefix, "thomson/1.0.0/" with the default arguments. It ends in
  // a slash, so the ";" can follow it directly.
  const std::string ms = machine + "/" + version + "/";
  std::string programs, libraries;
  // The -B given last is searched first, so the prefixes are walked backwards: for {lib, t} the
  // entries of t come before those of lib.
  for (auto it = b_prefixes.rbegin(); it != b_prefixes.rend(); ++it) {
    // A prefix yields two entries, the versioned subdirectory and then the bare prefix. Both end
    // in ";", so the standard directories can follow directly, and with no prefixes there is no
    // stray separator.
    programs += *it + ms + ";" + *it + ";";
    libraries += *it + ms + ";" + *it + ";";
  }
  // Below the first two standard directories programs are also looked for without the version, as
  // in "/home/lib/vek-lib/thomson/". The last entry has no ";" because the line ends there.
  programs += "/home/lib/vek-lib/" + ms + ";/home/lib/vek-lib/" + machine + "/;" + "/usr/lib/vek/" +
              ms + ";/usr/lib/vek/" + machine + "/;" + "/home/" + machine + "/bin/" + ms +
              ";/home/" + machine + "/bin/";
  // Libraries have four standard entries against six for programs: the first two directories are
  // listed with the version alone.
  libraries += "/home/lib/vek-lib/" + ms + ";/usr/lib/vek/" + ms + ";/home/" + machine + "/lib/" +
               ms + ";/home/" + machine + "/lib/";
  return host_list("install: /home/lib/vek-lib/" + ms + "\nprograms: " + programs +
                   "\nlibraries: " + libraries + "\n");
}

// Joins the arguments with blanks, so that a failure inside a table loop names the command line it
// came from.
std::string show(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &a : v)
    s += (s.empty() ? "" : " ") + a;
  return s;
}

// A run in a fresh directory that must leave no temporary file and run no tool.
struct query_run {
  // Two directories, because tests put their own files in work: tmp starts empty and can be
  // compared with an empty list after a run.
  scoped_temp_dir work, tmp;
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // The log stays in work, so after one unwanted tool run the later queries on the same object
  // fail as well.
  run_result run(const std::vector<std::string> &args) const {
    auto r =
        run_vek(args, {.cwd = work.path(),
                       .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", work.file("log")}}});
    EXPECT_EQ(tmp.list(), std::vector<std::string>{});
    EXPECT_FALSE(work.exists("log")) << "a tool was run";
    return r;
  }
};

TEST(InfoQueries, DumpspecsPrintsTheBuiltInSpecs) {
  query_run d;
  auto r = d.run({"-dumpspecs"});
  EXPECT_EQ(r.exit_code, 0);
  // Compared as a whole, so the order of the specs, the blank lines between them and the tabs
  // inside the link command all count.
  EXPECT_EQ(r.out, builtin_dump);
  EXPECT_EQ(r.err, "");
}

// Answered before any specs file is read, even one that the same line would
// have found and read.
TEST(InfoQueries, DumpspecsIgnoresSpecsFiles) {
  REQUIRE_NO_STANDARD_DIRS();
  query_run d;
  // Both entries differ from the built-in ones, so the dump would show it if this file were read.
  d.work.write("specs/specs", "*cpp:\n-DFROM_FILE\n\n*link_command:\nld\n");
  const std::string b = d.work.file("specs") + "/";
  // A control run: it proves that -B alone makes vek find and read this file. Without it the
  // comparison below could pass merely because the file was out of reach.
  auto check = d.run({"-v", "-B", b, "-print-multi-directory"});
  ASSERT_EQ(check.err, "Reading specs from " + b + "specs\n");
  // Now the file is offered both ways, through -B and through -specs=, and both stand before
  // -dumpspecs.
  auto r = d.run({"-B", b, "-specs=" + b + "specs", "-dumpspecs"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, builtin_dump);
  EXPECT_EQ(r.err, "");
}

TEST(InfoQueries, DumpspecsShowsTheVersionGivenBeforeIt) {
  query_run d;
  auto r = d.run({"-V", "2.5", "-dumpspecs"});
  EXPECT_EQ(r.exit_code, 0);
  std::string expected = builtin_dump;
  // 16 is the length of the text searched for: 9 characters of "*version:", 5 of "1.0.0" and two
  // newlines. The blank line that closes the entry is left in place. Should the entry vanish from
  // builtin_dump, find gives npos and replace throws.
  expected.replace(expected.find("*version:\n1.0.0\n"), 16, "*version:\n2.5\n");
  EXPECT_EQ(r.out, expected);
}

// The -dump... queries act in argument order in the first pass: what stands
// before them takes effect, what follows is never looked at.
TEST(InfoQueries, DumpQueriesSeeOnlyWhatStandsBeforeThem) {
  struct dump_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  };
  // Pairs of rows swap the order to show both sides of the rule. A trailing -V without its
  // argument is no error after -dumpversion, while the bad version "2" before it ends the run with
  // exit code 1 and no answer. Of two queries the first answers and ends the run.
  const dump_case cases[] = {
      {{"-b", "m68k", "-dumpmachine"}, 0, "m68k\n", ""},
      {{"-bm68k", "-dumpmachine"}, 0, "m68k\n", ""},
      {{"-dumpmachine", "-b", "m68k"}, 0, "thomson\n", ""},
      {{"-dumpversion"}, 0, "1.0.0\n", ""},
      {{"-V", "2.5", "-dumpversion"}, 0, "2.5\n", ""},
      {{"-dumpversion", "-V", "2.5"}, 0, "1.0.0\n", ""},
      {{"-dumpversion", "-V"}, 0, "1.0.0\n", ""},
      {{"-V", "2", "-dumpversion"}, 1, "", "vek: invalid version number format\n"},
      {{"-qwerty", "-dumpversion", "x.c"}, 0, "1.0.0\n", ""},
      {{"-dumpmachine", "-dumpversion"}, 0, "thomson\n", ""},
      {{"-dumpspecs", "-x"}, 0, builtin_dump, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.args));
    query_run d;
    auto r = d.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(InfoQueries, PrintQueriesAnswerFromTheFinalSearchPaths) {
  REQUIRE_NO_STANDARD_DIRS();
  query_run d;
  // libm.a lies in the versioned subdirectory and libc.a in the prefix itself, so the rows below
  // cover both places that a -B prefix stands for.
  d.work.write("lib/libc.a", "");
  d.work.write("lib/libvek.a", "");
  d.work.write("lib/thomson/1.0.0/libm.a", "");
  d.work.write("bin/ld", ""); // not executable
  // The .keep file is there to make the directory exist; it holds no ld to be found.
  d.work.write("empty/.keep", "");
  // The prefixes carry their own slash because the expected answers are formed by plain joining:
  // lib + "libc.a".
  const std::string lib = d.work.file("lib") + "/", bin = d.work.file("bin") + "/",
                    empty = d.work.file("empty") + "/", t = toolchain_dir();
  struct print_case {
    std::vector<std::string> args;
    std::string out;
  };
  // A name that is not found is printed back as it was asked, with exit code 0. The ld in bin
  // gives the same answer as no ld at all, since a program has to be executable to count.
  const print_case cases[] = {
      {{"-B", t, "-print-prog-name=ld"}, t + "ld\n"},
      {{"-B", empty, "-print-prog-name=ld"}, "ld\n"},
      {{"-B", bin, "-print-prog-name=ld"}, "ld\n"},
      {{"-B", t, "-print-prog-name=nosuch"}, "nosuch\n"},
      {{"-B", lib, "-print-file-name=nosuch.a"}, "nosuch.a\n"},
      {{"-print-file-name=nosuch.a"}, "nosuch.a\n"},
      {{"-B", lib, "-print-file-name=libc.a"}, lib + "libc.a\n"},
      {{"-B", lib, "-print-file-name=libm.a"}, lib + "thomson/1.0.0/libm.a\n"},
      {{"-B", lib, "-print-libvek-file-name"}, lib + "libvek.a\n"},
      {{"-print-libvek-file-name"}, "libvek.a\n"},
      {{"-print-multi-directory"}, ".\n"},
      {{"-print-multi-lib"}, ".;\n"},
      {{"-print-search-dirs"}, search_dirs({})},
      {{"-B", lib, "-B", t, "-print-search-dirs"}, search_dirs({lib, t})},
      {{"-b", "m68k", "-V", "2.5", "-print-search-dirs"}, search_dirs({}, "m68k", "2.5")},
      // Inputs on the line are not compiled.
      {{"-B", t, "-print-multi-directory", "x.c"}, ".\n"},
  };
  // The input really exists, so the last row shows it being left alone: d.run fails if a tool logs
  // a call.
  d.work.write("x.c", "int x;\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.args));
    auto r = d.run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(InfoQueries, SearchDirsWinOverMultiLib) {
  query_run d;
  const std::string t = toolchain_dir();
  // Both orders must give the same answer, which shows that rank decides and not position.
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"-B", t, "-print-search-dirs", "-print-multi-lib"},
                                             {"-B", t, "-print-multi-lib", "-print-search-dirs"}}) {
    SCOPED_TRACE(show(args));
    auto r = d.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, search_dirs({t}));
    EXPECT_EQ(r.err, "");
  }
}

// Search directories, then file name (the later of -print-libvek-file-name
// and -print-file-name= wins), then program name, then multilib table, then
// multilib directory; the order on the line does not matter otherwise.
TEST(InfoQueries, OnlyTheHighestRankingPrintQueryIsAnswered) {
  query_run d;
  // Both libraries exist below the same prefix, so the two file name queries give different full
  // paths and the output tells which one was answered.
  d.work.write("lib/libc.a", "");
  d.work.write("lib/libvek.a", "");
  const std::string l = d.work.file("lib") + "/", t = toolchain_dir();
  const std::string dirs = search_dirs({l, t}), libc = l + "libc.a\n", libvek = l + "libvek.a\n",
                    ld = t + "ld\n";
  struct precedence_case {
    std::vector<std::string> queries;
    std::string out;
  };
  // Most pairs are of neighbouring ranks, several in both orders. The last row asks twice for a
  // program name, where the later one wins: ld is printed and as is not.
  const precedence_case cases[] = {
      {{"-print-multi-directory", "-print-multi-lib"}, ".;\n"},
      {{"-print-multi-lib", "-print-multi-directory"}, ".;\n"},
      {{"-print-multi-directory", "-print-prog-name=ld"}, ld},
      {{"-print-prog-name=ld", "-print-multi-lib"}, ld},
      {{"-print-prog-name=ld", "-print-file-name=libc.a"}, libc},
      {{"-print-file-name=libc.a", "-print-prog-name=ld"}, libc},
      {{"-print-multi-lib", "-print-libvek-file-name"}, libvek},
      {{"-print-file-name=libc.a", "-print-search-dirs"}, dirs},
      {{"-print-search-dirs", "-print-prog-name=ld", "-print-multi-directory"}, dirs},
      {{"-print-libvek-file-name", "-print-file-name=libc.a"}, libc},
      {{"-print-file-name=libc.a", "-print-libvek-file-name"}, libvek},
      {{"-print-prog-name=as", "-print-prog-name=ld"}, ld},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.queries));
    // The same order as in search_dirs({l, t}) above; swapping the two here would change the
    // expected list.
    std::vector<std::string> args = {"-B", l, "-B", t};
    args.insert(args.end(), c.queries.begin(), c.queries.end());
    auto r = d.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// With -v the specs report comes before the answer, the version line never.
TEST(InfoQueries, VerbosePrintQueryReportsSpecsButNoVersion) {
  REQUIRE_NO_STANDARD_DIRS();
  query_run d;
  auto r = d.run({"-v", "-B", toolchain_dir(), "-print-multi-directory"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, ".\n");
  // The whole of stderr is compared, so an added version line would fail the test.
  EXPECT_EQ(r.err, "Using builtin specs.\n");
}

// Runs vek with stdout and stderr on one terminal, so that the order in
// which it writes them is what comes out.
std::string run_vek_on_terminal(const std::vector<std::string> &args, const std::string &cwd,
                                int *status) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  // ptsname returns a pointer to static storage, so the name is copied at once.
  std::string slave_name = ::ptsname(master);

  std::vector<std::string> argv_s = {"vek"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The vectors are built before the fork, which leaves the child little more than system calls to
  // make before execve. argv_s and env_s have to stay alive until then.
  std::vector<char *> argv = exec_vector(argv_s);
  // The environment starts from nothing but TMPDIR and the few variables kept below, so search
  // path settings of the calling shell cannot alter the answers.
  std::vector<std::string> env_s = {"TMPDIR=" + cwd};
  for (const char *keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *v = std::getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
  std::vector<char *> envp = exec_vector(env_s);
  const std::string program = vek_binary();

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    // Opened after setsid and without O_NOCTTY, so on Linux it becomes the controlling terminal of
    // the child's new session.
    int slave = ::open(slave_name.c_str(), O_RDWR);
    int null = ::open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. The caller
    // sees the failure as exit status 127.
    if (slave < 0 || null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    // Ignored signals stay ignored across execve, so the defaults are restored for vek whatever
    // the test process was started with.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
      ::signal(sig, SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  std::string out;
  char buf[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    // The 60 seconds apply to one wait for output, not to the whole run.
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
      continue;
    }
    // An interrupted read has lost nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    break; // EIO once the child has closed the terminal
  }
  ::close(master);
  ::waitpid(pid, status, 0);
  // The terminal turns "\n" into "\r\n" on output; dropping the "\r" lets callers compare with
  // plain text.
  std::string clean;
  for (char ch : out)
    if (ch != '\r') clean += ch;
  return clean;
}

// Switches are validated and reported before any -print-... answer; the
// -dump... answers come first and so never see that check.
TEST(InfoQueries, UnrecognizedOptionIsReportedBeforeTheAnswer) {
  scoped_temp_dir dir;
  int status = 0;
  std::string seen = run_vek_on_terminal({"-B", toolchain_dir(), "-qwerty", "-print-prog-name=ld"},
                                         dir.path(), &status);
  // WEXITSTATUS has a meaning only for a process that exited, so this has to hold first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen, "vek: unrecognized option `-qwerty'\n" + toolchain_dir() + "ld\n");

  seen = run_vek_on_terminal({"-qwerty", "-print-multi-lib"}, dir.path(), &status);
  EXPECT_EQ(seen, "vek: unrecognized option `-qwerty'\n.;\n");

  seen = run_vek_on_terminal({"-qwerty", "-dumpmachine"}, dir.path(), &status);
  EXPECT_EQ(seen, "thomson\n");
  // The directory served as both working directory and TMPDIR, so one listing covers leftovers of
  // all three runs.
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

} // namespace
} // namespace vek_test
