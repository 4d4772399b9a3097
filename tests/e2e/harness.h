// End-to-end test harness: runs the real `vek` binary (or a stand-in tool)
// as a child process and reads what the stand-in tools recorded.
//
// Typical use:
//
//   vek_test::scoped_temp_dir dir;
//   dir.write("x.c", "int main(void) { return 0; }\n");
//   auto r = vek_test::run_vek({"-B", vek_test::toolchain_dir(), "-c", "x.c"},
//                              {.cwd = dir.path(),
//                               .env = {{"TMPDIR", dir.path()},
//                                       {"VEK_STANDIN_LOG", dir.file("log")}}});
//   EXPECT_EQ(r.exit_code, 0) << r.err;
//   auto calls = vek_test::read_log(dir.file("log"));
//   EXPECT_EQ(vek_test::tool_names(calls), (std::vector<std::string>{"prep0", "tarn1", "as"}));
//
// The stand-in tools (in toolchain_dir()) understand these variables; each
// rule list is "RULE,RULE,..." with RULE = "TOOL[@TEXT]=VALUE", TOOL a tool
// name or "*", "@TEXT" limiting the rule to calls where some argument
// contains TEXT; the first rule that applies wins:
//   VEK_STANDIN_LOG     log file (see read_log)
//   VEK_STANDIN_EXIT    exit status, after writing the "-o" file
//   VEK_STANDIN_SIGNAL  signal number to die by, after writing the "-o" file
//   VEK_STANDIN_SLEEP   milliseconds or MIN-MAX, after writing the "-o" file;
//                       VEK_STANDIN_READY names a file created just before
// Every tool writes "<tool> output\n" to the file after each "-o", and
// prints "<tool>: stand-in help" when "--help" is among its arguments: the
// children get VEK_STANDIN_OUTPUT=fixed unless `env` sets it (unset: the
// tools do their work, see toolchain/standin.cc).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "vek_config.h"

namespace vek_test {

// The host profile of the build under test and what follows from it.
inline constexpr bool host_dos = VEK_HOST_DOS != 0;
inline const std::string exe_suffix = host_dos ? ".exe" : ""; // programs, -o names
inline constexpr char list_sep = host_dos ? ';' : ':';        // directory lists
// The configured install root ("/home" on dos; the install prefix on posix).
inline const std::string install_root = VEK_INSTALL_ROOT;
// A text of directory lists written as the dos build prints it, in this
// build's profile: every ';' becomes the list separator, and every standard
// directory under "/home" (/home/lib/, /home/thomson/, /home/m68k/) that
// begins an entry (at the start, or after ';', ' ', '=' or a newline) is
// under the install root instead. On dos it is the text itself.
std::string host_list(const std::string &dos_list);

// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string &text);

// An argument or environment vector for exec: pointers into `texts`, then
// a null pointer (valid while `texts` is unchanged).
std::vector<char *> exec_vector(std::vector<std::string> &texts);

// Paths fixed at build time.
std::string vek_binary();    // the vek executable under test
std::string toolchain_dir(); // stand-in tool directory, ends in '/'
std::string source_dir();    // repository root
std::string build_dir();     // CMake build directory

// A fresh directory under /tmp, removed with everything in it at scope exit.
struct scoped_temp_dir {
  scoped_temp_dir();
  ~scoped_temp_dir();
  scoped_temp_dir(const scoped_temp_dir &) = delete;
  scoped_temp_dir &operator=(const scoped_temp_dir &) = delete;

  const std::string &path() const { return root; } // no trailing '/'
  std::string file(const std::string &rel) const;  // path() + "/" + rel
  // Creates or replaces `rel` (parent directories made as needed).
  void write(const std::string &rel, const std::string &content) const;
  bool exists(const std::string &rel) const;
  std::string read(const std::string &rel) const; // throws when unreadable
  // Every entry below the directory, as sorted relative paths ("sub/x.o");
  // directories are listed too.
  std::vector<std::string> list() const;

