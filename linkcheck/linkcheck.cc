// linkcheck: runs lwlink for the CMOC specs and checks what lwlink does not.
//
//   linkcheck [--limit=HEX] [--work=DIR] [--script=FILE --line=TEXT...]
//             -- LWLINK ARGUMENT...
//
// With --script, it first writes FILE, the link script, a --line a line
// (checking the write, which a shell's printf would leave to its status).
// lwlink exits 0 when it could not write its program, and it links a
// symbol defined in two modules without a word. So linkcheck runs it with
// its link map sent down a pipe (no file system can cut that short) and
// then: reports every symbol defined in more than one module, as CMOC's
// own driver does; refuses a program that ends past --limit (-flimit=);
// and wants the program to be a complete DECB or S-record file (a raw
// one: as long as the map says). lwlink's
// messages pass through with its name before them, the objects of vek's
// work directories (in the run's private directory) named as the user knows them, and
// without its warning about a library that resolves no symbols. A link
// that fails any check leaves no program. The status is lwlink's, or 1.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/formats.h"

namespace {

const char *program = "linkcheck";

// An interrupt (vek passes its own on to this child) goes on to lwlink,
// whose end is awaited: nothing writes the program after it is removed.
volatile sig_atomic_t got_signal = 0;
volatile pid_t lwlink_pid = 0;

void pass_signal(int sig) {
  got_signal = sig;
  if (lwlink_pid > 0) kill(lwlink_pid, sig);
}

void say(const std::string &text) {
  std::string line = std::string(program) + ": " + text + "\n";
  if (write(2, line.data(), line.size()) < 0) return;
}

struct options {
  bool has_limit = false;
  unsigned long limit = 0;
  std::string limit_text;
  std::string work_root; // the run's private directory, with its final '/'
  std::string script;    // the link script to write, or empty
  std::string script_text;
  std::vector<std::string> lwlink;
};

// What the lwlink arguments ask for (the last of each wins, as lwlink's own
// parsing has it).
struct link_request {
  std::string output = "a.out";
  std::string format = "decb";
  std::string map; // the user's own map, or empty
};

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

link_request read_request(const std::vector<std::string> &args) {
  link_request r;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string &a = args[i];
    const bool has_next = i + 1 < args.size();
    if (a == "-o" || a == "--output") {
      if (has_next) r.output = args[++i];
    } else if (starts_with(a, "--output=")) {
      r.output = a.substr(9);
    } else if (starts_with(a, "-o")) {
      r.output = a.substr(2);
    } else if (a == "-f" || a == "--format") {
      if (has_next) r.format = args[++i];
    } else if (starts_with(a, "--format=")) {
      r.format = a.substr(9);
    } else if (starts_with(a, "-f")) {
      r.format = a.substr(2);
    } else if (a == "-b" || a == "--decb") {
      r.format = "decb";
    } else if (a == "-r" || a == "--raw") {
      r.format = "raw";
    } else if (a == "-m" || a == "--map") {
      if (has_next) r.map = args[++i];
    } else if (starts_with(a, "--map=")) {
      r.map = a.substr(6);
    } else if (starts_with(a, "-m")) {
      r.map = a.substr(2);
    }
  }
  return r;
}

bool parse_hex(const std::string &text, unsigned long *value) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *value = std::strtoul(text.c_str(), nullptr, 16);
  return true;
}

// The name under which the user knows an object: an object of one of vek's
// work directories (ROOT/x.o, the run's own, or ROOT/N/x.o) is x.o.
std::string shown_name(const options &o, const std::string &path) {
  if (o.work_root.empty() || !starts_with(path, o.work_root.c_str())) return path;
  const size_t k = o.work_root.size();
  if (path.find('/', k) == std::string::npos) return k < path.size() ? path.substr(k) : path;
  size_t d = k;
  while (d < path.size() && std::isdigit(static_cast<unsigned char>(path[d])))
    d++;
  if (d == k || d >= path.size() || path[d] != '/' || path.find('/', d + 1) != std::string::npos)
    return path;
  return path.substr(d + 1);
}

