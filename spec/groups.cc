// Conditional groups: "%{...}" tests the user's switches or the input's
// suffix and inserts a body or the switches themselves; also the static
// check that tells which switches no spec mentions.
#include <cstring>

#include "driver/driver.h"
#include "exec/exec.h"
#include "spec/spec.h"

namespace vek {

static char at(const char *p, const char *end) {
  return p < end ? *p : '\0';
}

// Interprets the body [body, body_end) of a group.
static int interpret_body(const char *body, const char *body_end, const char *soft) {
  return do_spec_span(body, body_end, 0, soft);
}

static bool body_has_soft_match(const char *body, const char *body_end) {
  for (const char *q = body; q + 1 < body_end; q++)
    if (q[0] == '%' && q[1] == '*') return true;
  return false;
}

const char *handle_braces(const char *p, const char *end) {
  const char *body = nullptr, *endbody = nullptr;
  bool has_body = false;
  int include_blanks = 1, pipe_p = 0;

  if (at(p, end) == '^') {
    include_blanks = 0;
    ++p;
  }
  if (at(p, end) == '|') {
    pipe_p = 1;
    ++p;
  }

  for (;;) {
    int negate = 0, suffix = 0;
    if (at(p, end) == '!') {
      negate = 1;
      ++p;
    }
    if (at(p, end) == '.') {
      if (pipe_p) VEK_ABORT("handle_braces");
      suffix = 1;
      ++p;
    }

    const char *filter = p;
    while (at(p, end) && *p != ':' && *p != '}' && *p != '|')
      p++;
    if (!at(p, end)) VEK_ABORT("handle_braces");
    if (*p == '|' && pipe_p) VEK_ABORT("handle_braces");
    int filter_len = p - filter;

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
    }
    const char *body_end = endbody - 1; // the group's closing '}'

    bool star = filter_len > 0 && filter[filter_len - 1] == '*';
    int prefix_len = star ? filter_len - 1 : filter_len;

    if (suffix) {
      if (!has_body) VEK_ABORT("handle_braces");
      bool found = input_suffix && (int)strlen(input_suffix) == filter_len &&
                   !strncmp(input_suffix, filter, filter_len);
      if (found != (bool)negate && interpret_body(body, body_end, nullptr) < 0) return nullptr;
    } else if (star && !negate && *p == '}') {
      // Give every live switch with this prefix.
      for (int i = 0; i < n_switches; i++)
        if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, prefix_len))
          give_switch(i, 0, include_blanks);
    } else if (star && !negate && has_body && body_has_soft_match(body, body_end)) {
      // "%*" stands for the rest of each matching switch's name.
      for (int i = 0; i < n_switches; i++)
        if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, -1)) {
          interpret_body(body, body_end, switches[i].part1 + prefix_len);
          give_switch(i, 1, 1);
        }
    } else {
      bool present = false;
      int found_switch = -1;
      if (star) {
        for (int i = 0; i < n_switches; i++)
          if (!strncmp(switches[i].part1, filter, prefix_len) && check_live_switch(i, prefix_len)) {
            present = true;
            found_switch = i;
          }
      } else {
        for (int i = 0; i < n_switches; i++)
          if (!strncmp(switches[i].part1, filter, filter_len) &&
              switches[i].part1[filter_len] == '\0' && check_live_switch(i, -1)) {
            present = true;
            found_switch = i;
            break;
          }
      }
      if (present != (bool)negate) {
        if (!has_body) {
          if (!negate && found_switch >= 0) give_switch(found_switch, 0, include_blanks);
        } else if (interpret_body(body, body_end, nullptr) < 0) {
          return nullptr;
        }
      } else if (pipe_p) {
        do_spec_1("-", 0, nullptr);
        return endbody;
      }
    }

    if (*p == '|') {
      ++p;
      continue;
    }
    return endbody;
  }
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

static void validate_text(const char *p) {
  if (!p) return;
  for (; *p; p++)
    if (p[0] == '%' && p[1] == '{') validate_switches(p + 2);
}

void validate_all_switches() {
  for (const struct compiler *comp = compilers; comp && comp->spec[0]; comp++)
    for (int i = 0; i < 4 && comp->spec[i]; i++)
      validate_text(comp->spec[i]);
  for (struct spec_list *sl = specs; sl; sl = sl->next)
    validate_text(*sl->ptr_spec);
  validate_text(link_command_spec);
}

void validate_switches(const char *start) {
  const char *p = start;
  if (*p == '|') ++p;
  if (*p == '!') ++p;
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
