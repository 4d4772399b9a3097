// The named specs: the built-in ones, whose values the table holds by
// number, and those made at run time (by specs files, mostly), which
// are kept small: a name and a value pointer each, the name (and, unless it
// was appended to, the value) in the specs file's text, and an index of
// 32-bit slots. A file of very many tiny named specs then costs little more
// than its own text. Also -dumpspecs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "lang/internal.h"
#include "search/search.h"

namespace vek {

namespace {

// A built-in named spec's value is the table's, or (table set) a field of
// the multilib tables.
struct builtin_named_spec {
  const char *name;
  int name_len;
  const char *multilib_tables::*table;
};

#define BUILTIN_NAMED_SPEC(NAME)                                                                   \
  { NAME, sizeof(NAME) - 1, nullptr }
#define MULTILIB_NAMED_SPEC(NAME, FIELD)                                                           \
  { NAME, sizeof(NAME) - 1, &multilib_tables::FIELD }

// In the order of builtin_named_spec_id.
constexpr builtin_named_spec builtin_table[] = {
    BUILTIN_NAMED_SPEC("asm"),
    BUILTIN_NAMED_SPEC("asm_final"),
    BUILTIN_NAMED_SPEC("cpp"),
    BUILTIN_NAMED_SPEC("tarn1"),
    BUILTIN_NAMED_SPEC("tarn1plus"),
    BUILTIN_NAMED_SPEC("endfile"),
    BUILTIN_NAMED_SPEC("link"),
    BUILTIN_NAMED_SPEC("lib"),
    BUILTIN_NAMED_SPEC("libvek"),
    BUILTIN_NAMED_SPEC("startfile"),
    BUILTIN_NAMED_SPEC("switches_need_spaces"),
    BUILTIN_NAMED_SPEC("signed_char"),
    BUILTIN_NAMED_SPEC("predefines"),
    BUILTIN_NAMED_SPEC("cross_compile"),
    BUILTIN_NAMED_SPEC("version"),
    MULTILIB_NAMED_SPEC("multilib", select),
    MULTILIB_NAMED_SPEC("multilib_defaults", defaults),
    MULTILIB_NAMED_SPEC("multilib_extra", extra),
    MULTILIB_NAMED_SPEC("multilib_matches", matches),
    BUILTIN_NAMED_SPEC("linker"),
};
static_assert(builtin_table[multilib_select_id].table == &multilib_tables::select);
static_assert(builtin_table[multilib_matches_id].table == &multilib_tables::matches);
static_assert(builtin_table[linker_name_spec_id].name_len == 6);

constexpr int n_builtin = named_spec_table::n_builtin;

// A named spec made at run time. Its value is owned (allocated, freed when
// replaced) when its bit in the block says so; its name, when it is a copy.
struct made_entry {
  const char *name; // NUL-terminated
  const char *value;
};

constexpr int entries_a_block = 1024;
} // namespace
struct named_spec_block {
  made_entry entries[entries_a_block];
  uint64_t owned[entries_a_block / 64];
  uint64_t name_owned[entries_a_block / 64];
};
namespace {
using entry_block = named_spec_block;
using table_t = named_spec_table;
static_assert(sizeof builtin_table / sizeof builtin_table[0] == n_builtin);

// Made entries are numbered from 0 in the order they were made; the list
// runs from the newest to the oldest, then the built-in ones in table
// order, so no entry needs a link.

// Most entries a run may make: with the built-in ones, three quarters of
// the largest index, 2^31 slots, which leaves at least one bit of hash in
// a slot (and the numbers ints).
constexpr int max_index_bits = 31;
constexpr uint32_t max_made = (uint32_t{3} << (max_index_bits - 2)) - n_builtin;

made_entry &made(const table_t &t, uint32_t k) {
  return t.blocks[k / entries_a_block]->entries[k % entries_a_block];
}

const char *name_of(const table_t &t, uint32_t spec) {
  return spec < n_builtin ? builtin_table[spec].name : made(t, spec - n_builtin).name;
}

bool bit_of(const uint64_t *bits, uint32_t k) {
  return bits[k % entries_a_block / 64] >> (k % 64) & 1;
}

void set_bit_of(uint64_t *bits, uint32_t k, bool on) {
  uint64_t &word = bits[k % entries_a_block / 64];
  uint64_t bit = uint64_t{1} << (k % 64);
  word = on ? word | bit : word & ~bit;
}

entry_block &block_of(const table_t &t, uint32_t k) {
  return *t.blocks[k / entries_a_block];
}

uint32_t name_hash(const char *name, int len) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < len; i++)
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

// Whether the NUL-terminated `entry_name` is name[0, len).
bool is_named(const char *entry_name, const char *name, int len) {
  for (int i = 0; i < len; i++)
    if (entry_name[i] != name[i] || !entry_name[i]) return false;
  return entry_name[len] == '\0';
}

uint32_t index_mask(const table_t &t) {
  return (uint32_t{1} << t.index_bits) - 1;
}

// The named spec a full slot holds.
int slot_spec(const table_t &t, uint32_t s) {
  return static_cast<int>((s & index_mask(t)) - 1);
}

// The slot of the named spec of name[0, len), whose hash is `hash`, or the
// empty slot where it goes.
uint32_t *index_slot(const table_t &t, const char *name, int len, uint32_t hash) {
  const uint32_t mask = index_mask(t);
  const uint32_t tag = hash >> t.index_bits;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t s = t.index[i];
    if (!s || (s >> t.index_bits == tag && is_named(name_of(t, slot_spec(t, s)), name, len)))
      return &t.index[i];
  }
}

