// Platform layer, process part: starting the tool programs, waiting for
// them, the pipes between the members of a pipeline, and ending them all
// from the signal handler.
//
// A child is started with vfork where the build found it usable (a
// CLONE_VFORK start: the driver waits only until the child has called exec,
// and no page tables are copied), else with posix_spawn. After vfork the
// child shares the driver's memory until exec, so it does only what is safe
// there: it enters itself in the children table (so that a signal the
// driver takes the moment vfork returns still finds it; the driver is
// suspended meanwhile and blocks nothing), resets the signals the driver
// ignores for itself (a handler needs no reset: exec resets it, and before
// exec the driver's handler, seeing it runs in the child, takes the
// default action), moves its standard streams into place and calls exec on
// candidate paths the parent prepared (no allocation, no stdio). When no
// exec succeeds, it stores errno in the plan the parent prepared (the
// memory is shared until exec or _exit, and the parent resumes only then;
// the build picks vfork only where it works so), so a start costs the
// driver's process no system call beyond the vfork and the wait.
//
// The PATH search for a bare name follows execvp: each directory of PATH in
// turn (an empty one is the current directory, an unset PATH the system's
// default), going on after a candidate that is missing or denied, stopping
// at any other error; "Permission denied" is reported when some candidate
// was denied and none could run.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/platform.h"
#include "support/support.h"
#include "vek_config.h"

#if defined(__APPLE__)
#include <crt_externs.h>
#define VEK_ENVIRON (*_NSGetEnviron())
#else
extern "C" char **environ;
#define VEK_ENVIRON environ
#endif

namespace vek::sys {

namespace {

// Signals whose disposition the driver changed from the default, and how.
// The vforked child resets the ignored ones (an ignored signal stays so
// across exec); posix_spawn resets them all.
constexpr int max_changed = 8;
struct changed_signal {
  int sig;
  bool ignored; // else handled
};
changed_signal changed[max_changed];
int n_changed = 0;

// Children started and not yet waited for, read by end_children from a
// signal handler. A vforked child enters itself (the driver is suspended
// then), a posix_spawn start is entered while every signal is blocked; an
// entry is removed (by moving the last entry into the freed slot) after the
// child has been reaped, so a handler sees each live child at least once
// and at worst a reaped one, which it recognises.
int *volatile children = nullptr;
volatile sig_atomic_t n_children = 0;
int children_capacity = 0;

// Room for one more entry. A handler reads either array whole: the new one
// is filled before it is published.
void reserve_child() {
  if (n_children < children_capacity) return;
  int capacity = children_capacity ? children_capacity * 2 : 8;
  int *grown = static_cast<int *>(xmalloc(capacity * sizeof(int)));
  for (int i = 0; i < n_children; i++)
    grown[i] = children[i];
  int *old = children;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  children = grown;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  children_capacity = capacity;
  std::free(old);
}

[[maybe_unused]] void add_child(int pid) { // the posix_spawn start
  reserve_child();
  children[n_children] = pid;
  n_children = n_children + 1;
}

void remove_child(int pid) {
  for (int i = 0; i < n_children; i++)
    if (children[i] == pid) {
      children[i] = children[n_children - 1];
      n_children = n_children - 1;
      return;
    }
}

// Both ends close-on-exec and above the standard streams, so that moving one
// pipe end onto 0 or 1 in a child can never overwrite another one.
int lift_above_std(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int e = errno;
  close(fd);
  errno = e;
  return moved;
}

void store_status(int wstatus, child_status *status) {
  if (WIFSIGNALED(wstatus)) {
    status->signaled = true;
    status->code = WTERMSIG(wstatus);
  } else {
    status->signaled = false;
    status->code = WEXITSTATUS(wstatus);
  }
}

#if VEK_START_WITH_VFORK

// The candidate paths exec tries, in order, for `program`: itself, or with
// `search_path` and no '/' in it, one per directory of PATH.
struct candidates {
  std::string text;              // the candidates, each NUL-terminated
  std::vector<const char *> ptr; // into text, then a null pointer
};

void find_candidates(const char *program, bool search_path, candidates *c) {
  c->text.clear();
  c->ptr.clear();
  if (!search_path || std::strchr(program, '/') || !*program) {
    // An empty name is no file in any directory: exec reports ENOENT.
    c->ptr.push_back(program);
    c->ptr.push_back(nullptr);
    return;
  }
  std::string default_path;
  const char *path = std::getenv("PATH");
  if (!path) {
    size_t n = confstr(_CS_PATH, nullptr, 0);
    default_path.resize(n ? n : 1);
    if (n) confstr(_CS_PATH, default_path.data(), n);
    default_path.resize(std::strlen(default_path.c_str()));
    path = default_path.c_str();
  }
  std::vector<size_t> starts;
  const size_t name_length = std::strlen(program);
  for (const char *p = path;; p++) {
    const char *end = std::strchr(p, ':');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    starts.push_back(c->text.size());
    if (length) {
      c->text.append(p, length);
      c->text += '/';
    }
    c->text.append(program, name_length);
    c->text += '\0';
    if (!end) break;
    p = end;
  }
  for (size_t s : starts)
    c->ptr.push_back(c->text.data() + s);
  c->ptr.push_back(nullptr);
}

// What the child needs, prepared by the parent.
struct child_plan {
  const char *const *candidates;
  char *const *argv;
  char *const *envp;
  int in_fd, out_fd;    // -1: keep the driver's stream
  volatile int failure; // set by the child: why no exec succeeded
};

// Runs in the vforked child: only system calls, no allocation, no stdio,
// nothing written but the child's own errno and plan->failure.
[[noreturn]] void child_exec(child_plan *plan) {
  children[n_children] = getpid();
  n_children = n_children + 1;
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int i = 0; i < n_changed; i++)
    if (changed[i].ignored) sigaction(changed[i].sig, &dfl, nullptr);

