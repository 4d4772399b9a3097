// Stand-in for every tool program the driver starts (prep0, tarn1, as, ld,
// ...). It records how it was called, does just enough of the tool's work
// for build systems to be tested on it, and fails, sleeps or dies by a
// signal on request, so tests can watch the driver from the outside.
//
// The tool name is the base name of argv[0] (a trailing ".exe" dropped).
//
// Work, by tool (with "--help" among the arguments a tool only prints
// "TOOL: stand-in help"):
//   prep0   preprocessor: the input (first operand, "-" or none: standard
//           input) with every #include expanded, line markers `# N "file"`
//           around each file, to the second operand or -o (none or "-":
//           standard output). "..." is searched in the including file's
//           directory, then the -I directories, then -isystem ones; <...>
//           in the -I, then -isystem directories, and left out when not
//           found. Every file is expanded once per run, as if guarded.
//           Dependencies as make reads them: -M/-MM write only those (to -MF
//           or the output); -MD FILE/-MMD FILE also write them to FILE (-MF
//           wins); -MM/-MMD leave out headers found in -isystem directories;
//           -MT T adds target T verbatim, -MQ T quoted for make ('$' as "$$",
//           blanks and '#' escaped); without either the target is the input's
//           base name with ".o"; -MP adds an empty rule per header; -MG
//           lists a "..." header that is not found instead of failing.
//   ld, ldwrap   linker: "TOOL " and an FNV-1a/64 digest of the contents of
//           every argument that names a regular file, in order, to -o.
//   others  compiler proper, assembler, ...: "TOOL " and the digest of the
//           operands' contents (none or "-": standard input), to every -o
//           file (none or "-": standard output).
// An input or output that cannot be read or written is reported on
// standard error and ends the tool with status 1.
//
// With VEK_STANDIN_OUTPUT=fixed a tool does none of that work: it writes
// "TOOL output\n" to the file after each "-o" and reads nothing (the
// end-to-end harness asks for this, its tests compare outputs byte for byte).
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

std::string tool;

[[noreturn]] void fail(const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", tool.c_str(), message.c_str());
  std::exit(1);
}

// "-" (or an empty name) is standard output.
void write_output(const std::string &path, const std::string &data) {
  if (path.empty() || path == "-") {
    std::fflush(stdout);
    if (!write_all(1, data))
      fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, data)) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    fail("cannot write " + path + ": " + std::strerror(err));
  }
  ::close(fd);
}

std::optional<std::string> read_fd(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
  }
}

// "-" is standard input.
std::optional<std::string> read_file(const std::string &path) {
  if (path == "-") return read_fd(0);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto data = read_fd(fd);
  ::close(fd);
  return data;
}

std::string read_input(const std::string &path) {
  auto data = read_file(path);
  if (!data) fail("cannot read " + path + ": " + std::strerror(errno));
  return *data;
}

bool is_regular_file(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// FNV-1a, 64 bits.
struct digest {
  unsigned long long h = 0xcbf29ce484222325ULL;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
  }
  std::string hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
  }
};

bool has(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// ---- Compiler proper, assembler and the other translators -----------------

// Options of these tools whose value is the next argument.
bool takes_value(std::string_view a) {
  static const char *const with_value[] = {"-o",       "-dumpbase", "-auxbase", "-aux-info", "-I",
                                           "-isystem", "-include",  "-D",       "-U"};
  for (const char *w : with_value)
    if (a == w) return true;
  return false;
}

void translate(int argc, char **argv) {
  std::vector<std::string> inputs, outputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-o") {
      outputs.push_back(i + 1 < argc ? argv[++i] : "-");
    } else if (has(a, "-o")) {
      outputs.emplace_back(a.substr(2));
    } else if (a.size() > 1 && a[0] == '-') {
      if (takes_value(a)) ++i;
    } else {
      inputs.emplace_back(a);
    }
  }
  if (inputs.empty()) inputs.emplace_back("-");
  digest d;
  for (const auto &in : inputs)
    d.add(read_input(in));
  std::string out = tool + " " + d.hex() + "\n";
  if (outputs.empty()) outputs.emplace_back("-");
  for (const auto &o : outputs)
    write_output(o, out);
}

// ---- Linker ----------------------------------------------------------------

