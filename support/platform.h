// Platform layer: the few host services the driver needs (file tests,
// exclusive creation, whole-file reads, process spawn and wait, signals,
// environment), confined here so the rest of the driver is host-neutral.
// POSIX only; keep macOS possible (no Linux-only calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vek_config.h"

namespace vek::sys {

// The host profile, chosen when vek is configured: the one place the rest of
// the driver learns which conventions apply.
inline constexpr bool host_dos = VEK_HOST_DOS != 0;

enum access_mode { readable = 4, writable = 2, executable = 1 };

// True when `path` passes the access check for every bit of `mode`. For
// executable, a directory never passes (it cannot be started).
bool can_access(const char *path, int mode);
// The plain access check, where a directory passes for executable (search
// permission): the test for a usable temporary directory.
bool can_access_dir(const char *path, int mode);
// A directory that passes the access check for every bit of `mode`, tested
// with one call (the check of `path` followed by "/.", which fails for
// anything but a directory).
bool is_accessible_directory(const char *path, int mode);
bool is_directory(const char *path);
bool is_regular(const char *path);
// Same device and inode; false when either cannot be examined.
bool same_file(const char *a, const char *b);
int remove_file(const char *path); // 0, or -1 with errno
// Moves the file `from` to `to`, which it replaces (a link named `to` is
// replaced, not followed): a rename, or across file systems a copy with
// `from`'s permission bits, after which `from` is removed. 0, or -1 with
// errno, and then `to` is not half written.
int move_file(const char *from, const char *to);
int open_exclusive(const char *path); // O_RDWR|O_CREAT|O_EXCL, 0600
int close_fd(int fd);                 // 0, or -1 with errno
// Reads a whole file; the text is NUL-terminated, owned by the caller.
// Returns null with errno set on failure (a directory fails with EISDIR).
char *read_file(const char *path, size_t *size);

void time_of_day(uint64_t *seconds, uint64_t *microseconds);
uint64_t process_id();

// ---- Processes (support/process.cc) ------------------------------------

// End of a child: an exit code, or the signal that killed it.
struct child_status {
  bool signaled;
  int code; // exit code, or signal number when signaled
};
// Starts `program` with `argv`, the driver's environment, current directory
// and standard streams, except that `in_fd` / `out_fd` (when not -1) become
// the child's standard input / output. With `search_path` a name without
// '/' is searched along PATH as execvp does. Returns the child's pid, or -1
// with errno (the reason exec failed) when it could not be started.
int start_process(const char *program, char *const argv[], bool search_path, int in_fd, int out_fd);
// Waits for a child that start_process started. 0, or -1 with errno.
int wait_process(int pid, child_status *status);
// start_process, then wait_process.
int spawn_and_wait(const char *program, char *const argv[], bool search_path, child_status *status);
// A pipe (read end, write end), both ends close-on-exec and never one of
// the standard streams. 0, or -1 with errno.
int make_pipe(int fds[2]);
// Sends `sig` to a child. 0, or -1 with errno.
int kill_process(int pid, int sig);
// For a signal handler: sends `sig` to every child still running and waits
// until each has ended (async-signal-safe).
void end_children(int sig);
// Told by the signal functions below which signals the driver changed from
// the default (a handler of its own, or ignored for itself only): a child
// gets the default back for exactly those.
enum class signal_change { none, handled, ignored };
void note_signal_changed(int sig, signal_change how);

// ---- Signals and environment ---------------------------------------------

// vek never ends by SIGXFSZ: from before main it ignores the signal (unless
// it started with it ignored), so that a write of its own past the file-size
// limit, such as a message into a full error file, fails with EFBIG like any
// other failed write and the run goes on to its clean-up. The tools get the
// default back.
bool file_size_signal_ignored();

// Sets `sig` to ignore and reports whether it was ignored before.
bool ignore_signal_was_ignored(int sig);
// The driver has one handler for every signal it handles (the last one
// given serves them all); it runs only in the process that installed it, a
// vforked child before its exec taking the default action instead.
void set_signal_handler(int sig, void (*handler)(int));
// Gives each of the `n` signals `handler` unless the parent had it ignored,
// which stays so: one call a signal, the signals held meanwhile, so that
// none that came in between is handled or lost.
void handle_unless_ignored(const int *sigs, int n, void (*handler)(int));
void reset_signal_default(int sig);
void raise_signal(int sig);
// Holds back HUP, INT, TERM and PIPE until release_signals (not nested), so
// that a handler cannot run between two steps that must go together.
void hold_signals();
void release_signals();

// Adds a "NAME=value" text to the environment; the text must live on.
void put_env(const char *assignment);
// Puts "NAME=value" in the environment (a NAME alone takes it out), as
// putenv does; the text must live on.
void set_env_entry(const char *assignment);
// The most bytes one "NAME=value" text of the environment may take, its NUL
// included, for a program to be started with it; SIZE_MAX when the host
// limits only the total.
size_t env_string_limit();
// The first text put_env added (and no later put_env of the same name
// replaced) that is longer than env_string_limit allows, or null.
const char *oversized_env_string();

// ---- Files vek reads or may remove --------------------------------------

// True when the entry `path` is itself a regular file (a symbolic link is
// not followed).
bool entry_is_regular(const char *path);
// read_file for a file that must be regular: the open never waits (a FIFO
// or a device is refused, with *not_regular set, instead of blocking). A
// directory fails with EISDIR as in read_file, *not_regular unset.
char *read_regular_file(const char *path, size_t *size, bool *not_regular);

// ---- The stack -------------------------------------------------------------

// Notes where the stack begins, from main's arguments and environment: the
// first thing main does. Without it, the first stack_nearly_full call takes
// its own frame as the start.
void note_stack_base(char **argv);
// The stack's size limit (RLIMIT_STACK, read once), or 0 when there is none.
size_t stack_limit();
// True when the stack in use leaves less before its limit than one more
// level of the caller's recursion, a tool's start and an error report need
// (at the sanitizer builds' frame sizes): deep recursion stops there, not
// by SIGSEGV. Inline, since the interpreter asks at every level: a load and
// a compare of the caller's frame with the floor worked out once.
namespace detail {
// The frame address below which the stack is nearly full; 0 until the
// first check works it out.
extern uintptr_t stack_floor;
bool first_stack_check(uintptr_t frame);
} // namespace detail
[[gnu::always_inline]] inline bool stack_nearly_full() {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t floor = detail::stack_floor;
  return floor ? frame < floor : detail::first_stack_check(frame);
}

} // namespace vek::sys

// ---- Private directories ---------------------------------------------------

namespace vek::sys {

// Makes the directory `path` with mode 0700; fails if anything has that name.
// 0, or -1 with errno.
int make_private_dir(const char *path);
// Removes the directory `path` and everything in it, never following a
// symbolic link (a link is removed, not what it names). Uses only
// async-signal-safe calls on Linux, so that a signal handler may call it.
void remove_tree(const char *path);

} // namespace vek::sys

// ---- Replacing a file whole ------------------------------------------------

namespace vek::sys {

// True when `path` itself is a symbolic link (not followed).
bool is_symlink(const char *path);
// Writes all `n` bytes. 0, or -1 with errno.
int write_all(int fd, const void *data, size_t n);
// Gives the open file the mode a newly created file gets (0666 less the
// umask). 0, or -1 with errno.
int set_default_mode(int fd);
// Renames `from` to `to`, replacing `to` at once. 0, or -1 with errno.
int rename_file(const char *from, const char *to);

} // namespace vek::sys
