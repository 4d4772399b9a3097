// Diagnostics and memory: the one message format, the one way of dying, and
// allocation that never hands back a null pointer.
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "vek_config.h"

namespace vek {

const char *programname = "vek";
int error_count = 0;
void (*exit_hook)(int status) = nullptr;

namespace {
bool verbose = false;
void (*fatal_cleanup)() = nullptr;
void run_fatal_cleanup() {
  if (fatal_cleanup) fatal_cleanup();
}
} // namespace

void set_verbose_notices(bool on) {
  verbose = on;
}
bool verbose_notices() {
  return verbose;
}

void set_fatal_cleanup(void (*cleanup)()) {
  fatal_cleanup = cleanup;
}

void vek_exit(int status) {
  // Every answer written to standard output must have reached it: a write
  // that failed (a full disk, a closed descriptor, a reader gone with
  // SIGPIPE ignored) would otherwise end as a success. The stream drops
  // what it could not write, so a failure met by an earlier flush shows only
  // in its error flag; errno still holds that write's error unless this
  // flush failed anew.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int e = errno ? errno : EIO;
    std::clearerr(stdout);
    error("write error on standard output: %s", xstrerror(e));
    run_fatal_cleanup();
    status = 1;
  }
  if (exit_hook) {
    exit_hook(status);
    // A hook must throw or end the process; going on would break callers
    // that rely on never returning.
    std::abort();
  }
  std::exit(status);
}

void write_line(int fd, const char *text, size_t length) {
  // One write(2) for the whole line, so that the lines of concurrent
  // processes on one stream never interleave; the loop only finishes what
  // the system did not take at once (a line longer than a pipe holds).
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; // nowhere left to report it
    text += n;
    length -= static_cast<size_t>(n);
  }
}

namespace {

// Builds `prefix`, the formatted message and, with `newline`, a newline in
// one buffer and writes it to the error stream at once. errno is kept: a
// caller may still want it.
void vwrite_message(const char *prefix, const char *msgid, va_list ap, bool newline) {
  int saved_errno = errno;
  char small[8192];
  size_t prefix_len = prefix ? std::strlen(prefix) : 0;
  va_list again;
  va_copy(again, ap);
  char *line = small;
  size_t length = 0;
  int n;
  bool done = false;
  if (prefix_len <= sizeof small / 2) {
    std::copy_n(prefix, prefix_len, small);      // the message follows: no NUL here
    size_t room = sizeof small - prefix_len - 1; // the newline's byte kept free
    n = std::vsnprintf(small + prefix_len, room, msgid, ap);
    length = prefix_len;
    if (n <= 0 || static_cast<size_t>(n) < room) {
      length += n > 0 ? static_cast<size_t>(n) : 0;
      done = true;
    } else {
      length += room - 1; // what is kept should no block be had
    }
  } else {
    // A prefix too long for the buffer (a huge program name).
    n = std::vsnprintf(nullptr, 0, msgid, ap);
    if (n < 0) n = 0;
  }
  if (!done) {
    // Longer than the buffer: a block of its own (never through xmalloc,
    // whose failure would report here again).
    char *big = static_cast<char *>(std::malloc(prefix_len + static_cast<size_t>(n) + 2));
    if (big) {
      std::copy_n(prefix, prefix_len, big);
      std::vsnprintf(big + prefix_len, static_cast<size_t>(n) + 1, msgid, again);
      line = big;
      length = prefix_len + static_cast<size_t>(n);
    } else if (prefix_len > sizeof small / 2) {
      // Cut short rather than lost: the prefix on its own, then the text.
      write_line(2, prefix, prefix_len);
      n = std::vsnprintf(small, sizeof small - 1, msgid, again);
      length = n > 0 ? std::min(static_cast<size_t>(n), sizeof small - 2) : 0;
    }
  }
  va_end(again);
  if (newline) line[length++] = '\n';
  write_line(2, line, length);
  if (line != small) std::free(line);
  errno = saved_errno;
}

void vmessage(const char *msgid, va_list ap) {
  // The program name and ": ", whatever the name's length.
  char small[512];
  size_t name_len = std::strlen(programname);
  char *prefix = small;
  if (name_len + 3 > sizeof small) prefix = static_cast<char *>(std::malloc(name_len + 3));
  if (!prefix) {
    // No block for a copy of the name: cut it, the separator still follows.
    prefix = small;
    name_len = sizeof small - 3;
  }
  std::memcpy(prefix, programname, name_len);
  std::memcpy(prefix + name_len, ": ", 3);
  vwrite_message(prefix, msgid, ap, true);
  if (prefix != small) std::free(prefix);
}

} // namespace

void error(const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  vmessage(msgid, ap);
  va_end(ap);
}

void notice(const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  vwrite_message(nullptr, msgid, ap, false);
  va_end(ap);
}

void fatal(const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  vmessage(msgid, ap);
  va_end(ap);
  run_fatal_cleanup();
  vek_exit(1);
}

const char *xstrerror(int e) {
  return std::strerror(e);
}

void perror_with_name(const char *name) {
  error("%s: %s", name, xstrerror(errno));
}

void pfatal_with_name(const char *name) {
  perror_with_name(name);
  run_fatal_cleanup();
  vek_exit(1);
}

void pfatal_with_format(const char *errmsg_fmt, const char *errmsg_arg) {
  if (!errmsg_arg) pfatal_with_name(errmsg_fmt);
  // The two characters of the single "%s" leave room for the NUL; one more
  // byte keeps a format without "%s" safe too.
  int save_errno = errno;
  size_t size = std::strlen(errmsg_fmt) + std::strlen(errmsg_arg) + 1;
  std::vector<char> name(size);
  std::snprintf(name.data(), size, errmsg_fmt, errmsg_arg);
  errno = save_errno;
  pfatal_with_name(name.data());
}

void internal_error(const char *routine, int line) {
  fatal("Internal compiler error in `%s', at %s:%d\nPlease submit a full bug report.\nSee %s for "
        "instructions.",
        routine, "vek", line, VEK_BUG_REPORT_URL);
}

void *xmalloc(size_t size) {
  // A request for 0 bytes still gets a block of its own, so that a null
  // result always means exhaustion.
  void *p = std::malloc(size ? size : 1);
  if (!p) fatal("virtual memory exhausted");
  return p;
}

void *xrealloc(void *old, size_t size) {
  if (!old) return xmalloc(size);
  void *p = std::realloc(old, size ? size : 1);
  if (!p) fatal("virtual memory exhausted");
  return p;
}

char *save_string(const char *s, size_t len) {
  char *result = static_cast<char *>(xmalloc(len + 1));
  if (len) std::memcpy(result, s, len);
  result[len] = 0;
  return result;
}

char *concat(const char *first, ...) {
  size_t length = 0;
  va_list ap;
  va_start(ap, first);
  for (const char *arg = first; arg; arg = va_arg(ap, const char *))
    length += std::strlen(arg);
  va_end(ap);

  char *result = static_cast<char *>(std::malloc(length + 1));
  if (!result) fatal("virtual memory exhausted");
  char *end = result;
  va_start(ap, first);
  for (const char *arg = first; arg; arg = va_arg(ap, const char *)) {
    size_t n = std::strlen(arg);
    std::memcpy(end, arg, n);
    end += n;
  }
  va_end(ap);
  *end = 0;
  return result;
}

} // namespace vek
