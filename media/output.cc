// Whole-file reads and replacements for the media tool (see output.h).
#include "media/output.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/platform.h"

namespace vek {

namespace {

// The temporary file being written, for the signal handler to remove.
char pending[4096];

// Resetting the default action and raising the signal again makes the process end by that signal,
// so its parent sees an interrupt and not an ordinary exit.
void remove_pending(int sig) {
  if (pending[0]) sys::remove_file(pending);
  sys::reset_signal_default(sig);
  sys::raise_signal(sig);
}

const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::string failed(const std::string &what) {
  return what + ": " + std::strerror(errno);
}

} // namespace

std::string read_whole_file(const std::string &path, bytes &out) {
  size_t size = 0;
  char *text = sys::read_file(path.c_str(), &size);
  if (!text) return std::strerror(errno);
  out.assign(text, text + size);
  std::free(text);
  return "";
}

std::string replace_file(const std::string &path, const bytes &data) {
  if (sys::is_symlink(path.c_str())) return path + ": a symbolic link: not replaced";
  // The 32 spare bytes hold the suffix and its NUL: with a 10-digit process id, ".tmp", the id,
  // "." and "99" take 17, plus 1.
  if (path.size() + 32 > sizeof pending) return path + ": name too long";
  const std::string base = path + ".tmp" + std::to_string(sys::process_id());
  int fd = -1;
  std::string temp;
  sys::handle_unless_ignored(handled, sizeof handled / sizeof *handled, remove_pending);
  for (int n = 0; fd < 0 && n < 100; n++) {
    temp = base + "." + std::to_string(n);
    // Signals wait until the new file's name is in `pending`; one arriving between the two steps
    // would leave the file behind.
    sys::hold_signals();
    fd = sys::open_exclusive(temp.c_str());
    if (fd >= 0) std::memcpy(pending, temp.c_str(), temp.size() + 1);
    sys::release_signals();
    // Only a name already taken moves on to the next number; other errors end the search.
    if (fd < 0 && errno != EEXIST) return failed(path);
  }
  if (fd < 0) return failed(path);
  std::string e;
  if (sys::write_all(fd, data.data(), data.size()) != 0 || sys::set_default_mode(fd) != 0)
    e = failed(path);
  // Closed even after a failed write, whose message is kept over a later one.
  if (sys::close_fd(fd) != 0 && e.empty()) e = failed(path);
  if (e.empty() && sys::rename_file(temp.c_str(), path.c_str()) != 0) e = failed(path);
  sys::hold_signals();
  if (!e.empty()) sys::remove_file(temp.c_str());
  pending[0] = '\0';
  sys::release_signals();
  return e;
}

} // namespace vek
