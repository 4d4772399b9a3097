// The named specs: the built-in ones, whose values are the variables the
// driver reads, and those made at run time (by specs files, mostly), which
// are kept small: a name and a value pointer each, the name (and, unless it
// was appended to, the value) in the specs file's text, and an index of
// 32-bit slots. A file of very many tiny named specs then costs little more
// than its own text. Also -dumpspecs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmdline/cmdline.h"
#include "lang/internal.h"
#include "search/search.h"

namespace vek {

namespace {

struct builtin_named_spec {
  const char *name;
  int name_len;
  const char **value;
};

#define BUILTIN_NAMED_SPEC(NAME, VAR)                                                              \
  { NAME, sizeof(NAME) - 1, &(VAR) }

const builtin_named_spec builtin_table[] = {
    BUILTIN_NAMED_SPEC("asm", asm_spec),
    BUILTIN_NAMED_SPEC("asm_final", asm_final_spec),
    BUILTIN_NAMED_SPEC("cpp", cpp_spec),
    BUILTIN_NAMED_SPEC("tarn1", tarn1_spec),
    BUILTIN_NAMED_SPEC("tarn1plus", tarn1plus_spec),
    BUILTIN_NAMED_SPEC("endfile", endfile_spec),
    BUILTIN_NAMED_SPEC("link", link_spec),
    BUILTIN_NAMED_SPEC("lib", lib_spec),
    BUILTIN_NAMED_SPEC("libvek", libvek_spec),
    BUILTIN_NAMED_SPEC("startfile", startfile_spec),
    BUILTIN_NAMED_SPEC("switches_need_spaces", switches_need_spaces),
    BUILTIN_NAMED_SPEC("signed_char", signed_char_spec),
    BUILTIN_NAMED_SPEC("predefines", cpp_predefines),
    BUILTIN_NAMED_SPEC("cross_compile", cross_compile),
    BUILTIN_NAMED_SPEC("version", compiler_version),
    BUILTIN_NAMED_SPEC("multilib", multilib_select),
    BUILTIN_NAMED_SPEC("multilib_defaults", multilib_defaults),
    BUILTIN_NAMED_SPEC("multilib_extra", multilib_extra),
    BUILTIN_NAMED_SPEC("multilib_matches", multilib_matches),
    BUILTIN_NAMED_SPEC("linker", linker_name_spec),
};

constexpr int n_builtin = sizeof builtin_table / sizeof builtin_table[0];

// A named spec made at run time. Its value is owned (allocated, freed when
// replaced) when its bit in the block says so; its name, when it is a copy.
struct made_entry {
  const char *name; // NUL-terminated
  const char *value;
};

constexpr int entries_a_block = 1024;
struct entry_block {
  made_entry entries[entries_a_block];
  uint64_t owned[entries_a_block / 64];
  uint64_t name_owned[entries_a_block / 64];
};

// Made entries are numbered from 0 in the order they were made; the list
// runs from the newest to the oldest, then the built-in ones in table
// order, so no entry needs a link.
struct named_spec_table {
  bool linked = false; // the list holds the built-in entries
  // The value of a built-in entry that the table allocated: the variable
  // owns its value while it still holds that one.
  const char *owned_builtin[n_builtin] = {};
  std::vector<entry_block *> blocks;
  uint32_t n_made = 0;
  // Open addressing over all entries, made when the first entry is made
  // (until then the built-in ones are searched in turn): 2^index_bits
  // slots, at most three quarters full. A slot holds a named spec's number
  // + 1 (0: empty) in its low index_bits bits, and above them the bits of
  // the name's hash that did not choose the slot, so that a probe seldom
  // reads a name that is not the one sought.
  uint32_t *index = nullptr;
  int index_bits = 0;
};

named_spec_table table;

// Most entries a run may make: with the built-in ones, three quarters of
// the largest index, 2^31 slots, which leaves at least one bit of hash in
// a slot (and the numbers ints).
constexpr int max_index_bits = 31;
constexpr uint32_t max_made = (uint32_t{3} << (max_index_bits - 2)) - n_builtin;

made_entry &made(uint32_t k) {
  return table.blocks[k / entries_a_block]->entries[k % entries_a_block];
}

const char *name_of(uint32_t spec) {
  return spec < n_builtin ? builtin_table[spec].name : made(spec - n_builtin).name;
}

bool bit_of(const uint64_t *bits, uint32_t k) {
  return bits[k % entries_a_block / 64] >> (k % 64) & 1;
}

void set_bit_of(uint64_t *bits, uint32_t k, bool on) {
  uint64_t &word = bits[k % entries_a_block / 64];
  uint64_t bit = uint64_t{1} << (k % 64);
  word = on ? word | bit : word & ~bit;
}

entry_block &block_of(uint32_t k) {
  return *table.blocks[k / entries_a_block];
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

uint32_t index_mask() {
  return (uint32_t{1} << table.index_bits) - 1;
}

// The named spec a full slot holds.
int slot_spec(uint32_t s) {
  return static_cast<int>((s & index_mask()) - 1);
}

// The slot of the named spec of name[0, len), whose hash is `hash`, or the
// empty slot where it goes.
uint32_t *index_slot(const char *name, int len, uint32_t hash) {
  const uint32_t mask = index_mask();
  const uint32_t tag = hash >> table.index_bits;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t s = table.index[i];
    if (!s || (s >> table.index_bits == tag && is_named(name_of(slot_spec(s)), name, len)))
      return &table.index[i];
  }
}

uint32_t index_entry(uint32_t spec, uint32_t hash) {
  return (spec + 1) | (hash & ~index_mask());
}

// Makes room in the index for one more entry: when it would be more than
// three quarters full, a table twice the size is made from the entries
// (the old one freed first, so both are never held at once). At the
// largest size there is room for max_made.
void index_reserve() {
  const uint32_t n = n_builtin + table.n_made;
  if (table.index && (4 * (uint64_t{n} + 1) <= uint64_t{3} << table.index_bits ||
                      table.index_bits == max_index_bits))
    return;
  table.index_bits = table.index ? table.index_bits + 1 : 6;
  size_t bytes = (size_t{1} << table.index_bits) * sizeof(uint32_t);
  free(table.index);
  table.index = static_cast<uint32_t *>(xmalloc(bytes));
  memset(table.index, 0, bytes);
  for (uint32_t spec = 0; spec < n; spec++) {
    const char *name = name_of(spec);
    int len = static_cast<int>(strlen(name));
    uint32_t hash = name_hash(name, len);
    *index_slot(name, len, hash) = index_entry(spec, hash);
  }
}

// The values before any named spec was changed, for
// reset_named_specs_for_tests.
const char *saved_builtin_values[n_builtin];
const char *saved_link_command;
bool builtin_values_saved;

void save_builtin_values() {
  if (builtin_values_saved) return;
  for (int i = 0; i < n_builtin; i++)
    saved_builtin_values[i] = *builtin_table[i].value;
  saved_link_command = link_command_spec;
  builtin_values_saved = true;
}

void link_builtin_specs() {
  save_builtin_values();
  table.linked = true;
}

// The value of each built-in named spec when the program started: taken
// during dynamic initialisation, when every value is still the constant it
// was initialised with.
const char *const *values_at_start() {
  static const char *values[n_builtin];
  for (int i = 0; i < n_builtin; i++)
    values[i] = *builtin_table[i].value;
  return values;
}
const char *const *const named_specs_at_start = values_at_start();

bool owns_value(int spec) {
  if (spec < n_builtin)
    return table.owned_builtin[spec] && table.owned_builtin[spec] == *builtin_table[spec].value;
  return bit_of(block_of(spec - n_builtin).owned, spec - n_builtin);
}

void store_value(int spec, const char *value, bool owned) {
  if (spec < n_builtin) {
    *builtin_table[spec].value = value;
    table.owned_builtin[spec] = owned ? value : nullptr;
  } else {
    made(spec - n_builtin).value = value;
    set_bit_of(block_of(spec - n_builtin).owned, spec - n_builtin, owned);
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int n_builtin_named_specs() {
  return n_builtin;
}

int builtin_named_spec_index(int spec) {
  return spec >= 0 && spec < n_builtin ? spec : -1;
}

const char *builtin_named_spec_at_start(int index) {
  return named_specs_at_start[index];
}

int find_named_spec(const char *name, int len) {
  // Until a specs file defines a named spec the list may not be linked yet;
  // the built-in entries are there all the same.
  if (!table.linked) link_builtin_specs();
  if (!table.index) {
    for (int i = 0; i < n_builtin; i++)
      if (builtin_table[i].name_len == len && !memcmp(builtin_table[i].name, name, len)) return i;
    return -1;
  }
  uint32_t s = *index_slot(name, len, name_hash(name, len));
  return s ? slot_spec(s) : -1;
}

const char *named_spec_name(int spec) {
  return name_of(spec);
}

const char *named_spec_value(int spec) {
  return spec < n_builtin ? *builtin_table[spec].value : made(spec - n_builtin).value;
}

int first_named_spec() {
  if (!table.linked) return -1;
  return table.n_made ? n_builtin + static_cast<int>(table.n_made) - 1 : 0;
}

int next_named_spec(int spec) {
  if (spec == n_builtin) return 0;
  if (spec > n_builtin) return spec - 1;
  return spec + 1 < n_builtin ? spec + 1 : -1;
}

int named_spec_entry(const char *name, int name_len, bool name_lives) {
  if (!table.linked) link_builtin_specs();
  index_reserve(); // room for one more, should it be new
  uint32_t hash = name_hash(name, name_len);
  uint32_t *slot = index_slot(name, name_len, hash);
  if (*slot) return slot_spec(*slot);

  if (table.n_made == max_made) fatal("too many named specs");
  uint32_t k = table.n_made;
  if (k % entries_a_block == 0)
    table.blocks.push_back(static_cast<entry_block *>(xmalloc(sizeof(entry_block))));
  table.n_made++;
  made(k).name = name_lives ? name : save_string(name, name_len);
  set_bit_of(block_of(k).name_owned, k, !name_lives);
  *slot = index_entry(n_builtin + k, hash);
  store_value(n_builtin + static_cast<int>(k), "", false);
  return n_builtin + static_cast<int>(k);
}

void set_named_spec_value(int spec, const char *value, bool value_lives) {
  const char *old = named_spec_value(spec);
  bool free_old = old && owns_value(spec);
  bool append = value[0] == '+' && is_space(value[1]);
  if (append)
    store_value(spec, concat(old ? old : "", value + 1, nullptr), true);
  else if (value_lives)
    store_value(spec, value, false);
  else
    store_value(spec, save_string(value, strlen(value)), true);
  if (free_old) free(const_cast<char *>(old));
}

void empty_named_spec(int spec) {
  if (owns_value(spec)) free(const_cast<char *>(named_spec_value(spec)));
  store_value(spec, "", false);
}

void set_spec(const char *name, const char *spec) {
  set_named_spec_value(named_spec_entry(name, static_cast<int>(strlen(name)), false), spec, false);
}

void init_spec() {
  if (table.linked) return;
  if (verbose_flag) notice("Using builtin specs.\n");
  link_builtin_specs();
}

void reset_named_specs_for_tests() {
  save_builtin_values();
  for (uint32_t k = 0; k < table.n_made; k++) {
    if (bit_of(block_of(k).owned, k)) free(const_cast<char *>(made(k).value));
    if (bit_of(block_of(k).name_owned, k)) free(const_cast<char *>(made(k).name));
  }
  for (entry_block *b : table.blocks)
    free(b);
  table.blocks.clear();
  table.n_made = 0;
  free(table.index);
  table.index = nullptr;
  table.index_bits = 0;
  for (int i = 0; i < n_builtin; i++) {
    if (owns_value(i)) free(const_cast<char *>(*builtin_table[i].value));
    *builtin_table[i].value = saved_builtin_values[i];
    table.owned_builtin[i] = nullptr;
  }
  link_command_spec = saved_link_command;
  table.linked = false;
}

void dump_specs() {
  init_spec();
  for (int spec = first_named_spec(); spec >= 0; spec = next_named_spec(spec)) {
    const char *value = named_spec_value(spec);
    printf("*%s:\n%s\n\n", named_spec_name(spec), value ? value : "");
  }
  if (link_command_spec) printf("*link_command:\n%s\n\n", link_command_spec);
}

} // namespace vek
