#include "harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace fs = std::filesystem;

namespace vek_test {

// This path and the three below come from macros, so they are fixed when the harness is compiled
// and not looked up at run time.
std::string vek_binary() {
  return VEK_BINARY;
}
std::string toolchain_dir() {
  return VEK_TOOLCHAIN_DIR;
}
std::string source_dir() {
  return VEK_SOURCE_DIR;
}
std::string build_dir() {
  return VEK_BUILD_DIR;
}

// ---- Scratch directories ------------------------------------------------

scoped_temp_dir::scoped_temp_dir() {
  // mkdtemp() replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/vek-test-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
  root = pattern;
}

scoped_temp_dir::~scoped_temp_dir() {
  // With an error code remove_all() reports failures without throwing, which a destructor must not
  // do; what cannot be removed stays behind.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::string scoped_temp_dir::file(const std::string &rel) const {
  return root + "/" + rel;
}

// Replaces an existing file and creates missing parent directories, so writing "obj/.keep" is also
// the way to get a directory obj.
void scoped_temp_dir::write(const std::string &rel, const std::string &content) const {
  fs::path p = file(rel);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

bool scoped_temp_dir::exists(const std::string &rel) const {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  return fs::symlink_status(file(rel), ec).type() != fs::file_type::not_found && !ec;
}

std::string scoped_temp_dir::read(const std::string &rel) const {
  std::ifstream f(file(rel), std::ios::binary);
  // A missing file throws, so that it cannot pass for an empty one.
  if (!f) throw std::runtime_error("cannot read " + file(rel));
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Goes into subdirectories and lists them as entries of their own: a file d/.keep gives "d" and
// "d/.keep". Sorted, as the iteration order is unspecified and tests compare whole lists.
std::vector<std::string> scoped_temp_dir::list() const {
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(root))
    names.push_back(e.path().lexically_relative(root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each tool is a copy of the same program under the tool's name. An earlier copy is replaced, and
// the mode is set outright so that the owner can run it.
void install_standin(const std::string &dir, const std::string &tool) {
  fs::path to = fs::path(dir) / tool;
  fs::copy_file(VEK_STANDIN_BINARY, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// ---- Child processes ----------------------------------------------------

std::vector<char *> exec_vector(std::vector<std::string> &texts) {
  // The pointers lead into the strings of `texts`, which must outlive the result and stay
  // unchanged. The closing null is what execve() takes as the end.
  std::vector<char *> v;
  for (auto &t : texts)
    v.push_back(t.data());
  v.push_back(nullptr);
  return v;
}

namespace {

// Settings of whoever runs the tests that must not leak into vek. A test that wants one passes it
// in run_options::env, which is added after this filter.
const char *const cleared_env[] = {"TMPDIR",        "TMP",          "TEMP",  "VEK_EXEC_PREFIX",
                                   "COMPILER_PATH", "LIBRARY_PATH", "LPATH", "TOOLCHEST_ROOT",
                                   "VEK_ROOT"};
// A signal that is ignored stays ignored across exec, so a test run started under nohup, for
// instance, would otherwise hand an ignored SIGHUP on to vek.
const int defaulted_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// Copies the parent's environment without the dropped names, then adds the test's own settings. A
// name in opts.env is dropped first, so it cannot occur twice; with std::nullopt as its value it
// is dropped and not added again, which unsets it.
std::vector<std::string> child_environment(const run_options &opts) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::string name(entry.substr(0, entry.find('=')));
    bool drop = name.rfind("VEK_STANDIN_", 0) == 0 || opts.env.count(name) != 0;
    for (const char *c : cleared_env)
      drop = drop || name == c;
    if (!drop) env.emplace_back(entry);
  }
  // The stand-ins write fixed outputs unless a test asks for their work.
  if (!opts.env.count("VEK_STANDIN_OUTPUT")) env.emplace_back("VEK_STANDIN_OUTPUT=fixed");
  for (const auto &[name, value] : opts.env)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// The input goes into an unlinked temporary file, not a pipe: it can be written completely before
// the child exists, without blocking on a full pipe, and it vanishes with its last descriptor.
// Empty input is /dev/null, an immediate end of file. Returns -1 on failure.
int stdin_fd(const std::string &data) {
  if (data.empty()) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  char pattern[] = "/tmp/vek-test-stdin-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) return -1;
  ::unlink(pattern);
  // A short write counts as a failure too. The rewind is needed because the child shares this file
  // offset and would otherwise start at the end.
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Both ends close on exec, so the program run keeps only the copies dup2() makes as its standard
// outputs. Only the read end is non-blocking: pump() must not hang on it, while the child should
// see an ordinary blocking pipe.
void make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  for (int i = 0; i < 2; ++i)
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
}

void child_fail(const char *what) {
  // Fetched first, since the writes below may change errno.
  const char *reason = strerror(errno);
  [[maybe_unused]] ssize_t n = ::write(2, what, strlen(what));
  n = ::write(2, ": ", 2);
  n = ::write(2, reason, strlen(reason));
  n = ::write(2, "\n", 1);
  ::_exit(127);
}

// Starts `program` without searching PATH; `argv` includes argv[0]. Failures before or in fork()
// throw. A failing chdir or exec happens in the child and shows up as exit code 127 with the
// reason on the captured standard error.
async_run spawn(const std::string &program, const std::vector<std::string> &argv,
                const run_options &opts, bool new_group) {
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> env = child_environment(opts);
  std::vector<std::string> argv_copy = argv;
  std::vector<char *> envp = exec_vector(env), args = exec_vector(argv_copy);
  std::string exec_what = "cannot run " + program;
  std::string cd_what = "cannot change to " + opts.cwd;

  int in = stdin_fd(opts.stdin_data);
  if (in < 0) throw std::runtime_error("cannot set up stdin");
  int out[2], err[2];
  make_pipe(out);
  make_pipe(err);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    // With a group of its own, a signal can reach the tools the child starts as well, without
    // hitting the test process.
    if (new_group) ::setpgid(0, 0);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_DFL;
    for (int sig : defaulted_signals)
      ::sigaction(sig, &sa, nullptr);
    // Comes after the defaults, so a signal in both lists ends up ignored.
    sa.sa_handler = SIG_IGN;
    for (int sig : opts.ignored_signals)
      ::sigaction(sig, &sa, nullptr);
    // The signal mask also survives exec; one blocked in the test process would never reach the
    // child.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) child_fail(cd_what.c_str());
    ::execve(program.c_str(), args.data(), envp.data());
    child_fail(exec_what.c_str());
  }
  // The parent then closes its copies of the write ends; while it held them, reading would never
  // report the end of the pipes.
  if (new_group) ::setpgid(pid, pid); // both sides set it: no race with kill(-pid)
  ::close(in);
  ::close(out[1]);
  ::close(err[1]);

  async_run proc;
  proc.pid = pid;
  proc.own_group = new_group;
  proc.out_fd = out[0];
  proc.err_fd = err[0];
  // A fixed point in time on a clock that is not adjusted, counted from the start of the child and
  // not from the call of finish().
  proc.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.timeout_ms);
  return proc;
}

// Reads what has arrived on the output pipes (one buffer per pipe), waiting
// up to `wait_ms` for something. Closes a pipe at its end. Returns the
// number of bytes read.
size_t pump(async_run &proc, int wait_ms) {
  // Points to the descriptor in `proc` rather than copying it, so that closing the pipe below also
  // marks it closed there.
  struct stream {
    int *fd;
    std::string *sink;
  };
  stream streams[2];
  pollfd fds[2];
  int n = 0;
  for (stream s : {stream{&proc.out_fd, &proc.result.out}, stream{&proc.err_fd, &proc.result.err}})
    if (*s.fd >= 0) {
      fds[n] = {*s.fd, POLLIN, 0};
      streams[n++] = s;
    }
  if (n == 0) {
    // With both pipes closed there is nothing to poll; the sleep keeps the callers' loops from
    // spinning until the child ends.
    if (wait_ms > 0) ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return 0;
  }
  if (::poll(fds, n, wait_ms) <= 0) return 0;
  size_t total = 0;
  for (int i = 0; i < n; ++i) {
    // A hang-up without data still needs the read, as its result 0 is what gets the pipe closed.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[65536];
    ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      streams[i].sink->append(buf, static_cast<size_t>(got));
      total += static_cast<size_t>(got);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ::close(*streams[i].fd);
      *streams[i].fd = -1;
    }
  }
  return total;
}

void record_end(async_run &proc, int status) {
  proc.ended = true;
  if (WIFSIGNALED(status)) {
    proc.result.term_signal = WTERMSIG(status);
    // No real exit status is negative, so a killed child cannot match an expected status.
    proc.result.exit_code = -1;
  } else {
    proc.result.exit_code = WEXITSTATUS(status);
  }
}

// True once the child has ended (reaping it on the first call that sees it).
bool poll_end(async_run &proc) {
  // A reaped child must not be waited for again, as its process number may have been reused.
  if (proc.ended) return true;
  int status = 0;
  pid_t r = ::waitpid(proc.pid, &status, WNOHANG);
  if (r == proc.pid) record_end(proc, status);
  return proc.ended;
}

void close_pipes(async_run &proc) {
  for (int *fd : {&proc.out_fd, &proc.err_fd})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

void kill_child(async_run &proc, int sig) {
  if (proc.own_group)
    ::kill(-proc.pid, sig);
  else
    ::kill(proc.pid, sig);
}

} // namespace

// The source is left without process or pipes and marked as ended. Otherwise its destructor would
// kill the child that the new object now owns.
async_run::async_run(async_run &&other)
    : pid(other.pid), own_group(other.own_group), out_fd(other.out_fd), err_fd(other.err_fd),
      deadline(other.deadline), ended(other.ended), result(std::move(other.result)) {
  other.pid = -1;
  other.out_fd = other.err_fd = -1;
  other.ended = true;
}

// A test that leaves early, through a failed ASSERT for instance, must not leave a running child
// or a zombie behind.
async_run::~async_run() {
  if (pid > 0 && !ended) {
    kill_child(*this, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
  }
  close_pipes(*this);
}

async_run start_vek(const std::vector<std::string> &args, const run_options &opts) {
  std::vector<std::string> argv = {"vek"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A started vek gets its own group whatever opts.new_process_group says; run_vek() goes by that
  // option.
  return spawn(vek_binary(), argv, opts, true);
}

async_run start_program(const std::string &program, const std::vector<std::string> &argv,
                        const run_options &opts) {
  return spawn(program, argv, opts, true);
}

bool wait_for_file(async_run &proc, const std::string &path, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    // The file may have appeared between the check above and the child's end, so it is looked for
    // once more before giving up.
    if (poll_end(proc) || std::chrono::steady_clock::now() >= until)
      return ::access(path.c_str(), F_OK) == 0;
    // Draining while waiting keeps a child with much output from blocking on a full pipe before it
    // makes the file.
    pump(proc, 10);
  }
}

void signal_group(const async_run &proc, int sig) {
  // Nothing is sent once the child has been reaped, since the number could by then belong to
  // another process.
  if (proc.pid > 0 && !proc.ended) ::kill(proc.own_group ? -proc.pid : proc.pid, sig);
}

// Pumps while it waits, because a child blocked on a full pipe would never end. At the deadline
// the child, or its whole group, is killed, and the result has timed_out set along with SIGKILL as
// term_signal.
run_result finish(async_run &proc) {
  while (!poll_end(proc)) {
    if (std::chrono::steady_clock::now() >= proc.deadline) {
      proc.result.timed_out = true;
      kill_child(proc, SIGKILL);
      int status = 0;
      ::waitpid(proc.pid, &status, 0);
      record_end(proc, status);
      break;
    }
    pump(proc, 20);
  }
  // The child is gone; take what it wrote. A tool it left running may hold
  // the pipes open, so stop once nothing more is waiting.
  while ((proc.out_fd >= 0 || proc.err_fd >= 0) &&
         std::chrono::steady_clock::now() < proc.deadline && pump(proc, 0) > 0) {
  }
  close_pipes(proc);
  return proc.result;
}

run_result run_program(const std::string &program, const std::vector<std::string> &argv,
                       const run_options &opts) {
  async_run proc = spawn(program, argv, opts, opts.new_process_group);
  return finish(proc);
}

run_result run_vek(const std::vector<std::string> &args, const run_options &opts) {
  std::vector<std::string> argv = {"vek"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(vek_binary(), argv, opts);
}

// ---- The stand-in log ---------------------------------------------------

namespace {

// Undoes the log's escapes and throws on any other. For a\x20b the digits "20" are read as
// hexadecimal, a blank is added, and i moves past them, giving "a b".
std::string unescape(std::string_view s, size_t line) {
  auto bad = [line] {
    throw std::runtime_error("stand-in log line " + std::to_string(line) + ": bad escape");
  };
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      r += s[i];
      continue;
    }
    // A backslash at the very end has nothing after it; bad() throws, so s[i] below is always in
    // range.
    if (++i == s.size()) bad();
    switch (s[i]) {
    case '\\':
      r += '\\';
      break;
    case 'n':
      r += '\n';
      break;
    case 't':
      r += '\t';
      break;
    case 'r':
      r += '\r';
      break;
    case 'x':
      if (i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
          isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        r += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      }
      [[fallthrough]];
    default:
      bad();
    }
  }
  return r;
}

} // namespace

// A record is a "tool" line, then "arg", "env" and "unset" lines, then "end". A log that does not
// exist gives an empty list, which is how tests see that no tool ran; a malformed one throws with
// its line number, so it cannot pass for fewer calls.
std::vector<invocation> read_log(const std::string &path) {
  std::vector<invocation> calls;
  std::ifstream f(path, std::ios::binary);
  if (!f) return calls;
  std::string text;
  bool in_record = false;
  size_t n = 0;
  auto bad = [&](const char *why) {
    throw std::runtime_error(path + " line " + std::to_string(n) + ": " + why);
  };
  while (std::getline(f, text)) {
    ++n;
    std::string_view line = text;
    auto word_end = line.find(' ');
    std::string_view word = line.substr(0, word_end);
    std::string_view rest = word_end == std::string_view::npos ? "" : line.substr(word_end + 1);
    if (word == "tool") {
      if (in_record) bad("record not ended");
      calls.push_back({unescape(rest, n), {}, {}});
      in_record = true;
      continue;
    }
    if (!in_record) bad("line outside a record");
    invocation &call = calls.back();
    // "arg" followed by a blank and nothing else is an empty argument. Without the blank the line
    // is malformed and ends up in the last branch.
    if (word == "arg" && word_end != std::string_view::npos) {
      call.argv.push_back(unescape(rest, n));
    } else if (word == "env") {
      // Only the first blank separates, so a value may contain blanks itself.
      auto blank = rest.find(' ');
      if (blank == std::string_view::npos) bad("env line without value");
      call.env[std::string(rest.substr(0, blank))] = unescape(rest.substr(blank + 1), n);
    } else if (word == "unset") {
      // Kept apart from a variable that is set but empty.
      call.env[std::string(rest)] = std::nullopt;
    } else if (line == "end") {
      in_record = false;
    } else {
      bad("unknown line");
    }
  }
  // A tool that stopped in the middle of writing its record is reported, not taken for a complete
  // call.
  if (in_record) bad("last record not ended");
  return calls;
}

std::vector<std::string> tool_names(const std::vector<invocation> &calls) {
  std::vector<std::string> names;
  for (const auto &c : calls)
    names.push_back(c.tool);
  return names;
}

bool standard_dirs_absent() {
  struct stat st;
  for (const std::string &d :
       {install_root + "/lib/vek-lib", std::string("/usr/lib/vek"), install_root + "/thomson"})
    if (::stat(d.c_str(), &st) == 0) return false;
  return true;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Rewrites a list in DOS form for the host: ';' becomes list_sep, and "/home" before one of three
// known directories becomes install_root. So "/home/lib/a;/b" turns into install_root, "/lib/a",
// list_sep and "/b".
std::string host_list(const std::string &dos_list) {
  std::string out;
  for (size_t i = 0; i < dos_list.size(); i++) {
    char c = dos_list[i];
    // Only the start of an entry counts, so "/x/home/lib/" is copied unchanged.
    bool entry_start = i == 0 || strchr("; =\n", dos_list[i - 1]);
    bool standard = false;
    for (const char *dir : {"/home/lib/", "/home/thomson/", "/home/m68k/"})
      standard = standard || dos_list.compare(i, strlen(dir), dir) == 0;
    if (entry_start && standard) {
      out += install_root;
      i += 4; // the '/' after "/home" is copied next
    } else {
      out += c == ';' ? list_sep : c;
    }
  }
  return out;
}

} // namespace vek_test
