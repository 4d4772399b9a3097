// Platform layer on a POSIX host (processes are in support/process.cc).
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "support/support.h"

namespace vek::sys {

namespace {

int access_bits(int mode) {
  int bits = 0;
  if (mode & readable) bits |= R_OK;
  if (mode & writable) bits |= W_OK;
  if (mode & executable) bits |= X_OK;
  return bits ? bits : F_OK;
}

} // namespace

bool can_access_dir(const char *path, int mode) {
  return access(path, access_bits(mode)) == 0;
}

bool can_access(const char *path, int mode) {
  if (!can_access_dir(path, mode)) return false;
  return !(mode & executable) || !is_directory(path);
}

bool is_accessible_directory(const char *path, int mode) {
  if (!path || !*path) return false;
  std::string dot(path);
  dot += "/.";
  return access(dot.c_str(), access_bits(mode)) == 0;
}

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int remove_file(const char *path) {
  return unlink(path);
}

namespace {

// The copy of a move across file systems.
int copy_then_remove(const char *from, const char *to) {
  struct stat st;
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(in);
    errno = e;
    return -1;
  }
  if (unlink(to) != 0 && errno != ENOENT) {
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  char buffer[16384];
  int result = 0;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) result = -1;
      break;
    }
    for (ssize_t done = 0; done < n && result == 0;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        result = -1;
      else
        done += w;
    }
    if (result) break;
  }
  int e = errno;
  if (close(out) != 0 && result == 0) {
    result = -1;
    e = errno;
  }
  close(in);
  if (result == 0 && unlink(from) != 0) {
    result = -1;
    e = errno;
  }
  if (result != 0) {
    // The partial copy goes; the failure that stopped the copy is reported.
    static_cast<void>(unlink(to));
    errno = e;
  }
  return result;
}

} // namespace

int move_file(const char *from, const char *to) {
  if (rename(from, to) == 0) return 0;
  if (errno != EXDEV) return -1;
  return copy_then_remove(from, to);
}

int open_exclusive(const char *path) {
  return open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
}

int close_fd(int fd) {
  return close(fd);
}

// Reads the open file `fd` (of the size st_size says, a first guess: the
// file may change while it is read) to its end, closes it, and gives its
// text with a NUL behind it; null with errno on a failed read.
static char *read_to_end(int fd, off_t st_size, size_t *size) {
  size_t capacity = st_size > 0 ? static_cast<size_t>(st_size) + 1 : 4096;
  char *buffer = static_cast<char *>(xmalloc(capacity));
  size_t length = 0;
  for (;;) {
    if (length + 1 >= capacity) {
      capacity *= 2;
      buffer = static_cast<char *>(xrealloc(buffer, capacity));
    }
    ssize_t n = read(fd, buffer + length, capacity - 1 - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      std::free(buffer);
      close(fd);
      errno = e;
      return nullptr;
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  buffer[length] = 0;
  if (size) *size = length;
  return buffer;
}

char *read_file(const char *path, size_t *size) {
  int fd;
  do
    fd = open(path, O_RDONLY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;

  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }

  return read_to_end(fd, st.st_size, size);
}

void time_of_day(uint64_t *seconds, uint64_t *microseconds) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  *seconds = static_cast<uint64_t>(tv.tv_sec);
  *microseconds = static_cast<uint64_t>(tv.tv_usec);
}

uint64_t process_id() {
  // Asked for each temporary name; vek's own id does not change.
  static const uint64_t id = static_cast<uint64_t>(getpid());
  return id;
}

namespace {

bool ignore_file_size_signal() {
  struct sigaction action, old;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGXFSZ, &action, &old) != 0) return false;
  // Ignored already, as the parent wants it for the tools too: unchanged.
  if (old.sa_handler != SIG_IGN) note_signal_changed(SIGXFSZ, signal_change::ignored);
  return true;
}

// Before main: the first write may come at any time.
const bool file_size_signal_is_ignored = ignore_file_size_signal();

} // namespace

bool file_size_signal_ignored() {
  return file_size_signal_is_ignored;
}

bool ignore_signal_was_ignored(int sig) {
  struct sigaction action, old;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(sig, &action, &old) != 0) return false;
  note_signal_changed(sig, signal_change::none);
  return old.sa_handler == SIG_IGN;
}

