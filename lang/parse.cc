// The parser of the spec language, the one reader of its syntax: a text
// becomes steps, groups and members (see internal.h), read exactly as the
// walk uses them. A construct that ends the driver or fails the text becomes
// a step at the point where it stands, and the span's parse stops there.
#include <algorithm>
#include <vector>

#include "lang/internal.h"

namespace vek {

namespace {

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

  // The character at i of a span ending at `end` (NUL past it).
  char char_at(int i, int end) const { return i < end ? t[i] : '\0'; }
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
  // A step with operands, laid out in the pool as step_operand and
  // step_rest read them: the first, NUL-terminated when `terminated`, and
  // (rest non-null) the second behind it, NUL-terminated.
  void add_operands(step_kind kind, char letter, bool flag, const char *first, int n,
                    bool terminated, const char *rest = nullptr, int rest_n = 0) {
    const int a = pool_add(first, n);
    if (terminated || rest) out.pool.push_back('\0');
    if (rest) {
      pool_add(rest, rest_n);
      out.pool.push_back('\0');
    }
    add(kind, letter, flag, a, n);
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
    check_spec_stack();
    parse_span(body_begin, endbody - 1, &first, &n);
    out.groups[*group].first_step = first;
    out.groups[*group].n_steps = n;
  }
  return g.n_members == 0 ? -1 : endbody;
}

// ---- Escapes --------------------------------------------------------------
//
// One function for each escape or family of escapes, found through the
// table below by the escape's letter, as the option table drives the
// command-line passes. Each reads the escape `c`, whose operands begin at p
// in a span ending at `end`, adds its steps (operands through
// add_operands) and returns where the span goes on, or -1 when its parse
// stops at the escape (a step that ends the driver or fails the text).
// An escape with operands is one entry here and one case in the walk.

struct escape_def;
using escape_parse = int (*)(parser &ps, const escape_def &e, char c, int p, int end);
struct escape_def {
  const char *letters;
  step_kind kind;
  escape_parse parse;
};

// "%%" and "%O" are plain text.
int parse_literal(parser &ps, const escape_def &, char c, int p, int) {
  if (c == '%')
    ps.add_text("%", 1);
  else
    ps.add_text(".o", 2);
  return p;
}

// An escape without operands: the letter tells the walk which one.
int parse_plain(parser &ps, const escape_def &e, char c, int p, int) {
  ps.add(e.kind, c);
  return p;
}

// "%g", "%u", "%U": the suffix is "%O", or a run of letters and dots; the
// flag marks a "%O" followed by more of a suffix.
int parse_temp_name(parser &ps, const escape_def &e, char c, int p, int end) {
  if (ps.char_at(p, end) == '%' && ps.char_at(p + 1, end) == 'O') {
    p += 2;
    const char after = ps.char_at(p, end);
    ps.add_operands(e.kind, c, after == '.' || is_alpha(after), ".o", 2, false);
    return p;
  }
  const int suffix = p;
  while (ps.char_at(p, end) == '.' || is_alpha(ps.char_at(p, end)))
    p++;
  ps.add_operands(e.kind, c, false, ps.t + suffix, p - suffix, false);
  return p;
}

// "%v": the selector is the next character (none at the end).
int parse_version(parser &ps, const escape_def &e, char, int p, int end) {
  const char selector = ps.char_at(p, end);
  ps.add(e.kind, selector);
  return selector ? p + 1 : p;
}

// "%(NAME)", "%[NAME]": either closing character ends either form.
int parse_call(parser &ps, const escape_def &e, char c, int p, int end) {
  const int name = p;
  while (ps.char_at(p, end) && ps.t[p] != ')' && ps.t[p] != ']')
    p++;
  ps.add_operands(e.kind, c, false, ps.t + name, p - name, false);
  return ps.char_at(p, end) ? p + 1 : p;
}

// "%x{OPTION}", up to the next '}'.
int parse_once(parser &ps, const escape_def &e, char c, int p, int end) {
  if (ps.char_at(p, end) != '{') {
    ps.add(step_kind::internal);
    return -1;
  }
  const int option = ++p;
  while (ps.char_at(p, end) && ps.t[p] != '}')
    p++;
  ps.add_operands(e.kind, c, false, ps.t + option, p - option, false);
  return ps.char_at(p, end) ? p + 1 : p;
}

// "%{" and "%W{": the group's step, then its body's steps. A group that
// ends the driver or fails leaves nothing after it to walk.
int parse_group_escape(parser &ps, const escape_def &e, char c, int p, int end) {
  if (e.kind == step_kind::group_w && ps.char_at(p++, end) != '{') {
    ps.add(step_kind::internal);
    return -1;
  }
  const int step = static_cast<int>(ps.out.steps.size());
  ps.add(e.kind, c);
  int g;
  p = ps.parse_group(p, end, &g);
  ps.out.steps[step].a = g;
  return p < 0 || ps.out.groups[g].end != step_kind::text ? -1 : p;
}

// "%V{NAME:ALT}" and its kin ("%Q", "%N", "%k", "%H": "{TEXT}", whole), braces within
// counted: the name (or text), then what follows its first ':' outside
// braces; the flag says there was one.
int parse_braced(parser &ps, const escape_def &e, char c, int p, int end, bool whole) {
  const char *t = ps.t;
  int close = -1;
  if (ps.char_at(p, end) == '{')
    for (int q = p, depth = 0; q < end && close < 0; q++) {
      if (t[q] == '{') depth++;
      if (t[q] == '}' && --depth == 0) close = q;
    }
  if (close < 0) {
    ps.add(step_kind::internal);
    return -1;
  }
  const int inner = p + 1;
  int colon = close;
  if (!whole) {
    colon = inner;
    for (int depth = 0; colon < close && (t[colon] != ':' || depth > 0); colon++)
      depth += t[colon] == '{' ? 1 : t[colon] == '}' ? -1 : 0;
  }
  const int rest = colon < close ? colon + 1 : close;
  ps.add_operands(e.kind, c, colon < close, t + inner, colon - inner, true, t + rest, close - rest);
  return close + 1;
}

// "%V{NAME:ALT}" and the others split at their first ':'.
int parse_lookup(parser &ps, const escape_def &e, char c, int p, int end) {
  return parse_braced(ps, e, c, p, end, false);
}

// "%Q{ALT}", "%N{PATTERNS}", "%k{PATTERNS}": the whole text is one operand.
int parse_lookup_whole(parser &ps, const escape_def &e, char c, int p, int end) {
  return parse_braced(ps, e, c, p, end, true);
}

// "%eMESSAGE", to the end of the line: the text fails there.
int parse_error(parser &ps, const escape_def &e, char c, int p, int end) {
  const int message = p;
  while (p < end && ps.t[p] != '\n')
    p++;
  ps.add_operands(e.kind, c, false, ps.t + message, p - message, true);
  return -1;
}

// A letter that is no escape.
int parse_unknown(parser &ps, const escape_def &, char, int, int) {
  ps.add(step_kind::internal);
  return -1;
}

constexpr escape_def escape_table[] = {
    {"%O", step_kind::text, parse_literal},
    {"b", step_kind::basename, parse_plain},
    {"i", step_kind::filename, parse_plain},
    {"dws", step_kind::mark, parse_plain},
    {"guU", step_kind::temp_name, parse_temp_name},
    {"o", step_kind::outfiles, parse_plain},
    {"XYZ", step_kind::options, parse_plain},
    {"12aAcCElLGS", step_kind::named, parse_plain},
    {"pP", step_kind::predefs, parse_plain},
    {"D", step_kind::lib_dirs, parse_plain},
    {"I", step_kind::includes, parse_plain},
    {"v", step_kind::version, parse_version},
    {"([", step_kind::call, parse_call},
    {"x", step_kind::once, parse_once},
    {"{", step_kind::group, parse_group_escape},
    {"W", step_kind::group_w, parse_group_escape},
    {"*", step_kind::soft, parse_plain},
    {"|", step_kind::pipe_dash, parse_plain},
    {"e", step_kind::error, parse_error},
    {"T", step_kind::work_dir, parse_plain},
    {">", step_kind::own_move, parse_plain},
    {"FKVRMJ", step_kind::lookup, parse_lookup},
    {"QNkH", step_kind::lookup, parse_lookup_whole},
};
constexpr int n_escapes = sizeof escape_table / sizeof escape_table[0];
constexpr escape_def unknown_escape = {"", step_kind::internal, parse_unknown};

// The table's entry of each letter (n_escapes: none), made when vek is built.
struct escape_index {
  unsigned char entry[256];
};
constexpr escape_index index_of_escapes = [] {
  escape_index x{};
  for (unsigned char &k : x.entry)
    k = n_escapes;
  for (int k = n_escapes - 1; k >= 0; k--)
    for (const char *l = escape_table[k].letters; *l; l++)
      x.entry[static_cast<unsigned char>(*l)] = static_cast<unsigned char>(k);
  return x;
}();
static_assert(n_escapes < 255);

const escape_def &escape_for(char c) {
  const int k = index_of_escapes.entry[static_cast<unsigned char>(c)];
  return k < n_escapes ? escape_table[k] : unknown_escape;
}

// Parses [begin, end) as one text; its steps are out.steps[*first, + *n).
void parser::parse_span(int begin, int end, int *first, int *n) {
  const int first_of_span = static_cast<int>(out.steps.size());
  const int saved_own_last = own_last;
  own_last = -1;
  int p = begin;
  while (p >= 0 && p < end) {
    const int start = p;
    switch (t[p++]) {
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
    case '%':
      if (p >= end) {
        add(step_kind::invalid);
        p = -1;
      } else {
        const char c = t[p++];
        const escape_def &e = escape_for(c);
        p = e.parse(*this, e, c, p, end);
      }
      break;
    default:
      // A run of ordinary characters is one step.
      while (p < end && !is_special(t[p]))
        p++;
      add_text(t + start, p - start);
      break;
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

} // namespace vek
