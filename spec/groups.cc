// Conditional groups: "%{...}" tests the user's switches or the input's
// suffix and inserts a body or the switches themselves; also the static
// check that tells which switches no spec mentions.
#include <cstring>

#include "driver/driver.h"
#include "exec/exec.h"
#include "spec/spec.h"

namespace vek {

// Reads the byte at p, or NUL once p has reached end, so the parser can look ahead without a
// separate bound test. A NUL inside the text and the end of the span look the same to callers.
static char at(const char *p, const char *end) {
  return p < end ? *p : '\0';
}

namespace {

// One member of a group being evaluated.
struct member_view {
  // Points into the spec text and is not NUL-terminated, so it is compared through filter_len,
  // which still counts a trailing '*'.
  const char *filter;
  int filter_len;
  bool negate;
  bool suffix;
  // The character right after the filter: ':', '}' or '|'.
  char term;
};

// A group's body; `run` interprets it as a nested text.
struct body_view {
  bool has_body;
  int soft_match; // -1 not yet known
  const char *body, *body_end;
  // A negative result fails the group. `soft` is the text for "%*", or null when the body runs
  // without one.
  int (*run)(const void *ctx, const char *soft);
  const void *ctx;
};

// next_member also covers a member whose test was false; group_done skips the remaining members
// without an error.
enum member_result { next_member, group_done, group_failed };

} // namespace

// A plain text scan, so a "%*" inside a nested group counts as well. The loop stops one byte early
// to keep q[1] inside the body.
static bool body_has_soft_match(const char *body, const char *body_end) {
  for (const char *q = body; q + 1 < body_end; q++)
    if (q[0] == '%' && q[1] == '*') return true;
  return false;
}

// Evaluates one member; a suffix member always has a body here.
static member_result eval_member(const member_view &m, body_view &b, int include_blanks,
                                 int pipe_p) {
  const char *filter = m.filter;
  int filter_len = m.filter_len;
  // "foo*" has filter_len 4 and prefix_len 3. A lone "*" has prefix_len 0 and so matches each
  // switch.
  bool star = filter_len > 0 && filter[filter_len - 1] == '*';
  int prefix_len = star ? filter_len - 1 : filter_len;

  if (m.suffix) {
    // The lengths are compared first, so a filter "c" does not match the suffix "cc".
    bool found = input_suffix && (int)strlen(input_suffix) == filter_len &&
                 !strncmp(input_suffix, filter, filter_len);
    // The inequality applies the '!': the body runs when the suffix was found without a '!', or
    // not found with one.
    if (found != m.negate && b.run(b.ctx, nullptr) < 0) return group_failed;
    return next_member;
  }
  // Only the member closed directly by '}' lands here. In "%{a*|b*}" the "a*" ends at '|' and
  // takes the single-switch path below, while "b*" gives all its matches.
  if (star && !m.negate && m.term == '}') {
    // Give every live switch with this prefix.
    for (int i = 0; i < n_switches; i++)
      if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, prefix_len))
        give_switch(i, 0, include_blanks);
    return next_member;
  }
  if (star && !m.negate && b.has_body) {
    // Worked out once per group, since the members share the same body view.
    if (b.soft_match < 0) b.soft_match = body_has_soft_match(b.body, b.body_end);
    if (b.soft_match) {
      // "%*" stands for the rest of each matching switch's name.
      for (int i = 0; i < n_switches; i++)
        if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, -1)) {
          // With "%{foo*:-x%*}" and the switch "foobar", soft is "bar".
          b.run(b.ctx, switches[i].part1 + prefix_len);
          // The name has already been used through "%*", so only the switch's separate arguments
          // are added, and the pending argument is ended.
          give_switch(i, 1, 1);
        }
      return next_member;
    }
  }

  bool present = false;
  int found_switch = -1;
  if (star) {
    // There is no break, so found_switch ends up as the last live match, whereas the exact test
    // below stops at the first.
    for (int i = 0; i < n_switches; i++)
      if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, prefix_len)) {
        present = true;
        found_switch = i;
      }
  } else {
    // The NUL test makes the match exact. Passing -1 avoids the shortcut for short prefixes, so
    // overriding is checked even for a one-letter filter.
    for (int i = 0; i < n_switches; i++)
      if (!strncmp(switches[i].part1, filter, filter_len) &&
          switches[i].part1[filter_len] == '\0' && check_live_switch(i, -1)) {
        present = true;
        found_switch = i;
        break;
      }
  }
  if (present != m.negate) {
    if (!b.has_body) {
      // A negated member without a body has no switch to give and inserts nothing.
      if (!m.negate && found_switch >= 0) give_switch(found_switch, 0, include_blanks);
    } else if (b.run(b.ctx, nullptr) < 0) {
      return group_failed;
    }
  } else if (pipe_p) {
    // For "%{|x:...}" whose test is false, a "-" takes the place of the body.
    do_spec_1("-", 0, nullptr);
    return group_done;
  }
  return next_member;
}

// Interprets the body [body, body_end) of a group in place.
static int interpret_body(const void *ctx, const char *soft) {
  const body_view *b = static_cast<const body_view *>(ctx);
  // do_spec_span counts one nesting level and one expansion for each body run.
  return do_spec_span(b->body, b->body_end, 0, soft);
}

