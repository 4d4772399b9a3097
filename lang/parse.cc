// The parser of the spec language, the one reader of its syntax: a text
// becomes steps, groups and members (see internal.h), read exactly as the
// walk uses them. A construct that ends the driver or fails the text becomes
// a step at the point where it stands, and the span's parse stops there.
// Also the scan of the switch names that groups mark for validation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lang/internal.h"

namespace vek {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters the walk treats otherwise than as plain text.
bool is_special(char c) {
  switch (c) {
  case '\n':
  case ' ':
  case '\t':
  case '|':
  case '\\':
  case '%':
    return true;
  default:
    return false;
  }
}

// The step an escape letter makes; `text` for "%%" and "%O", `internal`
// for a letter that is no escape. The escapes with operands or a body are
// read further by parse_span.
step_kind escape_kind(char letter) {
  switch (letter) {
  case '%':
  case 'O':
    return step_kind::text;
  case 'b':
    return step_kind::basename;
  case 'i':
    return step_kind::filename;
  case 'd':
  case 'w':
  case 's':
    return step_kind::mark;
  case 'g':
  case 'u':
  case 'U':
    return step_kind::temp_name;
  case 'o':
    return step_kind::outfiles;
  case 'X':
  case 'Y':
  case 'Z':
    return step_kind::options;
  case '1':
  case '2':
  case 'a':
  case 'A':
  case 'c':
  case 'C':
  case 'E':
  case 'l':
  case 'L':
  case 'G':
  case 'S':
    return step_kind::named;
  case 'p':
  case 'P':
    return step_kind::predefs;
  case 'D':
    return step_kind::lib_dirs;
  case 'I':
    return step_kind::includes;
  case 'v':
    return step_kind::version;
  case '(':
  case '[':
    return step_kind::call;
  case 'x':
    return step_kind::once;
  case '{':
    return step_kind::group;
  case 'W':
    return step_kind::group_w;
  case '*':
    return step_kind::soft;
  case '|':
    return step_kind::pipe_dash;
  case 'e':
    return step_kind::error;
  case 'T':
    return step_kind::work_dir;
  case '>':
    return step_kind::own_move;
  case 'F':
  case 'K':
  case 'N':
  case 'V':
  case 'R':
  case 'Q':
    return step_kind::lookup;
  default:
    return step_kind::internal;
  }
}

// A body start (by its index in parser::body_starts) whose brace count has
// not reached 0 yet.
struct waiting_body {
  int index;
  int depth;
};

struct parser {
  const char *t;
  int length;
  parsed_spec &out;
  // The last step the span being parsed added itself (not one of a body
  // within it), or -1.
  int own_last = -1;
  // Every position just after a ':' (where a body can begin), in order, and
  // for each the '}' that ends such a body by brace counting, or -1 when
  // the text ends first. Not `matched` when braces nest so deep that the
  // count must be made (and refused) as it goes.
  std::vector<int> body_starts;
  std::vector<int> closer;
  bool matched = false;

  int pool_add(const char *s, int n) {
    int at = static_cast<int>(out.pool.size());
    out.pool.append(s, n);
    return at;
  }
  void add(step_kind kind, char letter = 0, bool flag = false, int a = 0, int b = 0) {
    own_last = static_cast<int>(out.steps.size());
    out.steps.push_back(spec_step{kind, letter, flag, a, b});
  }
  // The span's own last step, if nothing came after it.
  spec_step *own_back() {
    return own_last >= 0 && own_last + 1 == static_cast<int>(out.steps.size()) ? &out.steps.back()
                                                                               : nullptr;
  }
  void add_text(const char *s, int n) {
    spec_step *last = own_back();
    if (last && last->kind == step_kind::text &&
        last->a + last->b == static_cast<int>(out.pool.size())) {
      last->b += n;
      out.pool.append(s, n);
      return;
    }
    add(step_kind::text, 0, false, pool_add(s, n), n);
  }
  void add_blank() {
    spec_step *last = own_back();
    if (!last || last->kind != step_kind::blank) add(step_kind::blank);
  }

