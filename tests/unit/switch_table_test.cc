// The tables generated from the built-in specs when vek is built. The
// switch table must equal a scan of the built-in texts at run time, and
// switch validation with it must mark exactly what a scan of every text
// marks, whatever a specs file replaced, added or renamed. The parsed texts
// must be what the parser makes of the same texts at run time, and cover
// every built-in text a run interprets as it stands.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "spec_test_support.h"

namespace {

using namespace vek_spec_test;

// (slot, name, prefix) for every mark.
using mark_set = std::set<std::tuple<int, std::string, bool>>;

struct scan_state {
  mark_set *marks;
  int slot;
};

void record(void *context, const char *name, int length, bool prefix) {
  auto *state = static_cast<scan_state *>(context);
  state->marks->emplace(state->slot, std::string(name, length), prefix);
}

void add_table(mark_set *marks, const vek::builtin_switch_mark *table, int n, bool prefix) {
  for (int m = 0; m < n; m++)
    for (int k = 0; k < table[m].n_slots; k++)
      marks->emplace(vek::builtin_switch_mark_slots[table[m].first_slot + k],
                     std::string(vek::mark_name(table[m]), table[m].length), prefix);
}

TEST(SwitchTableTest, GeneratedTableEqualsTheScanOfTheBuiltInTexts) {
  ASSERT_EQ(vek::n_builtin_switch_slots, vek::n_builtin_text_slots());
  mark_set scanned, generated;
  for (int slot = 0; slot < vek::n_builtin_text_slots(); slot++) {
    scan_state state{&scanned, slot};
    vek::for_each_switch_mark(vek::builtin_text_at_start(slot), record, &state);
  }
  add_table(&generated, vek::builtin_exact_marks, vek::n_builtin_exact_marks, false);
  add_table(&generated, vek::builtin_prefix_marks, vek::n_builtin_prefix_marks, true);
  EXPECT_EQ(scanned, generated);
  // The run-time look-up of exact names is a binary search.
  for (int m = 1; m < vek::n_builtin_exact_marks; m++)
    EXPECT_LT(std::strcmp(vek::mark_name(vek::builtin_exact_marks[m - 1]),
                          vek::mark_name(vek::builtin_exact_marks[m])),
              0);
  // The slots are the texts themselves: the C spec and the start files.
  const vek::compiler *c = nullptr;
  for (int i = 0; i < vek::n_default_compilers; i++)
    if (!std::strcmp(vek::default_compilers[i].suffix, "@c")) c = &vek::default_compilers[i];
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vek::builtin_text_at_start(4 * static_cast<int>(c - vek::default_compilers)),
            c->spec[0]);
  EXPECT_TRUE(scanned.count({4 * vek::n_default_compilers + 9, "compact", false}));
}

std::string dump(const vek::spec_program &pr, int n_groups, int n_members, int pool_size) {
  std::ostringstream out;
  out << "root " << pr.first_step << "+" << pr.n_steps << "\npool ";
  out.write(pr.pool, pool_size);
  out << "\n";
  int n_steps = pr.first_step + pr.n_steps;
  for (int g = 0; g < n_groups; g++)
    n_steps = std::max(n_steps, pr.groups[g].first_step + pr.groups[g].n_steps);
  for (int i = 0; i < n_steps; i++) {
    const vek::spec_step &s = pr.steps[i];
    out << "step " << static_cast<int>(s.kind) << " " << static_cast<int>(s.letter) << " " << s.flag
        << " " << s.a << " " << s.b << "\n";
  }
  for (int i = 0; i < n_groups; i++) {
    const vek::spec_group &g = pr.groups[i];
    out << "group " << g.include_blanks << g.pipe_p << g.has_body << g.soft_match << " "
        << static_cast<int>(g.end) << " " << g.first_member << "+" << g.n_members << " "
        << g.first_step << "+" << g.n_steps << "\n";
  }
  for (int i = 0; i < n_members; i++) {
    const vek::spec_member &m = pr.members[i];
    out << "member " << m.filter << " " << m.filter_len << " " << m.prefix_len << " " << m.star
        << m.negate << m.suffix << m.exact << " " << m.term << "\n";
  }
  return out.str();
}

