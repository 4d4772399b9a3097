// The built-in texts as vek is built with them: their numbering for the
// switch table (the compilers-table pieces, the named specs' built-in
// values, the link command), every built-in text a run may interpret as it
// stands, and the texts "%p" and "%P" make of the predefines. The
// generator of the built-in tables (tables_gen.cc) links this file, the
// parser, the switch-mark scan and the built-in specs, and nothing that
// runs a spec.
#include <string>

#include "lang/internal.h"

namespace vek {

static bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Copies the option at y (up to a blank, tab or end) and returns its end.
static const char *copy_option(std::string &out, const char *y) {
  while (*y && !is_blank(*y))
    out += *y++;
  return y;
}

static bool reserved_name(const char *name) {
  return name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'));
}

// Scans the predefines position by position: an option beginning with '-'
// and `letter` goes to `option`, which writes what it stands for and returns
// where it ends; a blank or tab is copied; anything else is skipped.
template <typename F>
static void scan_predefines(const char *predefs, char letter, std::string &buf, F option) {
  for (const char *y = predefs; *y;) {
    if (y[0] == '-' && y[1] == letter)
      y = option(y);
    else if (is_blank(*y))
      buf += *y++;
    else
      y++;
  }
}

// The text "%p" or "%P" interprets, made from the predefines.
void build_predefines(const char *predefs, int reserved_form, std::string &buf) {
  auto copy = [&](const char *y) { return copy_option(buf, y); };
  if (!reserved_form) {
    scan_predefines(predefs, 'D', buf, copy);
    return;
  }

  auto name_end = [](const char *n) {
    while (*n && *n != '=' && !is_blank(*n))
      n++;
    return n;
  };
  // Every macro in the reserved name space.
  scan_predefines(predefs, 'D', buf, [&](const char *y) {
    const char *name = y + 2, *ne = name_end(name);
    buf += "-D";
    if (reserved_name(name)) {
      buf.append(name, ne);
    } else {
      buf += "__";
      buf.append(name, ne);
      buf += "__";
    }
    return copy_option(buf, ne);
  });
  buf += ' ';
  // The unreserved ones again, with a leading "__" only.
  scan_predefines(predefs, 'D', buf, [&](const char *y) {
    const char *name = y + 2, *ne = name_end(name);
    if (reserved_name(name)) {
      while (*y && !is_blank(*y))
        y++;
      return y;
    }
    buf += "-D__";
    buf.append(name, ne);
    return copy_option(buf, ne);
  });
  buf += ' ';
  // The assertions.
  scan_predefines(predefs, 'A', buf, copy);
}

int n_builtin_text_slots() {
  return 4 * n_default_compilers + n_builtin_named_specs + 1;
}

const char *builtin_text_at_start(int slot) {
  int compiler_slots = 4 * n_default_compilers;
  if (slot < compiler_slots) return default_compilers[slot / 4].spec[slot % 4];
  if (slot - compiler_slots < n_builtin_named_specs)
    return builtin_named_spec_values[slot - compiler_slots];
  return default_link_command_spec;
}

void for_each_builtin_text(void (*fn)(void *context, const char *text), void *context) {
  // A compilers-table entry is interpreted with its pieces joined; an alias
  // ("@") or a missing compiler ("#") never is.
  for (int i = 0; i < n_default_compilers; i++) {
    const compiler &c = default_compilers[i];
    if (!c.spec[0] || c.spec[0][0] == '@' || c.spec[0][0] == '#') continue;
    std::string joined;
    for (const char *piece : c.spec)
      if (piece) joined += piece;
    fn(context, joined.c_str());
  }
  for (const char *text : builtin_named_spec_values)
    if (text) fn(context, text);
  fn(context, default_link_command_spec);
  // What "%p" and "%P" interpret for the built-in predefines.
  for (int reserved_form = 0; reserved_form < 2; reserved_form++) {
    std::string text;
    build_predefines(builtin_named_spec_values[cpp_predefines_id], reserved_form, text);
    fn(context, text.c_str());
  }
}

} // namespace vek
