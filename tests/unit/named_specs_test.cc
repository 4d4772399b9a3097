// The table of named specs: lookups by a name that is a prefix or an
// extension of another, names whose hashes are equal, the list order and
// the places of redefined entries across many blocks of entries, and the
// values the table owns.
#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

class NamedSpecsTest : public spec_fixture {
protected:
  void read(const std::string &text) {
    vek::read_specs(context, search, tmp.write("t.specs", text).c_str(), 0);
  }

  // The name of the entry found for name[0, len), or "<none>".
  std::string found(const char *name, int len) {
    int spec = vek::find_named_spec(context.named_specs, name, len);
    return spec < 0 ? "<none>" : vek::named_spec_name(context.named_specs, spec);
  }

  std::string value(const std::string &name) {
    int spec =
        vek::find_named_spec(context.named_specs, name.c_str(), static_cast<int>(name.size()));
    if (spec < 0) return "<none>";
    const char *text = vek::named_spec_value(context.named_specs, spec);
    return text ? text : "<null>";
  }

  std::string dump() {
    fd_capture out(1);
    vek::dump_specs(context);
    return out.text();
  }
};

// A name is found by its whole length only: the built-in entries are
// searched in turn until an entry is made, then through the index.
TEST_F(NamedSpecsTest, LookupTakesTheWholeName) {
  struct lookup_case {
    const char *name;
    int len;
    const char *want;
  };
  const lookup_case builtin_cases[] = {
      {"libvek", 3, "lib"},  {"libvek", 6, "libvek"}, {"li", 2, "<none>"},
      {"libx", 4, "<none>"}, {"", 0, "<none>"},
  };
  for (const auto &c : builtin_cases) {
    SCOPED_TRACE(std::string(c.name, c.len));
    EXPECT_EQ(found(c.name, c.len), c.want);
  }

  read("*ab:\n-ab\n\n*abc:\n-abc\n\n*lib:\n-lq\n");
  const lookup_case made_cases[] = {
      {"abcd", 2, "ab"},    {"abcd", 3, "abc"},      {"abcd", 4, "<none>"}, {"a", 1, "<none>"},
      {"libvek", 3, "lib"}, {"libvek", 6, "libvek"}, {"li", 2, "<none>"},   {"", 0, "<none>"},
  };
  for (const auto &c : made_cases) {
    SCOPED_TRACE(std::string(c.name, c.len));
    EXPECT_EQ(found(c.name, c.len), c.want);
  }
  EXPECT_EQ(value("ab"), "-ab");
  EXPECT_EQ(value("abc"), "-abc");
}