uint32_t index_entry(const table_t &t, uint32_t spec, uint32_t hash) {
  return (spec + 1) | (hash & ~index_mask(t));
}

// Makes room in the index for one more entry: when it would be more than
// three quarters full, a table twice the size is made from the entries
// (the old one freed first, so both are never held at once). At the
// largest size there is room for max_made.
void index_reserve(table_t &t) {
  const uint32_t n = n_builtin + t.n_made;
  if (t.index &&
      (4 * (uint64_t{n} + 1) <= uint64_t{3} << t.index_bits || t.index_bits == max_index_bits))
    return;
  t.index_bits = t.index ? t.index_bits + 1 : 6;
  size_t bytes = (size_t{1} << t.index_bits) * sizeof(uint32_t);
  free(t.index);
  t.index = static_cast<uint32_t *>(xmalloc(bytes));
  memset(t.index, 0, bytes);
  for (uint32_t spec = 0; spec < n; spec++) {
    const char *name = name_of(t, spec);
    int len = static_cast<int>(strlen(name));
    uint32_t hash = name_hash(name, len);
    *index_slot(t, name, len, hash) = index_entry(t, spec, hash);
  }
}

void link_builtin_specs(table_t &t) {
  t.linked = true;
}

// Where built-in named spec i keeps its value (a slot of `t` itself, which
// the returned reference writes).
// cppcheck-suppress constParameter
const char *&builtin_slot(table_t &t, int i) {
  const builtin_named_spec &b = builtin_table[i];
  if (!b.table) return t.values[i];
  if (!t.multilib) VEK_ABORT("store_value");
  return t.multilib->*b.table;
}
const char *builtin_value(const table_t &t, int i) {
  const builtin_named_spec &b = builtin_table[i];
  if (!b.table) return t.values[i];
  return (t.multilib ? *t.multilib : builtin_multilib_tables).*b.table;
}

const char *value_of(const table_t &t, int spec) {
  return spec < n_builtin ? builtin_value(t, spec) : made(t, spec - n_builtin).value;
}

bool owns_value(const table_t &t, int spec) {
  if (spec < n_builtin)
    return t.owned_builtin[spec] && t.owned_builtin[spec] == builtin_value(t, spec);
  return bit_of(block_of(t, spec - n_builtin).owned, spec - n_builtin);
}

void store_value(table_t &t, int spec, const char *value, bool owned) {
  if (spec < n_builtin) {
    builtin_slot(t, spec) = value;
    t.owned_builtin[spec] = owned ? value : nullptr;
  } else {
    made(t, spec - n_builtin).value = value;
    set_bit_of(block_of(t, spec - n_builtin).owned, spec - n_builtin, owned);
  }
}

} // namespace

named_spec_table::named_spec_table() {
  std::copy(builtin_named_spec_values, builtin_named_spec_values + n_builtin, values);
}

named_spec_table::~named_spec_table() {
  for (uint32_t k = 0; k < n_made; k++) {
    if (bit_of(block_of(*this, k).owned, k)) free(const_cast<char *>(made(*this, k).value));
    if (bit_of(block_of(*this, k).name_owned, k)) free(const_cast<char *>(made(*this, k).name));
  }
  for (entry_block *b : blocks)
    free(b);
  free(index);
  for (int i = 0; i < n_builtin; i++) {
    if (owns_value(*this, i)) free(const_cast<char *>(builtin_value(*this, i)));
    // The bound multilib tables get their built-in texts again: none may
    // keep a value freed here.
    if (builtin_table[i].table && multilib) builtin_slot(*this, i) = builtin_named_spec_values[i];
  }
}