namespace {

// The driver's handler, run through guarded_handler; the process it was
// installed in.
void (*volatile driver_handler)(int) = nullptr;
volatile pid_t handler_pid = 0;

// A child started with vfork runs with the driver's handlers until its
// exec. A signal that reaches it there must not run the driver's clean-up
// in the driver's memory: the child takes the default action instead, once
// the handler returns and the signal is no longer blocked.
void guarded_handler(int sig) {
  if (getpid() != handler_pid) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    kill(getpid(), sig);
    return;
  }
  driver_handler(sig);
}

using handler_fn = void (*)(int);

// The handler to install for `handler`: the guard, or SIG_IGN and SIG_DFL
// themselves.
handler_fn guard(handler_fn handler) {
  if (handler == SIG_IGN || handler == SIG_DFL) return handler;
  handler_pid = static_cast<pid_t>(process_id());
  driver_handler = handler;
  return guarded_handler;
}

// cppcheck-suppress constParameter ; a function pointer: nothing to make const
signal_change change_of(handler_fn handler) {
  return handler == SIG_DFL ? signal_change::none : signal_change::handled;
}

} // namespace

void set_signal_handler(int sig, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = guard(handler);
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  note_signal_changed(sig, handler == SIG_IGN ? signal_change::none : change_of(handler));
}

