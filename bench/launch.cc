// The whole-process baseline: starts the commands of a script one after
// another, each with posix_spawn and waitpid, as a driver that had nothing
// to work out would. Exits 0 when every command exited 0, else 1.
//
// Script lines (bench/run writes them from a trace of vek's own execve
// calls, so every command gets the very path, arguments and environment
// that vek gave it):
//   path PROGRAM   the program to start (no PATH search)
//   arg TEXT       next argument, argv[0] first
//   env NAME=VALUE next entry of the command's environment
//   run            start the collected command and wait for it
// The script is read whole and split in place before the first command.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

char *read_script(const char *path) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
  char *text = static_cast<char *>(std::malloc(static_cast<size_t>(st.st_size) + 1));
  size_t length = 0;
  while (text && length < static_cast<size_t>(st.st_size)) {
    ssize_t n = read(fd, text + length, static_cast<size_t>(st.st_size) - length);
    if (n <= 0) {
      std::free(text);
      text = nullptr;
      break;
    }
    length += static_cast<size_t>(n);
  }
  close(fd);
  if (text) text[length] = '\0';
  return text;
}

struct command {
  const char *path;
  size_t args, envs; // offsets into the pointer pool, each list null-ended
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 2;
  }
  char *text = read_script(argv[1]);
  if (!text) {
    std::perror(argv[1]);
    return 2;
  }

  // One pass over the lines: arguments and environment entries go to two
  // pending lists, copied into the pool at each "run".
  std::vector<char *> pool, args, envs;
  std::vector<command> commands;
  const char *path = nullptr;
  for (char *line = text; *line;) {
    char *eol = std::strchr(line, '\n');
    char *next = eol ? eol + 1 : line + std::strlen(line);
    if (eol) *eol = '\0';
    if (!std::strncmp(line, "path ", 5)) {
      path = line + 5;
    } else if (!std::strncmp(line, "arg ", 4)) {
      args.push_back(line + 4);
    } else if (!std::strncmp(line, "env ", 4)) {
      envs.push_back(line + 4);
    } else if (!std::strcmp(line, "run") && path && !args.empty()) {
      command c{path, pool.size(), 0};
      pool.insert(pool.end(), args.begin(), args.end());
      pool.push_back(nullptr);
      c.envs = pool.size();
      pool.insert(pool.end(), envs.begin(), envs.end());
      pool.push_back(nullptr);
      commands.push_back(c);
      args.clear();
      envs.clear();
      path = nullptr;
    }
    line = next;
  }

  int status = 0;
  for (const command &c : commands) {
    pid_t pid;
    int rc = posix_spawn(&pid, c.path, nullptr, nullptr, &pool[c.args], &pool[c.envs]);
    if (rc != 0) {
      (void)std::fprintf(stderr, "%s: %s\n", c.path, std::strerror(rc));
      return 1;
    }
    int wstatus;
    while (waitpid(pid, &wstatus, 0) != pid)
      if (errno != EINTR) return 1;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) status = 1;
  }
  std::free(text);
  return status;
}
