// Outcomes recorded in a file of the source tree, read once per test
// program: a test compares what it observes with the outcome recorded under
// its key. VEK_RECORD_OUTCOMES=1 rewrites the file from what the tests
// observe instead (for a deliberate change of behaviour: review the diff).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vek_unit {

// The recorded outcomes: "=== KEY LENGTH" lines, each followed by LENGTH
// bytes of outcome and a newline.
struct recorded_outcomes {
  bool recording = false;
  std::map<std::string, std::string> entries;
  std::filesystem::path file;

  recorded_outcomes() {
    // The scenarios give the same outcomes in both host profiles.
    file = std::filesystem::path(VEK_SOURCE_DIR) / "tests/unit/data/spec_walk_outcomes";
    const char *env = std::getenv("VEK_RECORD_OUTCOMES");
    recording = env && *env == '1';
    if (recording) return;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("=== ", 0) != 0) break;
      size_t blank = line.rfind(' ');
      std::string key = line.substr(4, blank - 4);
      size_t length = std::stoul(line.substr(blank + 1));
      std::string text(length, '\0');
      in.read(text.data(), static_cast<std::streamsize>(length));
      in.get();
      entries[key] = text;
    }
  }
  ~recorded_outcomes() {
    if (!recording) return;
    std::ofstream out(file, std::ios::binary);
    for (const auto &[key, text] : entries)
      out << "=== " << key << " " << text.size() << "\n" << text << "\n";
  }
};

recorded_outcomes &outcomes() {
  static recorded_outcomes book;
  return book;
}

} // namespace vek_unit