  std::string root;
};

// True when none of the install directories this build searches after any
// -B exists here: a specs file or tool found there would change answers that
// say "not found" and what -v reports.
bool standard_dirs_absent();
#define REQUIRE_NO_STANDARD_DIRS()                                                                 \
  if (!::vek_test::standard_dirs_absent())                                                         \
  GTEST_SKIP() << "an install directory of this build exists on this machine"

// Copies the stand-in program into `dir` under the name `tool` (for tests
// that need a tool chain with some tools missing or placed elsewhere).
void install_standin(const std::string &dir, const std::string &tool);

struct run_options {
  std::string cwd; // empty: the test's own working directory
  // Applied to the child's environment: a value sets, nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  bool new_process_group = false;
  std::string stdin_data;           // empty: stdin is /dev/null
  std::vector<int> ignored_signals; // set to SIG_IGN in the child
  int timeout_ms = 60000;           // then the child is killed (SIGKILL)
};

struct run_result {
  std::string out, err;
  int exit_code = -1;  // meaningful when term_signal == 0
  int term_signal = 0; // signal that ended the child, or 0
  bool timed_out = false;
};

// Runs vek with argv[0] = "vek" and `args` after it, stdout and stderr
// captured apart. The child's environment is the test's own without TMPDIR,
// TMP, TEMP, VEK_EXEC_PREFIX, COMPILER_PATH, LIBRARY_PATH, LPATH,
// TOOLCHEST_ROOT, VEK_ROOT and any VEK_STANDIN_*, then `opts.env` applied.
// Signals HUP, INT, QUIT, TERM, PIPE start at their default action unless
// listed in `ignored_signals`.
run_result run_vek(const std::vector<std::string> &args, const run_options &opts = {});

// Same, for any program: `argv` includes argv[0]; `program` is the file run.
run_result run_program(const std::string &program, const std::vector<std::string> &argv,
                       const run_options &opts = {});

// A child still running (for interrupt tests). Killed and reaped if dropped
// before finish().
struct async_run {
  async_run() = default;
  async_run(async_run &&other);
  async_run &operator=(async_run &&) = delete;
  ~async_run();

  pid_t pid = -1; // also the process-group id when own_group
  bool own_group = false;
  int out_fd = -1, err_fd = -1;
  std::chrono::steady_clock::time_point deadline; // start + timeout_ms
  bool ended = false;                             // reaped; `result` holds its end
  run_result result;
};

// Starts vek like run_vek, always in a new process group.
async_run start_vek(const std::vector<std::string> &args, const run_options &opts = {});
// Same, for any program (argv includes argv[0]).
async_run start_program(const std::string &program, const std::vector<std::string> &argv,
                        const run_options &opts = {});
// Waits until `path` exists, collecting output meanwhile. False when the
// time runs out or the child ends first.
bool wait_for_file(async_run &proc, const std::string &path, int timeout_ms = 30000);
// kill(-pgid, sig): the signal goes to vek and the tool it runs.
void signal_group(const async_run &proc, int sig);
// Waits for the child to end (killing it after its timeout) and returns its result.
run_result finish(async_run &proc);

// One recorded tool call.
struct invocation {
  std::string tool;              // base name of argv[0]
  std::vector<std::string> argv; // argv[0] as received, then the arguments
  // COLLECT_VEK, COLLECT_VEK_OPTIONS, COMPILER_PATH, LIBRARY_PATH:
  // the value, or nullopt when unset.
  std::map<std::string, std::optional<std::string>> env;
};

// Reads a VEK_STANDIN_LOG file, calls in the order they ran. A missing file
// gives no calls; a malformed one throws std::runtime_error.
std::vector<invocation> read_log(const std::string &path);
std::vector<std::string> tool_names(const std::vector<invocation> &calls);

} // namespace vek_test
