// Install-path relocation: a search-path element that begins with the
// standard install prefix and carries a component key is moved to the root
// of that component (KEY_ROOT in the environment), and every alternative
// directory separator of an element (the dos '\\') becomes '/'.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "search/search.h"
#include "support/host.h"
#include "support/support.h"
#include "vek_config.h"

#ifndef VEK_INSTALL_ROOT
#define VEK_INSTALL_ROOT "/home"
#endif

namespace vek {

const char *std_prefix = VEK_INSTALL_ROOT;

void set_std_prefix(const char *prefix, int len) {
  std_prefix = save_string(prefix, static_cast<size_t>(len));
}

const char *get_key_value(const char *key) {
  char *name = concat(key, "_ROOT", nullptr);
  const char *value = std::getenv(name);
  free(name);
  return value ? value : std_prefix;
}

// Length of the mark at the start of `name` ('@' or '$' and the name up to
// the first separator or the end).
static size_t mark_length(const char *name) {
  size_t n = 1;
  while (name[n] && !is_dir_separator(name[n]))
    n++;
  return n;
}

const char *translate_name(const char *name) {
  char code = name[0];
  if (code != '@' && code != '$') return name;

  size_t mark_len = mark_length(name);
  const char *rest = name + mark_len;
  std::string key(name + 1, mark_len - 1);

  const char *root;
  if (code == '@') {
    root = get_key_value(key.c_str());
  } else {
    root = std::getenv(key.c_str());
    if (!root) root = "/home";
  }

  // One separator between root and rest is enough; a root that is the
  // whole result keeps its own, so a prefix still ends in a separator.
  size_t root_len = strlen(root);
  if (root_len > 0 && is_dir_separator(root[root_len - 1]) && *rest) root_len--;

  size_t rest_len = strlen(rest);
  auto *result = static_cast<char *>(xmalloc(root_len + rest_len + 1));
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the next copy brings the NUL.
  memcpy(result, root, root_len);
  memcpy(result + root_len, rest, rest_len + 1);
  return result;
}

static bool has_dir_separator(const char *s) {
  for (; *s; s++)
    if (is_dir_separator(*s)) return true;
  return false;
}

char *update_path(const char *path, const char *key) {
  char *result;
  size_t std_len = strlen(std_prefix);

  const bool relocated = key && strncmp(path, std_prefix, std_len) == 0;
  const char *rest = relocated ? path + std_len : path;
  if (relocated && key[0] != '$' && (!*rest || is_dir_separator(*rest)) &&
      !has_dir_separator(key)) {
    // The usual case: the mark is the key alone, and a root that is no
    // mark itself ends the relocation at once.
    const char *root = get_key_value(key);
    if (root[0] != '@' && root[0] != '$') {
      size_t root_len = strlen(root);
      if (root_len > 0 && is_dir_separator(root[root_len - 1]) && *rest) root_len--;
      size_t rest_len = strlen(rest);
      result = static_cast<char *>(xmalloc(root_len + rest_len + 1));
      // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the next copy brings the NUL.
      memcpy(result, root, root_len);
      memcpy(result + root_len, rest, rest_len + 1);
      sys::use_written_separator(result);
      return result;
    }
  }
  if (relocated) {
    const char *mark_sigil = key[0] == '$' ? "" : "@";
    char *cur = concat(mark_sigil, key, path + std_len, nullptr);

    // The next mark depends only on the one just expanded, so meeting a
    // mark a second time means the values lead round in a circle.
    std::vector<std::string> seen;
    while (cur[0] == '@' || cur[0] == '$') {
      std::string mark(cur, mark_length(cur));
      for (const std::string &s : seen)
        if (s == mark) {
          free(cur);
          fatal("cyclic install-path relocation at `%s'", mark.c_str());
        }
      seen.push_back(std::move(mark));

      char *next = const_cast<char *>(translate_name(cur));
      free(cur);
      cur = next;
    }
    result = cur;
  } else {
    result = save_string(path, strlen(path));
  }

  sys::use_written_separator(result);
  return result;
}

} // namespace vek