// Takes p just after the '{' and returns the position after the matching '}', or null when a body
// failed. Members are tried from left to right and each one that holds runs the body, so
// "%{a|b:x}" with both switches given inserts x twice.
const char *handle_braces(const char *p, const char *end) {
  const char *body = nullptr, *endbody = nullptr;
  bool has_body = false;
  int include_blanks = 1, pipe_p = 0;
  body_view b{};

  // Without blanks a switch and its argument are joined: for -o with argument x, "%{^o*}" gives
  // "-ox" instead of "-o x". The '^' is recognized only ahead of the '|'.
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
    m.term = *p;

    // Located at the first member only; later members reuse the same bounds.
    if (!body) {
      // The body follows the first ':' of the group; a '}' first means none.
      const char *q = p;
      while (at(q, end) && *q != ':' && *q != '}')
        q++;
      if (!at(q, end)) VEK_ABORT("handle_braces");
      if (*q == '}') {
        // Makes the body empty: endbody - 1, used as its end below, is then the same position.
        body = q;
        endbody = q + 1;
      } else {
        body = ++q;
        // Starts at 1 for the group's own brace. For "%{x:%{b:c}}" the count goes 1, 2, 1, 0 and q
        // stops just after the last brace.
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
      // The view is its own context, so it has to stay in this frame while bodies run.
      b = body_view{has_body, -1, body, endbody - 1, interpret_body, &b};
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

    // Only '|' leads to another member; a ':' or '}' ends the list.
    if (*p == '|') {
      ++p;
      continue;
    }
    return endbody;
  }
}

static int run_cached_body(const void *ctx, const char *soft);

namespace {
// Borrows everything from the cached_braces call that builds it and is valid only during that
// call.
struct cached_body_ctx {
  cached_spec *cs;
  const char *base;
  spec_group *g;
};
} // namespace

static int run_cached_body(const void *ctx, const char *soft) {
  const cached_body_ctx *c = static_cast<const cached_body_ctx *>(ctx);
  return do_cached_body(*c->cs, c->base, *c->g, soft);
}

// The counterpart of handle_braces for a parsed group, with the same return values. Positions in g
// are offsets from base, so base must be the text they were parsed from.
const char *cached_braces(cached_spec &cs, const char *base, spec_group &g) {
  cached_body_ctx ctx{&cs, base, &g};
  body_view b{g.has_body, g.soft_match, base + g.body, base + g.body_end, run_cached_body, &ctx};
  for (const spec_member &sm : g.members) {
    member_view m{base + sm.filter, sm.filter_len, sm.negate, sm.suffix, sm.term};
    switch (eval_member(m, b, g.include_blanks, g.pipe_p)) {
    case group_failed:
      return nullptr;
    case group_done:
      return base + g.endbody;
    case next_member:
      break;
    }
  }
  return base + g.endbody;
}

// Tells whether no later switch overrides this one. The answer is kept in live_cond: 0 unknown, 1
// live, -1 overridden.
int check_live_switch(int switchnum, int prefix_length) {
  const char *name = switches[switchnum].part1;
  // Patterns such as "O*" or "f*" accept overridden switches too; live_cond is neither read nor
  // set.
  if (prefix_length == 0 || prefix_length == 1) return 1;
  if (switches[switchnum].live_cond != 0) return switches[switchnum].live_cond > 0;

  bool overridden = false;
  switch (*name) {
  case 'O':
    // The last -O switch wins: in "-O1 -O2" the first is dead.
    for (int i = switchnum + 1; i < n_switches; i++)
      if (switches[i].part1[0] == 'O') overridden = true;
    break;
  case 'W':
  case 'f':
  case 'm':
    // For "fno-foo", name + 4 is "foo", so a later "ffoo" overrides it. The other branch does the
    // reverse.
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
    // An overridden switch still counts as known, although the groups that check for live switches
    // will pass it over.
    switches[switchnum].validated = 1;
    switches[switchnum].live_cond = -1;
    return 0;
  }
  switches[switchnum].live_cond = 1;
  return 1;
}

// Adds the switch to the argument list and marks it as used. The name and arguments go in
// verbatim, so a '%' or blank typed by the user is not interpreted.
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
  // Ends the last argument even when include_blanks is 0, so that following text does not join it.
  do_spec_1(" ", 0, nullptr);
  switches[switchnum].validated = 1;
}

// Moves on one character at a time, so nested groups are found without parsing the outer ones.
static void validate_text(const char *p) {
  if (!p) return;
  for (; *p; p++)
    if (p[0] == '%' && p[1] == '{') validate_switches(p + 2);
}

// Only sets validated marks and runs no command. The compiler table ends at an entry whose first
// spec is null.
void validate_all_switches() {
  for (const struct compiler *comp = compilers; comp && comp->spec[0]; comp++)
    for (int i = 0; i < 4 && comp->spec[i]; i++)
      validate_text(comp->spec[i]);
  for (struct spec_list *sl = specs; sl; sl = sl->next)
    validate_text(*sl->ptr_spec);
  validate_text(link_command_spec);
}

// Marks the switches a group names whether or not its test would hold: being mentioned is enough.
void validate_switches(const char *start) {
  const char *p = start;
  if (*p == '|') ++p;
  if (*p == '!') ++p;
  // A suffix test names no switch.
  if (*p == '.') return;
  const char *filter = p;
  while (*p && *p != ':' && *p != '}')
    p++;
  int len = p - filter;
  if (len > 0 && filter[len - 1] == '*') {
    for (int i = 0; i < n_switches; i++)
      if (!strncmp(switches[i].part1, filter, len - 1)) switches[i].validated = 1;
  } else {
    for (int i = 0; i < n_switches; i++)
      if (!strncmp(switches[i].part1, filter, len) && switches[i].part1[len] == '\0')
        switches[i].validated = 1;
  }
}

} // namespace vek
