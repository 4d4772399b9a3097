// Runs one command and prints "WALL_US USER_US SYSTEM_US STATUS MAXRSS_KB":
// its wall time, the CPU time that wait4 reports for it (which on Linux
// includes the children it reaped) and its peak resident set size (the
// largest of it and its children). With -o FILE the line is appended to
// FILE instead, so the command's own output can go elsewhere.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

static long long microseconds(const struct timeval &tv) {
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int main(int argc, char **argv) {
  const char *out_path = nullptr;
  if (argc > 2 && !std::strcmp(argv[1], "-o")) {
    out_path = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    (void)std::fprintf(stderr, "usage: %s [-o FILE] PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
  if (rc != 0) {
    (void)std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(rc));
    return 2;
  }
  int wstatus;
  struct rusage ru {};
  if (wait4(pid, &wstatus, 0, &ru) != pid) {
    std::perror("wait4");
    return 2;
  }
  auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  FILE *out = out_path ? std::fopen(out_path, "a") : stdout;
  if (!out) {
    std::perror(out_path);
    return 2;
  }
  int written =
      std::fprintf(out, "%lld %lld %lld %d %ld\n", static_cast<long long>(wall),
                   microseconds(ru.ru_utime), microseconds(ru.ru_stime), status, ru.ru_maxrss);
  if (out != stdout && std::fclose(out) != 0) written = -1;
  return written > 0 ? 0 : 2;
}
