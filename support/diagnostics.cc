// Diagnostics and memory: the one message format, the one way of dying, and
// allocation that never hands back a null pointer.
#include "support/support.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/exec.h"
#include "vek_config.h"

namespace vek {

const char *programname = "vek";
int error_count = 0;
void (*exit_hook)(int status) = nullptr;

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
    delete_temp_files();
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

namespace {

// Prefix, body and newline as three writes on the unbuffered error stream;
// the flush keeps the order with the tools' output even if it was buffered.
void vmessage(const char *msgid, va_list ap) {
  std::fprintf(stderr, "%s: ", programname);
  std::vfprintf(stderr, msgid, ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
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
  std::vfprintf(stderr, msgid, ap);
  va_end(ap);
  std::fflush(stderr);
}

void fatal(const char *msgid, ...) {
  va_list ap;
  va_start(ap, msgid);
  vmessage(msgid, ap);
  va_end(ap);
  delete_temp_files();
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
  delete_temp_files();
  vek_exit(1);
}

void pfatal_pexecute(const char *errmsg_fmt, const char *errmsg_arg) {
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
