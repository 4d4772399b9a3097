// The compilers table and lookup_compiler: suffixes and languages, aliases
// followed once, the "#" entries, linker inputs, standard input, and
// entries added later winning over built-in ones.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

class CompilersTest : public ::testing::Test {
protected:
  void SetUp() override { saved_error_count = vek::error_count; }
  void TearDown() override { vek::error_count = saved_error_count; }

  const vek::compiler *lookup(const std::string &name, const char *language = nullptr) {
    return lookup_in(table, name, language);
  }
  static const vek::compiler *lookup_in(vek::compiler_table &t, const std::string &name,
                                        const char *language = nullptr) {
    return vek::lookup_compiler(t, name.c_str(), static_cast<int>(name.size()), language);
  }

  // The built-in entries followed by `added`.
  static std::vector<vek::compiler> with_added(std::initializer_list<vek::compiler> added) {
    std::vector<vek::compiler> list(vek::default_compilers,
                                    vek::default_compilers + vek::n_default_compilers);
    list.insert(list.end(), added);
    return list;
  }

  // The built-in "@" entry for `language`.
  static const vek::compiler *language_entry(const std::string &language) {
    const vek::compiler *found = nullptr;
    for (int i = 0; i < vek::n_default_compilers; i++)
      if (vek::default_compilers[i].suffix == "@" + language) found = &vek::default_compilers[i];
    return found;
  }

  // The "@" entry for `language` in the table.
  const vek::compiler *working_entry(const std::string &language) const {
    for (int i = table.n_compilers - 1; i >= 0; i--)
      if (table.entries[i].suffix == "@" + language) return &table.entries[i];
    return nullptr;
  }

  // Whether `e` carries the spec pieces of the language entry.
  static ::testing::AssertionResult has_pieces_of(const vek::compiler *e,
                                                  const std::string &language) {
    const vek::compiler *lang = language_entry(language);
    if (!lang) return ::testing::AssertionFailure() << "no @" << language << " entry";
    if (!e) return ::testing::AssertionFailure() << "no entry";
    for (int i = 0; i < 4; i++)
      if (e->spec[i] != lang->spec[i])
        return ::testing::AssertionFailure() << "piece " << i << " differs from @" << language;
    return ::testing::AssertionSuccess();
  }

  // The table as a run starts with it.
  vek::compiler_table table;
  int saved_error_count = 0;
};

TEST_F(CompilersTest, TableShape) {
  EXPECT_EQ(vek::n_default_compilers, 58);
  const vek::compiler &end = vek::default_compilers[vek::n_default_compilers];
  EXPECT_EQ(end.suffix, nullptr);
  for (const char *piece : end.spec)
    EXPECT_EQ(piece, nullptr);
}

TEST_F(CompilersTest, CSourceGetsTheTwoPiecesOfC) {
  const vek::compiler *e = lookup("x.c");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->suffix, ".c");
  EXPECT_TRUE(has_pieces_of(e, "c"));
  ASSERT_NE(e->spec[0], nullptr);
  ASSERT_NE(e->spec[1], nullptr);
  EXPECT_EQ(e->spec[2], nullptr);
  EXPECT_EQ(std::string(e->spec[0]).rfind("prep0 -lang-c ", 0), 0u);
  EXPECT_EQ(std::string(e->spec[1]).rfind("%{!M:%{!MM:%{!E:tarn1 %{!pipe:%g.i} %1 ", 0), 0u);
  // The alias is resolved once: every later input gets the same entry, and
  // its joined text is the pieces in order.
  const vek::compiler *again = lookup("y.c");
  EXPECT_EQ(again, e);
  EXPECT_EQ(std::string(vek::compiler_spec_text(table, e)), std::string(e->spec[0]) + e->spec[1]);
  EXPECT_EQ(vek::compiler_spec_text(table, again), vek::compiler_spec_text(table, e));
}

struct suffix_case {
  const char *name;
  const char *suffix;
  const char *language;
};

