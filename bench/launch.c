/* The whole-process baselines: start the commands of a script one after
   another and wait for each, as a driver that had nothing to work out would.
   Linked statically, like vek, so that neither side pays a dynamic loader.

     vek-launch spawn SCRIPT   each command with posix_spawn and waitpid
     vek-launch vfork SCRIPT   each with vfork, execve and waitpid: the floor,
                               the least a launcher can do (a failed exec is
                               only the child's status 127)
     vek-launch files SCRIPT   the floor, and the script's temporary files
                               made and removed where vek made and removed
                               them: the floor of a driver that runs its
                               tools through temporary files

   Exits 0 when every command exited 0, else 1.

   Script lines (bench/run writes them from a trace of vek's own execve
   calls, so every command gets the very path, arguments and environment
   that vek gave it):
     path PROGRAM   the program to start (no PATH search)
     arg TEXT       next argument, argv[0] first
     env NAME=VALUE next entry of the command's environment
     run            start the collected command and wait for it
     create PATH    (files only) make PATH a new empty file, exclusively,
                    mode 0600, as vek makes a temporary file
     remove PATH    (files only) remove PATH
   The script is read whole and split in place before the first command. */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* A step of the script: a command, or (files mode) a file made or removed. */
enum step_kind { RUN, CREATE, REMOVE };
struct command {
  enum step_kind kind;
  const char *path;
  size_t args, envs; /* offsets into the pointer pool, each list null-ended */
};

static char *read_script(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return NULL;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return NULL;
  }
  size_t size = (size_t)st.st_size, length = 0;
  char *text = malloc(size + 1);
  while (text && length < size) {
    ssize_t n = read(fd, text + length, size - length);
    if (n <= 0) {
      free(text);
      text = NULL;
      break;
    }
    length += (size_t)n;
  }
  close(fd);
  if (text) text[length] = '\0';
  return text;
}

static int usage(const char *self) {
  fprintf(stderr, "usage: %s spawn|vfork|files SCRIPT\n", self);
  return 2;
}

int main(int argc, char **argv) {
  if (argc != 3) return usage(argv[0]);
  int with_files = !strcmp(argv[1], "files");
  int use_vfork = with_files || !strcmp(argv[1], "vfork");
  if (!use_vfork && strcmp(argv[1], "spawn")) return usage(argv[0]);
  char *text = read_script(argv[2]);
  if (!text) {
    perror(argv[2]);
    return 2;
  }

  /* Every line is at most one pointer, plus a null ending each list. */
  size_t lines = 1;
  for (const char *p = text; *p; p++) lines += *p == '\n';
  char **pool = malloc(3 * lines * sizeof *pool);
  struct command *commands = malloc(lines * sizeof *commands);
  char **pending_env = malloc(lines * sizeof *pending_env);
  if (!pool || !commands || !pending_env) return 2;

  /* Arguments go to the pool at once; environment entries wait for the
     "run" that closes the argument list. */
  size_t n_pool = 0, n_commands = 0, n_env = 0, first_arg = 0;
  const char *path = NULL;
  for (char *line = text; *line;) {
    char *eol = strchr(line, '\n');
    char *next = eol ? eol + 1 : line + strlen(line);
    if (eol) *eol = '\0';
    if (!strncmp(line, "path ", 5)) {
      path = line + 5;
      first_arg = n_pool;
      n_env = 0;
    } else if (!strncmp(line, "arg ", 4)) {
      pool[n_pool++] = line + 4;
    } else if (!strncmp(line, "env ", 4)) {
      pending_env[n_env++] = line + 4;
    } else if (with_files && (!strncmp(line, "create ", 7) || !strncmp(line, "remove ", 7))) {
      struct command *c = &commands[n_commands++];
      c->kind = line[0] == 'c' ? CREATE : REMOVE;
      c->path = line + 7;
    } else if (!strcmp(line, "run") && path && n_pool > first_arg) {
      struct command *c = &commands[n_commands++];
      c->kind = RUN;
      c->path = path;
      c->args = first_arg;
      pool[n_pool++] = NULL;
      c->envs = n_pool;
      memcpy(&pool[n_pool], pending_env, n_env * sizeof *pool);
      n_pool += n_env;
      pool[n_pool++] = NULL;
      path = NULL;
    }
    line = next;
  }

  int status = 0;
  for (size_t i = 0; i < n_commands; i++) {
    const struct command *c = &commands[i];
    if (c->kind == CREATE) {
      int fd = open(c->path, O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || close(fd) != 0) {
        perror(c->path);
        return 1;
      }
      continue;
    }
    if (c->kind == REMOVE) {
      if (unlink(c->path) != 0) {
        perror(c->path);
        return 1;
      }
      continue;
    }
    pid_t pid;
    if (use_vfork) {
      pid = vfork();
      if (pid == 0) {
        execve(c->path, &pool[c->args], &pool[c->envs]);
        _exit(127);
      }
      if (pid < 0) {
        perror("vfork");
        return 1;
      }
    } else {
      int rc = posix_spawn(&pid, c->path, NULL, NULL, &pool[c->args], &pool[c->envs]);
      if (rc != 0) {
        fprintf(stderr, "%s: %s\n", c->path, strerror(rc));
        return 1;
      }
    }
    int wstatus;
    while (waitpid(pid, &wstatus, 0) != pid)
      if (errno != EINTR) return 1;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) status = 1;
  }
  free(pending_env);
  free(commands);
  free(pool);
  free(text);
  return status;
}
