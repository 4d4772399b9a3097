// The scan of the switch names that "%{" groups mark for validation, which
// reads a group's head otherwise than the walk does: one '|' then one '!'
// are skipped, and the name runs to the first ':' or '}'. The generator of
// the built-in tables runs it over the built-in texts, validate_all_switches
// over the others.
#include <cstring>

#include "lang/internal.h"

namespace vek {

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
