// Subprocess execution: finds the programs of a finished command line,
// echoes it under -v (or only shows it under -###), starts it and judges how
// each program ended. A line whose commands are joined by "|" is a pipeline:
// on a POSIX host every member runs at once, each one's standard output
// feeding the next one's standard input; the DOS host has no pipes and runs
// one program at a time to completion.
#include "exec/exec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

int execution_count = 0;
int dry_run_flag = 0;
int (*execute_hook)() = nullptr;
const char *install_error_msg = "installation problem, cannot exec `%s'";

namespace {

// pexecute flags.
constexpr int first_in_pipeline = 1;
constexpr int last_in_pipeline = 2;
constexpr int search_path_flag = 4;
constexpr int verbose_pexecute = 8;

// Process layer of the DOS host: the handle of the last child started (run
// to completion at once), its end status, and the last handle handed out.
[[maybe_unused]] int last_pid = 0;
[[maybe_unused]] int last_status = 0;
[[maybe_unused]] int last_reaped = 0;

// POSIX host: the read end of the pipe that the member started last writes
// into, for the next member's standard input.
int pipe_from_previous = -1;

constexpr int status_signal_bit = 0x10000;

int encode_status(const sys::child_status &end) {
  return end.signaled ? (status_signal_bit | end.code) : end.code;
}

// Where each program was found along exec_prefixes in this run (a null
// path: nowhere). The prefixes do not change once programs are searched,
// nor do the flags a successful search sets, so one search per name gives
// what every search would.
struct found_program {
  std::string name;
  const char *path;
};
std::vector<found_program> found_programs;

// Writes all of `text` to the error stream in one write(2) where the system
// allows, so that lines of vek processes running side by side stay whole.
void write_to_stderr(const std::string &text) {
  std::fflush(stderr);
  write_line(2, text.data(), text.size());
}

// Appends `arg` in double quotes for a POSIX shell: inside them '"', '\',
// '$' and '`' keep a special meaning, so each gets a backslash.
void append_shell_quoted(std::string *line, const char *arg) {
  *line += '"';
  for (const char *p = arg; *p; p++) {
    if (*p == '"' || *p == '\\' || *p == '$' || *p == '`') *line += '\\';
    *line += *p;
  }
  *line += '"';
}

// The text showing `commands`. The -v echo is one line: every argument
// preceded by one blank, the commands of a pipeline joined by " |". The -###
// text (`quoted`) is one line per command, the arguments quoted and
// separated by blanks, each line but the last ending in " |", so that the
// lines pasted into a shell run the same pipeline.
std::string show_commands(const std::vector<command> &commands, bool quoted) {
  std::string text;
  if (!quoted && print_help_list) text += '\n';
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

const char *find_program(const char *name) {
  for (const found_program &f : found_programs)
    if (f.name == name) return f.path;
  const char *path = find_a_file(&exec_prefixes, name, sys::executable);
  found_programs.push_back({name, path});
  return path;
}

void forget_found_programs() {
  for (found_program &f : found_programs)
    std::free(const_cast<char *>(f.path));
  found_programs.clear();
}

// Taken before any specs file can replace it.
static const char *const builtin_link_command_spec = link_command_spec;

bool link_spec_runs_nothing() {
  // The built-in link spec runs its one command only without all of these.
  if (link_command_spec != builtin_link_command_spec) return false;
  bool stopped = false;
  for (int i = 0; i < n_switches && !stopped; i++)
    for (const char *name : {"c", "S", "E", "M", "MM"})
      if (!std::strcmp(switches[i].part1, name)) stopped = true;
  if (!stopped) return false;
  // A search that succeeds through a prefix whose flag is still clear would
  // silence its "never used" warning: such a search must still be made.
  for (const prefix_list *p = exec_prefixes.plist; p; p = p->next)
    if (p->used_flag_ptr && !*p->used_flag_ptr) return false;
  return true;
}

// Gives each command the full name its program was found under. The DOS
// host looks up only the first program, and refuses a line with a pipe
// before anything is shown or started.
void look_up_programs(std::vector<command> &commands, bool piped) {
  if constexpr (sys::host_dos) {
    if (!commands.empty())
      if (const char *found = find_program(commands[0].prog)) commands[0].argv[0] = found;
    if (piped) fatal("-pipe not supported");
  } else {
    for (command &c : commands)
      if (const char *found = find_program(c.prog)) c.argv[0] = found;
  }
}

int pexecute(const char *program, char *const *argv, const char * /*this_pname*/,
             const char * /*temp_base*/, const char **errmsg_fmt, const char **errmsg_arg,
             int flags) {
  const bool search = (flags & search_path_flag) != 0;

  if constexpr (sys::host_dos) {
    last_pid++;
    if (last_pid < 0) last_pid = 1;

    // Only a whole pipeline of one program can be run here.
    if ((flags & (first_in_pipeline | last_in_pipeline)) != (first_in_pipeline | last_in_pipeline))
      std::abort();

    sys::child_status end;
    if (sys::spawn_and_wait(program, argv, search, &end) < 0) {
      *errmsg_fmt = install_error_msg;
      *errmsg_arg = program;
      return -1;
    }
    last_status = encode_status(end);
    return last_pid;
  }

  // The first member reads the driver's standard input, the others the
  // pipe of the one before; every member but the last writes into a new pipe.
  int in_fd = -1;
  if (!(flags & first_in_pipeline)) {
    in_fd = pipe_from_previous;
  } else if (pipe_from_previous >= 0) {
    sys::close_fd(pipe_from_previous); // left by a pipeline that was cut short
  }
  pipe_from_previous = -1;
  int out_pipe[2] = {-1, -1};
  if (!(flags & last_in_pipeline) && sys::make_pipe(out_pipe) != 0) {
    int e = errno;
    if (in_fd >= 0) sys::close_fd(in_fd);
    errno = e;
    *errmsg_fmt = "pipe";
    *errmsg_arg = nullptr;
    return -1;
  }

  int pid = sys::start_process(program, argv, search, in_fd, out_pipe[1]);
  int e = errno;
  // The child has its own copies; the driver keeps only the read end the
  // next member needs.
  if (in_fd >= 0) sys::close_fd(in_fd);
  if (out_pipe[1] >= 0) sys::close_fd(out_pipe[1]);
  if (pid < 0) {
    if (out_pipe[0] >= 0) sys::close_fd(out_pipe[0]);
    errno = e;
    *errmsg_fmt = install_error_msg;
    *errmsg_arg = program;
    return -1;
  }
  pipe_from_previous = out_pipe[0];
  return pid;
}

int pwait(int pid, int *status, int /*flags*/) {
  if constexpr (sys::host_dos) {
    if (pid != last_pid || pid == last_reaped) {
      errno = EINVAL;
      return -1;
    }
    *status = last_status;
    last_reaped = pid;
    return pid;
  }
  sys::child_status end;
  if (pid <= 0 || sys::wait_process(pid, &end) != 0) {
    errno = EINVAL;
    return -1;
  }
  *status = encode_status(end);
  return pid;
}

int execute() {
  if (execute_hook) return execute_hook();

  // Room for the terminating null pointer.
  if (argbuf_index >= argbuf_length) {
    argbuf_length = argbuf_index + 1;
    argbuf = static_cast<const char **>(xrealloc(argbuf, argbuf_length * sizeof(const char *)));
  }
  argbuf[argbuf_index] = nullptr;

  // Split the line at each "|" (the slot becomes the end of a command's
  // vector). A member with no words runs nothing, as an empty line does.
  std::vector<command> commands;
  bool piped = false;
  int start = 0;
  for (int i = 0; i <= argbuf_index; i++) {
    if (i < argbuf_index && std::strcmp(argbuf[i], "|") != 0) continue;
    if (i < argbuf_index) {
      piped = true;
      argbuf[i] = nullptr;
    }
    if (i > start) commands.push_back({argbuf[start], argbuf + start, 0});
    start = i + 1;
  }

  look_up_programs(commands, piped);

  if (dry_run_flag) {
    write_to_stderr(show_commands(commands, true));
    execution_count++;
    return 0;
  }
  if (verbose_flag) write_to_stderr(show_commands(commands, false));

  const int n_commands = static_cast<int>(commands.size());
  for (int i = 0; i < n_commands; i++) {
    const char *errmsg_fmt = nullptr;
    const char *errmsg_arg = nullptr;
    int flags = (i == 0 ? first_in_pipeline : 0) + (i == n_commands - 1 ? last_in_pipeline : 0) +
                (commands[i].argv[0] == commands[i].prog ? search_path_flag : 0) +
                (verbose_flag ? verbose_pexecute : 0);
    commands[i].pid = pexecute(commands[i].argv[0], const_cast<char *const *>(commands[i].argv),
                               programname, temp_filename, &errmsg_fmt, &errmsg_arg, flags);
    if (commands[i].pid == -1) {
      int save_errno = errno;
      // The members already started cannot finish their work: end them, so
      // that none is left running or unreaped.
      for (int j = 0; j < i; j++) {
        sys::kill_process(commands[j].pid, SIGKILL);
        int ignored;
        pwait(commands[j].pid, &ignored, 0);
      }
      errno = save_errno;
      pfatal_pexecute(errmsg_fmt, errmsg_arg);
    }
  }

  execution_count++;

  // Every member is waited for before any is judged, in pipeline order.
  std::vector<int> statuses(n_commands);
  for (int i = 0; i < n_commands; i++)
    if (pwait(commands[i].pid, &statuses[i], 0) < 0) VEK_ABORT("execute");

  // Each failure is reported as for a single command; the first failing
  // member decides: a signal ends the driver, an exit code fails the line.
  int first_failure = -1, last_signaled = -1;
  for (int i = 0; i < n_commands; i++) {
    if (status_signaled(statuses[i])) last_signaled = i;
    if (first_failure < 0 && (status_signaled(statuses[i]) || status_code(statuses[i]) >= 1))
      first_failure = i;
  }
  const bool fatal_end = first_failure >= 0 && status_signaled(statuses[first_failure]);
  for (int i = 0; i < n_commands; i++) {
    if (!status_signaled(statuses[i])) continue;
    if (fatal_end && i == last_signaled) {
      // The input being compiled has failed: what the dead tool may have
      // half written as its output must not stay behind.
      delete_failure_queue();
      fatal("Internal compiler error: program %s got fatal signal %d", commands[i].prog,
            status_code(statuses[i]));
    }
    error("Internal compiler error: program %s got fatal signal %d", commands[i].prog,
          status_code(statuses[i]));
  }
  return first_failure >= 0 ? -1 : 0;
}

} // namespace vek
