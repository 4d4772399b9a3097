// Response files: @FILE stands for the arguments in FILE (quoted as a POSIX
// shell quotes, nested up to a limit) when FILE can be read, and is an input
// file name otherwise.

#include "compile_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace vek_test::core {
namespace {

// Compares whole arguments, so has(prep, "a b.c") fails if the quoted name was split at its blank.
bool has(const strings &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(E2eResponse, QuotedAndNestedArgumentsReplaceTheFileArgument) {
  sandbox box;
  box.work.write("a b.c", "int a;\n");
  // The nested file stands in the middle on purpose: its arguments must land between -c and -DQ,
  // which the ordered list in COLLECT_VEK_OPTIONS below shows. The text covers single quotes,
  // escaped quotes within double quotes and a backslash outside quotes.
  box.work.write("args.rsp", "-c 'a b.c' @more.rsp \"-DQ=\\\"x y\\\"\"\n-DP=it\\'s\n");
  box.work.write("more.rsp", "\t-DFROM_MORE\n-O2\n");
  auto r = box.run({"-v", "@args.rsp", "x.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto calls = box.calls();
  // Two inputs, "a b.c" from the response file and x.c from the command line, give two rounds of
  // three tools; -c keeps the linker out.
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as", "prep0", "tarn1", "as"}));
  const strings &prep = calls[0].argv;
  EXPECT_TRUE(has(prep, "-DQ=\"x y\""));
  EXPECT_TRUE(has(prep, "-DP=it's"));
  EXPECT_TRUE(has(prep, "-DFROM_MORE"));
  EXPECT_TRUE(has(prep, "a b.c"));
  EXPECT_TRUE(has(calls[1].argv, "-O2"));
  // Options are listed in expanded order and without the input names. A single quote inside an
  // option is written as '\'' (close, escaped quote, reopen), so -DP=it's becomes '-DP=it'\''s'.
  EXPECT_EQ(calls[0].env.at("COLLECT_VEK_OPTIONS"),
            "'-B' '" + tools() + "' '-v' '-c' '-DFROM_MORE' '-O2' '-DQ=\"x y\"' '-DP=it'\\''s'");
  // -v shows the commands with the expanded arguments, never the file.
  EXPECT_NE(r.err.find(" -DFROM_MORE"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("@"), std::string::npos) << r.err;
  EXPECT_EQ(box.work.list(), (strings{"a b.c", "a b.o", "args.rsp", "more.rsp", "x.c", "x.o"}));
}

TEST(E2eResponse, BadResponseFilesAreFatalBeforeAnythingRuns) {
  struct bad_case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string arg;
    std::string err;
  };
  std::vector<std::pair<std::string, std::string>> too_deep;
  // r1 to r33 each name the next file. r34 is not written, so the run must stop at r33, the 33rd
  // level, before it looks for r34.
  for (int i = 1; i <= 33; i++)
    too_deep.push_back({"r" + std::to_string(i), "-c @r" + std::to_string(i + 1) + "\n"});
  // The depth limit is what ends a cycle, so the file named is the one met at level 33. With a.rsp
  // and b.rsp taking turns, a.rsp has the odd levels and is the one reported. In inner.rsp the
  // last quote is escaped, which leaves the first one open.
  const bad_case cases[] = {
      {"names itself",
       {{"self.rsp", "-c @self.rsp x.c"}},
       "@self.rsp",
       "vek: response file `self.rsp' nested more than 32 deep\n"},
      {"two that name each other",
       {{"a.rsp", "@b.rsp"}, {"b.rsp", "-c @a.rsp"}},
       "@a.rsp",
       "vek: response file `a.rsp' nested more than 32 deep\n"},
      {"33 deep", too_deep, "@r1", "vek: response file `r33' nested more than 32 deep\n"},
      {"open single quote",
       {{"bad.rsp", "-c 'x.c\n"}},
       "@bad.rsp",
       "vek: response file `bad.rsp' ends inside a quoted text\n"},
      {"open double quote, nested",
       {{"top.rsp", "-c @inner.rsp"}, {"inner.rsp", "\"-DX=\\\""}},
       "@top.rsp",
       "vek: response file `inner.rsp' ends inside a quoted text\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sandbox box;
    for (const auto &[name, text] : c.files)
      box.work.write(name, text);
    auto r = box.run({c.arg, "x.c"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(E2eResponse, ThirtyTwoDeepIsExpanded) {
  sandbox box;
  // r1 to r31 only pass on to the next file and r32 holds the real arguments, so the deepest level
  // allowed is used in full.
  for (int i = 1; i < 32; i++)
    box.work.write("r" + std::to_string(i), "@r" + std::to_string(i + 1) + "\n");
  box.work.write("r32", "-c x.c\n");
  auto r = box.run({"@r1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
}

TEST(E2eResponse, UnreadableOrBareAtStaysAnInputName) {
  sandbox box;
  // Writing a file below dir.rsp makes dir.rsp a directory: it exists, but cannot be read as a
  // response file.
  box.work.write("dir.rsp/keep", "");
  auto r = box.run({"-c", "@missing.rsp", "@", "@dir.rsp", "x.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: @missing.rsp: No such file or directory\n"
                   "vek: @: No such file or directory\n"
                   "vek: @dir.rsp: No such file or directory\n");
  // The three bad names make the exit code 1, yet x.c is still compiled.
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(box.calls()[0].env.at("COLLECT_VEK_OPTIONS"), "'-B' '" + tools() + "' '-c'");
}

TEST(E2eResponse, HundredMegabyteResponseFile) {
  // Mostly white space and continued lines around a few arguments, one of
  // them 64 KiB long: read and split in one pass.
  sandbox box;
  const std::string long_value(64 * 1024, 'v');
  {
    std::ofstream out(box.work.file("big.rsp"), std::ios::binary);
    // One filler is 1000 + 2 + 22 + 1 = 1025 bytes, which gives 102300 rounds. The arguments go in
    // at rounds 34100, 51150 and 68200, far apart, and the block closes the stream before vek
    // reads the file.
    const std::string filler = std::string(1000, ' ') + "\\\n" + std::string(22, '\t') + "\n";
    const size_t rounds = 100u * 1024 * 1024 / filler.size();
    for (size_t i = 0; i < rounds; i++) {
      if (i == rounds / 3) out << "-c ";
      if (i == rounds / 2) out << "'-DLONG=" << long_value << "' ";
      if (i == 2 * rounds / 3) out << "x.c ";
      out << filler;
    }
  }
  auto r = box.run({"@big.rsp"});
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 200);
  auto calls = box.calls();
  ASSERT_EQ(tool_names(calls), (strings{"prep0", "tarn1", "as"}));
  EXPECT_TRUE(has(calls[0].argv, "-DLONG=" + long_value));
  // Compared, not printed: the value is long.
  EXPECT_TRUE(calls[0].env.at("COLLECT_VEK_OPTIONS") ==
              "'-B' '" + tools() + "' '-c' '-DLONG=" + long_value + "'");
}

} // namespace
} // namespace vek_test::core
