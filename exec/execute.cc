// Subprocess execution: finds the programs of a finished command line,
// echoes it under -v (or only shows it under -###), starts it and judges how
// each program ended. A line whose commands are joined by "|" is a pipeline:
// every member runs at once, each one's standard output feeding the next
// one's standard input, on a host that runs pipelines (sys::runs_pipelines);
// elsewhere such a line is refused and every line is one program.
#include "exec/exec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "search/search.h"
#include "support/host.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

int execution_count = 0;
const char *const install_error_msg = "installation problem, cannot exec `%s'";

void append_shell_quoted(std::string *line, const char *arg) {
  *line += '"';
  for (const char *p = arg; *p; p++) {
    if (*p == '"' || *p == '\\' || *p == '$' || *p == '`') *line += '\\';
    *line += *p;
  }
  *line += '"';
}

namespace {

// Writes all of `text` to the error stream in one write(2) where the system
// allows, so that lines of vek processes running side by side stay whole.
void write_to_stderr(const std::string &text) {
  std::fflush(stderr);
  write_line(2, text.data(), text.size());
}

// The text showing `commands`. The -v echo is one line: every argument
// preceded by one blank, the commands of a pipeline joined by " |". The -###
// text (`quoted`) is one line per command, the arguments quoted and
// separated by blanks, each line but the last ending in " |", so that the
// lines pasted into a shell run the same pipeline.
std::string show_commands(std::span<const command> commands, bool quoted, bool help) {
  std::string text;
  if (!quoted && help) text += '\n';
  for (size_t i = 0; i < commands.size(); i++) {
    if (i) text += quoted ? " |\n" : " |";
    for (const char *const *arg = commands[i].argv; *arg; arg++) {
      if (!quoted || arg != commands[i].argv) text += ' ';
      if (quoted)
        append_shell_quoted(&text, *arg);
      else
        text += *arg;
    }
  }
  if (!quoted || !commands.empty()) text += '\n';
  return text;
}

} // namespace

// Gives each command the full name its program was found under. A host
// that runs no pipelines looks up only the first program, and refuses a
// line with a pipe before anything is shown or started.
void look_up_programs(search_state &search, std::span<command> commands, bool piped) {
  if constexpr (!sys::runs_pipelines) {
    if (!commands.empty())
      if (const char *found = find_program(search, commands[0].prog)) commands[0].argv[0] = found;
    if (piped) fatal("-pipe not supported");
  } else {
    for (command &c : commands)
      if (const char *found = find_program(search, c.prog)) c.argv[0] = found;
  }
}

namespace {

// A start that failed for want of a resource, or because the system takes
// no command line (arguments and environment) that long, is no fault of
// the installation, and its message does not say so.
const char *start_error_format(int e) {
  switch (e) {
  case E2BIG:
  case EMFILE:
  case ENFILE:
  case ENOMEM:
  case EAGAIN:
    return "cannot exec `%s'";
  default:
    return install_error_msg;
  }
}

// Every tool would fail to start with an environment text the system does
// not take: say so once, before the first tool, instead of blaming the
// installation for each.
void check_environment_fits() {
  const char *big = sys::oversized_env_string();
  if (!big) return;
  const char *eq = std::strchr(big, '=');
  const int name_length = eq ? static_cast<int>(eq - big) : static_cast<int>(std::strlen(big));
  fatal("%.*s is too long for the environment of a program: %zu bytes, at most %zu", name_length,
        big, std::strlen(big) + 1, sys::env_string_limit());
}

// Ends the members of a pipeline already started (they cannot finish their
// work when a later one fails to start), so that none is left running or
// unreaped, then ends the driver with the message for `format` and `arg`.
[[noreturn]] void fail_start(std::span<const command> commands, int started, const char *format,
                             const char *arg) {
  int save_errno = errno;
  for (int j = 0; j < started; j++) {
    sys::kill_process(commands[j].pid, SIGKILL);
    sys::child_status ignored;
    sys::wait_process(commands[j].pid, &ignored);
  }
  errno = save_errno;
  pfatal_with_format(format, arg);
}

// Starts every member of the pipeline: the first reads the driver's
// standard input, the others the pipe of the one before; every member but
// the last writes into a new pipe. The driver keeps no pipe end a child has.
void start_commands(std::span<command> commands) {
  const int n_commands = static_cast<int>(commands.size());
  int from_previous = -1;
  for (int i = 0; i < n_commands; i++) {
    command &c = commands[i];
    int out_pipe[2] = {-1, -1};
    if (i < n_commands - 1 && sys::make_pipe(out_pipe) != 0) {
      int e = errno;
      if (from_previous >= 0) sys::close_fd(from_previous);
      errno = e;
      fail_start(commands, i, "pipe", nullptr);
    }
    const bool search = c.argv[0] == c.prog;
    c.pid = sys::start_process(c.argv[0], const_cast<char *const *>(c.argv), search, from_previous,
                               out_pipe[1]);
    int e = errno;
    if (from_previous >= 0) sys::close_fd(from_previous);
    if (out_pipe[1] >= 0) sys::close_fd(out_pipe[1]);
    from_previous = out_pipe[0];
    if (c.pid < 0) {
      if (from_previous >= 0) sys::close_fd(from_previous);
      errno = e;
      fail_start(commands, i, start_error_format(e), c.argv[0]);
    }
  }
}

} // namespace

