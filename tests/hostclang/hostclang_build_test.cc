// vek with examples/specs/host-clang.specs as build systems use it: the
// dependency files that -MD/-MMD and their companions write, a make build
// driven by them, and shared libraries.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hostclang.h"

namespace {

using namespace vek_hostclang;

std::string joined(const std::vector<std::string> &args) {
  std::string out = "vek";
  for (const std::string &a : args)
    out += " " + a;
  return out;
}

// Each option set writes one dependency file (or, with -M, the rule on
// standard output), named and targeted as make expects and never after
// the temporary that clang is given as its output.
TEST_F(HostClang, DependencyFilesHaveTheExpectedNamesAndTargets) {
  struct test_case {
    std::vector<std::string> args;
    std::vector<std::string> made; // new files in work/ besides the .d file
    std::string dep_file;          // "" for the rule on standard output
    std::string rule_start;        // targets and the source; h.h follows
    bool system_headers;           // <stdio.h> listed
    bool phony;                    // "h.h:" rule of its own
  };
  const test_case cases[] = {
      {{"-MD", "-c", "x.c"}, {"x.o"}, "x.d", "x.o: x.c", true, false},
      {{"-MMD", "-c", "x.c"}, {"x.o"}, "x.d", "x.o: x.c", false, false},
      {{"-MMD", "-MP", "-c", "x.c"}, {"x.o"}, "x.d", "x.o: x.c", false, true},
      {{"-MMD", "-c", "x.c", "-o", "obj/y.o"},
       {"obj/y.o"},
       "obj/y.d",
       "obj/y.o: x.c",
       false,
       false},
      {{"-MMD", "-MF", "obj/deps", "-c", "x.c"}, {"x.o"}, "obj/deps", "x.o: x.c", false, false},
      {{"-MMD", "-MT", "custom", "-c", "x.c"}, {"x.o"}, "x.d", "custom: x.c", false, false},
      {{"-MMD", "-MQ", "a$b", "-c", "x.c"}, {"x.o"}, "x.d", "a$$b: x.c", false, false},
      {{"-MD", "-MT", "one", "-MT", "two", "-MF", "obj/x.dep", "-c", "x.c", "-o", "obj/x.o"},
       {"obj/x.o"},
       "obj/x.dep",
       "one two: x.c",
       true,
       false},
      {{"-MMD", "-pipe", "-c", "x.c"}, {"x.o"}, "x.d", "x.o: x.c", false, false},
      {{"-MMD", "x.c", "-o", "prog"}, {"prog"}, "x.d", "x.o: x.c", false, false},
      {{"-MD", "-E", "x.c", "-o", "x.pre"}, {"x.pre"}, "x.d", "x.o: x.c", true, false},
      {{"-M", "x.c"}, {}, "", "x.o: x.c", true, false},
      {{"-MM", "-MT", "t", "x.c"}, {}, "", "t: x.c", false, false},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(joined(c.args));
    reset();
    dir.write("work/h.h", "#define H 3\n");
    dir.write("work/x.c", "#include <stdio.h>\n"
                          "#include \"h.h\"\n"
                          "int main(void) { printf(\"%d\\n\", H); return 0; }\n");
    dir.write("work/obj/.keep", "");

    run_result r = vek(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string rule = c.dep_file.empty() ? r.out : dir.read("work/" + c.dep_file);
    // One rule, its lines joined.
    std::string flat;
    for (size_t i = 0; i < rule.size(); i++) {
      if (rule[i] == '\\' && i + 1 < rule.size() && rule[i + 1] == '\n') {
        i++;
        continue;
      }
      flat += rule[i];
    }
    std::string squeezed;
    for (char ch : flat)
      if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
    EXPECT_EQ(squeezed.rfind(c.rule_start + " ", 0), 0u) << rule;
    EXPECT_TRUE(contains(squeezed.substr(0, squeezed.find('\n')), " h.h")) << rule;
    EXPECT_EQ(contains(rule, "stdio.h"), c.system_headers) << rule;
    EXPECT_EQ(contains(rule, "\nh.h:"), c.phony) << rule;
    EXPECT_FALSE(contains(rule, dir.file("tmp"))) << rule;

    // Nothing else made, in work/ or in obj/.
    std::vector<std::string> top = {".keep", "h.h", "obj", "x.c"}, obj = {".keep"};
    std::vector<std::string> made = c.made;
    if (!c.dep_file.empty()) made.push_back(c.dep_file);
    for (const std::string &f : made) {
      if (f.rfind("obj/", 0) == 0)
        obj.push_back(f.substr(4));
      else
        top.push_back(f);
    }
    std::sort(top.begin(), top.end());
    std::sort(obj.begin(), obj.end());
    EXPECT_EQ(files("work"), top);
    EXPECT_EQ(files("work/obj"), obj);
  }
}

// make with the dependency files vek writes: a second make does nothing,
// touching a header rebuilds exactly the objects of the sources that
// include it (directly or through another header), and with -MP a header
// that is gone from the sources and the disk does not stop the build.
TEST_F(HostClang, MakeRebuildsExactlyTheDependantsOfATouchedHeader) {
  const std::string make = find_on_path("make");
  if (make.empty()) GTEST_SKIP() << "make is not on PATH";
  struct test_case {
    std::string dep_flags;
    bool phony_headers;
  };
  const test_case cases[] = {
      {"-MMD -MP", true},             // beside the object, by default
      {"-MD -MT $@ -MF $@.d", false}, // named as CMake names them
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.dep_flags);
    reset();
    dir.write("work/inc/common.h", "#define COMMON 40\n");
    dir.write("work/inc/util.h", "#include \"common.h\"\nint util(void);\n");
    dir.write("work/inc/other.h", "#define OTHER 2\n");
    dir.write("work/src/main.c", "#include <stdio.h>\n"
                                 "#include \"util.h\"\n"
                                 "int other(void);\n"
                                 "int main(void) { printf(\"%d\\n\", util() + other()); }\n");
    dir.write("work/src/util.c", "#include \"util.h\"\nint util(void) { return COMMON; }\n");
    dir.write("work/src/other.c", "#include \"other.h\"\nint other(void) { return OTHER; }\n");
    const std::string dep_suffix = c.phony_headers ? ".d" : ".o.d";
    dir.write("work/Makefile", "CC = " + vek_test::vek_binary() + " -specs=" + specs_file() +
                                   "\n"
                                   "OBJECTS = obj/main.o obj/util.o obj/other.o\n"
                                   "prog: $(OBJECTS)\n"
                                   "\t$(CC) -o $@ $(OBJECTS)\n"
                                   "obj/%.o: src/%.c | obj\n"
                                   "\t$(CC) -Iinc " +
                                   c.dep_flags +
                                   " -c $< -o $@\n"
                                   "obj:\n"
                                   "\tmkdir -p obj\n"
                                   "-include $(OBJECTS:.o=" +
                                   dep_suffix + ")\n");

    // The sources compiled by one make, sorted; "link" when it linked.
    auto build = [&]() {
      run_result r = vek_test::run_program(
          make, {"make", "--no-print-directory"},
          {.cwd = dir.file("work"), .env = {{"TMPDIR", dir.file("tmp")}, {"MAKEFLAGS", ""}}});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(files("tmp"), std::vector<std::string>{".keep"}) << "temporaries left behind";
      std::vector<std::string> ran;
      for (size_t pos = 0; pos < r.out.size();) {
        size_t end = r.out.find('\n', pos);
        std::string line = r.out.substr(pos, end - pos);
        size_t at = line.find(" -c src/");
        if (at != std::string::npos)
          ran.push_back(line.substr(at + 8, line.find(' ', at + 8) - at - 8));
        else if (contains(line, " -o prog "))
          ran.emplace_back("link");
        pos = end == std::string::npos ? end : end + 1;
      }
      std::sort(ran.begin(), ran.end());
      return ran;
    };
    // Everything made so far dated in the past, then FILE changed now: make
    // sees FILE newer than the build whatever the file system's clock.
    auto age_then_touch = [&](const std::string &file, const std::string &content) {
      const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30);
      for (const auto &e : std::filesystem::recursive_directory_iterator(dir.file("work")))
        std::filesystem::last_write_time(e.path(), past);
      dir.write("work/" + file, content);
    };

    EXPECT_EQ(build(), (std::vector<std::string>{"link", "main.c", "other.c", "util.c"}));
    EXPECT_EQ(run("prog").out, "42\n");
    EXPECT_EQ(build(), std::vector<std::string>{});

    age_then_touch("inc/other.h", "#define OTHER 3\n");
    EXPECT_EQ(build(), (std::vector<std::string>{"link", "other.c"}));
    EXPECT_EQ(run("prog").out, "43\n");

    age_then_touch("inc/common.h", "#define COMMON 50\n");
    EXPECT_EQ(build(), (std::vector<std::string>{"link", "main.c", "util.c"}));
    EXPECT_EQ(run("prog").out, "53\n");

    if (c.phony_headers) {
      std::filesystem::remove(dir.file("work/inc/other.h"));
      age_then_touch("src/other.c", "int other(void) { return 7; }\n");
      EXPECT_EQ(build(), (std::vector<std::string>{"link", "other.c"}));
      EXPECT_EQ(run("prog").out, "57\n");
    }
  }
}