  int err = 0;
  if ((plan->in_fd >= 0 && dup2(plan->in_fd, 0) < 0) ||
      (plan->out_fd >= 0 && dup2(plan->out_fd, 1) < 0)) {
    err = errno;
  } else {
    bool denied = false;
    for (const char *const *c = plan->candidates; *c; c++) {
      execve(*c, plan->argv, plan->envp);
      err = errno;
      if (err == EACCES) {
        denied = true;
      } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
                 err != ETIMEDOUT) {
        denied = false; // this one is the reason
        break;
      }
    }
    if (denied) err = EACCES;
  }
  plan->failure = err ? err : ENOEXEC; // never 0: the parent reads 0 as started
  _exit(127);
}

#endif

} // namespace

void note_signal_changed(int sig, signal_change how) {
  for (int i = 0; i < n_changed; i++)
    if (changed[i].sig == sig) {
      if (how == signal_change::none)
        changed[i] = changed[--n_changed];
      else
        changed[i].ignored = how == signal_change::ignored;
      return;
    }
  if (how != signal_change::none && n_changed < max_changed)
    changed[n_changed++] = {sig, how == signal_change::ignored};
}

void set_env_entry(const char *assignment) {
  // The array vek hands on once it adds to it: a copy of the one it was
  // started with (made again should anything else have replaced it), each
  // name once, as putenv keeps it, without putenv's copy of the whole array
  // at every addition.
  static std::vector<char *> *own = nullptr;
  if (!own || VEK_ENVIRON != own->data()) {
    if (!own) own = new std::vector<char *>; // kept until exit
    size_t n = 0;
    for (char **e = VEK_ENVIRON; e && *e; e++)
      n++;
    own->clear();
    own->reserve(n + 9); // room for what vek adds
    if (n) own->insert(own->end(), VEK_ENVIRON, VEK_ENVIRON + n);
    own->push_back(nullptr);
  }
  const char *eq = std::strchr(assignment, '=');
  const size_t name = eq ? static_cast<size_t>(eq - assignment) : std::strlen(assignment);
  std::vector<char *> &env = *own;
  size_t i = 0;
  while (env[i] && !(env[i][0] == assignment[0] && !std::strncmp(env[i], assignment, name) &&
                     env[i][name] == '='))
    i++;
  // env[i] is the entry, or the null that ends the array; what lies behind
  // that null (left by an unsetenv, which closes the gap in place) is not
  // part of it.
  if (!eq) {
    // A name alone removes it, as putenv does.
    if (env[i]) env.erase(env.begin() + static_cast<ptrdiff_t>(i));
  } else if (env[i]) {
    env[i] = const_cast<char *>(assignment);
  } else {
    env[i] = const_cast<char *>(assignment);
    if (i + 1 < env.size())
      env[i + 1] = nullptr;
    else
      env.push_back(nullptr);
  }
  VEK_ENVIRON = env.data();
}