TEST_F(CompilersTest, SuffixesSelectTheirLanguages) {
  const suffix_case table[] = {
      {"x.C", ".C", "c++"},
      {"x.cc", ".cc", "c++"},
      {"x.cp", ".cp", "c++"},
      {"x.cxx", ".cxx", "c++"},
      {"x.cpp", ".cpp", "c++"},
      {"x.c++", ".c++", "c++"},
      {"x.ii", ".ii", "c++-cpp-output"},
      {"x.h", ".h", "c-header"},
      {"x.i", ".i", "cpp-output"},
      {"x.s", ".s", "assembler"},
      {"x.S", ".S", "assembler-with-cpp"},
      {"x.ch", ".ch", "chill"},
      {"x.chi", ".chi", "chill"},
      {"x.F", ".F", "f77-cpp-input"},
      {"x.fpp", ".fpp", "f77-cpp-input"},
      {"x.FPP", ".FPP", "f77-cpp-input"},
      {"x.r", ".r", "ratfor"},
      {"x.f", ".f", "f77"},
      {"x.for", ".for", "f77"},
      {"x.FOR", ".FOR", "f77"},
      {"x.java", ".java", "java"},
      {"x.class", ".class", "java"},
      {"x.zip", ".zip", "java"},
      {"x.jar", ".jar", "java"},
      {"x.m", ".m", "objective-c"},
      {"x.mi", ".mi", "objc-cpp-output"},
      {"dir.s/a b.c", ".c", "c"},
      {"X.C", ".C", "c++"},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.name);
    const vek::compiler *e = lookup(c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->suffix, c.suffix);
    EXPECT_TRUE(has_pieces_of(e, c.language));
  }
}

TEST_F(CompilersTest, LanguagesWithoutCompiler) {
  const std::pair<const char *, const char *> table[] = {{"x.ada", "#Ada"},
                                                         {"x.adb", "#Ada"},
                                                         {"x.ads", "#Ada"},
                                                         {"x.p", "#Pascal"},
                                                         {"x.pas", "#Pascal"}};
  for (const auto &[name, spec] : table) {
    SCOPED_TRACE(name);
    const vek::compiler *e = lookup(name);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->spec[0], spec);
    EXPECT_EQ(e->spec[1], nullptr);
  }
}

TEST_F(CompilersTest, NamesWithoutEntryAreLinkerInputs) {
  for (const char *name : {".c", "c", "x", "x.o", "x.CC", "x.c.o", "libc.a", "x.", ".cc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup(name), nullptr);
  }
}

TEST_F(CompilersTest, LanguageOption) {
  fd_capture err(2);
  const vek::compiler *e = lookup("x.foo", "c");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, working_entry("c")) << "the language entry itself";
  EXPECT_EQ(lookup("x.c", "assembler"), working_entry("assembler"));
  const vek::compiler *probe = lookup("x", "f77-version");
  ASSERT_NE(probe, nullptr);
  EXPECT_STREQ(probe->suffix, "@f77-version");
  EXPECT_EQ(std::string(probe->spec[0]).rfind("prep0 -lang-c ", 0), 0u);
  EXPECT_EQ(lookup("x.c", "*"), nullptr);
  EXPECT_EQ(lookup("x.c", "*anything"), nullptr);
  EXPECT_EQ(err.text(), "");
}

TEST_F(CompilersTest, UnknownLanguageIsReported) {
  fd_capture err(2);
  EXPECT_EQ(lookup("x.c", "cobol"), nullptr);
  // Only whole names count: "@c" is no entry for "c+".
  EXPECT_EQ(lookup("x.c", "c+"), nullptr);
  EXPECT_EQ(err.text(), "vek: language cobol not recognized\nvek: language c+ not recognized\n");
  EXPECT_EQ(vek::error_count, saved_error_count);
}

TEST_F(CompilersTest, StandardInput) {
  const vek::compiler *e = lookup("-");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->suffix, "-");
  ASSERT_NE(e->spec[0], nullptr);
  EXPECT_EQ(std::string(e->spec[0]).rfind("%{E:prep0 -lang-c ", 0), 0u);
  // A longer name ending in "-" matches the same entry.
  EXPECT_EQ(lookup("file-"), e);
}

