// Picking the compilers-table entry for one input: by -x language or by the
// file's suffix, following "@language" aliases once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lang/internal.h"
#include "support/support.h"

namespace vek {

static const struct compiler *lookup_language(const compiler_table &table, const char *language) {
  const struct compiler *first = table.entries;
  for (const struct compiler *cp = first + table.n_compilers - 1; cp >= first; cp--)
    if (cp->suffix[0] == '@' && !strcmp(cp->suffix + 1, language)) return cp;
  error("language %s not recognized", language);
  return nullptr;
}

namespace {

// What the look-up compares first for each entry, the entry an "@language"
// alias resolved to and the joined spec texts, kept for the inputs after
// the first. Made again when the table changes (specs files add entries
// before any input is looked up, but tests change it between look-ups).
struct memo_entry {
  int suffix_len;
  struct compiler resolved; // suffix null: not resolved yet
  char *joined;             // of the entry, or null
  char *joined_resolved;    // of the resolved alias, or null
};
} // namespace

struct compiler_lookup_memo {
  const struct compiler *table = nullptr;
  int n = -1;
  std::vector<memo_entry> entries;
  int longest_suffix = 0;   // of the entries not naming a language
  int longest_language = 0; // of the "@language" entries
  // The last look-up by name. Only entries shorter than the name can match
  // it, and such an entry, unless it is an "@language" one, is decided by
  // the name's last k bytes, k the name's length less one or the longest
  // suffix, whichever is less. No "@language" entry matches a name without
  // an '@' among its last longest_language bytes. So a name of the same
  // length class (its length, or "longer than every suffix") ending in the
  // same k bytes gets the same answer.
  int last_class = 0; // 0: none
  std::string last_tail;
  const struct compiler *last_found = nullptr;
  // The joined text of the last entry of no table asked for (joined each
  // time, valid until the next such request).
  char *joined_other = nullptr;