// A shared library, linked with -shared from objects compiled with -fPIC or
// straight from its source, and a program linked against it that runs. The
// library's global data is reached through the global offset table, which
// code compiled for an executable (-fPIE) does not do: the link fails if
// the compile was not position-independent.
TEST_F(HostClang, SharedLibraryIsUsedByAProgramThatRuns) {
  struct test_case {
    std::vector<std::vector<std::string>> steps;
  };
  const test_case cases[] = {
      {{{"-fPIC", "-c", "counter.c"}, {"-shared", "counter.o", "-o", "libcounter.so"}}},
      {{{"-shared", "counter.c", "-o", "libcounter.so"}}},
      {{{"-shared", "-O2", "-Wl,-soname,libcounter.so", "counter.c", "-o", "libcounter.so"}}},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(joined(c.steps.back()));
    reset();
    dir.write("work/counter.c", "int counter = 40;\n"
                                "static const char *names[] = {\"zero\", \"one\", \"two\"};\n"
                                "int bump(void) { return ++counter; }\n"
                                "const char *name(int i) { return names[i]; }\n");
    dir.write("work/main.c", "#include <stdio.h>\n"
                             "extern int counter;\n"
                             "int bump(void);\n"
                             "const char *name(int);\n"
                             "int main(void) {\n"
                             "  bump();\n"
                             "  printf(\"%d %d %s\\n\", bump(), counter, name(2));\n"
                             "  return 0;\n"
                             "}\n");
    for (const std::vector<std::string> &step : c.steps) {
      run_result r = vek(step);
      ASSERT_EQ(r.exit_code, 0) << joined(step) << ": " << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(elf_type(dir.read("work/libcounter.so")), 3);

    run_result link = vek({"main.c", "-L.", "-lcounter", "-o", "prog"});
    ASSERT_EQ(link.exit_code, 0) << link.err;
    run_result p = vek_test::run_program(
        dir.file("work/prog"), {"prog"},
        {.cwd = dir.file("work"), .env = {{"LD_LIBRARY_PATH", dir.file("work")}}});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, "42 42 two\n");
  }
}

} // namespace
