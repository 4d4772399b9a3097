// Conditional groups: "%{...}" tests the user's switches or the input's
// suffix and inserts a body or the switches themselves; also the static
// check that tells which switches no spec mentions.
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/internal.h"

namespace vek {

static char at(const char *p, const char *end) {
  return p < end ? *p : '\0';
}

namespace {

// One member of a group being evaluated.
struct member_view {
  const char *filter;
  int filter_len;
  int prefix_len; // without a final '*'
  bool star;
  bool negate;
  bool suffix;
  char term;
};

enum member_result { next_member, group_done, group_failed };

// The body of a group met by handle_braces: interpreted in place.
struct text_body {
  bool has_body;
  const char *body, *body_end;
  int soft_match = -1; // not yet known

  int run(const char *soft) const { return do_spec_span(body, body_end, 0, soft); }
  bool has_soft_match() {
    if (soft_match < 0) {
      soft_match = 0;
      for (const char *q = body; q + 1 < body_end; q++)
        if (q[0] == '%' && q[1] == '*') {
          soft_match = 1;
          break;
        }
    }
    return soft_match;
  }
};

// The body of a cached group: its parsed steps.
struct cached_body {
  cached_spec &cs;
  const char *base;
  spec_group &g;
  bool has_body;

  int run(const char *soft) const { return do_cached_body(cs, base, g, soft); }
  bool has_soft_match() const {
    if (g.soft_match < 0) {
      g.soft_match = 0;
      for (int q = g.body_span.begin; q + 1 < g.body_span.end; q++)
        if (base[q] == '%' && base[q + 1] == '*') {
          g.soft_match = 1;
          break;
        }
    }
    return g.soft_match;
  }
};

} // namespace

// !strncmp(name, prefix, len), most often decided by the first character.
static inline bool begins_with(const char *name, const char *prefix, int len) {
  return len == 0 || (name[0] == prefix[0] && !strncmp(name, prefix, len));
}

// The first live switch named exactly [filter, filter + len), or -1.
static inline int find_exact(const char *filter, int len) {
  for (int i = 0; i < n_switches; i++)
    if (begins_with(switches[i].part1, filter, len) && switches[i].part1[len] == '\0' &&
        check_live_switch(i, -1))
      return i;
  return -1;
}

// The last live switch whose name begins with the prefix, or -1; every
// matching switch is checked.
static int find_prefixed(const char *prefix, int prefix_len) {
  int found = -1;
  for (int i = 0; i < n_switches; i++)
    if (begins_with(switches[i].part1, prefix, prefix_len) && check_live_switch(i, prefix_len))
      found = i;
  return found;
}

// What a presence test inserts once decided.
template <typename Body>
static inline member_result presence_result(bool present, int found_switch, bool negate, Body &b,
                                            int include_blanks, int pipe_p) {
  if (present != negate) {
    if (!b.has_body) {
      if (!negate && found_switch >= 0) give_switch(found_switch, 0, include_blanks);
    } else if (b.run(nullptr) < 0) {
      return group_failed;
    }
  } else if (pipe_p) {
    do_spec_1("-", 0, nullptr);
    return group_done;
  }
  return next_member;
}

// Evaluates one member; a suffix member always has a body here.
template <typename Body>
static inline member_result eval_member(const member_view &m, Body &b, int include_blanks,
                                        int pipe_p) {
  const char *filter = m.filter;
  int filter_len = m.filter_len;
  int prefix_len = m.prefix_len;

  if (m.suffix) {
    bool found = input_suffix && (int)strlen(input_suffix) == filter_len &&
                 !strncmp(input_suffix, filter, filter_len);
    if (found != m.negate && b.run(nullptr) < 0) return group_failed;
    return next_member;
  }
  if (m.star && !m.negate && m.term == '}') {
    // Give every live switch with this prefix.
    for (int i = 0; i < n_switches; i++)
      if (begins_with(switches[i].part1, filter, prefix_len) && check_live_switch(i, prefix_len))
        give_switch(i, 0, include_blanks);
    return next_member;
  }
  if (m.star && !m.negate && b.has_body && b.has_soft_match()) {
    // "%*" stands for the rest of each matching switch's name.
    for (int i = 0; i < n_switches; i++)
      if (begins_with(switches[i].part1, filter, prefix_len) && check_live_switch(i, -1)) {
        b.run(switches[i].part1 + prefix_len);
        give_switch(i, 1, 1);
      }
    return next_member;
  }

  int found_switch = m.star ? find_prefixed(filter, prefix_len) : find_exact(filter, filter_len);
  return presence_result(found_switch >= 0, found_switch, m.negate, b, include_blanks, pipe_p);
}

const char *handle_braces(const char *p, const char *end) {
  const char *body = nullptr, *endbody = nullptr;
  bool has_body = false;
  int include_blanks = 1, pipe_p = 0;
  text_body b{};

  if (at(p, end) == '^') {
    include_blanks = 0;
    ++p;
  }
  if (at(p, end) == '|') {
    pipe_p = 1;
    ++p;
  }

  for (;;) {
    member_view m{};
    if (at(p, end) == '!') {
      m.negate = true;
      ++p;
    }
    if (at(p, end) == '.') {
      if (pipe_p) VEK_ABORT("handle_braces");
      m.suffix = true;
      ++p;
    }

    m.filter = p;
    while (at(p, end) && *p != ':' && *p != '}' && *p != '|')
      p++;
    if (!at(p, end)) VEK_ABORT("handle_braces");
    if (*p == '|' && pipe_p) VEK_ABORT("handle_braces");
    m.filter_len = p - m.filter;
    m.star = m.filter_len > 0 && m.filter[m.filter_len - 1] == '*';
    m.prefix_len = m.star ? m.filter_len - 1 : m.filter_len;
    m.term = *p;

    if (!body) {
      // The body follows the first ':' of the group; a '}' first means none.
      const char *q = p;
      while (at(q, end) && *q != ':' && *q != '}')
        q++;
      if (!at(q, end)) VEK_ABORT("handle_braces");
      if (*q == '}') {
        body = q;
        endbody = q + 1;
      } else {
        body = ++q;
        int count = 1;
        while (count > 0) {
          char ch = at(q, end);
          if (!ch) VEK_ABORT("handle_braces");
          // Braces nested past the interpretation limit are refused here,
          // before every level scans the rest of the text again.
          if (ch == '{') {
            if (++count > max_spec_depth)
              fatal("spec strings nested more than %d levels deep", max_spec_depth);
          } else if (ch == '}') {
            count--;
          }
          q++;
        }
        endbody = q;
        has_body = true;
      }
      b = text_body{has_body, body, endbody - 1};
    }

    if (m.suffix && !has_body) VEK_ABORT("handle_braces");
    switch (eval_member(m, b, include_blanks, pipe_p)) {
    case group_failed:
      return nullptr;
    case group_done:
      return endbody;
    case next_member:
      break;
    }

    if (*p == '|') {
      ++p;
      continue;
    }
    return endbody;
  }
}

// The members other than exact-name tests.
static member_result eval_cached_member(cached_body &b, const spec_member &sm) {
  const char *base = b.base;
  member_view m{base + sm.filter, sm.filter_len, sm.prefix_len, sm.star,
                sm.negate,        sm.suffix,     sm.term};
  return eval_member(m, b, b.g.include_blanks, b.g.pipe_p);
}

// `first_found` is the first member's switch when cached_braces has already
// looked for it (an exact-name member), else -2.
[[gnu::noinline]] static const char *cached_braces_rest(cached_spec &cs, const char *base,
                                                        spec_group &g, int first_found) {
  cached_body b{cs, base, g, g.has_body};
  for (int k = 0; k < g.n_members; k++) {
    // A copy: interpreting a body may parse more of the text and move the
    // members.
    const spec_member sm = cs.members[g.first_member + k];
    member_result r;
    if (sm.exact) {
      // As eval_member decides such a member.
      int found_switch = first_found;
      if (found_switch == -2) found_switch = find_exact(base + sm.filter, sm.filter_len);
      r = presence_result(found_switch >= 0, found_switch, sm.negate, b, g.include_blanks,
                          g.pipe_p);
    } else {
      r = eval_cached_member(b, sm);
    }
    first_found = -2;
    if (r == group_failed) return nullptr;
    if (r == group_done) break;
  }
  return base + g.endbody;
}

const char *cached_braces(cached_spec &cs, const char *base, spec_group &g) {
  const spec_member &first = cs.members[g.first_member];
  if (!first.exact) return cached_braces_rest(cs, base, g, -2);
  int found_switch = find_exact(base + first.filter, first.filter_len);
  // Most groups test one switch that decides to insert nothing.
  if (g.n_members == 1 && (found_switch >= 0) == first.negate && !g.pipe_p) return base + g.endbody;
  return cached_braces_rest(cs, base, g, found_switch);
}

int check_live_switch(int switchnum, int prefix_length) {
  const char *name = switches[switchnum].part1;
  if (prefix_length == 0 || prefix_length == 1) return 1;
  if (switches[switchnum].live_cond != 0) return switches[switchnum].live_cond > 0;

  bool overridden = false;
  switch (*name) {
  case 'O':
    for (int i = switchnum + 1; i < n_switches; i++)
      if (switches[i].part1[0] == 'O') overridden = true;
    break;
  case 'W':
  case 'f':
  case 'm':
    if (!strncmp(name + 1, "no-", 3)) {
      for (int i = switchnum + 1; i < n_switches; i++)
        if (switches[i].part1[0] == name[0] && !strcmp(switches[i].part1 + 1, name + 4))
          overridden = true;
    } else {
      for (int i = switchnum + 1; i < n_switches; i++)
        if (switches[i].part1[0] == name[0] && !strncmp(switches[i].part1 + 1, "no-", 3) &&
            !strcmp(switches[i].part1 + 4, name + 1))
          overridden = true;
    }
    break;
  default:
    break;
  }

  if (overridden) {
    switches[switchnum].validated = 1;
    switches[switchnum].live_cond = -1;
    return 0;
  }
  switches[switchnum].live_cond = 1;
  return 1;
}

void give_switch(int switchnum, int omit_first_word, int include_blanks) {
  if (!omit_first_word) {
    do_spec_1("-", 0, nullptr);
    do_spec_1(switches[switchnum].part1, 1, nullptr);
  }
  if (switches[switchnum].args)
    for (const char **arg = switches[switchnum].args; *arg; arg++) {
      if (include_blanks) do_spec_1(" ", 0, nullptr);
      do_spec_1(*arg, 1, nullptr);
    }
  do_spec_1(" ", 0, nullptr);
  switches[switchnum].validated = 1;
}

// ---- Switch validation ----------------------------------------------------
//
// The switches a text marks are those named by its "%{" groups. For the
// built-in texts they are computed when vek is built (the generated
// builtin_switch_table.cc); at run time only texts that are not the built-in
// ones (those a specs file or the start-up put in place) are scanned.

bool switch_mark_at(const char *start, const char **name, int *length, bool *prefix) {
  const char *p = start;
  if (*p == '|') ++p;
  if (*p == '!') ++p;
  if (*p == '.') return false;
  const char *filter = p;
  while (*p && *p != ':' && *p != '}')
    p++;
  int len = p - filter;
  *prefix = len > 0 && filter[len - 1] == '*';
  *name = filter;
  *length = *prefix ? len - 1 : len;
  return true;
}

void for_each_switch_mark(const char *text, switch_mark_fn fn, void *context) {
  if (!text) return;
  const char *name;
  int length;
  bool prefix;
  for (const char *p = text; *p; p++)
    if (p[0] == '%' && p[1] == '{' && switch_mark_at(p + 2, &name, &length, &prefix))
      fn(context, name, length, prefix);
}

static void mark_switches(const char *name, int length, bool prefix) {
  for (int i = 0; i < n_switches; i++)
    if (!strncmp(switches[i].part1, name, length) && (prefix || switches[i].part1[length] == '\0'))
      switches[i].validated = 1;
}

static void mark_switches_fn(void *, const char *name, int length, bool prefix) {
  mark_switches(name, length, prefix);
}

static void validate_text(const char *text) {
  for_each_switch_mark(text, mark_switches_fn, nullptr);
}

void validate_switches(const char *start) {
  const char *name;
  int length;
  bool prefix;
  if (switch_mark_at(start, &name, &length, &prefix)) mark_switches(name, length, prefix);
}

// The link command as the program started, before a specs file replaced it.
static const char *const link_command_at_start = link_command_spec;

int n_builtin_text_slots() {
  return 4 * n_default_compilers + n_builtin_named_specs() + 1;
}

const char *builtin_text_at_start(int slot) {
  int compiler_slots = 4 * n_default_compilers;
  if (slot < compiler_slots) return default_compilers[slot / 4].spec[slot % 4];
  if (slot - compiler_slots < n_builtin_named_specs())
    return builtin_named_spec_at_start(slot - compiler_slots);
  return link_command_at_start;
}

// Whether some text still in use, of those the marks' slots name, is the
// built-in one.
static bool mark_in_use(const struct builtin_switch_mark &m, const char *in_use) {
  for (int k = 0; k < m.n_slots; k++)
    if (in_use[builtin_switch_mark_slots[m.first_slot + k]]) return true;
  return false;
}

void validate_all_switches() {
  // Slots of the built-in texts still in use; every other text is scanned.
  // The walk is the scan's own: the table up to its first entry without a
  // spec, each entry up to its first null piece, then the named specs in
  // the list, then the link command.
  const int n_slots = n_builtin_text_slots();
  if (n_slots != n_builtin_switch_slots) VEK_ABORT("validate_all_switches");
  std::vector<char> in_use(n_slots);
  for (int i = 0; compilers && compilers[i].spec[0]; i++)
    for (int j = 0; j < 4 && compilers[i].spec[j]; j++) {
      if (i < n_default_compilers && compilers[i].spec[j] == default_compilers[i].spec[j])
        in_use[4 * i + j] = true;
      else
        validate_text(compilers[i].spec[j]);
    }
  for (struct spec_list *sl = specs; sl; sl = sl->next) {
    int k = builtin_named_spec_index(sl);
    if (k >= 0 && *sl->ptr_spec == builtin_named_spec_at_start(k))
      in_use[4 * n_default_compilers + k] = true;
    else
      validate_text(*sl->ptr_spec);
  }
  if (link_command_spec == link_command_at_start)
    in_use[n_slots - 1] = true;
  else
    validate_text(link_command_spec);

  for (int i = 0; i < n_switches; i++) {
    if (switches[i].validated) continue;
    const char *name = switches[i].part1;
    // Exact names, sorted: a binary search.
    int lo = 0, hi = n_builtin_exact_marks;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      int c = strcmp(builtin_exact_marks[mid].name, name);
      if (c == 0) {
        if (mark_in_use(builtin_exact_marks[mid], in_use.data())) switches[i].validated = 1;
        break;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    for (int m = 0; m < n_builtin_prefix_marks && !switches[i].validated; m++)
      if (!strncmp(name, builtin_prefix_marks[m].name, builtin_prefix_marks[m].length) &&
          mark_in_use(builtin_prefix_marks[m], in_use.data()))
        switches[i].validated = 1;
  }
}

} // namespace vek
