// Named specs and the specs-file reader: set_spec and its append rule,
// skip_whitespace, blocks and their layout rules, the directives, every
// malformed-file message with its offset, and the -dumpspecs format.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

// Offsets count from the start of the text. Three newlines in a row stop the skip one past the
// first, so "\n\n\nx" gives 1 and " \n\n\nx" gives 2, while two newlines are skipped whole. The
// empty line left standing is what lets the reader tell an empty body from white space. A comment
// goes with its newline: "# a\n# b\n\tx" is 4 + 4 + 1 = 9.
TEST(SpecsSkipWhitespaceTest, StopsAtTheNextSignificantCharacter) {
  const std::pair<const char *, long> table[] = {
      {"x", 0},        {"  \tx", 3}, {"\n\nx", 2},         {"\n\n\nx", 1}, {" \n\n\nx", 2},
      {"# c\nx", 4},   {"#c", 2},    {"# a\n# b\n\tx", 9}, {"\n\n", 2},    {"", 0},
      {"\n\n\n\n", 1}, {"a b", 0},   {"\r\nx", 0},
  };
  for (const auto &[text, offset] : table) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(vek::skip_whitespace(text) - text, offset);
  }
}

// Each helper works on the fixture's own context and search state, so successive reads in one test
// build on each other: a second file sees the named specs, compiler entries and link command that
// the first one left. fresh_named_specs() resets just the named-spec table.
class SpecsTest : public spec_fixture {
protected:
  // With the default name a second call overwrites the first file, which is fine once that file
  // has been read. A test that needs two files at once, or a file that includes another, has to
  // name them.
  std::string file(const std::string &text, const std::string &name = "t.specs") {
    return tmp.write(name, text);
  }
  // Nothing here catches exit_called, so a file that is refused ends the test with that exception.
  // With main_p 0 the % directives are recognised; with 1 they are taken as block headers.
  void read(const std::string &text, int main_p = 0) {
    vek::read_specs(context, search, file(text).c_str(), main_p);
  }

  // Reads `text`, expecting the run to end with status 1; returns stderr.
  std::string read_fatal(const std::string &text, int main_p = 0) {
    return read_path_fatal(file(text), main_p);
  }
  // Takes the path as given, so it can name a directory or a file that does not exist. The capture
  // has to be in place before the read, as the message is written before the hook throws.
  std::string read_path_fatal(const std::string &path, int main_p = 0) {
    fd_capture err(2);
    int status = exit_status_of([&] { vek::read_specs(context, search, path.c_str(), main_p); });
    EXPECT_EQ(status, 1) << "the file was accepted";
    return err.text();
  }

  // The two marker texts keep three cases apart: no such name, a name with a null text, and a name
  // with an empty text, which comes back as "". A renamed spec is of the last kind, not the first.
  std::string value(const char *name) {
    int spec = vek::find_named_spec(context.named_specs, name, static_cast<int>(std::strlen(name)));
    if (spec < 0) return "<none>";
    const char *text = vek::named_spec_value(context.named_specs, spec);
    return text ? text : "<null>";
  }

  // Clears the recorded commands first, so the result holds those of this spec alone. The input is
  // prog.c, hence %b yields prog. Specs passed in end with a newline, which ends the command.
  std::vector<command> interpret(const std::string &spec) {
    set_input("prog.c");
    recorded.clear();
    EXPECT_EQ(run(spec), 0);
    return recorded;
  }
};

