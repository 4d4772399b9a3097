// Hostile input: specs that call themselves, groups nested tens of
// thousands deep, a 10 MB specs file, 100,000 arguments, a 4,000-character
// file name, unusable specs files and temporary directories. Each ends with
// a clear one-line message and status 1 (or is handled as specified) and
// never with a crash, a hang or a left-over temporary file.

#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek_test {
namespace {

using strings = std::vector<std::string>;
using env_map = std::map<std::string, std::optional<std::string>>;

// The driver's current directory, its TMPDIR and the tool log, kept apart.
struct hostile_box {
  scoped_temp_dir work, tmp, logs;

  hostile_box() { work.write("x.c", "int x;\n"); }

  run_result run(const strings &args, const env_map &extra = {}) const {
    strings all = {"-B", toolchain_dir()};
    all.insert(all.end(), args.begin(), args.end());
    run_options opts{.cwd = work.path(),
                     .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", logs.file("log")}},
                     .timeout_ms = 90000};
    for (const auto &[k, v] : extra)
      opts.env[k] = v;
    return run_vek(all, opts);
  }
  std::vector<invocation> calls() const { return read_log(logs.file("log")); }
  strings names() const { return tool_names(calls()); }
  // The arguments of the first call of `tool`, or none.
  strings argv_of(const std::string &tool) const {
    for (const auto &c : calls())
      if (c.tool == tool) return c.argv;
    return {};
  }
};

// A fatal end: exactly one line "vek: <text>", status 1, no signal, no hang.
void expect_fatal(const run_result &r, const std::string &text) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: " + text + "\n");
}