named_spec_table &named_spec_table::operator=(named_spec_table &&other) noexcept {
  if (this == &other) return *this;
  this->~named_spec_table();
  new (this) named_spec_table;
  std::swap(multilib, other.multilib);
  std::swap(linked, other.linked);
  std::swap(values, other.values);
  std::swap(owned_builtin, other.owned_builtin);
  std::swap(blocks, other.blocks);
  std::swap(n_made, other.n_made);
  std::swap(index, other.index);
  std::swap(index_bits, other.index_bits);
  return *this;
}

int builtin_named_spec_index(int spec) {
  return spec >= 0 && spec < n_builtin ? spec : -1;
}

int find_named_spec(table_t &t, const char *name, int len) {
  // Until a specs file defines a named spec the list may not be linked yet;
  // the built-in entries are there all the same.
  if (!t.linked) link_builtin_specs(t);
  if (!t.index) {
    for (int i = 0; i < n_builtin; i++)
      if (builtin_table[i].name_len == len && !memcmp(builtin_table[i].name, name, len)) return i;
    return -1;
  }
  uint32_t s = *index_slot(t, name, len, name_hash(name, len));
  return s ? slot_spec(t, s) : -1;
}

const char *named_spec_name(const table_t &t, int spec) {
  return name_of(t, spec);
}

const char *named_spec_value(const table_t &t, int spec) {
  return value_of(t, spec);
}

int first_named_spec(const table_t &t) {
  if (!t.linked) return -1;
  return t.n_made ? n_builtin + static_cast<int>(t.n_made) - 1 : 0;
}

int next_named_spec(int spec) {
  if (spec == n_builtin) return 0;
  if (spec > n_builtin) return spec - 1;
  return spec + 1 < n_builtin ? spec + 1 : -1;
}

namespace {

// The named spec of name[0, name_len), made (with the empty value) when
// there is none; a new entry's name is `name` itself when `name_lives`.
int entry_named(table_t &t, const char *name, int name_len, bool name_lives) {
  if (!t.linked) link_builtin_specs(t);
  index_reserve(t); // room for one more, should it be new
  uint32_t hash = name_hash(name, name_len);
  uint32_t *slot = index_slot(t, name, name_len, hash);
  if (*slot) return slot_spec(t, *slot);

  if (t.n_made == max_made) fatal("too many named specs");
  uint32_t k = t.n_made;
  if (k % entries_a_block == 0)
    t.blocks.push_back(static_cast<entry_block *>(xmalloc(sizeof(entry_block))));
  t.n_made++;
  made(t, k).name = name_lives ? name : save_string(name, name_len);
  set_bit_of(block_of(t, k).name_owned, k, !name_lives);
  *slot = index_entry(t, n_builtin + k, hash);
  store_value(t, n_builtin + static_cast<int>(k), "", false);
  return n_builtin + static_cast<int>(k);
}

void set_value(table_t &t, int spec, const char *value, bool value_lives) {
  const char *old = value_of(t, spec);
  bool free_old = old && owns_value(t, spec);
  bool append = value[0] == '+' && is_space(value[1]);
  if (append)
    store_value(t, spec, concat(old ? old : "", value + 1, nullptr), true);
  else if (value_lives)
    store_value(t, spec, value, false);
  else
    store_value(t, spec, save_string(value, strlen(value)), true);
  if (free_old) free(const_cast<char *>(old));
}

} // namespace

void define_named_spec(table_t &t, const char *name, int name_len, const char *value,
                       bool in_text) {
  set_value(t, entry_named(t, name, name_len, in_text), value, in_text);
}

void set_named_spec_value(table_t &t, int spec, const char *value) {
  if (owns_value(t, spec)) free(const_cast<char *>(value_of(t, spec)));
  store_value(t, spec, value, false);
}

void empty_named_spec(table_t &t, int spec) {
  set_named_spec_value(t, spec, "");
}

void set_spec(table_t &t, const char *name, const char *spec) {
  define_named_spec(t, name, static_cast<int>(strlen(name)), spec, false);
}

void init_spec(spec_context &context) {
  table_t &t = context.named_specs;
  if (t.linked) return;
  if (verbose_notices()) notice("Using builtin specs.\n");
  link_builtin_specs(t);
}

void dump_specs(spec_context &context) {
  init_spec(context);
  const table_t &t = context.named_specs;
  for (int spec = first_named_spec(t); spec >= 0; spec = next_named_spec(spec)) {
    const char *value = named_spec_value(t, spec);
    printf("*%s:\n%s\n\n", named_spec_name(t, spec), value ? value : "");
  }
  if (const char *link = context.link_command_spec) printf("*link_command:\n%s\n\n", link);
}

} // namespace vek
