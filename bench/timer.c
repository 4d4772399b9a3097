/* The benchmark's clock and memory gauge, linked statically.

     vek-bench-time series ROUNDS FILE OUT
       FILE: one command a line, fields separated by tabs:
         GROUP  NAME  DIR  PROGRAM  ARG...   (PROGRAM a full path, its argv[0])
       Consecutive lines of one GROUP are the commands compared with each
       other. Runs every command once a round, ROUNDS rounds: the groups
       one after another, the commands of a group back to back, and both
       orders rotating by one from round to round, so that a change in the
       machine's load falls on the commands of a group alike and each takes
       every place in turn. Each command starts in its DIR with
       vfork and execve, in this program's environment, its output thrown
       away; its wall time runs from just before the vfork to the return
       of wait4. Appends "NAME ROUND NANOSECONDS" lines to OUT. A command
       that does not exit 0 ends the series with status 1.

     vek-bench-time hwm OUT PROGRAM ARG...
       Runs PROGRAM (found on PATH) under ptrace and, when it exits, reads
       its own high-water mark of resident memory (VmHWM in
       /proc/PID/status) while it still has its memory: the figure is the
       program's alone, neither this program's nor that of the children it
       ran. Appends "KILOBYTES STATUS" to OUT. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
  const char *group, *name, *dir;
  char **argv;
};

/* The commands of one group: commands[first] to commands[first + n - 1]. */
struct group {
  size_t first, n;
};

static char *read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 1 << 16, length = 0;
  char *text = malloc(cap);
  size_t n;
  while (text && (n = fread(text + length, 1, cap - length - 1, f)) > 0) {
    length += n;
    if (cap - length - 1 == 0) {
      char *bigger = realloc(text, cap *= 2);
      if (!bigger) free(text);
      text = bigger;
    }
  }
  fclose(f);
  if (text) text[length] = '\0';
  return text;
}

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Runs command C of round R once and appends its time to OUT; 0, or the
   status that ends the series. */
static int time_one(const struct command *c, size_t r, FILE *out, int saved_stdout) {
  if (chdir(c->dir) != 0) {
    perror(c->dir);
    return 2;
  }
  long long start = now_ns();
  pid_t pid = vfork();
  if (pid == 0) {
    execve(c->argv[0], c->argv, environ);
    _exit(127);
  }
  if (pid < 0) {
    perror("vfork");
    return 2;
  }
  int wstatus;
  struct rusage ru;
  while (wait4(pid, &wstatus, 0, &ru) != pid)
    if (errno != EINTR) return 2;
  long long wall = now_ns() - start;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    dup2(saved_stdout, 1);
    fprintf(stderr, "vek-bench-time: %s failed (status %#x) in round %zu\n", c->name,
            (unsigned)wstatus, r);
    return 1;
  }
  fprintf(out, "%s %zu %lld\n", c->name, r, wall);
  return 0;
}

static int series(int rounds, const char *file, const char *out_path) {
  char *text = read_file(file);
  if (!text) {
    perror(file);
    return 2;
  }
  size_t fields = 1, lines = 1;
  for (const char *p = text; *p; p++) {
    fields += *p == '\t' || *p == '\n';
    lines += *p == '\n';
  }
  char **pool = malloc((fields + lines) * sizeof *pool);
  struct command *commands = malloc(lines * sizeof *commands);
  if (!pool || !commands) return 2;
  size_t n_pool = 0, n = 0;
  for (char *line = text; *line;) {
    char *eol = strchr(line, '\n');
    char *next = eol ? eol + 1 : line + strlen(line);
    if (eol) *eol = '\0';
    char *field[4];
    int k = 0;
    char *p = line;
    for (; k < 4 && p; k++) {
      field[k] = p;
      p = strchr(p, '\t');
      if (p) *p++ = '\0';
    }
    if (k == 4) {
      commands[n] = (struct command){field[0], field[1], field[2], &pool[n_pool]};
      pool[n_pool++] = field[3];
      while (p) {
        pool[n_pool++] = p;
        p = strchr(p, '\t');
        if (p) *p++ = '\0';
      }
      pool[n_pool++] = NULL;
      n++;
    }
    line = next;
  }
  if (n == 0) {
    fprintf(stderr, "%s: no commands\n", file);
    return 2;
  }
  struct group *groups = malloc(n * sizeof *groups);
  if (!groups) return 2;
  size_t n_groups = 0;
  for (size_t i = 0; i < n; i++) {
    if (i == 0 || strcmp(commands[i].group, commands[i - 1].group))
      groups[n_groups++] = (struct group){i, 0};
    groups[n_groups - 1].n++;
  }
  FILE *out = fopen(out_path, "a");
  if (!out) {
    perror(out_path);
    return 2;
  }
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return 2;
  int saved_stdout = dup(1);
  dup2(null_fd, 1);

  /* The order of one round: the groups from the round's number on, and in
     each its commands from the same number on. */
  const struct command **order = malloc(n * sizeof *order);
  if (!order) return 2;
  int status = 0;
  for (size_t r = 0; r < (size_t)rounds && status == 0; r++) {
    size_t placed = 0;
    for (size_t gi = 0; gi < n_groups; gi++) {
      const struct group *g = &groups[(r + gi) % n_groups];
      for (size_t k = 0; k < g->n; k++)
        order[placed++] = &commands[g->first + (r + k) % g->n];
    }
    for (size_t j = 0; j < n && status == 0; j++)
      status = time_one(order[j], r, out, saved_stdout);
  }
  free(order);
  if (fclose(out) != 0 && status == 0) status = 2;
  free(groups);
  free(commands);
  free(pool);
  free(text);
  return status;
}

/* VmHWM of PID in kilobytes, or -1. */
static long read_hwm(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, "VmHWM:", 6)) kb = strtol(line + 6, NULL, 10);
  fclose(f);
  return kb;
}

static int hwm(const char *out_path, char **argv) {
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[0], argv);
    _exit(127);
  }
  int wstatus;
  /* The stop after the exec. */
  if (waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) {
    fprintf(stderr, "vek-bench-time: %s did not start\n", argv[0]);
    return 2;
  }
  if (ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) != 0) {
    perror("ptrace");
    return 2;
  }
  long kb = -1;
  int signal_to_pass = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, pid, NULL, (void *)(long)signal_to_pass) != 0) {
      perror("ptrace");
      return 2;
    }
    signal_to_pass = 0;
    if (waitpid(pid, &wstatus, 0) != pid) {
      perror("waitpid");
      return 2;
    }
    if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) break;
    if (wstatus >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      kb = read_hwm(pid);
    } else if (WIFSTOPPED(wstatus) && WSTOPSIG(wstatus) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(wstatus); /* a signal for the program */
    }
  }
  int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  FILE *out = fopen(out_path, "a");
  if (!out) {
    perror(out_path);
    return 2;
  }
  fprintf(out, "%ld %d\n", kb, status);
  return fclose(out) == 0 && kb >= 0 ? 0 : 2;
}

int main(int argc, char **argv) {
  if (argc == 5 && !strcmp(argv[1], "series")) return series(atoi(argv[2]), argv[3], argv[4]);
  if (argc >= 4 && !strcmp(argv[1], "hwm")) return hwm(argv[2], argv + 3);
  fprintf(stderr, "usage: %s series ROUNDS FILE OUT | hwm OUT PROGRAM [ARG...]\n", argv[0]);
  return 2;
}
