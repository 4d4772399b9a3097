// Support: the one message format, the one way of dying, allocation that
// never returns null, and the growing arena in which texts are built.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace vek {

// Program name without its directory part; prefixes every message.
extern const char *programname;
// Count of failed work; decides the exit status. Never changed here.
extern int error_count;
// -v: whether the notices only a verbose run gives are given (the specs
// files read, a file that could not be deleted). Set once the command line
// is parsed; process-wide, since the signal handler's deletes read it too.
void set_verbose_notices(bool on);
bool verbose_notices();

// Ends the process. Every exit of the driver goes through here so that a
// test or a fuzzer can catch it: `exit_hook` may throw instead of exiting.
[[noreturn]] void vek_exit(int status);
extern void (*exit_hook)(int status);
// What a fatal error, and a failed write of standard output at exit, run
// before the process ends: the deletion of the run's temporary files, which
// the layer that makes them registers.
void set_fatal_cleanup(void (*cleanup)());

// Writes the whole of `text` to `fd` in one write(2) where the system takes
// it at once (always for up to a pipe's atomic size, at least 4,096 bytes),
// so that lines of concurrent processes never interleave. Build the complete
// line first; errors are not reported.
void write_line(int fd, const char *text, size_t length);

// Every message below reaches the error stream in a single write.
void error(const char *msgid, ...) __attribute__((format(printf, 1, 2)));
void notice(const char *msgid, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal(const char *msgid, ...) __attribute__((format(printf, 1, 2)));
void perror_with_name(const char *name);
[[noreturn]] void pfatal_with_name(const char *name);
// pfatal_with_name for the name `errmsg_fmt` makes with `errmsg_arg` in its
// one "%s" (the format itself when `errmsg_arg` is null).
[[noreturn]] void pfatal_with_format(const char *errmsg_fmt, const char *errmsg_arg);
const char *xstrerror(int e);

// The internal-error report for a consistency check that failed in `routine`.
[[noreturn]] void internal_error(const char *routine, int line);
#define VEK_ABORT(routine) ::vek::internal_error(routine, __LINE__)

void *xmalloc(size_t size);
void *xrealloc(void *old, size_t size);
char *save_string(const char *s, size_t len);
// Joins its arguments up to the first null one.
char *concat(const char *first, ...);

// ---- Growing arena ------------------------------------------------------

struct _obstack_chunk {
  char *limit;
  struct _obstack_chunk *prev;
  char contents[4];
};

struct obstack {
  long chunk_size;
  struct _obstack_chunk *chunk;
  char *object_base;
  char *next_free;
  char *chunk_limit;
  long temp;
  long alignment_mask;
  void *(*chunkfun)(size_t);
  void (*freefun)(void *);
  void *extra_arg;
  unsigned use_extra_arg : 1;
  unsigned maybe_empty_object : 1;
  unsigned alloc_failed : 1;
};

extern void (*obstack_alloc_failed_handler)(void);
extern int obstack_exit_failure;

int _obstack_begin(struct obstack *h, long size, long alignment, void *(*chunkfun)(size_t),
                   void (*freefun)(void *));
// The same with use_extra_arg set: both functions get `arg` first.
int obstack_begin_with_arg(struct obstack *h, long size, void *(*chunkfun)(void *, size_t),
                           void (*freefun)(void *, void *), void *arg);
void _obstack_newchunk(struct obstack *h, long length);

inline long obstack_object_size(struct obstack *h) {
  return h->next_free - h->object_base;
}
inline void obstack_append(struct obstack *h, const void *data, long n) {
  if (h->next_free + n > h->chunk_limit) _obstack_newchunk(h, n);
  if (n) __builtin_memcpy(h->next_free, data, n);
  h->next_free += n;
}
inline void obstack_append0(struct obstack *h, const void *data, long n) {
  if (h->next_free + n + 1 > h->chunk_limit) _obstack_newchunk(h, n + 1);
  if (n) __builtin_memcpy(h->next_free, data, n);
  h->next_free += n;
  *h->next_free++ = 0;
}
inline void obstack_append_byte(struct obstack *h, char c) {
  if (h->next_free + 1 > h->chunk_limit) _obstack_newchunk(h, 1);
  *h->next_free++ = c;
}
// Finishes the object being built and returns it; the next one starts behind it.
char *obstack_finish_object(struct obstack *h);
// Frees every chunk of the arena: nothing built in it may be used after.
// The arena can be set up again.
void obstack_release(struct obstack *h);
// Sets up an arena with the driver's defaults (xmalloc chunks).
// `chunk_size` 0: the default (about a page); a smaller one for an arena
// that holds little, so that its first chunk shares a page with others.
void obstack_init(struct obstack *h, long chunk_size = 0);

// An arena that frees its chunks when it goes, set up (with 1 KB chunks)
// on first use.
struct owned_arena {
  struct obstack h = {};

  owned_arena() = default;
  owned_arena(const owned_arena &) = delete;
  owned_arena &operator=(const owned_arena &) = delete;
  owned_arena(owned_arena &&other) noexcept : h(other.h) { other.h = {}; }
  owned_arena &operator=(owned_arena &&other) noexcept {
    if (this != &other) {
      obstack_release(&h);
      h = other.h;
      other.h = {};
    }
    return *this;
  }
  ~owned_arena() { obstack_release(&h); }
  struct obstack &get() {
    if (!h.chunk) obstack_init(&h, 1024);
    return h;
  }
};

} // namespace vek
