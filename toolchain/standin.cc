// Stand-in for every tool program the driver starts (prep0, tarn1, as, ld,
// ...). It does no real work: it records how it was called, writes the file
// named after "-o", and fails, sleeps or dies by a signal on request, so
// tests can watch the driver from the outside.
//
// The tool name is the base name of argv[0] (a trailing ".exe" dropped).
//
// Environment:
//   VEK_STANDIN_LOG     file to which one record per call is appended
//   VEK_STANDIN_SLEEP   rules; value: milliseconds, or MIN-MAX (random)
//   VEK_STANDIN_READY   file created just before sleeping
//   VEK_STANDIN_SIGNAL  rules; value: a signal number to die by
//   VEK_STANDIN_EXIT    rules; value: the exit status
//   VEK_STANDIN_RUSAGE  file to which, when the tool exits normally, one
//                       line "TOOL USER_US SYSTEM_US" is appended: its own
//                       CPU time in microseconds (benchmarks subtract it
//                       from the driver's, which includes its children)
// A rule list is "RULE,RULE,...", each RULE "TOOL[@TEXT]=VALUE": TOOL is a
// tool name or "*"; with "@TEXT" the rule applies only when some argument
// contains TEXT (argv[0] aside). The first rule that applies wins; TEXT
// cannot hold a comma.
//
// Standard streams, as the commands of a pipeline use them: an argument
// "-" (other than after "-o") makes the tool read its standard input to the
// end, and so does a pipe on its standard input under -pipe (COLLECT_VEK_OPTIONS
// holds '-pipe'); what it read comes before its own line in its output.
// "-o -" writes the output to standard output, and so does a tool given no
// "-o" under -pipe when its standard output is a pipe.
//
// Log record (each line escaped, see `escape`; written with one write):
//   tool NAME
//   arg ARGV0
//   arg ARG ...                  (one line per argument, in order)
//   env NAME VALUE | unset NAME  (COLLECT_VEK, COLLECT_VEK_OPTIONS,
//                                 COMPILER_PATH, LIBRARY_PATH)
//   end

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *const logged_env[] = {"COLLECT_VEK", "COLLECT_VEK_OPTIONS", "COMPILER_PATH",
                                  "LIBRARY_PATH"};

// Backslash escapes: \\ \n \t \r, other control bytes and DEL as \xHH.
std::string escape(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    switch (c) {
    case '\\':
      r += "\\\\";
      break;
    case '\n':
      r += "\\n";
      break;
    case '\t':
      r += "\\t";
      break;
    case '\r':
      r += "\\r";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        r += buf;
      } else {
        r += static_cast<char>(c);
      }
    }
  }
  return r;
}

std::string tool_name(const char *argv0) {
  std::string_view s = argv0 ? argv0 : "";
  if (auto slash = s.find_last_of("/\\"); slash != std::string_view::npos)
    s.remove_prefix(slash + 1);
  if (s.size() > 4 && s.substr(s.size() - 4) == ".exe") s.remove_suffix(4);
  return std::string(s);
}

bool write_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void append_log(const char *path, const std::string &tool, int argc, char **argv) {
  std::string rec = "tool " + escape(tool) + "\n";
  for (int i = 0; i < argc; ++i)
    rec += "arg " + escape(argv[i]) + "\n";
  for (const char *name : logged_env) {
    if (const char *v = std::getenv(name))
      rec += std::string("env ") + name + " " + escape(v) + "\n";
    else
      rec += std::string("unset ") + name + "\n";
  }
  rec += "end\n";
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, rec))
    std::fprintf(stderr, "%s: stand-in: cannot write log %s: %s\n", tool.c_str(), path,
                 std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

// The VALUE of the first rule in the variable `var` that applies to this call.
std::optional<std::string> rule_value(const char *var, const std::string &tool, int argc,
                                      char **argv) {
  const char *list = std::getenv(var);
  if (!list) return std::nullopt;
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view rule = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // VALUE never holds '=', TEXT may: split at the last '='.
    size_t eq = rule.rfind('=');
    if (eq == std::string_view::npos) continue;
    std::string_view head = rule.substr(0, eq);
    std::string_view value = rule.substr(eq + 1);
    std::string_view who = head;
    std::optional<std::string_view> text;
    if (size_t at = head.find('@'); at != std::string_view::npos) {
      who = head.substr(0, at);
      text = head.substr(at + 1);
    }
    if (who != "*" && who != tool) continue;
    if (text) {
      bool found = false;
      for (int i = 1; i < argc && !found; ++i)
        found = std::string_view(argv[i]).find(*text) != std::string_view::npos;
      if (!found) continue;
    }
    return std::string(value);
  }
  return std::nullopt;
}

