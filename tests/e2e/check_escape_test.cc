// %H{FORMAT} end to end: a specs file checks the file a tool was to write,
// after the command that wrote it. A file that is not a whole one of its
// format, or is missing, fails the input with a message naming it, and the
// file goes; a whole one passes; the escape's line runs nothing; -###
// reads nothing; %H{} only has the file deleted if the input fails.

#include "harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;

// A DECB binary of one block (at 2800, the byte 39) and its end block.
const std::string whole_decb("\x00\x00\x01\x28\x00\x39\xff\x00\x00\x28\x00", 11);

struct check_case {
  const char *what;
  std::string spec; // the body of ".chk:"
  strings args;     // before the input x.chk
  std::string input;
  int status;
  std::string err;
  strings tools;
  strings files; // in the working directory afterwards
};

TEST(E2eCheckEscape, ChecksTheFileAToolWasToWrite) {
  const std::string incomplete =
      "vek: x.o: incomplete LWOBJ16 object (it does not begin as one): its tool could not "
      "write it whole; is the disk full?\n";
  const check_case cases[] = {
      {"a tool's output that is not whole fails, and goes",
       "as %i -o %b.o\n%b.o%H{lwobj}\n",
       {"-c"},
       "text",
       1,
       incomplete,
       {"as"},
       {"c.specs", "x.chk"}},
      {"a whole file passes", "%i%H{decb}\n", {"-c"}, whole_decb, 0, "", {}, {"c.specs", "x.chk"}},
      {"a file not written",
       "none.srec%H{srec}\n",
       {"-c"},
       "",
       1,
       "vek: none.srec: no S-record file was written (No such file or directory)\n",
       {},
       {"c.specs", "x.chk"}},
      {"the arguments before it leave the line with it",
       "first second %i%H{decb}\n",
       {"-c"},
       whole_decb,
       0,
       "",
       {},
       {"c.specs", "x.chk"}},
      {"-### reads nothing",
       "as %i -o %b.o\n%b.o%H{lwobj}\n",
       {"-###", "-c"},
       "text",
       0,
       "",
       {},
       {"c.specs", "x.chk"}},
      {"an unknown format",
       "none.bin%H{bogus}\n",
       {"-c"},
       "",
       1,
       "vek: unknown file format `bogus' in %H\n",
       {},
       {"c.specs", "x.chk"}},
      {"%H{} has the file deleted when the input fails",
       "out.txt%H{}\nas %i -o out.txt\n%enope\n",
       {"-c"},
       "text",
       1,
       "vek: nope\n",
       {"as"},
       {"c.specs", "x.chk"}},
  };
  for (const check_case &c : cases) {
    SCOPED_TRACE(c.what);
    scoped_temp_dir dir, tmp, logs;
    dir.write("c.specs", ".chk:\n" + c.spec + "\n");
    dir.write("x.chk", c.input);
    // The tools from COMPILER_PATH: an unused -B would be reported.
    strings args = {"-specs=c.specs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("x.chk");
    run_result r = run_vek(args, {.cwd = dir.path(),
                                  .env = {{"TMPDIR", tmp.path()},
                                          {"COMPILER_PATH", toolchain_dir()},
                                          {"VEK_STANDIN_LOG", logs.file("log")}}});
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.args.front() == "-###") {
      // The assembler's line alone: the check's line shows nothing.
      EXPECT_EQ(r.err, "\"" + toolchain_dir() + "as\" \"x.chk\" \"-o\" \"x.o\"\n");
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(tool_names(read_log(logs.file("log"))), c.tools);
    // The failed input's checked file goes (the input itself is no output).
    strings files = dir.list();
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(tmp.list(), strings{});
  }
}

} // namespace
} // namespace vek_test