void add_builtin_text(void *context, const char *text) {
  static_cast<std::set<std::string> *>(context)->insert(text);
}

TEST(SwitchTableTest, GeneratedParseIsTheRunTimeParse) {
  std::set<std::string> texts;
  vek::for_each_builtin_text(add_builtin_text, &texts);
  // The C spec is among them, joined as the main sequence joins it.
  const vek::compiler *c = nullptr;
  for (int i = 0; i < vek::n_default_compilers; i++)
    if (!std::strcmp(vek::default_compilers[i].suffix, "@c")) c = &vek::default_compilers[i];
  ASSERT_NE(c, nullptr);
  std::string joined;
  for (const char *piece : c->spec)
    if (piece) joined += piece;
  EXPECT_TRUE(texts.count(joined));
  EXPECT_TRUE(texts.count(vek::builtin_text_at_start(vek::n_builtin_text_slots() - 1)));

  ASSERT_EQ(vek::n_builtin_parsed_specs, static_cast<int>(texts.size()));
  for (int i = 0; i < vek::n_builtin_parsed_specs; i++) {
    const vek::builtin_parsed_spec &b = vek::builtin_parsed_specs[i];
    std::string text(vek::builtin_text(b), b.length);
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_TRUE(texts.count(text));
    vek::parsed_spec ps;
    vek::parse_spec(text.data(), b.length, ps);
    const int n_groups = static_cast<int>(ps.groups.size());
    const int n_members = static_cast<int>(ps.members.size());
    const int pool_size = static_cast<int>(ps.pool.size());
    EXPECT_EQ(dump(vek::builtin_program(b), n_groups, n_members, pool_size),
              dump(ps.program(), n_groups, n_members, pool_size));
  }
}

// Validation with the table against a scan of every text, as the check was
// made before the table existed, over one table of specs-file cases.
class SwitchValidationTest : public spec_fixture {
protected:
  // Every name the built-in texts mark, a longer one for each, and a few
  // that nothing marks unless a case's own texts do (none begins with a
  // prefix that a built-in "%{X*}" group marks).
  static std::vector<std::string> switch_names() {
    std::vector<std::string> names = {"compact",   "compactx",    "funsigned-char",  "nostartfiles",
                                      "static",    "newswitch",   "kk-only-in-link", "kk-foo-only",
                                      "brand-new", "brand-newer", "vswitch",         "zz-unknown"};
    for (int m = 0; m < vek::n_builtin_exact_marks; m++) {
      names.emplace_back(vek::mark_name(vek::builtin_exact_marks[m]));
      names.push_back(names.back() + "x");
    }
    for (int m = 0; m < vek::n_builtin_prefix_marks; m++) {
      names.emplace_back(vek::mark_name(vek::builtin_prefix_marks[m]));
      names.push_back(names.back() + "x");
    }
    return names;
  }

  std::vector<int> validated_by(const std::function<void(const vek::command_line &)> &validate) {
    std::vector<std::string> names = switch_names();
    std::vector<std::vector<const char *>> list;
    for (const std::string &name : names)
      list.push_back({name.c_str()});
    vek::command_line record;
    vek_unit::set_switches(record, list);
    validate(record);
    std::vector<int> out;
    for (size_t i = 0; i < names.size(); i++)
      out.push_back(record.switches[i].validated);
    return out;
  }

  // The rule itself at every "%{" of the text: the switches its name marks.
  static void scan_text(const vek::command_line &record, const char *p) {
    if (!p) return;
    const char *name;
    int length;
    bool prefix;
    for (; *p; p++)
      if (p[0] == '%' && p[1] == '{' && vek::switch_mark_at(p + 2, &name, &length, &prefix))
        for (int i = 0; i < record.n_switches; i++)
          if (!strncmp(record.switches[i].part1, name, length) &&
              (prefix || record.switches[i].part1[length] == '\0'))
            record.switches[i].validated = 1;
  }
  void scan_everything(const vek::command_line &record) {
    for (const vek::compiler *comp = context.compilers.entries; comp->spec[0]; comp++)
      for (int i = 0; i < 4 && comp->spec[i]; i++)
        scan_text(record, comp->spec[i]);
    for (int spec = vek::first_named_spec(context.named_specs); spec >= 0;
         spec = vek::next_named_spec(spec))
      scan_text(record, vek::named_spec_value(context.named_specs, spec));
    scan_text(record, context.link_command_spec);
  }