  compiler_lookup_memo() = default;
  compiler_lookup_memo(const compiler_lookup_memo &) = delete;
  compiler_lookup_memo &operator=(const compiler_lookup_memo &) = delete;
  ~compiler_lookup_memo() {
    forget_joined();
    std::free(joined_other);
  }
  void forget_joined() {
    for (memo_entry &e : entries) {
      std::free(e.joined);
      std::free(e.joined_resolved);
    }
  }
};

namespace {

compiler_lookup_memo &memo_for_table(compiler_table &table) {
  if (!table.memo) table.memo = new compiler_lookup_memo;
  compiler_lookup_memo &memo = *table.memo;
  const struct compiler *compilers = table.entries;
  const int n_compilers = table.n_compilers;
  if (memo.table != compilers || memo.n != n_compilers) {
    memo.forget_joined();
    memo.table = compilers;
    memo.n = n_compilers;
    memo.entries.assign(n_compilers, memo_entry{});
    memo.longest_suffix = memo.longest_language = 0;
    for (int i = 0; i < n_compilers; i++) {
      int n = static_cast<int>(strlen(compilers[i].suffix));
      memo.entries[i].suffix_len = n;
      int &longest = compilers[i].suffix[0] == '@' ? memo.longest_language : memo.longest_suffix;
      if (n > longest) longest = n;
    }
    memo.last_class = 0;
  }
  return memo;
}

char *join_pieces(const struct compiler *cp) {
  size_t length = 0;
  for (const char *piece : cp->spec)
    if (piece) length += strlen(piece);
  char *joined = static_cast<char *>(xmalloc(length + 1));
  char *end = joined;
  for (const char *piece : cp->spec)
    if (piece) {
      size_t n = strlen(piece);
      std::memcpy(end, piece, n);
      end += n;
    }
  *end = '\0';
  return joined;
}

// The entry for `name`, or null; `failed` is set when an alias named a
// language with no entry (reported).
const struct compiler *find_entry(const compiler_table &table, compiler_lookup_memo &memo,
                                  const char *name, int length, bool *failed) {
  // Most entries differ from the name in their last character, which is
  // compared first (the result is that of the full comparison).
  const char last = length > 0 ? name[length - 1] : '\0';
  const bool name_is_dash = name[0] == '-' && name[1] == '\0';
  for (int i = table.n_compilers - 1; i >= 0; i--) {
    const struct compiler *cp = table.entries + i;
    const char *suffix = cp->suffix;
    const int suffix_len = memo.entries[i].suffix_len;
    bool match;
    if (suffix_len == 1 && suffix[0] == '-') {
      match = name_is_dash || (length > 1 && last == '-');
    } else {
      match = suffix_len < length &&
              (suffix_len == 0 ||
               (suffix[suffix_len - 1] == last && !strcmp(suffix, name + length - suffix_len)));
    }
    if (!match) continue;
    if (cp->spec[0] && cp->spec[0][0] == '@') {
      struct compiler &entry = memo.entries[i].resolved;
      if (entry.suffix) return &entry;
      // A language not recognized is reported for every input that names it.
      const struct compiler *lang = lookup_language(table, cp->spec[0] + 1);
      if (!lang) {
        *failed = true;
        return nullptr;
      }
      entry.suffix = cp->suffix;
      for (int k = 0; k < 4; k++)
        entry.spec[k] = lang->spec[k];
      return &entry;
    }
    return cp;
  }
  return nullptr;
}

} // namespace

compiler_table::compiler_table(std::vector<struct compiler> list) : owned(std::move(list)) {
  owned.push_back(compiler{nullptr, {nullptr, nullptr, nullptr, nullptr}});
  entries = owned.data();
  n_compilers = static_cast<int>(owned.size()) - 1;
}

compiler_table &compiler_table::operator=(compiler_table &&other) noexcept {
  if (this == &other) return *this;
  delete memo;
  memo = std::exchange(other.memo, nullptr);
  // A moved vector keeps its elements where they are.
  owned = std::move(other.owned);
  entries = std::exchange(other.entries, default_compilers);
  n_compilers = std::exchange(other.n_compilers, n_default_compilers);
  other.owned.clear();
  return *this;
}

compiler_table::~compiler_table() {
  delete memo;
}

void compiler_table::add(const char *suffix, const char *spec) {
  // The first addition copies the built-in entries; the copy grows
  // geometrically (a specs file may add very many entries).
  if (entries != owned.data()) owned.assign(entries, entries + n_compilers + 1);
  owned.back() = compiler{suffix, {spec, nullptr, nullptr, nullptr}};
  owned.push_back(compiler{nullptr, {nullptr, nullptr, nullptr, nullptr}});
  entries = owned.data();
  n_compilers++;
}

const struct compiler *lookup_compiler(compiler_table &table, const char *name, int length,
                                       const char *language) {
  if (language && language[0] == '*') return nullptr;
  if (language) return lookup_language(table, language);

  compiler_lookup_memo &memo = memo_for_table(table);
  const bool longer = length > memo.longest_suffix;
  const int k = longer ? memo.longest_suffix : length - 1;
  const int length_class = longer ? memo.longest_suffix + 1 : length;
  const int language_tail = length < memo.longest_language ? length : memo.longest_language;
  const bool by_tail = k >= 1 && !std::memchr(name + length - language_tail, '@', language_tail);
  if (by_tail && memo.last_class == length_class &&
      !std::memcmp(memo.last_tail.data(), name + length - k, k))
    return memo.last_found;
  bool failed = false;
  const struct compiler *found = find_entry(table, memo, name, length, &failed);
  if (by_tail && !failed) {
    memo.last_class = length_class;
    memo.last_tail.assign(name + length - k, k);
    memo.last_found = found;
  }
  return found;
}

const char *compiler_spec_text(compiler_table &table, const struct compiler *cp) {
  if (!cp->spec[1] && !cp->spec[2] && !cp->spec[3]) return cp->spec[0] ? cp->spec[0] : "";
  compiler_lookup_memo &memo = memo_for_table(table);
  char **joined = nullptr;
  if (cp >= table.entries && cp < table.entries + table.n_compilers) {
    joined = &memo.entries[cp - table.entries].joined;
  } else if (!memo.entries.empty()) {
    // A resolved alias lives in its entry of the memo.
    auto at = reinterpret_cast<uintptr_t>(cp) - offsetof(memo_entry, resolved);
    auto first = reinterpret_cast<uintptr_t>(memo.entries.data());
    size_t k = (at - first) / sizeof(memo_entry);
    if (at >= first && k < memo.entries.size() && cp == &memo.entries[k].resolved)
      joined = &memo.entries[k].joined_resolved;
  }
  if (!joined) {
    std::free(memo.joined_other);
    return memo.joined_other = join_pieces(cp);
  }
  if (!*joined) *joined = join_pieces(cp);
  return *joined;
}

} // namespace vek
