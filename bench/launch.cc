// The whole-process baseline: starts the commands of a script one after
// another, each with posix_spawn and waitpid, as a driver that had nothing
// to work out would. Exits 0 when every command exited 0, else 1.
//
// Script lines:
//   env NAME=VALUE   put into the environment before the first command
//   arg TEXT         next argument of the command being collected; the
//                    first one is also the program path (no PATH search)
//   run              start the collected command and wait for it
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

int main(int argc, char **argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 2;
  }
  FILE *script = std::fopen(argv[1], "r");
  if (!script) {
    std::perror(argv[1]);
    return 2;
  }

  std::vector<char *> args;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t len;
  int status = 0;
  while ((len = getline(&line, &capacity, script)) > 0) {
    if (line[len - 1] == '\n') line[--len] = '\0';
    if (!std::strncmp(line, "env ", 4)) {
      char *eq = std::strchr(line + 4, '=');
      if (eq) {
        *eq = '\0';
        if (setenv(line + 4, eq + 1, 1) != 0) {
          std::perror("setenv");
          return 2;
        }
      }
    } else if (!std::strncmp(line, "arg ", 4)) {
      args.push_back(strdup(line + 4));
    } else if (!std::strcmp(line, "run") && !args.empty()) {
      args.push_back(nullptr);
      pid_t pid;
      int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
      if (rc != 0) {
        (void)std::fprintf(stderr, "%s: %s\n", args[0], std::strerror(rc));
        return 1;
      }
      int wstatus;
      while (waitpid(pid, &wstatus, 0) != pid)
        if (errno != EINTR) return 1;
      if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) status = 1;
      for (char *a : args)
        std::free(a);
      args.clear();
    }
  }
  std::free(line);
  (void)std::fclose(script);
  return status;
}