void link(int argc, char **argv) {
  std::vector<std::string> outputs;
  digest d;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      outputs.emplace_back(argv[++i]);
    } else if (has(a, "-o") && a.size() > 2) {
      outputs.emplace_back(a.substr(2));
    } else if (a.empty() || a[0] != '-') {
      std::string name(a);
      if (!is_regular_file(name)) continue; // a library or option value
      d.add(read_input(name));
      d.add(std::string_view("\0", 1));
    }
  }
  for (const auto &o : outputs)
    write_output(o, tool + " " + d.hex() + "\n");
}

// ---- Preprocessor ----------------------------------------------------------

struct prep_state {
  std::vector<std::string> quote_dirs, system_dirs; // -I, -isystem
  std::vector<std::string> deps;                    // input first, then headers
  std::vector<bool> dep_is_system;
  std::vector<std::string> expanded; // every file expanded once
  bool missing_ok = false;           // -MG
  std::string out;
};

std::string dir_of(const std::string &file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string in_dir(const std::string &dir, const std::string &name) {
  if (dir.empty() || name.starts_with('/')) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void add_dep(prep_state &st, const std::string &name, bool system) {
  for (const auto &d : st.deps)
    if (d == name) return;
  st.deps.push_back(name);
  st.dep_is_system.push_back(system);
}

// The header named in an #include line: its name and whether it is <...>.
std::optional<std::pair<std::string, bool>> include_of(std::string_view line) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
  };
  blanks();
  if (i >= line.size() || line[i] != '#') return std::nullopt;
  ++i;
  blanks();
  if (line.substr(i, 7) != "include") return std::nullopt;
  i += 7;
  blanks();
  if (i >= line.size() || (line[i] != '"' && line[i] != '<')) return std::nullopt;
  char close = line[i] == '"' ? '"' : '>';
  size_t end = line.find(close, i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(line.substr(i + 1, end - i - 1)), close == '>');
}

void preprocess_file(prep_state &st, const std::string &path, const std::string &text, int depth) {
  if (depth > 200) fail(path + ": #include nested too deeply");
  st.out += "# 1 \"" + path + "\"\n";
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string_view line(text.data() + pos, end - pos);
    pos = end;
    ++line_no;
    auto inc = include_of(line);
    if (!inc) {
      st.out += line;
      if (line.back() != '\n') st.out += '\n';
      continue;
    }
    const auto &[name, angled] = *inc;
    std::vector<std::pair<std::string, bool>> candidates; // path, system
    if (!angled) candidates.emplace_back(in_dir(dir_of(path), name), false);
    for (const auto &d : st.quote_dirs)
      candidates.emplace_back(in_dir(d, name), false);
    for (const auto &d : st.system_dirs)
      candidates.emplace_back(in_dir(d, name), true);
    const std::pair<std::string, bool> *found = nullptr;
    for (const auto &c : candidates)
      if (is_regular_file(c.first)) {
        found = &c;
        break;
      }
    if (!found) {
      if (angled) continue; // no system headers here: left out
      if (!st.missing_ok) {
        std::string message = path;
        message += ":" + std::to_string(line_no) + ": ";
        message += name;
        message += ": No such file or directory";
        fail(message);
      }
      add_dep(st, name, false);
      continue;
    }
    add_dep(st, found->first, found->second);
    bool seen = false;
    for (const auto &e : st.expanded)
      seen = seen || e == found->first;
    if (!seen) {
      st.expanded.push_back(found->first);
      preprocess_file(st, found->first, read_input(found->first), depth + 1);
    }
    st.out += "# " + std::to_string(line_no + 1) + " \"" + path + "\"\n";
  }
}

// A name as make reads it in a rule: blanks and '#' escaped, '$' doubled.
std::string make_quoted(std::string_view name) {
  std::string r;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == ' ' || c == '\t') {
      // Backslashes before a blank are doubled, then the blank escaped.
      for (size_t j = i; j > 0 && name[j - 1] == '\\'; --j)
        r += '\\';
      r += '\\';
      r += c;
    } else if (c == '$') {
      r += "$$";
    } else if (c == '#') {
      r += "\\#";
    } else {
      r += c;
    }
  }
  return r;
}

