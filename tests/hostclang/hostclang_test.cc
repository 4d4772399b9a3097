// vek with examples/specs/host-clang.specs: the host's clang, llvm-mc and
// ld.lld run as vek's tools, and the programs they build are run and their
// output checked.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostclang.h"

namespace {

using namespace vek_hostclang;

// A program of two C files, a header found with -I, an assembler file run
// through the preprocessor, and macros from -D in both spellings.
TEST_F(HostClang, MultiFileProgramWithHeaderAndDefines) {
  dir.write("work/include/scale.h", "int scale(int v);\n"
                                    "int asm_value(void);\n");
  dir.write("work/main.c", "#include <stdio.h>\n"
                           "#include \"scale.h\"\n"
                           "int main(void) {\n"
                           "  printf(\"%s %d %d\\n\", GREETING, scale(14), asm_value());\n"
                           "  return 0;\n"
                           "}\n");
  dir.write("work/scale.c", "#include \"scale.h\"\n"
                            "int scale(int v) { return v * FACTOR; }\n");
  dir.write("work/value.S", "        .text\n"
                            "        .globl asm_value\n"
                            "        .type asm_value, @function\n"
                            "asm_value:\n"
                            "        movl $(FACTOR + 100), %eax\n"
                            "        ret\n"
                            "        .section .note.GNU-stack,\"\",@progbits\n");

  run_result r = vek({"-DGREETING=\"scaled\"", "-D", "FACTOR=3", "-I", "include", "-O2", "main.c",
                      "scale.c", "value.S", "-o", "prog"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(files("work"),
            (std::vector<std::string>{".keep", "include", "main.c", "prog", "scale.c", "value.S"}));
  EXPECT_EQ(elf_type(dir.read("work/prog")), 3);

  run_result p = run("prog");
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(p.out, "scaled 42 103\n");
}

// A compile error in the middle input of three: clang's own message, the
// other two still compiled, nothing of the failing input left, no link.
// `left` is what work/ holds besides the sources afterwards.
void check_error_in_middle_input(HostClang &t, const std::vector<std::string> &args,
                                 const std::vector<std::string> &left) {
  std::string joined;
  for (const std::string &a : args)
    joined += " " + a;
  SCOPED_TRACE("vek" + joined);
  t.reset();
  t.dir.write("work/a.c", "int a(void) { return 1; }\n");
  t.dir.write("work/b.c", "int b(void) {\n  return 2\n}\n");
  t.dir.write("work/c.c", "int c(void) { return 3; }\nint main(void) { return 0; }\n");

  run_result r = t.vek(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "b.c:2:")) << r.err;
  EXPECT_TRUE(contains(r.err, "error:")) << r.err;
  EXPECT_FALSE(contains(r.err, "a.c:")) << r.err;
  EXPECT_FALSE(contains(r.err, "c.c:")) << r.err;

  std::vector<std::string> expected = {".keep", "a.c", "b.c", "c.c"};
  expected.insert(expected.end(), left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t.files("work"), expected);
}

TEST_F(HostClang, SyntaxErrorInOneOfThreeInputs) {
  check_error_in_middle_input(*this, {"-c", "a.c", "b.c", "c.c"}, {"a.o", "c.o"});
  check_error_in_middle_input(*this, {"a.c", "b.c", "c.c", "-o", "prog"}, {});
  check_error_in_middle_input(*this, {"-S", "a.c", "b.c", "c.c"}, {"a.s", "c.s"});
}

// The same inside a pipeline: the assembler at its end ends well on the
// empty input it is left with, and its object must still go.
TEST_F(HostClang, SyntaxErrorInOneOfThreePipelines) {
  check_error_in_middle_input(*this, {"-pipe", "-c", "a.c", "b.c", "c.c"}, {"a.o", "c.o"});
  check_error_in_middle_input(*this, {"-pipe", "a.c", "b.c", "c.c", "-o", "prog"}, {});
}

// -save-temps keeps the real intermediate files of each step.
TEST_F(HostClang, SaveTempsKeepsRealIntermediateFiles) {
  dir.write("work/m.c", "#define TWICE(x) ((x) * 2)\n"
                        "int marker_function(void) { return TWICE(MARK); }\n"
                        "int main(void) { return marker_function() == 84 ? 0 : 1; }\n");

  run_result r = vek({"-save-temps", "-DMARK=42", "m.c", "-o", "prog"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(files("work"), (std::vector<std::string>{".keep", "m.c", "m.i", "m.o", "m.s", "prog"}));

  std::string i = dir.read("work/m.i");
  EXPECT_TRUE(contains(i, "return ((42) * 2);")) << i;
  EXPECT_FALSE(contains(i, "#define")) << i;
  std::string s = dir.read("work/m.s");
  EXPECT_TRUE(contains(s, "\nmarker_function:")) << s;
  EXPECT_TRUE(contains(s, "\nmain:")) << s;
  EXPECT_EQ(elf_type(dir.read("work/m.o")), 1);
  EXPECT_EQ(run("prog").exit_code, 0);
}

// -E, -S and -c stop after their step and leave exactly the file asked for.
TEST_F(HostClang, StopAfterPreprocessingCompilingOrAssembling) {
  struct test_case {
    std::vector<std::string> args;
    std::string file;   // the one new file in work/, "" for none
    std::string marker; // in that file (or on stdout, for none)
    int type;           // its ELF type, 0 for text
  };
  const test_case cases[] = {
      {{"-E", "x.c"}, "", "int value = 7;", 0},
      {{"-E", "x.c", "-o", "x.pre"}, "x.pre", "int value = 7;", 0},
      {{"-S", "x.c"}, "x.s", "\nthe_function:", 0},
      {{"-S", "x.c", "-o", "other.s"}, "other.s", "\nthe_function:", 0},
      {{"-c", "x.c"}, "x.o", "", 1},
      {{"-c", "x.c", "-o", "y.o"}, "y.o", "", 1},
  };
  dir.write("work/x.c", "#define SEVEN 7\n"
                        "int value = SEVEN;\n"
                        "int the_function(void) { return value; }\n");
  for (const test_case &c : cases) {
    std::string joined;
    for (const std::string &a : c.args)
      joined += " " + a;
    SCOPED_TRACE("vek" + joined);
    run_result r = vek(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = {".keep", "x.c"};
    if (!c.file.empty()) expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files("work"), expected);
    std::string content = c.file.empty() ? r.out : dir.read("work/" + c.file);
    if (c.type)
      EXPECT_EQ(elf_type(content), c.type);
    else
      EXPECT_TRUE(contains(content, c.marker)) << content;
    if (!c.file.empty()) std::filesystem::remove(dir.file("work/" + c.file));
  }
}

// A static library made from vek -c objects, found with -L and -l.
TEST_F(HostClang, StaticLibraryWithLibraryPathAndName) {
  std::string ar = find_on_path("llvm-ar");
  if (ar.empty()) ar = find_on_path("ar");
  if (ar.empty()) GTEST_SKIP() << "no llvm-ar or ar on PATH";
  dir.write("work/add.c", "int add(int a, int b) { return a + b; }\n");
  dir.write("work/mul.c", "int mul(int a, int b) { return a * b; }\n");
  dir.write("work/main.c", "#include <stdio.h>\n"
                           "int add(int, int);\n"
                           "int mul(int, int);\n"
                           "int main(void) { printf(\"%d\\n\", add(mul(6, 7), 1)); return 0; }\n");

  run_result c = vek({"-c", "add.c", "mul.c"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  dir.write("work/lib/.keep", "");
  run_result a = vek_test::run_program(ar, {"ar", "rcs", "lib/libcalc.a", "add.o", "mul.o"},
                                       {.cwd = dir.file("work")});
  ASSERT_EQ(a.exit_code, 0) << a.err;

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-L", "lib", "main.c", "-lcalc", "-o", "prog"},
        std::vector<std::string>{"-Llib", "main.c", "-lcalc", "-o", "prog"}}) {
    run_result r = vek(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    run_result p = run("prog");
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, "43\n");
  }

  // Without -L the library is not found, and the linker says so.
  run_result r = vek({"main.c", "-lcalc", "-o", "prog2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "calc")) << r.err;
  EXPECT_FALSE(dir.exists("work/prog2"));
}

// -pipe joins the compile steps by pipes and makes the same files: the tools
// are deterministic (no build id, no temporary names in what they write), so
// the outputs are compared byte for byte, and the program is run as well.
TEST_F(HostClang, PipeMakesTheSameFiles) {
  struct test_case {
    std::vector<std::string> args;
    std::string file;
  };
  const test_case cases[] = {
      {{"p.c", "-o", "prog"}, "prog"},
      {{"-c", "p.c"}, "p.o"},
      {{"-S", "p.c"}, "p.s"},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.file);
    reset();
    dir.write("work/p.h", "#define TIMES 6\n");
    dir.write("work/p.c", "#include <stdio.h>\n"
                          "#include \"p.h\"\n"
                          "int main(void) { printf(\"%d\\n\", TIMES * 7); return 0; }\n");

    run_result with_files = vek(c.args);
    ASSERT_EQ(with_files.exit_code, 0) << with_files.err;
    std::string expected = dir.read("work/" + c.file);
    std::filesystem::remove(dir.file("work/" + c.file));

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-pipe", "-v"});
    run_result with_pipe = vek(args);
    ASSERT_EQ(with_pipe.exit_code, 0) << with_pipe.err;
    std::vector<std::string> expected_files = {".keep", c.file, "p.c", "p.h"};
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(files("work"), expected_files);
    EXPECT_TRUE(dir.read("work/" + c.file) == expected)
        << c.file << " made with and without -pipe differ";

    // The preprocessor's output goes down a pipe, and no intermediate file
    // is named.
    std::string line;
    for (size_t pos = 0; pos < with_pipe.err.size();) {
      size_t end = with_pipe.err.find('\n', pos);
      std::string l = with_pipe.err.substr(pos, end - pos);
      if (contains(l, "clang -E ")) line = l;
      pos = end == std::string::npos ? end : end + 1;
    }
    EXPECT_TRUE(contains(line, " | clang -S ")) << with_pipe.err;
    if (c.file != "p.s") EXPECT_TRUE(contains(line, " | llvm-mc ")) << with_pipe.err;
    const std::string tmp = dir.file("tmp") + "/";
    for (size_t at = line.find(tmp); at != std::string::npos; at = line.find(tmp, at + 1)) {
      std::string name = line.substr(at, line.find(' ', at) - at);
      EXPECT_TRUE(name.ends_with(".o")) << "an intermediate file: " << name;
    }

    if (c.file == "prog") {
      run_result p = run("prog");
      EXPECT_EQ(p.exit_code, 0) << p.err;
      EXPECT_EQ(p.out, "42\n");
    }
  }
}

// The README's worked example: its hello.c and its host-clang commands, run
// as written (the specs file where the commands name it), do what their
// comments say.
TEST_F(HostClang, ReadmeCommandsDoWhatTheySay) {
  std::ifstream in(vek_test::source_dir() + "/README.md");
  std::string source, line;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> comments;
  bool in_source = false;
  while (std::getline(in, line)) {
    if (in_source) {
      if (line == "    EOF")
        in_source = false;
      else
        source += line.substr(4) + "\n";
    } else if (line == "    cat > hello.c <<'EOF'") {
      in_source = true;
    } else if (line.rfind("    vek -specs=examples/specs/host-clang.specs ", 0) == 0) {
      size_t hash = line.find('#');
      comments.push_back(hash == std::string::npos ? "" : line.substr(hash));
      std::istringstream words(line.substr(0, line.find_first_of("#&")));
      std::vector<std::string> argv;
      for (std::string w; words >> w;)
        argv.push_back(w);
      argv.erase(argv.begin()); // "vek"
      commands.push_back(argv);
    }
  }
  ASSERT_EQ(source, "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n");
  ASSERT_EQ(commands.size(), 4u);
  std::ifstream specs(specs_file());
  std::ostringstream specs_text;
  specs_text << specs.rdbuf();

  for (size_t i = 0; i < commands.size(); i++) {
    SCOPED_TRACE(comments[i]);
    reset();
    dir.write("work/hello.c", source);
    dir.write("work/examples/specs/host-clang.specs", specs_text.str());
    run_result r = vek_as_written(commands[i]);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> made;
    for (const std::string &f : files("work"))
      if (f != ".keep" && f != "examples" && f != "hello.c") made.push_back(f);
    if (contains(comments[i], "keeps")) {
      EXPECT_EQ(made, (std::vector<std::string>{"hello", "hello.i", "hello.o", "hello.s"}));
    } else if (contains(comments[i], "llvm-mc")) {
      EXPECT_EQ(made, std::vector<std::string>{"hello.o"});
      size_t e = r.err.find("\n clang -E "), s = r.err.find("\n clang -S "),
             m = r.err.find("\n llvm-mc ");
      EXPECT_TRUE(e < s && s < m && m != std::string::npos) << r.err;
    } else {
      EXPECT_EQ(made, std::vector<std::string>{"hello"});
      run_result p = run("hello");
      EXPECT_EQ(p.out, "hello\n");
    }
  }
}

} // namespace
