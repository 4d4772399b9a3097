// Replays a fuzz target's saved inputs as tests: each file of its seed
// corpus and of its regression directory is one test case, run once through
// LLVMFuzzerTestOneInput after LLVMFuzzerInitialize, the way libFuzzer runs
// a corpus before it starts mutating. A crash, a sanitizer report or a
// failed check in the target ends the program (the last "[ RUN ]" line
// names the input); a target that returns normally passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

struct saved_input {
  std::string kind; // "corpus" or "regression"
  fs::path path;
};

std::vector<saved_input> list_inputs() {
  std::vector<saved_input> inputs;
  for (auto [kind, dir] : {std::pair{"corpus", VEK_FUZZ_CORPUS_DIR},
                           std::pair{"regression", VEK_FUZZ_REGRESSIONS_DIR}}) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files)
      inputs.push_back({kind, f});
  }
  return inputs;
}

std::string test_name(const ::testing::TestParamInfo<saved_input> &info) {
  std::string name = info.param.kind + "_" + info.param.path.filename().string();
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// The targets' own output (dumps, help texts) is of no interest here;
// their diagnostics and the sanitizers' reports on stderr are kept.
class quiet_stdout {
public:
  quiet_stdout() : saved_(dup(1)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, 1) < 0) std::abort();
    close(null);
  }
  ~quiet_stdout() {
    std::fflush(stdout);
    (void)dup2(saved_, 1);
    close(saved_);
  }
  quiet_stdout(const quiet_stdout &) = delete;
  quiet_stdout &operator=(const quiet_stdout &) = delete;

private:
  int saved_;
};

class Replay : public ::testing::TestWithParam<saved_input> {};

TEST_P(Replay, RunsCleanly) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A buffer of exactly the input's size, as libFuzzer passes it, so that
  // reading past the end is caught.
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  quiet_stdout quiet;
  EXPECT_EQ(LLVMFuzzerTestOneInput(data.get(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Saved, Replay, ::testing::ValuesIn(list_inputs()), test_name);

// The corpus directory is where the build says: a wrong path would make
// every replay pass by having nothing to run.
TEST(ReplaySetUp, FindsTheSeedCorpus) {
  std::error_code ec;
  EXPECT_FALSE(fs::is_empty(VEK_FUZZ_CORPUS_DIR, ec) || ec) << VEK_FUZZ_CORPUS_DIR;
}

// Set once every test has run: an input that ends the process by exiting
// must not look like a pass.
bool all_run = false;

} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::atexit([] {
    if (!all_run) {
      std::fputs("fuzz replay: the process exited during an input\n", stderr);
      _exit(1);
    }
  });
  static char name[] = "replay";
  static char *fuzz_argv[] = {name, nullptr};
  int fuzz_argc = 1;
  char **fuzz_args = fuzz_argv;
  LLVMFuzzerInitialize(&fuzz_argc, &fuzz_args);
  int status = RUN_ALL_TESTS();
  all_run = true;
  return status;
}
