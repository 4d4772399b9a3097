// Subprocess execution: finds the program of a finished command, echoes it
// under -v, runs it to completion and judges its end. This host has no
// pipes, so the process layer runs one child at a time.
#include "exec/exec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "search/search.h"
#include "spec/spec.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

int execution_count = 0;
int (*execute_hook)() = nullptr;
const char *install_error_msg = "installation problem, cannot exec `%s'";

namespace {

// Process layer: the handle of the last child started, its end status, and
// the last handle whose status was handed out.
int last_pid = 0;
int last_status = 0;
int last_reaped = 0;

constexpr int status_signal_bit = 0x10000;

// Frees the full name that the search path gave a command, leaving the bare
// name in its place rather than a dangling pointer.
void release_full_name(command &c) {
  if (c.argv[0] == c.prog) return;
  std::free(const_cast<char *>(c.argv[0]));
  c.argv[0] = c.prog;
}

} // namespace

int pexecute(const char *program, char *const *argv, const char * /*this_pname*/,
             const char * /*temp_base*/, const char **errmsg_fmt, const char **errmsg_arg,
             int flags) {
  last_pid++;
  if (last_pid < 0) last_pid = 1;

  // Only a whole pipeline of one program can be run here.
  if ((flags & 3) != 3) std::abort();

  sys::child_status end;
  if (sys::spawn_and_wait(program, argv, (flags & 4) != 0, &end) < 0) {
    *errmsg_fmt = install_error_msg;
    *errmsg_arg = program;
    return -1;
  }
  last_status = end.signaled ? (status_signal_bit | end.code) : end.code;
  return last_pid;
}

int pwait(int pid, int *status, int /*flags*/) {
  if (pid != last_pid || pid == last_reaped) {
    errno = EINVAL;
    return -1;
  }
  *status = last_status;
  last_reaped = pid;
  return pid;
}

int execute() {
  if (execute_hook) return execute_hook();

  // Room for the terminating null pointer.
  if (argbuf_index >= argbuf_length) {
    argbuf_length = argbuf_index + 1;
    argbuf = static_cast<const char **>(xrealloc(argbuf, argbuf_length * sizeof(const char *)));
  }

  int n_commands = 1;
  for (int i = 0; i < argbuf_index; i++)
    if (std::strcmp(argbuf[i], "|") == 0) n_commands++;

  std::vector<command> commands(n_commands);
  commands[0].prog = argbuf[0];
  commands[0].argv = argbuf;
  commands[0].pid = 0;
  char *found = find_a_file(&exec_prefixes, commands[0].prog, sys::executable);
  if (found) commands[0].argv[0] = found;

  for (int i = 0; i < argbuf_index; i++) {
    if (std::strcmp(argbuf[i], "|") != 0) continue;
    release_full_name(commands[0]);
    fatal("-pipe not supported");
  }

  argbuf[argbuf_index] = nullptr;

  if (verbose_flag) {
    if (print_help_list) notice("\n");
    for (const command &c : commands) {
      for (const char *const *j = c.argv; *j; j++)
        notice(" %s", *j);
      notice("\n");
    }
    std::fflush(stderr);
  }

  for (int i = 0; i < n_commands; i++) {
    const char *errmsg_fmt = nullptr;
    const char *errmsg_arg = nullptr;
    int flags = (i == 0 ? 1 : 0) + (i == n_commands - 1 ? 2 : 0) +
                (commands[i].argv[0] == commands[i].prog ? 4 : 0) + (verbose_flag ? 8 : 0);
    commands[i].pid = pexecute(commands[i].argv[0], const_cast<char *const *>(commands[i].argv),
                               programname, temp_filename, &errmsg_fmt, &errmsg_arg, flags);
    if (commands[i].pid == -1) {
      // The message keeps its own copy of the name, which may be the one
      // released here.
      int save_errno = errno;
      std::string arg = errmsg_arg ? errmsg_arg : "";
      release_full_name(commands[i]);
      errno = save_errno;
      pfatal_pexecute(errmsg_fmt, errmsg_arg ? arg.c_str() : nullptr);
    }
    release_full_name(commands[i]);
  }

  execution_count++;

  int ret_code = 0;
  for (int done = 0; done < n_commands; done++) {
    int status;
    int pid = pwait(commands[done].pid, &status, 0);
    if (pid < 0) VEK_ABORT("execute");
    for (const command &c : commands) {
      if (c.pid != pid) continue;
      if (status_signaled(status)) {
        // The input being compiled has failed: what the dead tool may have
        // half written as its output must not stay behind.
        delete_failure_queue();
        fatal("Internal compiler error: program %s got fatal signal %d", c.prog,
              status_code(status));
      }
      if (status_code(status) >= 1) ret_code = -1;
      break;
    }
  }
  return ret_code;
}

} // namespace vek
