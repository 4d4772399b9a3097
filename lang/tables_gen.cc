// Generates builtin_tables.cc from the built-in spec texts (the
// compilers-table pieces, the named specs' values and the link command as
// the program starts): the switch names their "%{" groups mark, found by
// the very scan that validate_all_switches runs over other texts, and the
// parse of every text a run interprets as it stands, made by the parser
// vek runs on other texts. Linked with vek's parser and switch-mark scan,
// its built-in specs and the numbering of the built-in texts
// (builtin_texts.cc), nothing more, and run by the build.
//
// Usage: tables_gen OUTPUT
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lang/internal.h"

namespace vek {

// This program is linked without the tables it makes; validate_all_switches
// refuses to run with these (their slot count is 0), and every text is
// parsed at run time.
const int n_builtin_switch_slots = 0;
const struct builtin_switch_mark builtin_exact_marks[] = {{0, 0, 0, 0}};
const int n_builtin_exact_marks = 0;
const struct builtin_switch_mark builtin_prefix_marks[] = {{0, 0, 0, 0}};
const char builtin_switch_mark_names[] = "";
const int n_builtin_prefix_marks = 0;
const int builtin_switch_mark_slots[] = {0};
const char builtin_spec_texts[] = "";
const char builtin_spec_pool[] = "";
const spec_step builtin_spec_steps[] = {{}};
const spec_group builtin_spec_groups[] = {{}};
const spec_member builtin_spec_members[] = {{}};
const struct builtin_parsed_spec builtin_parsed_specs[] = {{}};
const int n_builtin_parsed_specs = 0;

} // namespace vek

namespace {

// (name, prefix) -> the slots whose texts name it, in increasing order.
using mark_map = std::map<std::pair<std::string, bool>, std::vector<int>>;

struct scan_state {
  mark_map *marks;
  int slot;
};

void record(void *context, const char *name, int length, bool prefix) {
  auto *state = static_cast<scan_state *>(context);
  std::vector<int> &slots = (*state->marks)[{std::string(name, length), prefix}];
  if (slots.empty() || slots.back() != state->slot) slots.push_back(state->slot);
}

std::string c_literal(const std::string &text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        (ch != '"' && ch != '\\' && ch != '?' && ch >= ' ' && ch < 127)) {
      out += static_cast<char>(ch);
    } else {
      char octal[5];
      (void)std::snprintf(octal, sizeof octal, "\\%03o", ch);
      out += octal;
    }
  }
  return out + "\"";
}

// The names go to `names`, each NUL-terminated; the marks hold offsets.
void write_marks(FILE *out, const char *array, const char *count, const mark_map &marks,
                 bool prefix, std::vector<int> *slot_list, std::string *names) {
  std::fprintf(out, "const struct builtin_switch_mark %s[] = {\n", array);
  int n = 0;
  for (const auto &[key, slots] : marks) {
    if (key.second != prefix) continue;
    std::fprintf(out, "    {%zu, %zu, %zu, %zu},\n", names->size(), key.first.size(),
                 slot_list->size(), slots.size());
    names->append(key.first);
    names->push_back('\0');
    slot_list->insert(slot_list->end(), slots.begin(), slots.end());
    n++;
  }
  std::fprintf(out, "    {0, 0, 0, 0},\n};\nconst int %s = %d;\n\n", count, n);
}

void add_text(void *context, const char *text) {
  auto *texts = static_cast<std::vector<std::string> *>(context);
  for (const std::string &t : *texts)
    if (t == text) return;
  texts->emplace_back(text);
}