TEST_F(SpecsTest, SetSpecCreatesReplacesAndAppends) {
  // The built-in entries can be looked up by name from the start, but the list that
  // first_named_spec walks is not linked yet, which -1 shows. The first set_spec links it behind
  // the new entry.
  EXPECT_EQ(vek::first_named_spec(context.named_specs), -1);
  std::string name = "mine";
  vek::set_spec(context.named_specs, name.c_str(), "-a");
  name[0] = 'X';
  int head = vek::first_named_spec(context.named_specs);
  ASSERT_GE(head, 0);
  EXPECT_STREQ(vek::named_spec_name(context.named_specs, head), "mine")
      << "new entries go in front, named by a copy";
  ASSERT_GE(vek::next_named_spec(head), 0);
  EXPECT_STREQ(vek::named_spec_name(context.named_specs, vek::next_named_spec(head)), "asm")
      << "then the built-in table in order";
  EXPECT_EQ(value("mine"), "-a");

  // Appending drops the '+' and keeps the white space after it as the separator: "-a" and "+ -b"
  // make "-a -b", and a tab stays a tab.
  vek::set_spec(context.named_specs, "mine", "+ -b");
  EXPECT_EQ(value("mine"), "-a -b");
  vek::set_spec(context.named_specs, "mine", "+\t-c");
  EXPECT_EQ(value("mine"), "-a -b\t-c");
  vek::set_spec(context.named_specs, "mine", "+-d");
  EXPECT_EQ(value("mine"), "+-d") << "no white space after '+': replaced";
  // A lone '+' has no white space after it, so it replaces the value as any other text does.
  vek::set_spec(context.named_specs, "mine", "+");
  EXPECT_EQ(value("mine"), "+");
  // For a name that does not exist yet the append starts from nothing, and the separating blank
  // stays in front.
  vek::set_spec(context.named_specs, "fresh", "+ -x");
  EXPECT_EQ(value("fresh"), " -x");

  vek::set_spec(context.named_specs, "lib", "+ -lm");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lc -lm") << "the variable itself changes";
  std::string copy = "-Dq";
  vek::set_spec(context.named_specs, "cpp", copy.c_str());
  copy[1] = 'X';
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Dq") << "the text is copied";
  // %C and %L pick up the values just set, so interpretation reads the same variables that
  // set_spec changes.
  EXPECT_EQ(interpret("t %C %L\n"), (std::vector<command>{{"t", "-Dq", "-lc", "-lm"}}));
}

TEST_F(SpecsTest, BuiltInTableOrder) {
  // init_spec links the built-in entries without adding any, so the walk shows them alone.
  // dump_specs writes its named specs in this same order.
  vek::init_spec(context);
  std::vector<std::string> names;
  for (int spec = vek::first_named_spec(context.named_specs); spec >= 0;
       spec = vek::next_named_spec(spec))
    names.push_back(vek::named_spec_name(context.named_specs, spec));
  EXPECT_EQ(names, (std::vector<std::string>{"asm",
                                             "asm_final",
                                             "cpp",
                                             "tarn1",
                                             "tarn1plus",
                                             "endfile",
                                             "link",
                                             "lib",
                                             "libvek",
                                             "startfile",
                                             "switches_need_spaces",
                                             "signed_char",
                                             "predefines",
                                             "cross_compile",
                                             "version",
                                             "multilib",
                                             "multilib_defaults",
                                             "multilib_extra",
                                             "multilib_matches",
                                             "linker"}));
}

TEST_F(SpecsTest, OnlyInitSpecSaysItUsesTheBuiltInSpecs) {
  vek::set_verbose_notices(true);
  {
    fd_capture err(2);
    vek::set_spec(context.named_specs, "x", "y");
    EXPECT_EQ(err.text(), "");
  }
  // The set_spec call above has linked the built-in entries, so the table is made anew to give
  // init_spec an unlinked list.
  fresh_named_specs();
  {
    fd_capture err(2);
    vek::init_spec(context);
    EXPECT_EQ(err.text(), "Using builtin specs.\n");
  }
}

TEST_F(SpecsTest, Blocks) {
  // The layouts covered are a body on the header's own line, blanks before the colon, a
  // backslash-newline joining two lines, and a comment inside a body. The comment is cut up to its
  // newline, but the blank before it stays, giving "end \nfile". Inner newlines are kept and the
  // last one is dropped.
  read("# leading comment\n"
       "*cpp:\n-Dfoo\n\n"
       "*asm: -a1\n\n"
       "*tarn1 \t:\n-f1\n-f2\n\n"
       "*asm_final:\n-x \\\n-y\n\n"
       "*endfile:\nend # the end\nfile\n\n"
       "*lib:\n+ -lm\n\n"
       "*libvek:\n+-lv\n\n"
       "*link:\n-l1\n  \n-l2\n\n"
       "*mine:\n-m %b.m\n\n"
       "*link_command:\nld %o\n");
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Dfoo");
  EXPECT_STREQ(named(vek::asm_spec_id), "-a1");
  EXPECT_STREQ(named(vek::tarn1_spec_id), "-f1\n-f2");
  EXPECT_STREQ(named(vek::asm_final_spec_id), "-x -y");
  EXPECT_STREQ(named(vek::endfile_spec_id), "end \nfile");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lc -lm");
  EXPECT_STREQ(named(vek::libvek_spec_id), "+-lv");
  EXPECT_STREQ(named(vek::link_spec_id), "-l1\n  \n-l2") << "a line of blanks does not end a body";
  EXPECT_EQ(value("mine"), "-m %b.m");
  // The name link_command goes to the context's link command, and the compilers table keeps its
  // built-in size.
  EXPECT_STREQ(context.link_command_spec, "ld %o");
  EXPECT_EQ(context.compilers.n_compilers, vek::n_default_compilers);
  EXPECT_EQ(interpret("t %(mine)\n"), (std::vector<command>{{"t", "-m", "prog.m"}}));
}