// Every work-directory object among the arguments, by its path, longest
// first, so that no path is replaced inside a longer one.
std::vector<std::pair<std::string, std::string>> renames(const options &o) {
  std::vector<std::pair<std::string, std::string>> r;
  for (size_t i = 1; i < o.lwlink.size(); i++) {
    std::string shown = shown_name(o, o.lwlink[i]);
    if (shown != o.lwlink[i]) r.emplace_back(o.lwlink[i], shown);
  }
  std::sort(r.begin(), r.end(),
            [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  return r;
}

std::string renamed(const std::string &text,
                    const std::vector<std::pair<std::string, std::string>> &names) {
  std::string out = text;
  for (const auto &n : names)
    for (size_t at = 0; (at = out.find(n.first, at)) != std::string::npos; at += n.second.size())
      out.replace(at, n.first.size(), n.second);
  return out;
}

// Runs lwlink with its map down a pipe; its standard error is read too.
// The exit status, or 128 + the signal; -1 when it could not start.
int run_lwlink(const options &o, std::string *map, std::string *err) {
  int map_pipe[2], err_pipe[2];
  if (pipe2(map_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    say(std::string("pipe: ") + std::strerror(errno));
    return -1;
  }
  std::vector<std::string> args = o.lwlink;
  args.push_back("--map=/dev/fd/3"); // the last --map wins
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child's standard error and descriptor 3 are the pipes' write ends
  // (the map pipe took the lowest descriptors, so neither end is the other's
  // target); every other end closes at the exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, map_pipe[1], 3);
  pid_t pid;
  const int e = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) {
    say(std::string("cannot run ") + argv[0] + ": " + std::strerror(e));
    return -1;
  }
  lwlink_pid = pid;
  if (got_signal) kill(pid, got_signal);
  close(map_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{map_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *into[2] = {map, err};
  int open_ends = 2;
  while (open_ends > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      static char buf[65536]; // off the stack, which ulimit -s may keep small
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_ends--;
      } else {
        into[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// lwlink's messages, one line each, with its name before them.
void pass_messages(const std::string &err,
                   const std::vector<std::pair<std::string, std::string>> &names) {
  std::string out;
  for (size_t at = 0; at < err.size();) {
    size_t nl = err.find('\n', at);
    std::string line = err.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? err.size() : nl + 1;
    // CMOC's own driver does not show this one: the start-up library is
    // always given, and resolves nothing for many programs.
    if (starts_with(line, "Warning: library ") &&
        line.find(" does not resolve any symbols") != std::string::npos)
      continue;
    if (line.empty()) continue;
    out += "lwlink: " + renamed(line, names) + "\n";
  }
  if (!out.empty() && write(2, out.data(), out.size()) < 0) return;
}

struct map_symbol {
  std::string name, module;
  unsigned long value;
};

// "Symbol: NAME (MODULE) = HHHH" lines, and the end of the last section.
// What the map's "Section:" lines say: where the last one ends, and the
// bytes of all but bss (what a raw program holds, one after the other).
struct map_sections {
  unsigned long end = 0;
  unsigned long loaded_bytes = 0;
  bool any = false;
};

std::vector<map_symbol> map_symbols(const std::string &map, map_sections *sections) {
  std::vector<map_symbol> symbols;
  for (size_t at = 0; at < map.size();) {
    size_t nl = map.find('\n', at);
    std::string line = map.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? map.size() : nl + 1;
    size_t open = line.find(" ("), close = line.rfind(") ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string name = line.substr(line.find(' ') + 1, open - line.find(' ') - 1);
    const std::string module = line.substr(open + 2, close - open - 2);
    if (starts_with(line, "Symbol: ")) {
      size_t eq = line.find("= ", close);
      if (eq == std::string::npos) continue;
      symbols.push_back({name, module, std::strtoul(line.c_str() + eq + 2, nullptr, 16)});
    } else if (starts_with(line, "Section: ")) {
      unsigned long load = 0, length = 0;
      if (std::sscanf(line.c_str() + close, ") load at %lx, length %lx", &load, &length) != 2)
        continue;
      sections->any = true;
      sections->end = std::max(sections->end, load + length);
      if (name != "bss") sections->loaded_bytes += length;
    }
  }
  return symbols;
}

// CMOC's C symbols begin with '_'; a static one is marked in its module by
// a ".static.function.NAME" or ".global.static.variable.NAME" symbol.
bool report_duplicates(const std::vector<map_symbol> &symbols, const options &o) {
  std::set<std::pair<std::string, std::string>> statics;
  for (const map_symbol &s : symbols)
    for (const char *mark : {".static.function.", ".global.static.variable."})
      if (starts_with(s.name, mark))
        statics.insert({s.module, "_" + s.name.substr(std::strlen(mark))});
  // The modules in the order the command line gives them (library
  // members after the objects, in the map's order).
  auto position = [&o](const std::string &module) {
    for (size_t i = 1; i < o.lwlink.size(); i++)
      if (o.lwlink[i] == module) return i;
    return o.lwlink.size();
  };
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> modules;
  for (const map_symbol &s : symbols) {
    if (s.name.size() < 2 || s.name[0] != '_' || statics.count({s.module, s.name})) continue;
    std::vector<std::string> &list = modules[s.name];
    if (list.empty()) order.push_back(s.name);
    bool seen = false;
    for (const std::string &m : list)
      seen = seen || m == s.module;
    if (!seen) list.push_back(s.module);
  }
  bool found = false;
  for (const std::string &name : order) {
    std::vector<std::string> &list = modules[name];
    if (list.size() < 2) continue;
    std::stable_sort(list.begin(), list.end(), [&position](const auto &a, const auto &b) {
      return position(a) < position(b);
    });
    std::string text = "multiple definitions of symbol " + name + " in modules ";
    for (size_t i = 0; i < list.size(); i++)
      text += (i ? ", " : "") + shown_name(o, list[i]);
    say(text);
    found = true;
  }
  return found;
}

// Removes the program (a regular file only) after a failed check.
void remove_program(const std::string &path) {
  struct stat st;
  // A failure leaves nothing more to do: the status already says it.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)unlink(path.c_str());
}

bool write_whole(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// The program must be a complete file of its format.
// A raw program has no structure of its own: it is the bytes of every
// section but bss, one after the other, as many as the map says.
bool raw_program_complete(const link_request &req, const map_sections &sections) {
  struct stat st;
  if (stat(req.output.c_str(), &st) != 0) {
    say(req.output + ": no raw program was written (" + std::strerror(errno) + ")");
    return false;
  }
  if (!sections.any || static_cast<unsigned long>(st.st_size) != sections.loaded_bytes) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": incomplete raw program (%lld of the %lu bytes the map says)",
                  static_cast<long long>(st.st_size), sections.loaded_bytes);
    say(req.output + text + ": lwlink could not write it whole; is the disk full?");
    return false;
  }
  return true;
}

bool program_complete(const link_request &req, const map_sections &sections) {
  if (req.format == "raw") return raw_program_complete(req, sections);
  vek::file_format format;
  if (!vek::format_named(req.format.data(), req.format.size(), &format) ||
      (format != vek::file_format::decb && format != vek::file_format::srec)) {
    say(req.output + ": a program in lwlink's format `" + req.format + "' cannot be checked");
    return false;
  }
  FILE *f = std::fopen(req.output.c_str(), "rb");
  if (!f) {
    say(req.output + ": no " + vek::format_description(format) + " was written (" +
        std::strerror(errno) + ")");
    return false;
  }
  std::string data;
  static char buf[65536]; // off the stack
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    data.append(buf, n);
  const bool read_error = std::ferror(f) != 0;
  (void)std::fclose(f); // read only: nothing a close could lose
  if (read_error) {
    say(req.output + ": cannot read the program: " + std::strerror(errno));
    return false;
  }
  const char *fault =
      vek::format_fault(format, reinterpret_cast<const unsigned char *>(data.data()), data.size());
  if (fault) {
    say(req.output + ": incomplete " + vek::format_description(format) + " (" + fault +
        "): lwlink could not write it whole; is the disk full?");
    return false;
  }
  return true;
}

bool read_options(int argc, char **argv, options *o) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
    const std::string a = argv[i];
    if (starts_with(a, "--limit=")) {
      o->limit_text = a.substr(8);
      if (!parse_hex(o->limit_text, &o->limit)) {
        say("-flimit=" + o->limit_text +
            ": the limit must be an address in hexadecimal (0 to FFFF)");
        return false;
      }
      o->has_limit = true;
    } else if (starts_with(a, "--script=")) {
      o->script = a.substr(9);
    } else if (starts_with(a, "--line=")) {
      o->script_text += a.substr(7) + "\n";
    } else if (starts_with(a, "--work=")) {
      std::string dir = a.substr(7);
      while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
      // The link's own directory is ROOT/N/, or ROOT itself when the link
      // was the first step of the run to ask for one.
      const size_t slash = dir.rfind('/');
      const bool numbered = slash != std::string::npos && slash + 1 < dir.size() &&
                            dir.find_first_not_of("0123456789", slash + 1) == std::string::npos;
      if (numbered)
        o->work_root = dir.substr(0, slash + 1);
      else if (!dir.empty())
        o->work_root = dir + "/";
    } else {
      say("unknown option `" + a + "'");
      return false;
    }
  }
  for (i++; i < argc; i++)
    o->lwlink.emplace_back(argv[i]);
  if (o->lwlink.empty()) {
    say("usage: linkcheck [--limit=HEX] [--work=DIR] [--script=FILE --line=TEXT...] -- LWLINK "
        "ARGUMENT...");
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    struct sigaction sa {};
    sa.sa_handler = pass_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    // A signal the parent ignores stays ignored (a background job's).
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &sa, nullptr);
  }
  options o;
  if (!read_options(argc, argv, &o)) return 1;
  const link_request req = read_request(o.lwlink);
  if (!o.script.empty() && !write_whole(o.script, o.script_text)) {
    say(o.script + ": cannot write the link script: " + std::strerror(errno));
    remove_program(o.script);
    return 1;
  }
  std::string map, err;
  const int status = run_lwlink(o, &map, &err);
  const auto names = renames(o);
  pass_messages(err, names);
  if (got_signal) {
    // Ended as vek was: by the same signal, no program left.
    remove_program(req.output);
    signal(got_signal, SIG_DFL);
    raise(got_signal);
  }
  if (status != 0) {
    remove_program(req.output);
    return status < 0 ? 1 : status;
  }
  bool ok = true;
  if (map.empty()) {
    say("lwlink wrote no link map: the link cannot be checked");
    ok = false;
  }
  map_sections sections;
  const std::vector<map_symbol> symbols = map_symbols(map, &sections);
  if (ok && report_duplicates(symbols, o)) ok = false;
  if (ok && o.has_limit) {
    // The start-up code's program_end ends the program; without it (a
    // script of the user's), the last section does.
    unsigned long end = 0;
    for (const map_symbol &s : symbols)
      if (s.name == "program_end") end = std::max(end, s.value);
    if (end == 0) end = sections.end;
    if (end > o.limit) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the program ends at $%04lX, past the limit $%04lX (-flimit=%s)", end, o.limit,
                    o.limit_text.c_str());
      say(text);
      ok = false;
    }
  }
  if (ok) ok = program_complete(req, sections);
  if (ok && !req.map.empty() && !write_whole(req.map, renamed(map, names))) {
    say(req.map + ": cannot write the link map: " + std::strerror(errno));
    remove_program(req.map);
    ok = false;
  }
  if (!ok) remove_program(req.output);
  return ok ? 0 : 1;
}
