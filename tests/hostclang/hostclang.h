// The fixture of the host-clang tests: vek with
// examples/specs/host-clang.specs, the host's clang, llvm-mc and ld.lld as
// its tools. Every test works in its own directory: sources and outputs in
// work/, vek's temporaries in tmp/ (which must be empty after every run).
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace vek_hostclang {

using vek_test::run_result;
using vek_test::scoped_temp_dir;

// The full name of `program` along PATH, or "" when it is not there.
inline std::string find_on_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  for (;;) {
    size_t end = list.find(':', start);
    std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir;
    candidate += "/";
    candidate += program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

inline std::string specs_file() {
  return vek_test::source_dir() + "/examples/specs/host-clang.specs";
}

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// ELF file type (1 relocatable, 2 executable, 3 shared or position-
// independent executable), or 0 when `bytes` is no ELF file.
inline int elf_type(const std::string &bytes) {
  if (bytes.size() < 18 || bytes.rfind("\177ELF", 0) != 0) return 0;
  return static_cast<unsigned char>(bytes[16]) | static_cast<unsigned char>(bytes[17]) << 8;
}

class HostClang : public ::testing::Test {
public:
  void SetUp() override {
    if (vek_test::host_dos) GTEST_SKIP() << "host-clang specs need the posix profile";
    for (const char *tool : {"clang", "llvm-mc", "ld.lld"})
      if (find_on_path(tool).empty())
        GTEST_SKIP() << tool << " is not on PATH (Debian packages clang, llvm, lld)";
    reset();
  }

  // Empty work/ and tmp/, each holding only ".keep".
  void reset() const {
    for (const char *sub : {"work", "tmp"}) {
      std::filesystem::remove_all(dir.file(sub));
      dir.write(std::string(sub) + "/.keep", "");
    }
  }

  // vek -specs=host-clang.specs ARGS in work/, temporaries in tmp/.
  run_result vek(std::vector<std::string> args) const {
    args.insert(args.begin(), "-specs=" + specs_file());
    return vek_as_written(args);
  }
  run_result vek_as_written(const std::vector<std::string> &args) const {
    run_result r =
        vek_test::run_vek(args, {.cwd = dir.file("work"), .env = {{"TMPDIR", dir.file("tmp")}}});
    EXPECT_EQ(files("tmp"), std::vector<std::string>{".keep"}) << "temporaries left behind";
    return r;
  }

  // Runs work/NAME and returns what it did.
  run_result run(const std::string &name) const {
    return vek_test::run_program(dir.file("work/" + name), {name}, {.cwd = dir.file("work")});
  }

  // The entries of `sub`, sorted.
  std::vector<std::string> files(const std::string &sub) const {
    std::vector<std::string> out;
    for (const std::string &f : dir.list())
      if (f.rfind(sub + "/", 0) == 0 && f.find('/', sub.size() + 1) == std::string::npos)
        out.push_back(f.substr(sub.size() + 1));
    return out;
  }

  scoped_temp_dir dir;
};

} // namespace vek_hostclang
