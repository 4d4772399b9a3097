// Conditional groups: "%{...}", parsed, tests the user's switches or the
// input's suffix and inserts a body or the switches themselves; also the
// static check that tells which switches no spec mentions.
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "exec/exec.h"
#include "lang/internal.h"

namespace vek {

namespace {

enum member_result { next_member, group_done, group_failed };

// A group being evaluated, with its body.
struct group_view {
  spec_run &state;
  const spec_program &pr;
  const spec_group &g;

  int run(const char *soft) const { return run_body(state, pr, g, soft); }
};

} // namespace

// !strncmp(name, prefix, len), most often decided by the first character.
static inline bool begins_with(const char *name, const char *prefix, int len) {
  return len == 0 || (name[0] == prefix[0] && !strncmp(name, prefix, len));
}

// The first live switch named exactly [filter, filter + len), or -1.
static inline int find_exact(const command_line &cl, const char *filter, int len) {
  for (int i = 0; i < cl.n_switches; i++)
    if (begins_with(cl.switches[i].part1, filter, len) && cl.switches[i].part1[len] == '\0' &&
        check_live_switch(cl, i, -1))
      return i;
  return -1;
}

// The last live switch whose name begins with the prefix, or -1; every
// matching switch is checked.
static int find_prefixed(const command_line &cl, const char *prefix, int prefix_len) {
  int found = -1;
  for (int i = 0; i < cl.n_switches; i++)
    if (begins_with(cl.switches[i].part1, prefix, prefix_len) &&
        check_live_switch(cl, i, prefix_len))
      found = i;
  return found;
}

// What a presence test inserts once decided.
static inline member_result presence_result(bool present, int found_switch, bool negate,
                                            const group_view &b) {
  if (present != negate) {
    if (!b.g.has_body) {
      if (!negate && found_switch >= 0) give_switch(b.state, found_switch, 0, b.g.include_blanks);
    } else if (b.run(nullptr) < 0) {
      return group_failed;
    }
  } else if (b.g.pipe_p) {
    spec_plain(b.state, "-", 1);
    return group_done;
  }
  return next_member;
}

// Evaluates one member; a suffix member always has a body.
static member_result eval_member(const spec_member &m, const group_view &b) {
  const command_line &cl = b.state.cl;
  const char *filter = b.pr.pool + m.filter;
  int filter_len = m.filter_len;
  int prefix_len = m.prefix_len;

  if (m.suffix) {
    const char *suffix = b.state.input.suffix;
    bool found =
        suffix && (int)strlen(suffix) == filter_len && !strncmp(suffix, filter, filter_len);
    if (found != m.negate && b.run(nullptr) < 0) return group_failed;
    return next_member;
  }
  if (m.star && !m.negate && m.term == '}') {
    // Give every live switch with this prefix.
    for (int i = 0; i < cl.n_switches; i++)
      if (begins_with(cl.switches[i].part1, filter, prefix_len) &&
          check_live_switch(cl, i, prefix_len))
        give_switch(b.state, i, 0, b.g.include_blanks);
    return next_member;
  }
  if (m.star && !m.negate && b.g.has_body && b.g.soft_match) {
    // "%*" stands for the rest of each matching switch's name.
    for (int i = 0; i < cl.n_switches; i++)
      if (begins_with(cl.switches[i].part1, filter, prefix_len) && check_live_switch(cl, i, -1)) {
        b.run(cl.switches[i].part1 + prefix_len);
        give_switch(b.state, i, 1, 1);
      }
    return next_member;
  }

  int found_switch =
      m.star ? find_prefixed(cl, filter, prefix_len) : find_exact(cl, filter, filter_len);
  return presence_result(found_switch >= 0, found_switch, m.negate, b);
}

// `first_found` is the first member's switch when run_group has already
// looked for it (an exact-name member), else -2.
[[gnu::noinline]] static int run_group_rest(spec_run &run, const spec_program &pr,
                                            const spec_group &g, int first_found) {
  group_view b{run, pr, g};
  for (int k = 0; k < g.n_members; k++) {
    const spec_member &m = pr.members[g.first_member + k];
    member_result r;
    if (m.exact) {
      // As eval_member decides such a member.
      int found_switch = first_found;
      if (found_switch == -2) found_switch = find_exact(run.cl, pr.pool + m.filter, m.filter_len);
      r = presence_result(found_switch >= 0, found_switch, m.negate, b);
    } else {
      r = eval_member(m, b);
    }
    first_found = -2;
    if (r == group_failed) return -1;
    if (r == group_done) return 0;
  }
  // A member the parse could not read. The report names the routine that
  // read groups when they were not parsed beforehand, as reports of this
  // check have always said.
  if (g.end == step_kind::internal) VEK_ABORT("handle_braces");
  if (g.end == step_kind::too_deep)
    fatal("spec strings nested more than %d levels deep", max_spec_depth);
  return 0;
}

int run_group(spec_run &run, const spec_program &pr, const spec_group &g) {
  if (g.n_members == 0 || g.end != step_kind::text) return run_group_rest(run, pr, g, -2);
  const spec_member &first = pr.members[g.first_member];
  if (!first.exact) return run_group_rest(run, pr, g, -2);
  int found_switch = find_exact(run.cl, pr.pool + first.filter, first.filter_len);
  // Most groups test one switch that decides to insert nothing.
  if (g.n_members == 1 && (found_switch >= 0) == first.negate && !g.pipe_p) return 0;
  return run_group_rest(run, pr, g, found_switch);
}

int check_live_switch(const command_line &cl, int switchnum, int prefix_length) {
  const char *name = cl.switches[switchnum].part1;
  if (prefix_length == 0 || prefix_length == 1) return 1;
  if (cl.switches[switchnum].live_cond != 0) return cl.switches[switchnum].live_cond > 0;

  bool overridden = false;
  switch (*name) {
  case 'O':
    for (int i = switchnum + 1; i < cl.n_switches; i++)
      if (cl.switches[i].part1[0] == 'O') overridden = true;
    break;
  case 'W':
  case 'f':
  case 'm':
    if (!strncmp(name + 1, "no-", 3)) {
      for (int i = switchnum + 1; i < cl.n_switches; i++)
        if (cl.switches[i].part1[0] == name[0] && !strcmp(cl.switches[i].part1 + 1, name + 4))
          overridden = true;
    } else {
      for (int i = switchnum + 1; i < cl.n_switches; i++)
        if (cl.switches[i].part1[0] == name[0] && !strncmp(cl.switches[i].part1 + 1, "no-", 3) &&
            !strcmp(cl.switches[i].part1 + 4, name + 1))
          overridden = true;
    }
    break;
  default:
    break;
  }

  if (overridden) {
    cl.switches[switchnum].validated = 1;
    cl.switches[switchnum].live_cond = -1;
    return 0;
  }
  cl.switches[switchnum].live_cond = 1;
  return 1;
}

void give_switch(spec_run &run, int switchnum, int omit_first_word, int include_blanks) {
  const switchstr &sw = run.cl.switches[switchnum];
  if (!omit_first_word) {
    spec_plain(run, "-", 1);
    do_spec_1(run, sw.part1, 1, nullptr);
  }
  if (sw.args)
    for (const char **arg = sw.args; *arg; arg++) {
      if (include_blanks) spec_blank(run);
      do_spec_1(run, *arg, 1, nullptr);
    }
  spec_blank(run);
  sw.validated = 1;
}

// ---- Switch validation ----------------------------------------------------
//
// The switches a text marks are those named by its "%{" groups. For the
// built-in texts they are computed when vek is built (the generated
// builtin_tables.cc); at run time only texts that are not the built-in
// ones (those a specs file or the start-up put in place) are scanned.

static void mark_switches(const command_line &cl, const char *name, int length, bool prefix) {
  for (int i = 0; i < cl.n_switches; i++)
    if (!strncmp(cl.switches[i].part1, name, length) &&
        (prefix || cl.switches[i].part1[length] == '\0'))
      cl.switches[i].validated = 1;
}

static void mark_switches_fn(void *context, const char *name, int length, bool prefix) {
  mark_switches(*static_cast<const command_line *>(context), name, length, prefix);
}

static void validate_text(const command_line &cl, const char *text) {
  for_each_switch_mark(text, mark_switches_fn, const_cast<command_line *>(&cl));
}

// Whether some text still in use, of those the marks' slots name, is the
// built-in one.
static bool mark_in_use(const struct builtin_switch_mark &m, const char *in_use) {
  for (int k = 0; k < m.n_slots; k++)
    if (in_use[builtin_switch_mark_slots[m.first_slot + k]]) return true;
  return false;
}

void validate_all_switches(const spec_context &context, const command_line &cl) {
  // Slots of the built-in texts still in use; every other text is scanned.
  // The walk is the scan's own: the table up to its first entry without a
  // spec, each entry up to its first null piece, then the named specs in
  // the list, then the link command.
  const int n_slots = n_builtin_text_slots();
  if (n_slots != n_builtin_switch_slots) VEK_ABORT("validate_all_switches");
  std::vector<char> in_use(n_slots);
  const struct compiler *compilers = context.compilers.entries;
  for (int i = 0; compilers[i].spec[0]; i++)
    for (int j = 0; j < 4 && compilers[i].spec[j]; j++) {
      if (i < n_default_compilers && compilers[i].spec[j] == default_compilers[i].spec[j])
        in_use[4 * i + j] = true;
      else
        validate_text(cl, compilers[i].spec[j]);
    }
  const named_spec_table &named_specs = context.named_specs;
  for (int spec = first_named_spec(named_specs); spec >= 0; spec = next_named_spec(spec)) {
    int k = builtin_named_spec_index(spec);
    const char *value = named_spec_value(named_specs, spec);
    if (k >= 0 && value == builtin_named_spec_values[k])
      in_use[4 * n_default_compilers + k] = true;
    else
      validate_text(cl, value);
  }
  if (context.link_command_spec == default_link_command_spec)
    in_use[n_slots - 1] = true;
  else
    validate_text(cl, context.link_command_spec);

  for (int i = 0; i < cl.n_switches; i++) {
    if (cl.switches[i].validated) continue;
    const char *name = cl.switches[i].part1;
    // Exact names, sorted: a binary search.
    int lo = 0, hi = n_builtin_exact_marks;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      int c = strcmp(mark_name(builtin_exact_marks[mid]), name);
      if (c == 0) {
        if (mark_in_use(builtin_exact_marks[mid], in_use.data())) cl.switches[i].validated = 1;
        break;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    for (int m = 0; m < n_builtin_prefix_marks && !cl.switches[i].validated; m++)
      if (!strncmp(name, mark_name(builtin_prefix_marks[m]), builtin_prefix_marks[m].length) &&
          mark_in_use(builtin_prefix_marks[m], in_use.data()))
        cl.switches[i].validated = 1;
  }
}

} // namespace vek
