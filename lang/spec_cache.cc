// The cache of parsed spec texts: the same texts (an input's compiler spec,
// the named specs) are interpreted again for every input, and each is
// parsed once, on first use (the built-in ones when vek is built), and
// found again by its address or content.
// The cache is bounded: past its bound it is emptied between top-level
// interpretations (within one, the texts it meets are the named specs, the
// compilers table, the link command and texts made from them: a bounded
// set, each kept once, however deep the texts call each other).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lang/internal.h"
#include "support/support.h"

namespace vek {

spec_cache_counters spec_cache_stats;

namespace {

// Longest text parsed (1 GiB).
constexpr size_t max_spec_length = size_t{1} << 30;
// Texts kept before the cache is emptied; a run meets a few dozen.
constexpr size_t max_cached_bytes = size_t{4} * 1024 * 1024;

struct cached_spec {
  std::string text; // the text the entry was made from
  parsed_spec parsed;
  spec_program program;
};

// Found by the text's address first (four slots per address hash, each
// checked against the whole text), then among the built-in texts, then by
// its content among those parsed at run time.
struct address_slot {
  const char *text;
  std::string_view content;
  spec_program program;
};
// 64 slots of 64 bytes: one page, which a run's few dozen texts share with
// few collisions under the hash below; the four slots of a hash keep up to
// four texts whose addresses collide (where they lie depends on the heap
// and on how the program is laid out) found alike.
constexpr int address_slot_bits = 6;
constexpr int n_address_slots = 1 << address_slot_bits;
constexpr int address_ways_bits = 2;
constexpr int n_address_ways = 1 << address_ways_bits;
constinit address_slot address_slots[n_address_slots] = {};

// Owns every entry parsed at run time; the key is the entry's own copy of
// the text. Made on first use and kept until exit, like the driver's other
// tables.
std::unordered_map<std::string_view, std::unique_ptr<cached_spec>> *by_text;
size_t cached_bytes;

// `text` is exactly `content`, terminator included.
bool same_text(std::string_view content, const char *text) {
  size_t n = content.size();
  return !strncmp(text, content.data(), n) && text[n] == '\0';
}

// The first of the text's slots.
address_slot *slots_of(const char *text) {
  // Multiplicative hashing: the texts of a run lie close together, and
  // their addresses differ in the low bits.
  auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
  return address_slots + ((a * 0x9E3779B97F4A7C15u) >> (64 - address_slot_bits + address_ways_bits)
                                                           << address_ways_bits);
}

// The slot of the text's slots that holds `text`, or nullptr.
const address_slot *slot_holding(const address_slot *slots, const char *text) {
  for (int i = 0; i < n_address_ways; i++)
    if (slots[i].text == text) return &slots[i];
  return nullptr;
}

// The slot that takes `text`: one that held an older text at the same
// address, else a free one, else the last, whose text makes room.
address_slot &slot_for(address_slot *slots, const char *text) {
  for (int i = 0; i < n_address_ways; i++)
    if (slots[i].text == nullptr || slots[i].text == text) return slots[i];
  return slots[n_address_ways - 1];
}

// The built-in text equal to text[0, len), if any: a handful of texts, most
// told apart by their length (cheaper than hashing a long one).
const builtin_parsed_spec *find_builtin(const char *text, size_t len) {
  for (int i = 0; i < n_builtin_parsed_specs; i++) {
    const builtin_parsed_spec &b = builtin_parsed_specs[i];
    if (static_cast<size_t>(b.length) == len && !memcmp(builtin_text(b), text, len)) return &b;
  }
  return nullptr;
}

} // namespace

spec_program find_parsed_spec(const char *text) {
  spec_cache_stats.lookups++;
  address_slot *slots = slots_of(text);
  const address_slot *at = slot_holding(slots, text);
  if (at && same_text(at->content, text)) {
    spec_cache_stats.hits++;
    return at->program;
  }
  address_slot &slot = slot_for(slots, text);

  size_t len = strlen(text);
  // Steps address the text with int offsets.
  if (len > max_spec_length) fatal("spec string of %lu bytes is too long", (unsigned long)len);
  if (const builtin_parsed_spec *b = find_builtin(text, len)) {
    slot = address_slot{text, std::string_view(builtin_text(*b), len), builtin_program(*b)};
    spec_cache_stats.hits++;
    return slot.program;
  }
  if (!by_text) by_text = new std::unordered_map<std::string_view, std::unique_ptr<cached_spec>>;
  auto it = by_text->find(std::string_view(text, len));
  if (it != by_text->end()) {
    cached_spec &cs = *it->second;
    slot = address_slot{text, cs.text, cs.program};
    spec_cache_stats.hits++;
    return cs.program;
  }
  auto made = std::make_unique<cached_spec>();
  made->text.assign(text, len);
  parse_spec(made->text.data(), static_cast<int>(len), made->parsed);
  made->program = made->parsed.program();
  spec_cache_stats.parses++;
  cached_bytes += len;
  slot = address_slot{text, made->text, made->program};
  const spec_program program = made->program;
  by_text->emplace(std::string_view(made->text), std::move(made));
  return program;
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