int make_pipe(int fds[2]) {
  int raw[2];
#if VEK_HAVE_PIPE2
  if (pipe2(raw, O_CLOEXEC) != 0) return -1;
#else
  // One thread, and every child is started by this file: no exec can come
  // between the two calls.
  if (pipe(raw) != 0) return -1;
  fcntl(raw[0], F_SETFD, FD_CLOEXEC);
  fcntl(raw[1], F_SETFD, FD_CLOEXEC);
#endif
  fds[0] = lift_above_std(raw[0]);
  fds[1] = lift_above_std(raw[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    int e = errno;
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    errno = e;
    return -1;
  }
  return 0;
}

namespace {

// A driver started with SIGCHLD ignored would have its children reaped by
// the system, and could never learn how they ended: it takes the default
// back before the first child starts.
void take_back_sigchld() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction old;
  if (sigaction(SIGCHLD, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, nullptr);
  }
}

} // namespace

int start_process(const char *program, char *const argv[], bool search_path, int in_fd,
                  int out_fd) {
  // Whatever the driver has buffered must come out before the child
  // writes; it writes through the standard streams only, and stderr is
  // unbuffered.
  std::fflush(stdout);
  take_back_sigchld();

#if VEK_START_WITH_VFORK
  // posix_spawnp searches PATH itself; the vforked child needs the paths
  // ready.
  static candidates cand;
  find_candidates(program, search_path, &cand);

  reserve_child();
  child_plan plan{cand.ptr.data(), argv, VEK_ENVIRON, in_fd, out_fd, 0};
  // The child runs child_exec, which never returns; the parent resumes when
  // it has called exec or ended. The checkers below object to vfork as such
  // and to any call in its child: child_exec makes only the system calls
  // that are safe there (see the top of this file).
  // cppcheck-suppress vforkCalled
  pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
  if (pid == 0) child_exec(&plan);
  if (pid < 0) return -1;
  if (int err = plan.failure) {
    int wstatus;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    remove_child(pid);
    errno = err;
    return -1;
  }
  return pid;
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_t *use_actions = nullptr;
  if (in_fd >= 0 || out_fd >= 0) {
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    use_actions = &actions;
  }
  // The child gets the environment, the standard streams and the current
  // directory as they are, and the signal mask the driver had before it
  // blocked everything for the start; exec resets caught signals, ignored
  // ones stay so, except those the driver itself changed.
  sigset_t all, old_mask, to_default;
  sigfillset(&all);
  sigemptyset(&to_default);
  for (int i = 0; i < n_changed; i++)
    sigaddset(&to_default, changed[i].sig);
  sigprocmask(SIG_SETMASK, &all, &old_mask);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &old_mask);
  posix_spawnattr_setsigdefault(&attr, &to_default);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = search_path ? posix_spawnp(&pid, program, use_actions, &attr, argv, VEK_ENVIRON)
                       : posix_spawn(&pid, program, use_actions, &attr, argv, VEK_ENVIRON);
  if (rc == 0) add_child(pid);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  posix_spawnattr_destroy(&attr);
  if (use_actions) posix_spawn_file_actions_destroy(use_actions);
  if (rc != 0) {
    // posix_spawn hands back the error number instead of setting errno.
    errno = rc;
    return -1;
  }
  return pid;
#endif
}

int wait_process(int pid, child_status *status) {
  int wstatus;
  for (;;) {
    if (waitpid(pid, &wstatus, 0) == pid) break;
    if (errno != EINTR) return -1;
  }
  remove_child(pid);
  store_status(wstatus, status);
  return 0;
}

int kill_process(int pid, int sig) {
  return kill(pid, sig);
}

void end_children(int sig) {
  // Every running tool gets the signal first, so that they end together.
  for (int i = 0; i < n_children; i++) {
    int wstatus;
    // Only a child that is still running gets the signal: one already
    // reaped (its pid may be anybody's by now) or just ended is left alone.
    if (waitpid(children[i], &wstatus, WNOHANG) != 0) continue;
    kill(children[i], sig);
  }
  // A tool that ignores or handles the signal gets a grace period, then
  // SIGKILL: the driver must end, and no tool may outlive the clean-up and
  // write a file after it was deleted. The period is one for all of them,
  // not one per tool that ignores the signal.
  constexpr int grace_steps = 200;            // of 10 ms
  const struct timespec step = {0, 10000000}; // 10 ms
  int waited = 0;
  for (int i = 0; i < n_children; i++) {
    pid_t pid = children[i];
    int wstatus;
    for (;;) {
      pid_t r = waitpid(pid, &wstatus, WNOHANG);
      if (r != 0 && !(r < 0 && errno == EINTR)) break; // reaped, or not ours
      if (waited == grace_steps) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      nanosleep(&step, nullptr);
      waited++;
    }
  }
}

int spawn_and_wait(const char *program, char *const argv[], bool search_path,
                   child_status *status) {
  int pid = start_process(program, argv, search_path, -1, -1);
  if (pid < 0) return -1;
  return wait_process(pid, status);
}

} // namespace vek::sys