void handle_unless_ignored(const int *sigs, int n, void (*handler)(int)) {
  sigset_t set, before;
  sigemptyset(&set);
  for (int i = 0; i < n; i++)
    sigaddset(&set, sigs[i]);
  sigprocmask(SIG_BLOCK, &set, &before);
  struct sigaction action, ignore, old;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = guard(handler);
  sigemptyset(&action.sa_mask);
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < n; i++) {
    if (sigaction(sigs[i], &action, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN) {
      // Ignoring it again drops one that came while it was held.
      sigaction(sigs[i], &ignore, nullptr);
      note_signal_changed(sigs[i], signal_change::none);
    } else {
      note_signal_changed(sigs[i], change_of(handler));
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void reset_signal_default(int sig) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  note_signal_changed(sig, signal_change::none);
}

void raise_signal(int sig) {
  // Inside a handler the signal is blocked; unblock it so that the default
  // action takes effect now rather than when the handler returns.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

static sigset_t mask_before_hold;

void hold_signals() {
  sigset_t set;
  sigemptyset(&set);
  const int held[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXCPU};
  for (int sig : held)
    sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_signals() {
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

namespace {

// The assignments put_env made that no program could be started with, one
// per name (the latest), in the order they were made.
std::vector<const char *> oversized_assignments;

size_t name_length(const char *assignment) {
  const char *eq = std::strchr(assignment, '=');
  return eq ? static_cast<size_t>(eq - assignment) : std::strlen(assignment);
}

} // namespace

size_t env_string_limit() {
#if defined(__linux__)
  // MAX_ARG_STRLEN: 32 pages.
  return 32 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
#else
  return SIZE_MAX; // only the whole is limited
#endif
}

void put_env(const char *assignment) {
  set_env_entry(assignment);
  const size_t name = name_length(assignment);
  for (size_t i = 0; i < oversized_assignments.size(); i++)
    if (name_length(oversized_assignments[i]) == name &&
        !std::strncmp(oversized_assignments[i], assignment, name)) {
      oversized_assignments.erase(oversized_assignments.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  if (std::strlen(assignment) >= env_string_limit()) oversized_assignments.push_back(assignment);
}

const char *oversized_env_string() {
  return oversized_assignments.empty() ? nullptr : oversized_assignments.front();
}

bool entry_is_regular(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

char *read_regular_file(const char *path, size_t *size, bool *not_regular) {
  *not_regular = false;
  int fd;
  do
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  bool examined = fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    int e = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    *not_regular = examined && !S_ISDIR(st.st_mode);
    close(fd);
    errno = e;
    return nullptr;
  }
  // A regular file never blocks; the flag only mattered for the open.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return read_to_end(fd, st.st_size, size);
}

// ---- The stack ---------------------------------------------------------------

namespace {
uintptr_t stack_top = 0; // the stack's start, as an address
size_t stack_bytes = 0;
bool stack_limit_read = false;

void read_stack_limit() {
  struct rlimit rl;
  stack_limit_read = true;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    stack_bytes = static_cast<size_t>(rl.rlim_cur);
}

const char *string_end(const char *s) {
  return s + std::strlen(s) + 1;
}
} // namespace

[[gnu::noinline]] void note_stack_base(char **argv) {
  // The limit counts from the top of the stack, where the system put the
  // environment and the arguments (and a random gap below them): the
  // highest of their texts, and a page for what lies above (the program's
  // file name, the alignment).
  const char *top = static_cast<const char *>(__builtin_frame_address(0));
  for (char **a = argv; a && *a; a++)
    top = std::max(top, string_end(*a));
  for (char **e = environ; e && *e; e++)
    top = std::max(top, string_end(*e));
  stack_top = reinterpret_cast<uintptr_t>(top) + 4096;
  detail::stack_floor = 0;
  if (!stack_limit_read) read_stack_limit();
}

// 1 stands for never (no limit), UINTPTR_MAX for always (a limit too
// small for anything).
uintptr_t detail::stack_floor = 0;

bool detail::first_stack_check(uintptr_t frame) {
  if (!stack_top) stack_top = frame;
  if (!stack_limit_read) read_stack_limit();
  // The frames below the check (a tool's start, the unwinding to where the
  // error is reported, the parse of one level) at the sanitizers' sizes.
  const size_t reserve = stack_bytes / 32 + 8192;
  // The stack grows down on every host vek runs on.
  const uintptr_t top = stack_top;
  if (!stack_bytes)
    stack_floor = 1;
  else if (reserve >= stack_bytes)
    stack_floor = UINTPTR_MAX;
  else
    stack_floor = top > stack_bytes - reserve ? top - (stack_bytes - reserve) : 1;
  return frame < stack_floor;
}

size_t stack_limit() {
  if (!stack_limit_read) read_stack_limit();
  return stack_bytes;
}

} // namespace vek::sys

// ---- Private directories ---------------------------------------------------

#include <dirent.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace vek::sys {

int make_private_dir(const char *path) {
  return mkdir(path, 0700);
}

namespace {

constexpr int max_tree_depth = 16;

// Removes one entry of the directory `dir`: a subdirectory with its
// contents, anything else (a symbolic link included) by unlinking it.
void remove_entry(int dir, const char *name, int depth);

bool is_dot_entry(const char *name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Empties the directory open as `fd`, then closes it.
void remove_contents(int fd, int depth) {
#if defined(__linux__)
  // getdents64 reads into our own buffer: no allocation, safe in a handler.
  alignas(8) char buf[4096];
  // Entries removed while the directory is read may shift the rest: read
  // it again from the start until a pass finds nothing left to remove.
  for (int pass = 0; pass < 4; pass++) {
    bool removed = false;
    (void)lseek(fd, 0, SEEK_SET);
    for (;;) {
      long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto *d = reinterpret_cast<const struct dirent64 *>(buf + off);
        if (!is_dot_entry(d->d_name)) {
          remove_entry(fd, d->d_name, depth);
          removed = true;
        }
        off += d->d_reclen;
      }
    }
    if (!removed) break;
  }
  (void)close(fd);
#else
  DIR *d = fdopendir(fd);
  if (!d) {
    (void)close(fd);
    return;
  }
  // One thread, and the stream is our own: readdir is safe here.
  // cppcheck-suppress readdirCalled
  while (struct dirent *e = readdir(d))
    if (!is_dot_entry(e->d_name)) remove_entry(fd, e->d_name, depth);
  (void)closedir(d);
#endif
}

void remove_entry(int dir, const char *name, int depth) {
  if (unlinkat(dir, name, 0) == 0) return;
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  if (depth >= max_tree_depth) return;
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  remove_contents(fd, depth + 1);
  (void)unlinkat(dir, name, AT_REMOVEDIR);
}

} // namespace

void remove_tree(const char *path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  remove_contents(fd, 0);
  (void)rmdir(path);
}

} // namespace vek::sys

namespace vek::sys {

bool is_symlink(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int write_all(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return -1;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

int set_default_mode(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask);
}

int rename_file(const char *from, const char *to) {
  return rename(from, to);
}

} // namespace vek::sys
