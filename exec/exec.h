// Execution and temporary files: running each finished command as a child
// program and judging its end; unique temporary files and the two queues
// that delete them at the right moments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cmdline/cmdline.h"
#include "search/search.h"

namespace vek {

// The word that joins the commands of a line into a pipeline.
inline bool is_pipe_word(const char *arg) {
  return arg[0] == '|' && arg[1] == '\0';
}

// One member of a pipeline.
struct command {
  const char *prog;  // the program as the command names it
  const char **argv; // argv[0] is the program as started (full path or bare)
  int pid;           // as the process layer started it
};

extern int execution_count;

// Runs the command line of the `n_args` words of `args`, a pipeline when
// "|" joins commands; `args` has room for one word more (the null pointer
// that ends it), and each "|" is overwritten. 0 when every child exited 0,
// -1 when one exited non-zero; fatal for a failed start, for a child's
// signal, and for a pipe on a host that runs no pipelines. -v, -### and
// -fhelp in `cl` say how the commands are echoed (-###: shown, not run); the programs are found
// along the exec prefixes of `search`.
int execute(const command_line &cl, search_state &search, const char **args, int n_args);
// The same for a line that a spec marks as vek's own: when it is exactly
// "mv -f FROM TO" (or "mv -f -T FROM TO"), vek moves the file itself (no
// program starts), echoed
// and shown under -### as the command it stands for; 0, or -1 after a
// message naming both files when the move failed. Any other line is
// run as execute does.
int execute_own_move(const command_line &cl, search_state &search, const char **args, int n_args);

// Appends `arg` in double quotes for a POSIX shell: inside them '"', '\\',
// '$' and '`' keep a special meaning, so each gets a backslash.
void append_shell_quoted(std::string *line, const char *arg);

// "installation problem, cannot exec `%s'": the message of a tool that
// could not be started for a reason of its own (missing, not runnable).
extern const char *const install_error_msg;

// ---- Temporary files ----------------------------------------------------

struct temp_file {
  const char *name;
  struct temp_file *next;
};

// What keeps a queue free of duplicates without a walk along a long one (a
// spec can make very many temporary files): a short queue (a run's usual
// few names) is walked, which costs less than hashing; a longer one is
// indexed. Brought up to date when its queue's head is not the one it last
// saw (the queue was emptied).
struct temp_queue_index {
  const struct temp_file *head = nullptr;
  int length = 0; // of the queue at head
  bool indexed = false;
  std::unordered_set<std::string_view> names; // when indexed
};

// The temporary-file state of the process: the two delete queues and their
// indexes, every node they ever held, the name maker's value, the
// temporary directory chosen and the run's private directory. The signal
// handler reads it, so it is reached only through the functions below, it
// changes only by complete steps, and the process holds it through one
// pointer (set once by the first use, or by replace_temp_files).
struct temp_file_block;
struct temp_files {
  struct temp_file *always_delete_queue = nullptr;
  struct temp_file *failure_delete_queue = nullptr;
  temp_queue_index always_index, failure_index;
  temp_file_block *all_nodes = nullptr; // every node made, for the destructor
  uint64_t value = 0;                   // moves on with every name tried
  const char *temp_dir = nullptr;       // chosen once, on first use
  const char *volatile private_dir = nullptr;

  temp_files() = default;
  temp_files(const temp_files &) = delete;
  temp_files &operator=(const temp_files &) = delete;
  // Frees every node and name the queues ever held and the directory
  // names; touches no file.
  ~temp_files();
};
// Makes `fresh` the process's temporary-file state in one pointer store (a
// signal handler sees the old state or the new one, whole) and gives back
// the one it replaces (null when there was none yet). Tests and fuzzers
// that run many inputs start each with a fresh state.
std::unique_ptr<temp_files> replace_temp_files(std::unique_ptr<temp_files> fresh);
// The queues, newest name first.
const struct temp_file *always_delete_queue();
const struct temp_file *failure_delete_queue();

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
// but the calls made since the state was made (no clock, no process id), so
// that a fuzzer keeping its files in memory is reproducible.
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

// The run's private directory: made on first use, mode 0700, "cc" and six
// characters in the temporary directory, exclusively. delete_temp_files
// (at exit, on a fatal error, in the signal handler) removes it with
// everything in it.
const char *private_temp_dir();
void remove_private_temp_dir();

} // namespace vek
