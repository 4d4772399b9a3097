// The split of an input's name into base name and suffix, by the host's
// directory separators: the one split the main sequence, the fixtures and
// the benchmark use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "support/host.h"

namespace {

struct input_names_case {
  const char *name;
  const char *basename; // up to basename_length
  const char *suffix;
};

TEST(InputNamesTest, SplitsByTheHostsSeparators) {
  const bool dos = vek::sys::host_dos;
  const input_names_case cases[] = {
      {"x.c", "x", "c"},
      {"src/a.c", "a", "c"},
      {"a.b.c", "a.b", "c"},
      {"noext", "noext", ""},
      // A dot that begins the base name starts no suffix.
      {".profile", ".profile", ""},
      {"dir/.x", ".x", ""},
      // A dot in a directory name is not the base name's.
      {"v1.2/prog", "prog", ""},
      {"x.", "x", ""},
      {"dir/", "", ""},
      // A backslash separates directories only where the host says so.
      {"lib\\c.s", dos ? "c" : "lib\\c", "s"},
      {"a.d\\b", dos ? "b" : "a", dos ? "" : "d\\b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vek::input_names in;
    vek::set_input_names(in, c.name, static_cast<int>(std::strlen(c.name)));
    EXPECT_EQ(in.filename, c.name);
    EXPECT_EQ(in.filename_length, static_cast<int>(std::strlen(c.name)));
    EXPECT_EQ(std::string(in.basename, in.basename_length), c.basename);
    EXPECT_STREQ(in.suffix, c.suffix);
  }
}

} // namespace