// The parse of every built-in text, as arrays of plain data: the texts,
// pools, steps, groups and members of all in one array each.
void write_parsed_specs(FILE *out) {
  std::vector<std::string> texts;
  vek::for_each_builtin_text(add_text, &texts);
  std::vector<vek::parsed_spec> parses(texts.size());
  for (size_t i = 0; i < texts.size(); i++)
    vek::parse_spec(texts[i].data(), static_cast<int>(texts[i].size()), parses[i]);

  std::fprintf(out, "const char builtin_spec_texts[] =");
  for (const std::string &t : texts)
    std::fprintf(out, "\n    %s", c_literal(t).c_str());
  std::fprintf(out, "\n    \"\";\nconst char builtin_spec_pool[] =");
  for (const vek::parsed_spec &ps : parses)
    std::fprintf(out, "\n    %s", c_literal(ps.pool).c_str());
  std::fprintf(out, "\n    \"\";\nconst spec_step builtin_spec_steps[] = {\n");
  for (const vek::parsed_spec &ps : parses)
    for (const vek::spec_step &s : ps.steps)
      std::fprintf(out, "    {step_kind(%d), %d, %d, %d, %d},\n", static_cast<int>(s.kind),
                   s.letter, s.flag, s.a, s.b);
  std::fprintf(out, "    {},\n};\nconst spec_group builtin_spec_groups[] = {\n");
  for (const vek::parsed_spec &ps : parses)
    for (const vek::spec_group &g : ps.groups)
      std::fprintf(out, "    {%d, %d, %d, %d, step_kind(%d), %d, %d, %d, %d},\n", g.include_blanks,
                   g.pipe_p, g.has_body, g.soft_match, static_cast<int>(g.end), g.first_member,
                   g.n_members, g.first_step, g.n_steps);
  std::fprintf(out, "    {},\n};\nconst spec_member builtin_spec_members[] = {\n");
  for (const vek::parsed_spec &ps : parses)
    for (const vek::spec_member &m : ps.members)
      std::fprintf(out, "    {%d, %d, %d, %d, %d, %d, %d, %d},\n", m.filter, m.filter_len,
                   m.prefix_len, m.star, m.negate, m.suffix, m.exact, m.term);
  std::fprintf(out, "    {},\n};\n\nconst struct builtin_parsed_spec builtin_parsed_specs[] = {\n");
  size_t text = 0, pool = 0, steps = 0, groups = 0, members = 0;
  for (size_t i = 0; i < texts.size(); i++) {
    const vek::parsed_spec &ps = parses[i];
    std::fprintf(out, "    {%zu, %zu, %zu, %zu, %zu, %zu, %d, %d},\n", text, texts[i].size(), pool,
                 steps, groups, members, ps.first_step, ps.n_steps);
    text += texts[i].size();
    pool += ps.pool.size();
    steps += ps.steps.size();
    groups += ps.groups.size();
    members += ps.members.size();
  }
  std::fprintf(out, "    {},\n};\nconst int n_builtin_parsed_specs = %zu;\n\n", texts.size());
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  mark_map marks;
  const int n_slots = vek::n_builtin_text_slots();
  for (int slot = 0; slot < n_slots; slot++) {
    scan_state state{&marks, slot};
    vek::for_each_switch_mark(vek::builtin_text_at_start(slot), record, &state);
  }

  FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by tables_gen from the built-in spec texts; do not edit.\n"
                    "#include \"lang/internal.h\"\n\nnamespace vek {\n\n");
  std::fprintf(out, "const int n_builtin_switch_slots = %d;\n\n", n_slots);
  std::vector<int> slot_list;
  // std::map orders the names as strcmp does (bytes as unsigned char).
  std::string names;
  write_marks(out, "builtin_exact_marks", "n_builtin_exact_marks", marks, false, &slot_list,
              &names);
  write_marks(out, "builtin_prefix_marks", "n_builtin_prefix_marks", marks, true, &slot_list,
              &names);
  // The literal ends in the last name's NUL; the compiler adds one more.
  std::fprintf(out, "const char builtin_switch_mark_names[] = %s;\n\n", c_literal(names).c_str());
  std::fprintf(out, "const int builtin_switch_mark_slots[] = {");
  for (size_t i = 0; i < slot_list.size(); i++)
    std::fprintf(out, "%s%d", i == 0 ? "\n    " : i % 16 ? ", " : ",\n    ", slot_list[i]);
  std::fprintf(out, "%s0,\n};\n\n", slot_list.empty() ? "\n    " : ", ");
  write_parsed_specs(out);
  std::fprintf(out, "} // namespace vek\n");
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