// Names with the same 32-bit FNV-1a hash, the index's: the same slot
// chain and the same hash bits kept in the slot. "ynjynk" and "ayalnl";
// "p" and "pckBank", where the one is the start of the other.
TEST_F(NamedSpecsTest, NamesWithEqualHashesAreTwoSpecs) {
  read("*ynjynk:\n-one\n\n*ayalnl:\n-two\n\n*ynjynk:\n+ -more\n\n"
       "*pckBank:\n-long\n\n*p:\n-short\n");
  EXPECT_EQ(value("ynjynk"), "-one -more");
  EXPECT_EQ(value("ayalnl"), "-two");
  EXPECT_EQ(value("pckBank"), "-long");
  EXPECT_EQ(value("p"), "-short");
  EXPECT_EQ(found("pckBank", 1), "p");
  vek::set_spec(context.named_specs, "ayalnl", "-three");
  EXPECT_EQ(value("ynjynk"), "-one -more");
  EXPECT_EQ(value("ayalnl"), "-three");
  set_input("p.c");
  EXPECT_EQ(run("t %(ayalnl) %(ynjynk) %(p)\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "-three", "-one", "-more", "-short"}}));
}

// Thousands of entries (several blocks, the index grown several times):
// the list runs from the newest to the oldest, then the built-in table;
// a redefined or appended entry keeps its place, a renamed one's new name
// is made at the head; every name is still found after the growth.
TEST_F(NamedSpecsTest, ManyEntriesKeepTheirPlacesInTheDump) {
  vek::init_spec(context);
  const std::string builtin_dump = dump();
  const int n = 3000;
  std::string text;
  for (int i = 0; i < n; i++)
    text += "*n" + std::to_string(i) + ":\n-v" + std::to_string(i) + "\n\n";
  text += "*n0:\n-redone\n\n*n1500:\n+ -appended\n\n*cpp:\n-Dlate\n\n"
          "%rename n7 renamed7\n*late:\n-l\n\n";
  read(text);

  std::string want = "*late:\n-l\n\n*renamed7:\n-v7\n\n";
  for (int i = n - 1; i >= 0; i--) {
    std::string v = i == 0 ? "-redone" : i == 7 ? "" : "-v" + std::to_string(i);
    if (i == 1500) v += " -appended";
    want += "*n" + std::to_string(i) + ":\n" + v + "\n\n";
  }
  std::string builtins = builtin_dump;
  const std::string cpp_before = "*cpp:\n\n\n";
  size_t cpp = builtins.find(cpp_before);
  ASSERT_NE(cpp, std::string::npos);
  builtins.replace(cpp, cpp_before.size(), "*cpp:\n-Dlate\n\n");
  EXPECT_EQ(dump(), want + builtins);

  for (int i : {1, 2, 1023, 1024, 1025, 2999})
    EXPECT_EQ(value("n" + std::to_string(i)), "-v" + std::to_string(i));
  EXPECT_EQ(value("asm_final"), "");
  EXPECT_EQ(value("linker"), "ldwrap");
  EXPECT_EQ(value("n3000"), "<none>");
}

// The table frees a built-in variable's value only while the variable
// still holds the text the table allocated for it.
TEST_F(NamedSpecsTest, AValueWrittenToTheVariableIsNotFreed) {
  vek::set_spec(context.named_specs, "lib", "-la");
  named(vek::lib_spec_id) = "-lz";
  vek::set_spec(context.named_specs, "lib", "+ -lb");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lz -lb");
  vek::set_spec(context.named_specs, "lib", "-lc");
  EXPECT_STREQ(named(vek::lib_spec_id), "-lc");
}

// A table that goes frees what it allocated and gives the built-in
// variables their built-in values again; a fresh context also has the
// built-in compilers table and link command: the state a run starts with.
TEST_F(NamedSpecsTest, AFreshContextIsTheBuiltInState) {
  const char *const link_command = context.link_command_spec;
  vek::set_spec(context.named_specs, "lib", "+ -lm");
  read("*cpp:\n-Dx\n\n*mine:\n-m\n\n*link_command:\nmy-ld\n\n.q:\nq %i\n");
  ASSERT_STREQ(named(vek::lib_spec_id), "-lc -lm");
  ASSERT_STREQ(context.link_command_spec, "my-ld");
  const std::string dumped = dump();
  EXPECT_EQ(dumped.substr(dumped.rfind("*link_command:")), "*link_command:\nmy-ld\n\n");
  fresh_named_specs();
  EXPECT_STREQ(named(vek::lib_spec_id), "-lc");
  EXPECT_STREQ(named(vek::cpp_spec_id), "");
  EXPECT_EQ(vek::first_named_spec(context.named_specs), -1);
  EXPECT_EQ(value("mine"), "<none>");
  EXPECT_STREQ(context.link_command_spec, "my-ld") << "not the table's";
  context = vek::spec_context{};
  EXPECT_EQ(context.link_command_spec, link_command);
  EXPECT_EQ(context.compilers.entries, vek::default_compilers);
  EXPECT_EQ(context.compilers.n_compilers, vek::n_default_compilers);
}

// The multilib named specs are the tables of the search state the table
// is bound to: a specs file sets them there (appending too), and a table
// that goes gives them the built-in texts again. Unbound, they read as the
// built-in tables.
TEST_F(NamedSpecsTest, MultilibNamedSpecsAreTheSearchStateTables) {
  read("*multilib:\nfoo mfoo;\n\n*multilib_matches:\nmfoo mfoo;\n\n*multilib_extra:\nx\n\n"
       "*multilib_extra:\n+ y\n");
  EXPECT_STREQ(search.multilib.select, "foo mfoo;");
  EXPECT_STREQ(search.multilib.matches, "mfoo mfoo;");
  EXPECT_STREQ(search.multilib.extra, "x y");
  EXPECT_STREQ(search.multilib.defaults, "");
  EXPECT_EQ(value("multilib"), "foo mfoo;");
  set_switches({{"mfoo"}});
  vek::set_multilib_dir(search, cl);
  EXPECT_STREQ(search.multilib_dir, "foo");

  context.named_specs = vek::named_spec_table{};
  EXPECT_STREQ(search.multilib.select, ". ;");
  EXPECT_STREQ(search.multilib.extra, "");
  EXPECT_EQ(value("multilib"), ". ;");
  search.multilib.select = "changed ;";
  EXPECT_EQ(value("multilib"), ". ;") << "an unbound table read the search state";
}

} // namespace

// The built-in named specs are each context's own: what one run's specs
// files set, or the linker fallback, leaves another context's values (and
// the built-in texts) as they were.
TEST_F(NamedSpecsTest, BuiltInValuesAreEachContextsOwn) {
  set_input("prog.c");
  read("*tarn1:\n-fmine\n\n*lib:\n+ -lmore\n");
  vek::set_named_spec_value(context.named_specs, vek::linker_name_spec_id, "ld");
  vek::spec_context other;
  vek::set_named_spec_value(other.named_specs, vek::compiler_version_id, "1.0.0");
  EXPECT_EQ(vek::do_spec({other, cl, search, input, outfiles}, "t %1 %L %(linker)\n"), 0);
  EXPECT_EQ(run("t %1 %L %(linker)\n"), 0);
  EXPECT_EQ(recorded, (std::vector<command>{{"t", "-fno-builtin", "-lc", "ldwrap"},
                                            {"t", "-fmine", "-lc", "-lmore", "ld"}}));
  EXPECT_STREQ(vek::builtin_named_spec_values[vek::tarn1_spec_id], "-fno-builtin");
}
