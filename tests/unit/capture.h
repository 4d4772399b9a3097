// Unit-test helpers shared by the test files: catching the driver's fatal
// exits and capturing what it writes to a standard stream.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace vek_unit {

// Thrown by throwing_exit, installed as vek::exit_hook, so that a fatal
// error ends the test case instead of the test program.
struct exit_called {
  int status;
};
[[noreturn]] inline void throwing_exit(int status) {
  throw exit_called{status};
}

// The status the driver exited with while `fn` ran, or -1 when it returned.
template <class F>
int exit_status_of(F &&fn) {
  try {
    fn();
  } catch (const exit_called &e) {
    return e.status;
  }
  return -1;
}

// Redirects a file descriptor (1 or 2) into a temporary file while alive.
class fd_capture {
public:
  explicit fd_capture(int fd) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~fd_capture() { text(); }
  fd_capture(const fd_capture &) = delete;
  fd_capture &operator=(const fd_capture &) = delete;

  // Ends the capture (at the first call) and returns what was written.
  std::string text() {
    if (file_) {
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(saved_, fd_);
      close(saved_);
      std::rewind(file_);
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
        text_.append(buf, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text_;
  }

private:
  int fd_;
  FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

struct stderr_capture : fd_capture {
  stderr_capture() : fd_capture(2) {}
};

} // namespace vek_unit
