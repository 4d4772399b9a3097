// Picking the compilers-table entry for one input: by -x language or by the
// file's suffix, following "@language" aliases once.
#include <cstring>

#include "lang/internal.h"
#include "support/support.h"

namespace vek {

struct compiler *compilers;
int n_compilers;

static const struct compiler *lookup_language(const char *language) {
  for (const struct compiler *cp = compilers + n_compilers - 1; cp >= compilers; cp--)
    if (cp->suffix[0] == '@' && !strcmp(cp->suffix + 1, language)) return cp;
  error("language %s not recognized", language);
  return nullptr;
}

const struct compiler *lookup_compiler(const char *name, int length, const char *language) {
  if (language && language[0] == '*') return nullptr;
  if (language) return lookup_language(language);

  // Most entries differ from the name in their last character, which is
  // compared first (the result is that of the full comparison).
  const char last = length > 0 ? name[length - 1] : '\0';
  const bool name_is_dash = name[0] == '-' && name[1] == '\0';
  for (const struct compiler *cp = compilers + n_compilers - 1; cp >= compilers; cp--) {
    const char *suffix = cp->suffix;
    bool match;
    if (suffix[0] == '-' && suffix[1] == '\0') {
      match = name_is_dash || (length > 1 && last == '-');
    } else {
      int suffix_len = strlen(suffix);
      match = suffix_len < length &&
              (suffix_len == 0 ||
               (suffix[suffix_len - 1] == last && !strcmp(suffix, name + length - suffix_len)));
    }
    if (!match) continue;
    if (cp->spec[0] && cp->spec[0][0] == '@') {
      const struct compiler *lang = lookup_language(cp->spec[0] + 1);
      if (!lang) return nullptr;
      auto *entry = static_cast<struct compiler *>(xmalloc(sizeof(struct compiler)));
      entry->suffix = cp->suffix;
      for (int i = 0; i < 4; i++)
        entry->spec[i] = lang->spec[i];
      return entry;
    }
    return cp;
  }
  return nullptr;
}

} // namespace vek