// Named specs of a file keep their names and bodies in its text, the
// entries in blocks: many of them, then a second file replacing, extending
// and renaming some, and the built-in values put back after.
TEST_F(SpecsTest, ManyNamedSpecsAcrossFiles) {
  const int n = 2500; // more entries than one block holds
  std::string first, second;
  for (int i = 0; i < n; i++)
    first += "*n" + std::to_string(i) + ":\n-a" + std::to_string(i) + "\n\n";
  // The second file covers a replacement (n0), an append to an entry of the first file (n1), two
  // appends in a row (n2499), a rename that leaves n3 in place but empty, and a name given twice,
  // where the later block wins (n4).
  second = "*n0:\n-b0\n\n*n1:\n+ -b1\n\n*n2499:\n+ -b\n\n*n2499:\n+ -c\n\n"
           "%rename n3 r3\n*n4:\n-d\n\n*n4:\n-e\n\n*new:\n-f\n\n";
  read(first);
  vek::read_specs(context, search, file(second, "second.specs").c_str(), 0);
  struct {
    const char *name;
    const char *want;
  } cases[] = {
      {"n0", "-b0"}, {"n1", "-a1 -b1"},   {"n2499", "-a2499 -b -c"},
      {"n3", ""},    {"r3", "-a3"},       {"n4", "-e"},
      {"new", "-f"}, {"n1234", "-a1234"}, {"n2500", "<none>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(value(c.name), c.want) << c.name;
  EXPECT_EQ(interpret("t %(n1)\n"), (std::vector<command>{{"t", "-a1", "-b1"}}));
  fresh_named_specs();
  EXPECT_EQ(value("n1"), "<none>");
  // Reading the first file again gives plain "-a1": the " -b1" appended before went away with the
  // old table.
  read(first);
  EXPECT_EQ(value("n1"), "-a1");
}

TEST_F(SpecsTest, EmptyLinesAroundABody) {
  // Two empty lines after a header: an empty value.
  read("*cpp:  \n\n\n*lib:\n-ly\n");
  EXPECT_STREQ(named(vek::cpp_spec_id), "");
  EXPECT_STREQ(named(vek::lib_spec_id), "-ly");
  // One empty line: the next non-empty line is the body, header or not.
  read("*asm:\n\n*tarn1:\n-t\n");
  EXPECT_STREQ(named(vek::asm_spec_id), "*tarn1:\n-t");
  // The header line of tarn1 was swallowed as text of asm, so tarn1 still has its built-in value.
  EXPECT_STREQ(named(vek::tarn1_spec_id), "-fno-builtin");
  // A comment line or a line of blanks breaks a run of empty lines.
  read("*link:\n-a\n\n# c\n\n*endfile:\n-e\n\n  \n\n*lib:\n-l\n");
  EXPECT_STREQ(named(vek::link_spec_id), "-a");
  EXPECT_STREQ(named(vek::endfile_spec_id), "-e");
  EXPECT_STREQ(named(vek::lib_spec_id), "-l");
}

// The end of the text has to end a comment, a directive and a body just as a newline would. The
// body here has three characters; a single character at the very end is refused, as "*cpp:\nx" in
// MalformedFiles shows.
TEST_F(SpecsTest, LastLinesWithoutNewline) {
  read("*lib:\n-lz\n\n# end");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lz");
  read("*lib:\n-lq\n\n%include_noerr <nosuch-vek-specs>");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lq");
  read("*lib:\n-lr");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lr");
}

TEST_F(SpecsTest, CompilerEntriesAreAppended) {
  // A header that does not start with '*' and is not empty adds a compiler entry. Entries go
  // behind the built-in ones in file order, so .foo, @bar and .c land at n_default_compilers + 0,
  // 1 and 2.
  read(".foo:\nfoo-tool %i\n\n@bar:\nbar-tool %i\n\n.c:\nmy-cc %i\n");
  vek::compiler_table &table = context.compilers;
  ASSERT_EQ(table.n_compilers, vek::n_default_compilers + 3);
  const vek::compiler &foo = table.entries[vek::n_default_compilers];
  EXPECT_STREQ(foo.suffix, ".foo");
  // The whole body becomes the first piece of the spec, and the remaining pieces stay null.
  EXPECT_STREQ(foo.spec[0], "foo-tool %i");
  EXPECT_EQ(foo.spec[1], nullptr);
  EXPECT_EQ(foo.spec[2], nullptr);
  EXPECT_EQ(foo.spec[3], nullptr);
  EXPECT_STREQ(table.entries[vek::n_default_compilers + 1].suffix, "@bar");
  // The entry at index n_compilers is a terminator with all its pointers null. It has to be there
  // again after every append, since it lies one past the counted entries.
  const vek::compiler &end = table.entries[table.n_compilers];
  EXPECT_EQ(end.suffix, nullptr);
  for (const char *piece : end.spec)
    EXPECT_EQ(piece, nullptr);

  // The second argument is the length of the name. With no language given the suffix .c decides;
  // below, the language "bar" selects the @bar entry although the file is x.q.
  const vek::compiler *c = vek::lookup_compiler(table, "x.c", 3, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->spec[0], "my-cc %i") << "the later entry wins";
  const vek::compiler *bar = vek::lookup_compiler(table, "x.q", 3, "bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(bar->spec[0], "bar-tool %i");
}

TEST_F(SpecsTest, EmptyNameSetsOnlyTheLinkCommand) {
  read(":\nmy-ld %o\n");
  EXPECT_STREQ(context.link_command_spec, "my-ld %o");
  EXPECT_EQ(context.compilers.n_compilers, vek::n_default_compilers);
}

// Each "\r\n" has to become "\n" before the layout rules are applied, because skip_whitespace
// stops at '\r'. That way "\r\n\r\n" still ends the lib body and the backslash still joins -Db and
// -Dc. A '\r' with no newline after it stays in the text.
TEST_F(SpecsTest, CarriageReturnsBeforeNewlinesAreDropped) {
  read("*lib:\r\n-lcr\r\n\r\n*cpp:\r\n-Da\r-Db \\\r\n-Dc\r\n");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lcr");
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Da\r-Db -Dc");
}

// The link command is checked even when the file is no main file and its own blocks are well
// formed: *cpp sets no link command, so the null one is found and ends the run.
TEST_F(SpecsTest, NoLinkCommand) {
  context.link_command_spec = nullptr;
  EXPECT_EQ(read_fatal("*cpp:\n-Dx\n"), "vek: spec file has no spec for linking\n");
}

// The message leaves out the "vek: " in front and the newline at the end, which the loop adds for
// all rows.
struct malformed_case {
  std::string text;
  int main_p;
  std::string message;
};

TEST_F(SpecsTest, MalformedFiles) {
  const std::string block = "*cpp:\nx\n\n"; // 9 characters
  // Numbers are offsets into the text. A missing colon is reported where the header's line ends: 9
  // for the block plus 7 for "*lib -l" is 16. For %include it is the offset where '<' is due plus
  // 2, so "%include x" gives 9 + 2 = 11. For %rename it is where the name rule fails; a name must
  // start with a letter, so "_x" fails at 9 + 12 = 21. An unknown command is reported at its '%'.
  const malformed_case table[] = {
      {"*cpp\n-Dx\n", 0, "specs file malformed after 4 characters"},
      {"*cpp", 0, "specs file malformed after 4 characters"},
      {block + "*lib -l\n", 0, "specs file malformed after 16 characters"},
      {"\n\n\n*cpp:\nx\n", 0, "specs file malformed after 1 characters"},
      {"*cpp:\nx\n\n\n", 0, "specs file malformed after 8 characters"},
      {"*cpp: x", 0, "specs file malformed after 6 characters"},
      {"*cpp:\nx", 0, "specs file malformed after 6 characters"},
      {"*cpp:", 0, "specs file malformed after 5 characters"},
      {"*cpp:\n", 0, "specs file malformed after 6 characters"},
      {"*cpp:\n\n", 0, "specs file malformed after 7 characters"},
      // In a main file a directive is a block header without a colon.
      {"%include <x>\n*cpp:\nx\n", 1, "specs file malformed after 12 characters"},
      {block + "%rename cpp x\n", 1, "specs file malformed after 22 characters"},
      {"%include<x>\n", 0, "specs unknown % command after 0 characters"},
      {block + "%foo\n", 0, "specs unknown % command after 9 characters"},
      {block + "%includex <y>\n", 0, "specs unknown % command after 9 characters"},
      {"%rename\n", 0, "specs unknown % command after 0 characters"},
      {"%include x\n", 0, "specs %include syntax malformed after 11 characters"},
      {block + "%include  <x> \n", 0, "specs %include syntax malformed after 21 characters"},
      {"%include <x\n", 0, "specs %include syntax malformed after 11 characters"},
      {"%include <x", 0, "specs %include syntax malformed after 11 characters"},
      {"%include \n", 0, "specs %include syntax malformed after 11 characters"},
      {"%include_noerr y>\n", 0, "specs %include syntax malformed after 17 characters"},
      {"%rename 1cpp x\n", 0, "specs %rename syntax malformed after 8 characters"},
      {"%rename cpp\n", 0, "specs %rename syntax malformed after 11 characters"},
      {"%rename cpp", 0, "specs %rename syntax malformed after 11 characters"},
      {"%rename cpp  1x\n", 0, "specs %rename syntax malformed after 13 characters"},
      {"%rename cpp x \n", 0, "specs %rename syntax malformed after 13 characters"},
      {"%rename cpp x y\n", 0, "specs %rename syntax malformed after 13 characters"},
      {block + "%rename cpp\t_x\n", 0, "specs %rename syntax malformed after 21 characters"},
      {"%rename nosuch x\n", 0, "specs nosuch spec was not found to be renamed"},
      {"%rename nosuch nosuch\n", 0, "specs nosuch spec was not found to be renamed"},
  };
  // The rows share one context, and those that begin with the block set cpp before they fail. A
  // row must therefore not depend on the value an earlier one left.
  for (const auto &c : table) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(read_fatal(c.text, c.main_p), "vek: " + c.message + "\n");
  }
}

TEST_F(SpecsTest, UnreadableFiles) {
  // Both messages give the path as passed in, followed by the system's text for the error.
  EXPECT_EQ(read_path_fatal(tmp.path()), "vek: " + tmp.path() + ": Is a directory\n");
  std::string missing = tmp.path() + "/nosuch.specs";
  EXPECT_EQ(read_path_fatal(missing), "vek: " + missing + ": No such file or directory\n");
}

TEST_F(SpecsTest, IncludeIsFoundAlongTheStartfilePrefixes) {
  tmp.write("inc/part.specs", "*lib:\n+ -lb\n");
  tmp.write("inc/with blank.specs", "*cpp:\n-Dblank\n");
  // The prefix needs its trailing '/', since the test relies on prefix and file name together
  // making the path.
  add_startfile_prefix(tmp.prefix() + "inc/");
  // The order of the appends shows when the include is read: were it put off to the end of the
  // file, lib would be "-la -lc -lb". The second directive separates its name with a tab, has a
  // blank inside the brackets and ends the file without a newline.
  read("*lib:\n-la\n\n%include <part.specs>\n*lib:\n+ -lc\n\n%include\t<with blank.specs>");
  EXPECT_STREQ(named(vek::lib_spec_id), "-la -lb -lc")
      << "the included blocks take effect in place";
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Dblank");
}

TEST_F(SpecsTest, IncludedDirectivesAreRecognised) {
  tmp.write("inc/a.specs", "%include <b.specs>\n");
  tmp.write("inc/b.specs", "*lib:\n-lb\n");
  add_startfile_prefix(tmp.prefix() + "inc/");
  // An included file is not read as a main file, otherwise the directive in a.specs would be
  // refused as a header without a colon.
  read("%include <a.specs>\n");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lb");
}

// As no prefix yields the file, the message has the bare name from the directive and no directory.
TEST_F(SpecsTest, MissingIncludeIsFatal) {
  EXPECT_EQ(read_fatal("%include <nosuch-vek-h6.specs>\n"),
            "vek: nosuch-vek-h6.specs: No such file or directory\n");
}

TEST_F(SpecsTest, MissingOptionalIncludeIsSkipped) {
  {
    fd_capture err(2);
    read("%include_noerr <nosuch-vek-h6.specs>\n*lib:\n-lq\n");
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_STREQ(named(vek::lib_spec_id), "-lq");
  // Skipping the file is reported just when notices are on; the captured text above is empty for
  // the same directive.
  vek::set_verbose_notices(true);
  std::string path = file("%include_noerr <nosuch-vek-h6.specs>\n");
  fd_capture err(2);
  vek::read_specs(context, search, path.c_str(), 0);
  EXPECT_EQ(err.text(),
            "Reading specs from " + path + "\nCould not find specs file nosuch-vek-h6.specs\n");
}

TEST_F(SpecsTest, OptionalIncludeIsReadWhenFound) {
  tmp.write("inc/opt.specs", "*lib:\n-lopt\n");
  add_startfile_prefix(tmp.prefix() + "inc/");
  read("%include_noerr <opt.specs>\n");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lopt");
}

TEST_F(SpecsTest, IncludeNestingIsLimited) {
  // The prefix makes the file find itself, and the included path is spelled the same as the one
  // passed in, so the message can be compared with that path whichever level reports it.
  add_startfile_prefix(tmp.prefix());
  std::string path = file("%include <self.specs>\n", "self.specs");
  EXPECT_EQ(read_path_fatal(path),
            "vek: " + path + ": specs %include nested more than 64 levels deep\n");
  // The limit counts files being read, not files read before.
  tmp.write("flat.specs", "*lib:\n+ -lf\n");
  std::string many;
  // Seventy includes in a row are more than the 64 levels allowed, yet none is nested in another,
  // so all are read and each appends one " -lf" to the built-in "-lc".
  for (int i = 0; i < 70; i++)
    many += "%include <flat.specs>\n";
  read(many);
  std::string expected = "-lc";
  for (int i = 0; i < 70; i++)
    expected += " -lf";
  EXPECT_EQ(named(vek::lib_spec_id), expected);
}

// The reference to oldcpp inside the new cpp body is kept as text and expanded at interpretation,
// so the order in the file matters: the rename has to come before the block that gives cpp its new
// value.
TEST_F(SpecsTest, RenameKeepsTheOldValueReachable) {
  read("*cpp:\n-Dold\n\n%rename cpp oldcpp\n*cpp:\n%(oldcpp) -Dnew\n");
  EXPECT_EQ(value("oldcpp"), "-Dold");
  EXPECT_EQ(interpret("t %C\n"), (std::vector<command>{{"t", "-Dold", "-Dnew"}}));
}

TEST_F(SpecsTest, RenameAloneEmptiesTheSpec) {
  vek::set_spec(context.named_specs, "cpp", "-Dold");
  vek::set_verbose_notices(true);
  std::string path = file("%rename\tcpp\t oldcpp\n");
  {
    fd_capture err(2);
    vek::read_specs(context, search, path.c_str(), 0);
    EXPECT_EQ(err.text(), "Reading specs from " + path + "\nrename spec cpp to oldcpp\n");
  }
  EXPECT_STREQ(named(vek::cpp_spec_id), "");
  // The emptied %C adds no argument at all, not an empty one, so x follows t directly.
  EXPECT_EQ(interpret("t %C x %(oldcpp)\n"), (std::vector<command>{{"t", "x", "-Dold"}}));
  // The empty text is no allocation: replacing it frees nothing.
  vek::set_spec(context.named_specs, "cpp", "-Dnew");
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Dnew");
}

TEST_F(SpecsTest, RenameOfABuiltInValue) {
  read("%rename lib mylib\n*lib:\n%(mylib) -lextra\n");
  EXPECT_EQ(value("mylib"), "-lc");
  EXPECT_EQ(interpret("ld %L\n"), (std::vector<command>{{"ld", "-lc", "-lextra"}}));
}

TEST_F(SpecsTest, RenameToAnExistingNameUsesTheAppendRule) {
  vek::set_spec(context.named_specs, "mylib", "-la");
  // Set directly, the text keeps its '+'. The rename then hands it to mylib under the rule of
  // set_spec, so it extends "-la" instead of replacing it.
  named(vek::lib_spec_id) = "+ -lq";
  read("%rename lib mylib\n");
  EXPECT_EQ(value("mylib"), "-la -lq");
  EXPECT_STREQ(named(vek::lib_spec_id), "");
}

// A rename moves the text and empties the old name. With both names the same that would lose the
// value, so the case has to be left alone. The source must still exist: "%rename nosuch nosuch" is
// fatal.
TEST_F(SpecsTest, RenameToItsOwnNameDoesNothing) {
  vek::set_spec(context.named_specs, "cpp", "-Dkeep");
  read("%rename cpp cpp\n");
  EXPECT_STREQ(named(vek::cpp_spec_id), "-Dkeep");
}

TEST_F(SpecsTest, ReadingSaysWhichFile) {
  vek::set_verbose_notices(true);
  std::string path = file("*lib:\n-lv\n");
  fd_capture err(2);
  vek::read_specs(context, search, path.c_str(), 1);
  EXPECT_EQ(err.text(), "Reading specs from " + path + "\n");
}

// Just a named-spec block links the list. A compiler entry and a link command do not, so after
// such a main file the list still has to be linked before it can be walked.
TEST_F(SpecsTest, MainFileWithoutNamedSpecsLeavesTheListUnlinked) {
  read(".x:\nx-tool\n\n:\nld\n", 1);
  EXPECT_EQ(vek::first_named_spec(context.named_specs), -1);
}

TEST_F(SpecsTest, DumpSpecsFormatReadsBack) {
  std::string out;
  {
    fd_capture capture(1);
    vek::dump_specs(context);
    out = capture.text();
  }
  std::string expected;
  // The multilib texts come from the search state, to which the named-spec table is bound, and the
  // others from the table itself. A null text is written like an empty one.
  const std::pair<const char *, const char *> values[] = {
      {"asm", named(vek::asm_spec_id)},
      {"asm_final", named(vek::asm_final_spec_id)},
      {"cpp", named(vek::cpp_spec_id)},
      {"tarn1", named(vek::tarn1_spec_id)},
      {"tarn1plus", named(vek::tarn1plus_spec_id)},
      {"endfile", named(vek::endfile_spec_id)},
      {"link", named(vek::link_spec_id)},
      {"lib", named(vek::lib_spec_id)},
      {"libvek", named(vek::libvek_spec_id)},
      {"startfile", named(vek::startfile_spec_id)},
      {"switches_need_spaces", named(vek::switches_need_spaces_id)},
      {"signed_char", named(vek::signed_char_spec_id)},
      {"predefines", named(vek::cpp_predefines_id)},
      {"cross_compile", named(vek::cross_compile_id)},
      {"version", named(vek::compiler_version_id)},
      {"multilib", search.multilib.select},
      {"multilib_defaults", search.multilib.defaults},
      {"multilib_extra", search.multilib.extra},
      {"multilib_matches", search.multilib.matches},
      {"linker", named(vek::linker_name_spec_id)},
  };
  // An empty value gives "*asm:" and three newlines, which the reader takes as an empty body. With
  // one newline fewer, the next header would be read as the value of asm.
  for (const auto &[name, text] : values)
    expected += std::string("*") + name + ":\n" + (text ? text : "") + "\n\n";
  expected += std::string("*link_command:\n") + context.link_command_spec + "\n\n";
  EXPECT_EQ(out, expected);
  // rfind with position 0 asks whether the output starts with this text. It pins the exact bytes
  // apart from the expected string built above.
  EXPECT_EQ(out.rfind("*asm:\n\n\n*asm_final:\n\n\n*cpp:\n\n\n*tarn1:\n-fno-builtin\n\n", 0), 0u);

  // The output is a main specs file that gives back the same values.
  std::vector<std::string> before;
  // The texts are copied here because the fresh table and the read below replace what these
  // pointers came from. The last loop uses just the names.
  for (const auto &[name, text] : values)
    before.push_back(text ? text : "");
  std::string link_before = context.link_command_spec;
  fresh_named_specs();
  // Read as a main file, the dump must be made of blocks alone, with no directive among them.
  read(out, 1);
  size_t i = 0;
  for (const auto &[name, text] : values) {
    SCOPED_TRACE(name);
    EXPECT_EQ(value(name), before[i++]);
  }
  EXPECT_EQ(context.link_command_spec, link_before);
  EXPECT_EQ(context.compilers.n_compilers, vek::n_default_compilers);
}

} // namespace