bool is_pipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool under_pipe() {
  const char *options = std::getenv("COLLECT_VEK_OPTIONS");
  return options && std::strstr(options, "'-pipe'");
}

// What the tool reads from its standard input (see the rules above).
std::string piped_input(int argc, char **argv) {
  bool wanted = under_pipe() && is_pipe(0);
  for (int i = 1; i < argc && !wanted; ++i)
    wanted = std::strcmp(argv[i], "-") == 0 && std::strcmp(argv[i - 1], "-o") != 0;
  std::string text;
  char buf[4096];
  while (wanted) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

void write_output(const char *path, const std::string &tool, const std::string &input) {
  const bool to_stdout = std::strcmp(path, "-") == 0;
  int fd = to_stdout ? 1 : ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, input + tool + " output\n")) {
    std::fprintf(stderr, "%s: stand-in: cannot write %s: %s\n", tool.c_str(), path,
                 std::strerror(errno));
    if (fd >= 0 && !to_stdout) ::close(fd);
    std::exit(1);
  }
  if (!to_stdout) ::close(fd);
}

// Creates `path` complete in one step (written aside, then renamed), holding our pid.
void signal_ready(const char *path) {
  std::string tmp = std::string(path) + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_all(fd, std::to_string(::getpid()) + "\n");
    ::close(fd);
    if (::rename(tmp.c_str(), path) == 0) return;
  }
  std::fprintf(stderr, "stand-in: cannot create %s: %s\n", path, std::strerror(errno));
}

void sleep_for(const std::string &value) {
  long lo = 0, hi = 0;
  if (size_t dash = value.find('-'); dash != std::string::npos) {
    lo = std::strtol(value.substr(0, dash).c_str(), nullptr, 10);
    hi = std::strtol(value.substr(dash + 1).c_str(), nullptr, 10);
  } else {
    lo = hi = std::strtol(value.c_str(), nullptr, 10);
  }
  if (hi < lo) hi = lo;
  long ms = lo;
  if (hi > lo) {
    std::mt19937 gen(std::random_device{}());
    ms = std::uniform_int_distribution<long>(lo, hi)(gen);
  }
  if (const char *ready = std::getenv("VEK_STANDIN_READY"); ready && *ready) signal_ready(ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void die_by_signal(int sig) {
  std::fflush(stdout);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::kill(::getpid(), sig);
  // A signal whose default action does not end the process gets here.
  std::_Exit(128 + sig);
}

// For VEK_STANDIN_RUSAGE: set once in main, read at exit.
std::string rusage_tool;
const char *rusage_path = nullptr;

long long microseconds(const struct timeval &tv) {
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void append_rusage() {
  struct rusage ru {};
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return;
  std::string line = rusage_tool + " " + std::to_string(microseconds(ru.ru_utime)) + " " +
                     std::to_string(microseconds(ru.ru_stime)) + "\n";
  int fd = ::open(rusage_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, line))
    (void)std::fprintf(stderr, "%s: stand-in: cannot write %s: %s\n", rusage_tool.c_str(),
                       rusage_path, std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

} // namespace

int main(int argc, char **argv) {
  const std::string tool = tool_name(argc > 0 ? argv[0] : nullptr);

  if (const char *path = std::getenv("VEK_STANDIN_RUSAGE"); path && *path) {
    rusage_tool = tool;
    rusage_path = path;
    if (std::atexit(append_rusage) != 0) rusage_path = nullptr;
  }

  if (const char *log = std::getenv("VEK_STANDIN_LOG"); log && *log)
    append_log(log, tool, argc, argv);

  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s: stand-in help\n", tool.c_str());
      break;
    }

  const std::string input = piped_input(argc, argv);
  bool named_output = false;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-o") == 0) {
      write_output(argv[i + 1], tool, input);
      named_output = true;
    }
  if (!named_output && under_pipe() && is_pipe(1)) write_output("-", tool, input);

  if (auto ms = rule_value("VEK_STANDIN_SLEEP", tool, argc, argv)) sleep_for(*ms);
  if (auto sig = rule_value("VEK_STANDIN_SIGNAL", tool, argc, argv))
    die_by_signal(std::atoi(sig->c_str()));
  if (auto status = rule_value("VEK_STANDIN_EXIT", tool, argc, argv)) {
    std::fflush(stdout);
    return std::atoi(status->c_str());
  }
  return 0;
}