void preprocess(int argc, char **argv) {
  prep_state st;
  std::vector<std::string> operands, targets;
  std::string output, dep_file, md_file;
  bool deps_only = false, user_only = false, phony = false;
  auto value = [&](int &i, std::string_view a, std::string_view opt) -> std::optional<std::string> {
    if (a == opt) {
      if (i + 1 >= argc) fail("missing argument to " + std::string(opt));
      return std::string(argv[++i]);
    }
    if (has(a, opt) && a.size() > opt.size()) return std::string(a.substr(opt.size()));
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-M") {
      deps_only = true;
    } else if (a == "-MM") {
      deps_only = user_only = true;
    } else if (a == "-MD" || a == "-MMD") {
      if (i + 1 >= argc) fail("missing argument to " + std::string(a));
      if (a == "-MMD") user_only = true;
      md_file = argv[++i];
    } else if (a == "-MG") {
      st.missing_ok = true;
    } else if (a == "-MP") {
      phony = true;
    } else if (auto v = value(i, a, "-MF")) {
      dep_file = *v;
    } else if (auto v = value(i, a, "-MT")) {
      targets.push_back(*v);
    } else if (auto v = value(i, a, "-MQ")) {
      targets.push_back(make_quoted(*v));
    } else if (auto v = value(i, a, "-o")) {
      output = *v;
    } else if (auto v = value(i, a, "-isystem")) {
      st.system_dirs.push_back(*v);
    } else if (auto v = value(i, a, "-I")) {
      st.quote_dirs.push_back(*v);
    } else if (a == "-D" || a == "-U" || a == "-A" || a == "-include" || a == "-imacros" ||
               a == "-iprefix" || a == "-idirafter" || a == "-iwithprefix" ||
               a == "-iwithprefixbefore") {
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      // Other options change nothing here.
    } else {
      operands.emplace_back(a);
    }
  }
  const std::string input = operands.empty() ? "-" : operands[0];
  if (output.empty() && operands.size() > 1) output = operands[1];
  if (st.missing_ok && !deps_only && md_file.empty()) st.missing_ok = false;

  add_dep(st, input, false);
  preprocess_file(st, input == "-" ? "<stdin>" : input, read_input(input), 0);
  if (input == "-") st.deps[0] = "-";

  const bool want_deps = deps_only || !md_file.empty();
  if (!deps_only) write_output(output, st.out);
  if (!want_deps) return;

  if (targets.empty()) {
    std::string base =
        input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) base.resize(dot);
    targets.push_back(make_quoted(base + ".o"));
  }
  std::string rule;
  for (size_t i = 0; i < targets.size(); ++i)
    rule += (i ? " " : "") + targets[i];
  rule += ":";
  std::vector<std::string> headers;
  for (size_t i = 0; i < st.deps.size(); ++i) {
    if (user_only && st.dep_is_system[i]) continue;
    rule += (i ? " \\\n " : " ") + make_quoted(st.deps[i]);
    if (i) headers.push_back(make_quoted(st.deps[i]));
  }
  rule += "\n";
  if (phony)
    for (const auto &h : headers)
      rule += "\n" + h + ":\n";
  std::string where = !dep_file.empty() ? dep_file : deps_only ? output : md_file;
  write_output(where, rule);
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
  tool = tool_name(argc > 0 ? argv[0] : nullptr);

  if (const char *path = std::getenv("VEK_STANDIN_RUSAGE"); path && *path) {
    rusage_tool = tool;
    rusage_path = path;
    if (std::atexit(append_rusage) != 0) rusage_path = nullptr;
  }

  if (const char *log = std::getenv("VEK_STANDIN_LOG"); log && *log)
    append_log(log, tool, argc, argv);

  bool help = false;
  for (int i = 1; i < argc && !help; ++i)
    help = std::strcmp(argv[i], "--help") == 0;
  const char *mode = std::getenv("VEK_STANDIN_OUTPUT");
  if (help) std::printf("%s: stand-in help\n", tool.c_str());
  if (mode && std::strcmp(mode, "fixed") == 0) {
    for (int i = 1; i + 1 < argc; ++i)
      if (std::strcmp(argv[i], "-o") == 0) write_output(argv[i + 1], tool + " output\n");
  } else if (help) {
    // Help only.
  } else if (tool == "prep0") {
    preprocess(argc, argv);
  } else if (tool == "ld" || tool == "ldwrap") {
    link(argc, argv);
  } else {
    translate(argc, argv);
  }

  if (auto ms = rule_value("VEK_STANDIN_SLEEP", tool, argc, argv)) sleep_for(*ms);
  if (auto sig = rule_value("VEK_STANDIN_SIGNAL", tool, argc, argv))
    die_by_signal(std::atoi(sig->c_str()));
  if (auto status = rule_value("VEK_STANDIN_EXIT", tool, argc, argv)) {
    std::fflush(stdout);
    return std::atoi(status->c_str());
  }
  return 0;
}