void expect_success(const run_result &r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

bool contains(const strings &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string repeat(const std::string &s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++)
    r += s;
  return r;
}

const char nesting_message[] = "spec strings nested more than 1000 levels deep";

TEST(HostileSpecs, NamedSpecCallingItselfIsFatal) {
  struct self_call {
    const char *what, *specs;
    strings ran; // tools run before the cycle is met
  };
  const self_call cases[] = {
      {"directly, from a new compilers entry", "*foo:\n%(foo)\n\n@c:\n%(foo)\n", {}},
      {"through another spec, from %1",
       "*foo:\n%(bar)\n\n*bar:\n%(foo)\n\n*tarn1:\n%(foo)\n",
       {"prep0"}},
      {"tarn1 through %(tarn1)", "*tarn1:\n%(tarn1)\n", {"prep0"}},
      {"asm through %a", "*asm:\n%a\n", {"prep0", "tarn1"}},
      {"cpp and tarn1 through each other", "*cpp:\n%1\n\n*tarn1:\n%C\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    hostile_box box;
    box.work.write("self.specs", c.specs);
    auto r = box.run({"-specs=self.specs", "-c", "x.c"});
    expect_fatal(r, nesting_message);
    EXPECT_EQ(box.names(), c.ran);
    // The temporaries of the tools that ran are gone, and no x.o was left.
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_EQ(box.work.list(), (strings{"self.specs", "x.c"}));
  }
}

TEST(HostileSpecs, NamedSpecsFanningOutExponentiallyAreBounded) {
  // Each level calls the next ten times: 10^8 expansions from a few hundred
  // bytes, well inside the nesting limit.
  struct fan_out {
    const char *what, *leaf;
  };
  const fan_out cases[] = {{"a leaf giving nothing", "%{q:x}"}, {"a leaf giving text", "y"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string specs = "*tarn1:\n" + repeat("%(l0)", 10) + "\n\n";
    for (int level = 0; level < 8; level++)
      specs +=
          "*l" + std::to_string(level) + ":\n" +
          (level == 7 ? std::string(c.leaf) : repeat("%(l" + std::to_string(level + 1) + ")", 10)) +
          "\n\n";
    hostile_box box;
    box.work.write("fan.specs", specs);
    auto r = box.run({"-specs=fan.specs", "-c", "x.c"});
    expect_fatal(r, "spec strings expanded more than 1000000 times");
    EXPECT_EQ(box.names(), strings{"prep0"});
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_FALSE(box.work.exists("x.o"));
  }
}

TEST(HostileSpecs, GroupsNestedTensOfThousandsDeep) {
  const size_t deep = 50000;
  struct nest_case {
    const char *what;
    std::string tarn1;
  };
  const nest_case cases[] = {
      {"conditions all true", repeat("%{!nothere:", deep) + "-fdeep" + repeat("}", deep)},
      {"conditions all false", repeat("%{nothere:", deep) + "-fdeep" + repeat("}", deep)},
      {"never closed", repeat("%{!nothere:", deep) + "-fdeep"},
      {"braces in alternatives", repeat("%{a|!b:", deep) + "-fdeep" + repeat("}", deep)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    hostile_box box;
    box.work.write("deep.specs", "*tarn1:\n" + c.tarn1 + "\n");
    auto r = box.run({"-specs=deep.specs", "-c", "x.c"});
    expect_fatal(r, nesting_message);
    EXPECT_EQ(box.names(), strings{"prep0"});
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_FALSE(box.work.exists("x.o"));
  }

  // Well inside the limit the same nest is interpreted as usual.
  hostile_box box;
  box.work.write("deep.specs",
                 "*tarn1:\n" + repeat("%{!nothere:", 900) + "-fdeep" + repeat("}", 900) + "\n");
  auto r = box.run({"-specs=deep.specs", "-c", "x.c"});
  expect_success(r);
  EXPECT_TRUE(contains(box.argv_of("tarn1"), "-fdeep"));
  EXPECT_EQ(box.tmp.list(), strings{});
  EXPECT_EQ(box.work.read("x.o"), "as output\n");
}

// A specs file of at least 10 MB made of `block(i)` for i = 0, 1, ...;
// `*count` is set to the number of blocks.
std::string ten_megabytes(const std::function<std::string(size_t)> &block, size_t *count) {
  std::string text;
  size_t i = 0;
  while (text.size() < size_t{10} * 1024 * 1024)
    text += block(i++);
  *count = i;
  return text;
}

TEST(HostileSpecs, TenMegabyteSpecsFile) {
  size_t n = 0;

  // The same named spec redefined block after block: the last value counts.
  {
    hostile_box box;
    box.work.write(
        "big.specs",
        ten_megabytes([](size_t i) { return "*tarn1:\n-fvalue" + std::to_string(i) + "\n\n"; },
                      &n));
    expect_success(box.run({"-specs=big.specs", "-c", "x.c"}));
    strings tarn1 = box.argv_of("tarn1");
    EXPECT_TRUE(contains(tarn1, "-fvalue" + std::to_string(n - 1)));
    EXPECT_FALSE(contains(tarn1, "-fvalue0"));
    EXPECT_EQ(box.tmp.list(), strings{});
  }

  // Hundreds of thousands of distinct named specs, the first and the last
  // reached from tarn1.
  {
    hostile_box box;
    std::string text = ten_megabytes(
        [](size_t i) {
          return "*hostile" + std::to_string(i) + ":\n-fvalue" + std::to_string(i) + "\n\n";
        },
        &n);
    text += "*tarn1:\n%(hostile0) %(hostile" + std::to_string(n - 1) + ")\n";
    box.work.write("big.specs", text);
    expect_success(box.run({"-specs=big.specs", "-c", "x.c"}));
    strings tarn1 = box.argv_of("tarn1");
    EXPECT_TRUE(contains(tarn1, "-fvalue0"));
    EXPECT_TRUE(contains(tarn1, "-fvalue" + std::to_string(n - 1)));
    EXPECT_EQ(box.tmp.list(), strings{});
  }

  // Hundreds of thousands of compilers-table entries; the last one compiles.
  {
    hostile_box box;
    std::string text =
        ten_megabytes([](size_t i) { return ".h" + std::to_string(i) + ":\n%eunused\n\n"; }, &n);
    text += ".hostile:\nas -o %w%b%O %i \n";
    box.work.write("big.specs", text);
    box.work.write("y.hostile", "y\n");
    expect_success(box.run({"-specs=big.specs", "-c", "y.hostile"}));
    EXPECT_EQ(box.argv_of("as"), (strings{toolchain_dir() + "as", "-o", "y.o", "y.hostile"}));
    EXPECT_EQ(box.work.read("y.o"), "as output\n");
  }

  // Malformed at its very end: the offset counts from the start of the file.
  {
    hostile_box box;
    std::string text =
        ten_megabytes([](size_t i) { return "*tarn1:\n-fvalue" + std::to_string(i) + "\n\n"; }, &n);
    text += "no colon here\n";
    box.work.write("big.specs", text);
    auto r = box.run({"-specs=big.specs", "-c", "x.c"});
    expect_fatal(r,
                 "specs file malformed after " + std::to_string(text.size() - 1) + " characters");
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

TEST(HostileCommandLine, HundredThousandArguments) {
  const int many = 100000;

  // Every switch goes to the tools in COLLECT_VEK_OPTIONS, so 100,000 of
  // them make it longer than one environment text the system passes: vek
  // says so, naming its length, before any tool is started.
  {
    hostile_box box;
    strings args = {"-E"};
    // "COLLECT_VEK_OPTIONS='-B' 'DIR' '-E' '-Dm0' ..." and its NUL.
    size_t length = std::strlen("COLLECT_VEK_OPTIONS='-B' '") + toolchain_dir().size() +
                    std::strlen("' '-E'") + 1;
    for (int i = 0; i < many; i++) {
      args.push_back("-Dm" + std::to_string(i));
      length += args.back().size() + 3; // " '-Dm0'"
    }
    args.push_back("x.c");
    auto r = box.run(args);
    expect_fatal(r, "COLLECT_VEK_OPTIONS is too long for the environment of a program: " +
                        std::to_string(length) + " bytes, at most " +
                        std::to_string(32 * sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.tmp.list(), strings{});
  }

  // 100,000 linker inputs (input files are not switches): all reach ld.
  {
    hostile_box box;
    box.work.write("a.o", "a\n");
    strings args(many, "a.o");
    args.insert(args.end(), {"-o", "prog"});
    expect_success(box.run(args));
    strings ld = box.argv_of("ldwrap");
    EXPECT_EQ(std::count(ld.begin(), ld.end(), "a.o"), many);
    EXPECT_EQ(box.work.read("prog" + exe_suffix), "ldwrap output\n"); // a program's name
    EXPECT_EQ(box.tmp.list(), strings{});
  }

  // 60,000 -Wl pieces (as many as fit into COLLECT_VEK_OPTIONS), in order.
  {
    hostile_box box;
    box.work.write("a.o", "a\n");
    strings args = {"a.o"};
    for (int k = 0; k < 3; k++) {
      std::string wl = "-Wl";
      for (int i = 0; i < 20000; i++)
        wl += "," + std::string(1, static_cast<char>('a' + k));
      args.push_back(wl);
    }
    expect_success(box.run(args));
    strings ld = box.argv_of("ldwrap");
    for (char c : {'a', 'b', 'c'}) {
      auto first = std::find(ld.begin(), ld.end(), std::string(1, c));
      ASSERT_NE(first, ld.end()) << c;
      EXPECT_EQ(std::count(first, ld.end(), std::string(1, c)), 20000) << c;
      EXPECT_TRUE(std::all_of(first, first + 20000, [c](const std::string &s) {
        return s == std::string(1, c);
      })) << c;
    }
    EXPECT_EQ(box.tmp.list(), strings{});
  }
}

// A relative name of exactly `length` characters ending in `leaf`, made of
// directories of at most 200 characters each (file systems limit one name).
std::string long_name(size_t length, const std::string &leaf) {
  std::string name;
  while (name.size() + leaf.size() < length) {
    size_t room = length - leaf.size() - name.size();
    size_t part = std::min<size_t>(200, room - 1);
    if (room - 1 - part == 1) part--; // never leave room for an empty component
    name += std::string(part, 'd') + "/";
  }
  return name + leaf;
}

TEST(HostileInputName, FourThousandCharacterFileName) {
  hostile_box box;
  const std::string name = long_name(4000, "x.c");
  ASSERT_EQ(name.size(), 4000u);
  box.work.write(name, "int x;\n");
  expect_success(box.run({"-c", name}));
  EXPECT_EQ(box.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_TRUE(contains(box.argv_of("prep0"), name));
  EXPECT_TRUE(contains(box.argv_of("tarn1"), "x.c")); // -dumpbase: the base name only
  EXPECT_EQ(box.work.read("x.o"), "as output\n");
  EXPECT_EQ(box.tmp.list(), strings{});

  // Linked, the object goes through a temporary file.
  hostile_box link_box;
  link_box.work.write(name, "int x;\n");
  expect_success(link_box.run({name, "-o", "prog"}));
  EXPECT_EQ(link_box.names(), (strings{"prep0", "tarn1", "as", "ldwrap"}));
  EXPECT_EQ(link_box.tmp.list(), strings{});

  // Longer than the system takes: that input is reported, the next one is
  // still compiled, and the run fails.
  hostile_box too_long;
  const std::string over = long_name(5000, "y.c");
  auto r = too_long.run({"-c", over, "x.c"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vek: " + over + ": " + std::strerror(ENAMETOOLONG) + "\n");
  EXPECT_EQ(too_long.names(), (strings{"prep0", "tarn1", "as"}));
  EXPECT_EQ(too_long.tmp.list(), strings{});
}

TEST(HostileSpecsFile, UnreadableMissingOrDirectory) {
  struct bad_specs {
    std::string arg, message;
  };
  hostile_box box;
  box.work.write("sub/keep", "");
  box.work.write("locked.specs", "*tarn1:\n-flocked\n");
  ASSERT_EQ(::chmod(box.work.file("locked.specs").c_str(), 0), 0);
  std::vector<bad_specs> cases = {
      {"-specs=no-such-hostile.specs",
       "no-such-hostile.specs: " + std::string(std::strerror(ENOENT))},
      {"-specs=sub", "sub: " + std::string(std::strerror(EISDIR))},
      {"-specs=" + box.work.file("sub"), box.work.file("sub") + ": " + std::strerror(EISDIR)},
  };
  // Root reads a file whatever its mode says.
  if (::geteuid() != 0)
    cases.push_back({"-specs=locked.specs", "locked.specs: " + std::string(std::strerror(EACCES))});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = box.run({c.arg, "-c", "x.c"});
    expect_fatal(r, c.message);
    EXPECT_EQ(box.names(), strings{});
    EXPECT_EQ(box.tmp.list(), strings{});
    EXPECT_FALSE(box.work.exists("x.o"));
  }
  ::chmod(box.work.file("locked.specs").c_str(), 0600);
}

TEST(HostileTmpdir, UnusableCandidateGivesWayToTheNext) {
  scoped_temp_dir places;
  places.write("plain-file", "keep\n");
  places.write("locked/keep", "");
  ASSERT_EQ(::chmod(places.file("locked").c_str(), 0500), 0);
  const std::string good = places.file("good"), other = places.file("other");
  places.write("good/keep", "");
  places.write("other/keep", "");

  struct tmp_case {
    const char *what;
    env_map env;
    std::string used; // where the temporaries must go
  };
  std::vector<tmp_case> cases = {
      {"TMPDIR a plain file", {{"TMPDIR", places.file("plain-file")}, {"TMP", good}}, good},
      {"TMPDIR missing", {{"TMPDIR", places.file("missing")}, {"TMP", good}}, good},
      {"TMPDIR empty", {{"TMPDIR", ""}, {"TMP", good}}, good},
      {"TMPDIR and TMP unusable",
       {{"TMPDIR", places.file("missing")}, {"TMP", places.file("plain-file")}, {"TEMP", other}},
       other},
      {"TMPDIR unset, TMP missing",
       {{"TMPDIR", std::nullopt}, {"TMP", places.file("missing")}, {"TEMP", other}},
       other},
  };
  // Root may write anywhere whatever the mode says.
  if (::geteuid() != 0)
    cases.push_back(
        {"TMPDIR not writable", {{"TMPDIR", places.file("locked")}, {"TMP", good}}, good});

  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    hostile_box box;
    expect_success(box.run({"-c", "x.c"}, c.env));
    // tarn1 reads the preprocessor's output from the temporary directory.
    strings tarn1 = box.argv_of("tarn1");
    ASSERT_GE(tarn1.size(), 2u);
    const std::string &i_file = tarn1[1];
    EXPECT_EQ(i_file.rfind(c.used + "/cc", 0), 0u) << i_file;
    EXPECT_EQ(i_file.substr(i_file.size() - 2), ".i");
    EXPECT_EQ(box.work.read("x.o"), "as output\n");
    // Nothing left anywhere, and the unusable candidates untouched.
    EXPECT_EQ(places.list(), (strings{"good", "good/keep", "locked", "locked/keep", "other",
                                      "other/keep", "plain-file"}));
    EXPECT_EQ(places.read("plain-file"), "keep\n");
    EXPECT_EQ(box.tmp.list(), strings{});
  }
  ::chmod(places.file("locked").c_str(), 0700);
}

} // namespace
} // namespace vek_test