TEST_F(CompilersTest, LaterEntriesWin) {
  table = vek::compiler_table(with_added({{".c", {"mine %i\n", nullptr, nullptr, nullptr}},
                                          {"@assembler", {"myas %i\n", nullptr, nullptr, nullptr}},
                                          {".ada", {"@c", nullptr, nullptr, nullptr}}}));

  const vek::compiler *e = lookup("x.c");
  EXPECT_EQ(e, &table.entries[vek::n_default_compilers]) << "no alias: the entry itself";
  const vek::compiler *s = lookup("x.s");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->suffix, ".s");
  EXPECT_STREQ(s->spec[0], "myas %i\n");
  EXPECT_EQ(lookup("x.c", "assembler"), &table.entries[vek::n_default_compilers + 1]);
  // The alias is followed once; "@c" is the built-in entry.
  const vek::compiler *ada = lookup("x.ada");
  ASSERT_NE(ada, nullptr);
  EXPECT_STREQ(ada->suffix, ".ada");
  EXPECT_TRUE(has_pieces_of(ada, "c"));
}

// The table starts as the built-in entries in place; an entry added after
// look-ups (the memo made) is found by the next one, whether the addition
// moved the entries or not, and a table moved keeps its entries where they
// are.
TEST_F(CompilersTest, EntriesAddedAfterALookUpAreFound) {
  EXPECT_EQ(table.entries, vek::default_compilers);
  ASSERT_NE(lookup("x.c"), nullptr);
  EXPECT_EQ(lookup("x.longersuffix"), nullptr);
  table.add(".c", "mine %i\n");
  EXPECT_NE(table.entries, vek::default_compilers);
  const vek::compiler *c = lookup("y.c");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->spec[0], "mine %i\n");
  // The answer for a name of the same class and tail is not kept across an
  // addition either.
  EXPECT_EQ(lookup("a.longersuffix"), nullptr);
  table.add(".longersuffix", "long %i\n");
  EXPECT_EQ(table.n_compilers, vek::n_default_compilers + 2);
  EXPECT_EQ(table.entries[table.n_compilers].suffix, nullptr);
  const vek::compiler *longer = lookup("b.longersuffix");
  ASSERT_NE(longer, nullptr);
  EXPECT_STREQ(longer->spec[0], "long %i\n");

  c = lookup("z.c");
  vek::compiler_table moved = std::move(table);
  EXPECT_EQ(lookup_in(moved, "z.c"), c);
  EXPECT_EQ(table.entries, vek::default_compilers) << "the moved-from table is the built-in one";
  EXPECT_EQ(table.n_compilers, vek::n_default_compilers);
}

TEST_F(CompilersTest, AliasLeadingToAnAliasIsNotFollowedFurther) {
  table = vek::compiler_table(with_added({{"@twice", {"@c", nullptr, nullptr, nullptr}},
                                          {".tw", {"@twice", nullptr, nullptr, nullptr}}}));
  const vek::compiler *e = lookup("x.tw");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->suffix, ".tw");
  EXPECT_STREQ(e->spec[0], "@c");
}

// A look-up answers as if it were the run's first, whatever name came
// before it: names alike in their last bytes, of other lengths, with an
// '@', the "-" rules, and a language that has no entry (reported each time).
TEST_F(CompilersTest, EveryLookupAnswersAsTheFirstWould) {
  const std::vector<vek::compiler> list =
      with_added({{".nolang", {"@no-such-language", nullptr, nullptr, nullptr}}});
  table = vek::compiler_table(list);
  const std::vector<std::string> names = {
      "x.c",         "y.c",  "x.C",      ".c",       "c",        "-",    "x-",  "--",
      "a.s",         "b.S",  "x.class",  "yy.class", "x.clas",   "lass", "f@c", "a@assembler",
      "b-assembler", "g.@c", "u.nolang", "v.nolang", "uxnolang", "x.h",  "x"};
  // The entry found and the messages written.
  auto answer = [](vek::compiler_table &t, const std::string &name) {
    ::testing::internal::CaptureStderr();
    const vek::compiler *e = lookup_in(t, name);
    std::string a = ::testing::internal::GetCapturedStderr();
    if (!e) return a + "(none)";
    a += e->suffix;
    for (const char *piece : e->spec)
      a += std::string("|") + (piece ? piece : "");
    return a;
  };
  for (const std::string &before : names)
    for (const std::string &name : names) {
      // A fresh table: the look-up is its first.
      vek::compiler_table fresh(list);
      std::string first = answer(fresh, name);
      answer(table, before);
      EXPECT_EQ(answer(table, name), first) << name << " after " << before;
    }
}

} // namespace