int execute_own_move(const command_line &cl, search_state &search, const char **args, int n_args) {
  // "mv -f -T FROM TO" is the same move: a rename never moves into a
  // directory.
  const int from = n_args == 5 && std::strcmp(args[2], "-T") == 0 ? 3 : 2;
  if (n_args != from + 2 || std::strcmp(args[0], "mv") != 0 || std::strcmp(args[1], "-f") != 0 ||
      is_pipe_word(args[from]) || is_pipe_word(args[from + 1]))
    return execute(cl, search, args, n_args);
  args[n_args] = nullptr;
  const command line[1] = {{args[0], args, 0}};
  if (cl.dry_run_flag) {
    write_to_stderr(show_commands(line, true, cl.print_help_list));
    execution_count++;
    return 0;
  }
  if (cl.verbose_flag) write_to_stderr(show_commands(line, false, cl.print_help_list));
  execution_count++;
  if (sys::move_file(args[from], args[from + 1]) == 0) return 0;
  error("cannot move %s to %s: %s", args[from], args[from + 1], std::strerror(errno));
  return -1;
}

int execute(const command_line &cl, search_state &search, const char **args, int n_args) {
  args[n_args] = nullptr;

  // Split the line at each "|" (the slot becomes the end of a command's
  // vector). A member with no words runs nothing, as an empty line does.
  // Most lines are one command: no allocation for a few.
  constexpr int inline_commands = 4;
  command inline_store[inline_commands];
  sys::child_status inline_ends[inline_commands];
  std::vector<command> more;
  std::vector<sys::child_status> more_ends;
  int n_bars = 0;
  for (int i = 0; i < n_args; i++)
    if (is_pipe_word(args[i])) n_bars++;
  command *store = inline_store;
  sys::child_status *end_store = inline_ends;
  if (n_bars + 1 > inline_commands) {
    more.resize(n_bars + 1);
    more_ends.resize(n_bars + 1);
    store = more.data();
    end_store = more_ends.data();
  }
  int n_made = 0;
  bool piped = false;
  int start = 0;
  for (int i = 0; i <= n_args; i++) {
    if (i < n_args && !is_pipe_word(args[i])) continue;
    if (i < n_args) {
      piped = true;
      args[i] = nullptr;
    }
    if (i > start) store[n_made++] = {args[start], args + start, 0};
    start = i + 1;
  }
  const std::span<command> commands(store, n_made);

  look_up_programs(search, commands, piped);

  if (cl.dry_run_flag) {
    write_to_stderr(show_commands(commands, true, cl.print_help_list));
    execution_count++;
    return 0;
  }
  check_environment_fits();
  if (cl.verbose_flag) write_to_stderr(show_commands(commands, false, cl.print_help_list));
  start_commands(commands);
  execution_count++;

  // Every member is waited for before any is judged, in pipeline order.
  const int n_commands = n_made;
  sys::child_status *ends = end_store;
  for (int i = 0; i < n_commands; i++)
    if (sys::wait_process(commands[i].pid, &ends[i]) != 0) VEK_ABORT("execute");

  // Each failure is reported as for a single command; the first failing
  // member decides: a signal ends the driver, an exit code fails the line.
  int first_failure = -1, last_signaled = -1;
  for (int i = 0; i < n_commands; i++) {
    if (ends[i].signaled) last_signaled = i;
    if (first_failure < 0 && (ends[i].signaled || ends[i].code >= 1)) first_failure = i;
  }
  const bool fatal_end = first_failure >= 0 && ends[first_failure].signaled;
  for (int i = 0; i < n_commands; i++) {
    if (!ends[i].signaled) continue;
    if (fatal_end && i == last_signaled) {
      // The input being compiled has failed: what the dead tool may have
      // half written as its output must not stay behind.
      delete_failure_queue();
      fatal("Internal compiler error: program %s got fatal signal %d", commands[i].prog,
            ends[i].code);
    }
    error("Internal compiler error: program %s got fatal signal %d", commands[i].prog,
          ends[i].code);
  }
  return first_failure >= 0 ? -1 : 0;
}

} // namespace vek