  int validated(const std::vector<int> &flags, const std::string &name) {
    std::vector<std::string> names = switch_names();
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return flags[i];
    return -1;
  }
};

TEST_F(SwitchValidationTest, TableAndScanAgreeWhateverTheSpecsFilesChanged) {
  struct validation_case {
    const char *what;
    const char *specs_file;       // null: nothing read
    std::function<void()> change; // applied after the file, if any
    const char *name;             // a switch whose validation the case decides
    int expected;
  };
  const validation_case cases[] = {
      // Until a specs file or init_spec links the list, no named spec is in it.
      {"built-in specs only, list not linked", nullptr, nullptr, "compact", 0},
      {"built-in specs, list linked", nullptr, [this] { vek::init_spec(context); }, "compact", 1},
      {"a named spec replaced", "*startfile:\ncrt0.o%s\n", nullptr, "compact", 0},
      {"the same text read from a file", "*startfile:\n%{compact:lcrt0.o%s} %{!compact:crt0.o%s}\n",
       nullptr, "compact", 1},
      {"a named spec appended to", "*startfile:\n+ %{newswitch:x}\n", nullptr, "newswitch", 1},
      {"appended to, old text kept", "*startfile:\n+ %{newswitch:x}\n", nullptr, "compact", 1},
      {"renamed: the new name holds it", "%rename startfile old_startfile\n", nullptr, "compact",
       1},
      {"renamed and replaced", "%rename startfile old\n\n*old:\nx\n", nullptr, "compact", 0},
      {"renamed to itself", "%rename startfile startfile\n", nullptr, "compact", 1},
      {"emptied", "*signed_char:\n\n\n", nullptr, "funsigned-char", 1},
      {"the link command replaced", "*link_command:\n%{kk-only-in-link:ld}\n", nullptr,
       "kk-only-in-link", 1},
      {"the link command set by an empty name", ":\n%{kk-only-in-link:ld}\n", nullptr,
       "kk-only-in-link", 1},
      {"a compilers entry added", ".foo:\n%{kk-foo-only:prep0 %i}\n", nullptr, "kk-foo-only", 1},
      {"a built-in language hidden by a later entry", "@c:\n%{kk-foo-only:prep0 %i}\n", nullptr,
       "--help", 1},
      {"a new named spec", "*mine:\n%{brand-new*}\n", nullptr, "brand-newer", 1},
      {"a piece of the table changed in place", nullptr,
       [this] {
         use_changed_compilers(
             [](std::vector<vek::compiler> &list) { list[0].spec[0] = "%{kk-foo-only}"; });
       },
       "kk-foo-only", 1},
      {"the table cut short before \"@c\"", nullptr,
       [this] {
         use_changed_compilers(
             [](std::vector<vek::compiler> &list) { list[16].spec[0] = nullptr; });
       },
       "--help", 0},
      {"a value set at start-up", nullptr,
       [this] {
         vek::init_spec(context);
         named(vek::compiler_version_id) = "2.0 %{vswitch}";
       },
       "vswitch", 1},
      {"the built-in value put back", "*startfile:\ncrt0.o%s\n",
       [this] {
         int spec = vek::find_named_spec(context.named_specs, "startfile", 9);
         named(vek::startfile_spec_id) =
             vek::builtin_named_spec_values[vek::builtin_named_spec_index(spec)];
       },
       "compact", 1},
  };
  for (const validation_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.specs_file)
      vek::read_specs(context, search, tmp.write("case.specs", c.specs_file).c_str(), 0);
    if (c.change) c.change();
    std::vector<int> with_table = validated_by(
        [this](const vek::command_line &r) { vek::validate_all_switches(context, r); });
    std::vector<int> by_scan =
        validated_by([this](const vek::command_line &r) { scan_everything(r); });
    EXPECT_EQ(with_table, by_scan);
    EXPECT_EQ(validated(with_table, c.name), c.expected) << c.name;
    EXPECT_EQ(validated(with_table, "zz-unknown"), 0);

    context = vek::spec_context{};
    bind_named_specs();
    named(vek::compiler_version_id) = "1.0.0";
  }
}

} // namespace
