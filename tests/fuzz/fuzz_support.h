// Shared set-up of the libFuzzer targets: fatal paths that throw instead of
// ending the process, a private scratch directory, splitting an input into
// NUL-separated fields, and resetting the growing arenas between inputs.
// Each target is one translation unit that includes this header once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/support.h"

// The driver keeps what it allocates until it exits, by design: leak reports
// would only say so. (run-smoke also passes -detect_leaks=0.)
extern "C" const char *__asan_default_options() {
  return "detect_leaks=0";
}

namespace vek_fuzz {

namespace fs = std::filesystem;

// For LLVMFuzzerInitialize, which runs before libFuzzer reads its flags:
// puts -detect_leaks=0 first among them, so that a run by hand does not
// rerun every input hunting for leaks (a -detect_leaks given later wins).
inline void no_leak_checks_by_default(int *argc, char ***argv) {
  static std::vector<char *> args;
  static char flag[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), flag);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

// Defines LLVMFuzzerInitialize: leak checks off by default, then the
// target's own one-time set-up.
#define VEK_FUZZ_INITIALIZE(set_up)                                                                \
  extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {                                   \
    vek_fuzz::no_leak_checks_by_default(argc, argv);                                               \
    set_up();                                                                                      \
    return 0;                                                                                      \
  }

// What a fatal error, an internal error or an information query that ends
// the run throws instead of exiting: an ordinary outcome for a fuzz input.
struct driver_exit {
  int status;
};
[[noreturn]] inline void throwing_exit(int status) {
  throw driver_exit{status};
}

// Stops the fuzzer with a report: a property that every input must keep did
// not hold.
#define VEK_FUZZ_CHECK(cond)                                                                       \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// A directory of this process alone under $TMPDIR (or /tmp), removed at
// exit (not after a crash: run-smoke gives each target a TMPDIR of its own).
inline const std::string &scratch_dir() {
  static std::string path = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      std::perror("vek fuzz: mkdtemp");
      std::abort();
    }
    std::string made = fs::canonical(buf.data()).string();
    static std::string to_remove = made;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(to_remove, ec);
    });
    return made;
  }();
  return path;
}

inline void write_file(const std::string &path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Writes the file only if it is not there (a spec may have deleted it).
inline void ensure_file(const std::string &path, std::string_view text) {
  if (!fs::exists(path)) write_file(path, text);
}

inline bool dir_is_empty(const std::string &dir) {
  std::error_code ec;
  return fs::is_empty(dir, ec) || ec;
}

inline void empty_dir(const std::string &dir) {
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    fs::remove_all(entry.path(), ec);
}

// Runs with the scratch directory as the current directory, so that names
// an input makes up resolve there, and goes back afterwards (libFuzzer reads
// its corpus and writes its artifacts relative to where it was started).
class in_scratch_dir {
public:
  in_scratch_dir() : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_ < 0 || chdir(scratch_dir().c_str()) != 0) std::abort();
  }
  ~in_scratch_dir() {
    if (fchdir(saved_) != 0) std::abort();
    close(saved_);
  }
  in_scratch_dir(const in_scratch_dir &) = delete;
  in_scratch_dir &operator=(const in_scratch_dir &) = delete;

private:
  int saved_;
};

// The input cut at every NUL byte, at most `max_fields` fields (the last one
// keeps the rest, NULs included, which a C string then ends at the first).
inline std::vector<std::string> split_fields(const uint8_t *data, size_t size,
                                             size_t max_fields = SIZE_MAX) {
  std::vector<std::string> fields;
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  while (fields.size() + 1 < max_fields) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  fields.emplace_back(rest);
  return fields;
}

inline bool contains(const uint8_t *data, size_t size, std::string_view what) {
  return std::string_view(reinterpret_cast<const char *>(data), size).find(what) !=
         std::string_view::npos;
}

// Frees every chunk of an arena and starts it afresh: nothing of an earlier
// input may point into it any more.
inline void reset_arena(struct vek::obstack *h) {
  if (h->chunk) {
    for (struct vek::_obstack_chunk *c = h->chunk; c;) {
      struct vek::_obstack_chunk *prev = c->prev;
      h->freefun(c);
      c = prev;
    }
  }
  vek::obstack_init(h);
}

} // namespace vek_fuzz
