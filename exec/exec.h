// Execution and temporary files: running each finished command as a child
// program and judging its end; unique temporary files and the two queues
// that delete them at the right moments.
#pragma once

#include "cmdline/cmdline.h"
#include "search/search.h"

namespace vek {

// One member of a pipeline.
struct command {
  const char *prog;  // the program as the command names it
  const char **argv; // argv[0] is the program as started (full path or bare)
  int pid;           // as the process layer started it
};

extern int execution_count;
// -###: show each command (quoted for a shell) instead of running it.
extern int dry_run_flag;

// Runs the command line of the `n_args` words of `args`, a pipeline when
// "|" joins commands; `args` has room for one word more (the null pointer
// that ends it), and each "|" is overwritten. 0 when every child exited 0,
// -1 when one exited non-zero; fatal for a failed start, for a child's
// signal, and for a pipe on a host that runs no pipelines. -v and -fhelp
// in `cl` say how the commands are echoed; the programs are found along
// the exec prefixes of `search`.
int execute(const command_line &cl, search_state &search, const char **args, int n_args);

// "installation problem, cannot exec `%s'": the message of a tool that
// could not be started for a reason of its own (missing, not runnable).
extern const char *install_error_msg;

// ---- Temporary files ----------------------------------------------------

struct temp_file {
  const char *name;
  struct temp_file *next;
};

extern struct temp_file *always_delete_queue;
extern struct temp_file *failure_delete_queue;

// A new empty file in the temporary directory (chosen once per run): its
// name, owned by the caller. Only a name already in use is retried; any other
// failure to create the file is fatal at once.
char *make_temp_file(const char *suffix);
// The same, and the file is put on the always-delete queue in the same step,
// with signals held around each attempt's creation and queueing only.
char *make_queued_temp_file(const char *suffix);
int mkstemps(char *pattern, int suffix_len);
// When set, used instead of the exclusive open of a new temporary file
// (tests): a descriptor, or -1 with errno. The names then depend on nothing
// but the calls made since reset_temp_files_for_tests (no clock, no process
// id), so that a fuzzer keeping its files in memory is reproducible.
extern int (*open_temp_hook)(const char *path);
// When set, delete_if_ordinary calls this instead of touching the file
// system (fuzzers).
extern void (*remove_temp_hook)(const char *path);
void record_temp_file(const char *filename, int always_delete, int fail_delete);
// Removes `name` only when the entry itself is a regular file: a link,
// whatever it points at, and anything not a plain file stay.
void delete_if_ordinary(const char *name);
void delete_temp_files();
void delete_failure_queue();
void clear_failure_queue();
// Forgets both queues without deleting any file, frees every node and name
// they ever held, forgets the temporary directory chosen and starts the name
// maker afresh (unit tests and fuzzers that run many inputs).
void reset_temp_files_for_tests();

// The run's private directory: made on first use, mode 0700, "cc" and six
// characters in the temporary directory, exclusively. delete_temp_files
// (at exit, on a fatal error, in the signal handler) removes it with
// everything in it.
const char *private_temp_dir();
void remove_private_temp_dir();

} // namespace vek