  void match_braces();
  int body_end(int q, int end, step_kind *fail) const;
  int parse_group(int p, int end, int *group);
  void parse_span(int begin, int end, int *first, int *n);
};

// Fills `closer`: for every position b just after a ':', the first '}' at
// which the depth (opening less closing braces before it) falls below the
// depth at b. Not `matched` when a count could pass the nesting limit.
void parser::match_braces() {
  std::vector<waiting_body> open; // depths never decrease towards the top
  int d = 0, lowest = 0, highest = 0;
  for (int i = 0; i < length; i++) {
    switch (t[i]) {
    case '{':
      if (++d > highest) highest = d;
      break;
    case '}':
      while (!open.empty()) {
        const waiting_body &w = open.back();
        if (w.depth != d) break;
        closer[w.index] = i;
        open.pop_back();
      }
      if (--d < lowest) lowest = d;
      break;
    case ':':
      open.push_back(waiting_body{static_cast<int>(body_starts.size()), d});
      body_starts.push_back(i + 1);
      closer.push_back(-1);
      break;
    default:
      break;
    }
  }
  matched = highest - lowest < max_spec_depth;
}

// The position just after the '}' that closes a body starting at q, within
// the span ending at `end`; -1 with *fail set when there is none.
int parser::body_end(int q, int end, step_kind *fail) const {
  *fail = step_kind::internal;
  if (matched) {
    // q follows a ':', so it is among the body starts.
    auto at = std::lower_bound(body_starts.begin(), body_starts.end(), q);
    int close = closer[at - body_starts.begin()];
    return close < 0 || close >= end ? -1 : close + 1;
  }
  for (int count = 1; count > 0; q++) {
    if (q >= end) return -1;
    if (t[q] == '{') {
      if (++count > max_spec_depth) {
        *fail = step_kind::too_deep;
        return -1;
      }
    } else if (t[q] == '}') {
      count--;
    }
  }
  return q;
}

// The group just after "{" at p, in a span ending at `end`: its index in
// *group, and the position after it, or -1 when the group ends the driver
// before its first member is evaluated (nothing after it is read then).
int parser::parse_group(int p, int end, int *group) {
  auto at = [&](int i) { return i < end ? t[i] : '\0'; };
  spec_group g{};
  g.include_blanks = true;
  g.end = step_kind::text;
  g.first_member = static_cast<int>(out.members.size());
  if (at(p) == '^') {
    g.include_blanks = false;
    ++p;
  }
  if (at(p) == '|') {
    g.pipe_p = true;
    ++p;
  }
  int endbody = -1, body_begin = 0;
  for (;;) {
    spec_member m{};
    if (at(p) == '!') {
      m.negate = true;
      ++p;
    }
    if (at(p) == '.') {
      if (g.pipe_p) {
        g.end = step_kind::internal;
        break;
      }
      m.suffix = true;
      ++p;
    }
    const int name = p;
    while (at(p) && t[p] != ':' && t[p] != '}' && t[p] != '|')
      p++;
    if (!at(p) || (t[p] == '|' && g.pipe_p)) {
      g.end = step_kind::internal;
      break;
    }
    if (endbody < 0) {
      // The body follows the first ':' of the group; a '}' first means none.
      int q = p;
      while (at(q) && t[q] != ':' && t[q] != '}')
        q++;
      if (!at(q)) {
        g.end = step_kind::internal;
        break;
      }
      if (t[q] == '}') {
        endbody = q + 1;
      } else {
        body_begin = q + 1;
        step_kind fail;
        endbody = body_end(body_begin, end, &fail);
        if (endbody < 0) {
          g.end = fail;
          break;
        }
        g.has_body = true;
        for (int k = body_begin; k + 1 < endbody - 1; k++)
          if (t[k] == '%' && t[k + 1] == '*') {
            g.soft_match = true;
            break;
          }
      }
    }
    if (m.suffix && !g.has_body) {
      g.end = step_kind::internal;
      break;
    }
    m.filter = pool_add(t + name, p - name);
    m.filter_len = p - name;
    m.star = m.filter_len > 0 && t[p - 1] == '*';
    m.prefix_len = m.star ? m.filter_len - 1 : m.filter_len;
    m.exact = !m.suffix && !m.star;
    m.term = t[p];
    out.members.push_back(m);
    if (t[p] != '|') break;
    ++p;
  }
  g.n_members = static_cast<int>(out.members.size()) - g.first_member;
  // The groups are numbered before their bodies are read.
  *group = static_cast<int>(out.groups.size());
  out.groups.push_back(g);
  if (g.has_body) {
    int first, n;
    parse_span(body_begin, endbody - 1, &first, &n);
    out.groups[*group].first_step = first;
    out.groups[*group].n_steps = n;
  }
  return g.n_members == 0 ? -1 : endbody;
}

// Parses [begin, end) as one text; its steps are out.steps[*first, + *n).
void parser::parse_span(int begin, int end, int *first, int *n) {
  const int first_of_span = static_cast<int>(out.steps.size());
  const int saved_own_last = own_last;
  own_last = -1;
  auto at = [&](int i) { return i < end ? t[i] : '\0'; };
  int p = begin;
  bool stopped = false;
  while (p < end && !stopped) {
    const int start = p;
    char c = t[p++];
    switch (c) {
    case '\n':
      add(step_kind::newline);
      break;
    case ' ':
    case '\t':
      add_blank();
      break;
    case '|':
      add_blank();
      add_text("|", 1);
      break;
    case '\\':
      // The next character is taken literally; a final backslash is itself.
      if (p < end)
        add_text(t + p++, 1);
      else
        add_text("\\", 1);
      break;
    case '%': {
      if (p >= end) {
        add(step_kind::invalid);
        stopped = true;
        break;
      }
      c = t[p++];
      const step_kind kind = escape_kind(c);
      switch (kind) {
      case step_kind::text:
        if (c == '%')
          add_text("%", 1);
        else
          add_text(".o", 2);
        break;
      case step_kind::temp_name: {
        // The suffix: "%O", or a run of letters and dots.
        if (at(p) == '%' && at(p + 1) == 'O') {
          p += 2;
          add(kind, c, at(p) == '.' || is_alpha(at(p)), pool_add(".o", 2), 2);
        } else {
          int suffix = p;
          while (at(p) == '.' || is_alpha(at(p)))
            p++;
          add(kind, c, false, pool_add(t + suffix, p - suffix), p - suffix);
        }
        break;
      }
      case step_kind::version:
        add(kind, at(p));
        if (at(p)) p++;
        break;
      case step_kind::call: {
        int name = p;
        while (at(p) && t[p] != ')' && t[p] != ']')
          p++;
        add(kind, c, false, pool_add(t + name, p - name), p - name);
        if (at(p)) p++;
        break;
      }
      case step_kind::once: {
        if (at(p) != '{') {
          add(step_kind::internal);
          stopped = true;
          break;
        }
        int option = ++p;
        while (at(p) && t[p] != '}')
          p++;
        add(kind, c, false, pool_add(t + option, p - option), p - option);
        if (at(p)) p++;
        break;
      }
      case step_kind::group:
      case step_kind::group_w: {
        if (kind == step_kind::group_w && at(p++) != '{') {
          add(step_kind::internal);
          stopped = true;
          break;
        }
        // The group's step, then its body's steps.
        const int step = static_cast<int>(out.steps.size());
        add(kind, c);
        int g;
        p = parse_group(p, end, &g);
        out.steps[step].a = g;
        // A group that ends the driver or fails leaves nothing after it
        // to walk.
        stopped = p < 0 || out.groups[g].end != step_kind::text;
        break;
      }
      case step_kind::lookup: {
        // "{NAME:ALT}" ("%Q", "%N": "{TEXT}"), braces within it counted.
        int close = -1;
        if (at(p) == '{')
          for (int q = p, depth = 0; q < end && close < 0; q++) {
            if (t[q] == '{') depth++;
            if (t[q] == '}' && --depth == 0) close = q;
          }
        if (close < 0) {
          add(step_kind::internal);
          stopped = true;
          break;
        }
        const int inner = p + 1;
        int colon = close;
        if (c != 'Q' && c != 'N') {
          colon = inner;
          for (int depth = 0; colon < close && (t[colon] != ':' || depth > 0); colon++)
            depth += t[colon] == '{' ? 1 : t[colon] == '}' ? -1 : 0;
        }
        const int a = pool_add(t + inner, colon - inner);
        out.pool.push_back('\0');
        const int rest = colon < close ? colon + 1 : close;
        pool_add(t + rest, close - rest);
        out.pool.push_back('\0');
        add(kind, c, colon < close, a, colon - inner);
        p = close + 1;
        break;
      }
      case step_kind::error: {
        int message = p;
        while (p < end && t[p] != '\n')
          p++;
        int a = pool_add(t + message, p - message);
        out.pool.push_back('\0');
        add(kind, c, false, a, p - message);
        stopped = true;
        break;
      }
      case step_kind::internal:
        add(kind);
        stopped = true;
        break;
      default:
        add(kind, c);
        break;
      }
      break;
    }
    default: {
      // A run of ordinary characters is one step.
      while (p < end && !is_special(t[p]))
        p++;
      add_text(t + start, p - start);
      break;
    }
    }
  }
  *first = first_of_span;
  *n = static_cast<int>(out.steps.size()) - first_of_span;
  own_last = saved_own_last;
}

} // namespace

void parse_spec(const char *text, int length, parsed_spec &out) {
  out.pool.clear();
  out.steps.clear();
  out.groups.clear();
  out.members.clear();
  out.pool.reserve(length);
  parser ps{text, length, out, -1, {}, {}, false};
  ps.match_braces();
  ps.parse_span(0, length, &out.first_step, &out.n_steps);
}

// ---- Switch marks ---------------------------------------------------------
//
// The marks read a group's head otherwise than the walk does: one '|' then
// one '!' are skipped, and the name runs to the first ':' or '}'.

bool switch_mark_at(const char *start, const char **name, int *length, bool *prefix) {
  const char *p = start;
  if (*p == '|') ++p;
  if (*p == '!') ++p;
  if (*p == '.') return false;
  const char *filter = p;
  while (*p && *p != ':' && *p != '}')
    p++;
  int len = static_cast<int>(p - filter);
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
  for (const char *p = text; (p = strchr(p, '%')); p++)
    if (p[1] == '{' && switch_mark_at(p + 2, &name, &length, &prefix))
      fn(context, name, length, prefix);
}

} // namespace vek
