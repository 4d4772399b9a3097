// Parsed spec texts: each text the interpreter meets is parsed once into the
// steps of the character loop and the structure of its groups, and that is
// what every later interpretation of the same text walks. The parse reads
// the text exactly as the character loop and handle_braces read it; a
// construct that would end the driver is not parsed but left to them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "spec/spec.h"

namespace vek {

bool spec_walk_cache = true;
spec_cache_counters spec_cache_stats;

namespace {

// Shorter texts (" ", "-") cost more to look up than to walk; much longer
// ones are left to the character loop rather than copied.
constexpr size_t min_cached_length = 2;
constexpr size_t max_cached_length = size_t{256} * 1024;
// Texts kept before the cache is emptied; a run meets a few dozen.
constexpr size_t max_cached_bytes = size_t{4} * 1024 * 1024;

// Found by the text's address first (one slot per address hash, checked
// against the whole text), then by its content.
struct address_slot {
  const char *text;
  cached_spec *cs;
};
constexpr int n_address_slots = 64;
address_slot address_slots[n_address_slots];

// Owns every entry; the key is the entry's own copy of the text. Made on
// first use and kept until exit, like the driver's other tables.
std::unordered_map<std::string_view, std::unique_ptr<cached_spec>> *by_text;
size_t cached_bytes;

// The characters the loop treats otherwise than as plain text.
bool is_special(char c) {
  switch (c) {
  case '\0':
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

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `text` is exactly the entry's text, terminator included.
bool same_text(const cached_spec &cs, const char *text) {
  size_t n = cs.text.size();
  return !strncmp(text, cs.text.data(), n) && text[n] == '\0';
}

address_slot &slot_of(const char *text) {
  auto a = reinterpret_cast<uintptr_t>(text);
  return address_slots[(a ^ (a >> 6) ^ (a >> 12)) % n_address_slots];
}

struct span_parser {
  cached_spec &cs;
  const char *base;
  spec_span &span;

  char at(int i) const { return i < span.end ? base[i] : '\0'; }

  // The span's steps are the last ones of cs.ops while it is parsed.
  bool has_ops() const { return static_cast<int>(cs.ops.size()) > span.first_op; }
  void add(spec_op_kind kind, char letter = 0, int a = 0, int b = 0) {
    cs.ops.push_back(spec_op{kind, letter, a, b});
  }
  void add_text(const char *t, int n) {
    if (has_ops() && cs.ops.back().kind == spec_op_kind::text &&
        cs.ops.back().a + cs.ops.back().b == static_cast<int>(cs.pool.size())) {
      cs.ops.back().b += n;
    } else {
      add(spec_op_kind::text, 0, static_cast<int>(cs.pool.size()), n);
    }
    cs.pool.append(t, n);
  }
  void add_blank() {
    if (!has_ops() || cs.ops.back().kind != spec_op_kind::blank) add(spec_op_kind::blank);
  }

  int drop_members(const spec_group &g) {
    cs.members.resize(g.first_member);
    return -1;
  }
  int parse_group(int p);
  void parse();
};

// The group just after "{" at p, read as handle_braces reads it: its index
// in cs.groups, or -1 when handle_braces would end the driver on it.
int span_parser::parse_group(int p) {
  spec_group g{};
  g.include_blanks = 1;
  g.soft_match = -1;
  g.first_member = static_cast<int>(cs.members.size());
  if (at(p) == '^') {
    g.include_blanks = 0;
    ++p;
  }
  if (at(p) == '|') {
    g.pipe_p = 1;
    ++p;
  }
  bool first = true;
  for (;;) {
    spec_member m{};
    if (at(p) == '!') {
      m.negate = true;
      ++p;
    }
    if (at(p) == '.') {
      if (g.pipe_p) return drop_members(g);
      m.suffix = true;
      ++p;
    }
    m.filter = p;
    while (at(p) && base[p] != ':' && base[p] != '}' && base[p] != '|')
      p++;
    if (!at(p)) return drop_members(g);
    if (base[p] == '|' && g.pipe_p) return drop_members(g);
    m.filter_len = p - m.filter;
    m.star = m.filter_len > 0 && base[p - 1] == '*';
    m.prefix_len = m.star ? m.filter_len - 1 : m.filter_len;
    m.exact = !m.suffix && !m.star;
    m.term = base[p];

    if (first) {
      first = false;
      int q = p;
      while (at(q) && base[q] != ':' && base[q] != '}')
        q++;
      if (!at(q)) return drop_members(g);
      if (base[q] == '}') {
        g.body_span.begin = q;
        g.endbody = q + 1;
      } else {
        g.body_span.begin = ++q;
        if (!cs.closer.empty()) {
          // The '}' the count reaches 0 at, if the span holds it.
          int close = cs.closer[q];
          if (close < 0 || close >= span.end) return drop_members(g);
          q = close + 1;
        } else {
          int count = 1;
          while (count > 0) {
            char ch = at(q);
            if (!ch) return drop_members(g);
            if (ch == '{') {
              if (++count > max_spec_depth) return drop_members(g);
            } else if (ch == '}') {
              count--;
            }
            q++;
          }
        }
        g.endbody = q;
        g.has_body = true;
      }
      g.body_span.end = g.endbody - 1;
    }
    if (m.suffix && !g.has_body) return drop_members(g);
    cs.members.push_back(m);
    if (base[p] == '|') {
      ++p;
      continue;
    }
    break;
  }
  g.n_members = static_cast<int>(cs.members.size()) - g.first_member;
  cs.groups->push_back(g);
  return static_cast<int>(cs.groups->size()) - 1;
}

// The steps of the character loop over the span, up to its end or to the
// first construct left to the loop itself.
void span_parser::parse() {
  int p = span.begin;
  const int end = span.end;
  while (p < end && base[p]) {
    const int start = p;
    char c = base[p++];
    switch (c) {
    case '\n':
      add(spec_op_kind::newline);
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
      if (p < end && base[p])
        add_text(base + p++, 1);
      else
        add_text("\\", 1);
      break;
    case '%': {
      if (p >= end || !base[p]) {
        add(spec_op_kind::walk, 0, start);
        return;
      }
      c = base[p++];
      const spec_op_kind kind = escape_op_kind(c);
      switch (kind) {
      case spec_op_kind::text:
        if (c == '%')
          add_text("%", 1);
        else
          add_text(".o", 2);
        break;
      case spec_op_kind::temp_name: {
        // Where the escape ends without -save-temps.
        int a = p;
        if (at(p) == '%' && at(p + 1) == 'O')
          p += 2;
        else
          while (at(p) == '.' || is_alpha(at(p)))
            p++;
        add(kind, c, a, p);
        break;
      }
      case spec_op_kind::version: {
        int a = p;
        if (at(p)) p++;
        add(kind, c, a, p);
        break;
      }
      case spec_op_kind::call: {
        int a = p;
        while (at(p) && base[p] != ')' && base[p] != ']')
          p++;
        if (at(p)) p++;
        add(kind, c, a, p);
        break;
      }
      case spec_op_kind::once: {
        if (at(p) != '{') {
          add(spec_op_kind::walk, 0, start);
          return;
        }
        int a = p++;
        while (at(p) && base[p] != '}')
          p++;
        if (at(p)) p++;
        add(kind, c, a, p);
        break;
      }
      case spec_op_kind::lookup: {
        const char *q = braced_escape_end(base + p, base + end);
        if (!q) {
          add(spec_op_kind::walk, 0, start);
          return;
        }
        int a = p;
        p = static_cast<int>(q - base);
        add(kind, c, a, p);
        break;
      }
      case spec_op_kind::group:
      case spec_op_kind::group_w: {
        if (kind == spec_op_kind::group_w && at(p++) != '{') {
          add(spec_op_kind::walk, 0, start);
          return;
        }
        int g = parse_group(p);
        if (g < 0) {
          add(spec_op_kind::walk, 0, start);
          return;
        }
        add(kind, c, g);
        p = (*cs.groups)[g].endbody;
        break;
      }
      case spec_op_kind::walk:
        // "%e", and the escapes that end the driver.
        add(spec_op_kind::walk, 0, start);
        return;
      default:
        add(kind, c);
        break;
      }
      break;
    }
    default: {
      // A run of ordinary characters is one step.
      while (p < end && !is_special(base[p]))
        p++;
      add_text(base + start, p - start);
      break;
    }
    }
  }
}

// For every position b just after a ':' (where a body can begin), the first
// '}' at which a brace count started at 1 from b reaches 0: the first point
// where the depth (opening less closing braces before it) falls below the
// depth at b. Left empty when braces nest so deep that a count could pass
// the nesting limit; parse_group then counts as handle_braces does.
// A position after a ':' whose brace count has not reached 0 yet.
struct waiting_body {
  int position;
  int depth;
};

void match_braces(cached_spec &cs) {
  const char *t = cs.text.data();
  const int n = static_cast<int>(cs.text.size());
  cs.closer.assign(n + 1, -1);
  std::vector<waiting_body> open; // depths never decrease towards the top
  int d = 0, lowest = 0, highest = 0;
  // The text holds no NUL before its end.
  for (const char *q = t; (q = strpbrk(q, "{}:")); q++) {
    const int i = static_cast<int>(q - t);
    switch (*q) {
    case '{':
      if (++d > highest) highest = d;
      break;
    case '}':
      while (!open.empty()) {
        const waiting_body &w = open.back();
        if (w.depth != d) break;
        cs.closer[w.position] = i;
        open.pop_back();
      }
      if (--d < lowest) lowest = d;
      break;
    case ':':
      open.push_back(waiting_body{i + 1, d});
      break;
    default:
      break;
    }
  }
  if (highest - lowest >= max_spec_depth) cs.closer.clear();
}

} // namespace

void parse_spec_span(cached_spec &cs, spec_span &span) {
  span.first_op = static_cast<int>(cs.ops.size());
  span_parser{cs, cs.text.data(), span}.parse();
  span.n_ops = static_cast<int>(cs.ops.size()) - span.first_op;
  span.parsed = true;
  if (&span != &cs.root) spec_cache_stats.bodies++;
}

// Parses the entry's text on its second use.
static cached_spec *parsed(cached_spec *cs) {
  if (!cs->root.parsed) {
    cs->groups = std::make_unique<std::deque<spec_group>>();
    cs->pool.reserve(cs->text.size());
    cs->ops.reserve(cs->text.size() / 4 + 4);
    match_braces(*cs);
    parse_spec_span(*cs, cs->root);
    spec_cache_stats.parses++;
  }
  spec_cache_stats.hits++;
  return cs;
}

cached_spec *find_cached_spec(const char *text) {
  spec_cache_stats.lookups++;
  address_slot &slot = slot_of(text);
  if (slot.text == text && same_text(*slot.cs, text)) return parsed(slot.cs);

  size_t len = strlen(text);
  if (len < min_cached_length || len > max_cached_length) return nullptr;
  if (!by_text) by_text = new std::unordered_map<std::string_view, std::unique_ptr<cached_spec>>;
  auto it = by_text->find(std::string_view(text, len));
  if (it != by_text->end()) {
    slot = address_slot{text, it->second.get()};
    return parsed(it->second.get());
  }
  // Met for the first time: only recorded, and walked by the character
  // loop. A text used once (the link command, every text of a run with a
  // single input) so costs hardly more than before; one used again is
  // parsed then.
  auto made = std::make_unique<cached_spec>();
  made->text.assign(text, len);
  made->root.begin = 0;
  made->root.end = static_cast<int>(len);
  cached_bytes += len;
  slot = address_slot{text, made.get()};
  by_text->emplace(std::string_view(made->text), std::move(made));
  return nullptr;
}

void trim_spec_cache(bool always) {
  if (!by_text || (!always && cached_bytes <= max_cached_bytes)) return;
  for (auto &slot : address_slots)
    slot = address_slot{};
  by_text->clear();
  cached_bytes = 0;
  spec_cache_stats.clears++;
}

} // namespace vek
