// Multilib selection: choosing the library-variant directory from the
// switches through the multilib tables, and listing the variants for
// -print-multi-lib. The tables may come from a specs file, so every scan
// checks for the end of the text and none writes into it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "cmdline/cmdline.h"
#include "search/search.h"
#include "support/support.h"

namespace vek {

// Build-time multilib tables of this configuration: a single variant.
static const char *const multilib_raw[] = {". ;", nullptr};
static const char *const multilib_matches_raw[] = {nullptr};
static const char *const multilib_defaults_raw[] = {""};

static const char *join_in_multilib_obstack(const char *const *texts, size_t n,
                                            const char *separator) {
  for (size_t i = 0; i < n && texts[i]; i++) {
    if (i > 0) obstack_append(&multilib_obstack, separator, static_cast<long>(strlen(separator)));
    obstack_append(&multilib_obstack, texts[i], static_cast<long>(strlen(texts[i])));
  }
  obstack_append_byte(&multilib_obstack, '\0');
  return obstack_finish_object(&multilib_obstack);
}

void init_multilib_strings(multilib_tables &tables) {
  tables.select = join_in_multilib_obstack(multilib_raw, std::size(multilib_raw), "");
  tables.matches =
      join_in_multilib_obstack(multilib_matches_raw, std::size(multilib_matches_raw), "");
  tables.defaults =
      join_in_multilib_obstack(multilib_defaults_raw, std::size(multilib_defaults_raw), " ");
}

// Builds search.mswitches: the REPLACEMENT of every given switch that
// multilib_matches lists.
static void build_mswitches(search_state &search, const command_line &cl) {
  const char *multilib_matches = search.multilib.matches;
  int n_semicolons = 0;
  for (const char *q = multilib_matches; *q; q++)
    if (*q == ';') n_semicolons++;

  // An entry of multilib_matches: SWITCH and its REPLACEMENT.
  struct match {
    const char *str;
    const char *replace;
    int len;
    int rep_len;
  };
  // Each entry ends at its own ';', so there are at most that many.
  auto *matches = static_cast<match *>(
      xmalloc(sizeof(match) * static_cast<size_t>(n_semicolons > 0 ? n_semicolons : 1)));
  int n_matches = 0;

  const char *q = multilib_matches;
  while (*q) {
    const char *sw = q;
    while (*q != ' ') {
      if (!*q) {
        free(matches);
        VEK_ABORT("used_arg");
      }
      q++;
    }
    int sw_len = static_cast<int>(q - sw);
    const char *rep = ++q;
    while (*q && *q != ';') {
      if (*q == ' ') {
        free(matches);
        VEK_ABORT("used_arg");
      }
      q++;
    }
    int rep_len = static_cast<int>(q - rep);
    if (!*q) break; // text after the last ';' makes no entry
    matches[n_matches++] = {sw, rep, sw_len, rep_len};
    q++;
  }

  search.mswitches.clear();
  for (int i = 0; i < cl.n_switches; i++) {
    const char *part1 = cl.switches[i].part1;
    if (!part1) continue;
    size_t part1_len = strlen(part1);
    for (int j = 0; j < n_matches; j++) {
      if (part1_len == static_cast<size_t>(matches[j].len) &&
          memcmp(part1, matches[j].str, part1_len) == 0) {
        search.mswitches.push_back({matches[j].replace, matches[j].rep_len});
        break;
      }
    }
  }
  free(matches);
}

int used_arg(search_state &search, const command_line &cl, const char *p, int len) {
  if (!search.mswitches_built) {
    build_mswitches(search, cl);
    search.mswitches_built = true;
  }
  for (const mswitchstr &m : search.mswitches)
    if (m.len == len && memcmp(m.str, p, static_cast<size_t>(len)) == 0) return 1;
  return 0;
}

int default_arg(const multilib_tables &tables, const char *p, int len) {
  const char *q = tables.defaults;
  while (*q) {
    while (*q == ' ' || *q == '\t')
      q++;
    if (!*q) break;
    const char *word = q;
    while (*q && *q != ' ' && *q != '\t')
      q++;
    if (q - word == len && memcmp(word, p, static_cast<size_t>(len)) == 0) return 1;
  }
  return 0;
}

// An entry's DIR runs up to its blank; returns where its options begin.
static const char *read_entry_dir(const char *p, const char *routine, size_t *dir_len) {
  const char *dir = p;
  while (*p != ' ') {
    if (!*p) VEK_ABORT(routine);
    p++;
  }
  *dir_len = static_cast<size_t>(p - dir);
  return p + 1;
}

void set_multilib_dir(search_state &search, const command_line &cl) {
  const char *p = search.multilib.select;
  while (*p) {
    if (*p == '\n') {
      p++;
      continue;
    }

    const char *dir = p;
    size_t dir_len;
    p = read_entry_dir(p, "set_multilib_dir", &dir_len);

    int ok = 1;
    while (*p != ';') {
      if (!*p) VEK_ABORT("set_multilib_dir");
      if (!ok) {
        p++;
        continue;
      }
      const char *opt = p;
      while (*p != ' ' && *p != ';') {
        if (!*p) VEK_ABORT("set_multilib_dir");
        p++;
      }
      bool negated = *opt == '!';
      if (negated) opt++;
      int opt_len = static_cast<int>(p - opt);
      // A default option never disqualifies an entry, negated or not.
      if (!default_arg(search.multilib, opt, opt_len)) {
        ok = used_arg(search, cl, opt, opt_len) != 0;
        if (negated) ok = !ok;
      }
      if (*p == ' ') p++;
    }

    if (ok) {
      if (!(dir_len == 1 && dir[0] == '.')) {
        free(search.own_multilib_dir);
        search.own_multilib_dir = save_string(dir, dir_len);
        search.multilib_dir = search.own_multilib_dir;
      }
      return;
    }
    p++;
  }
}

void print_multilib_info(const search_state &search) {
  const char *p = search.multilib.select;
  const char *last_dir = nullptr;
  size_t last_dir_len = 0;
  std::string line;

  while (*p) {
    if (*p == '\n') {
      p++;
      continue;
    }

    const char *dir = p;
    size_t dir_len;
    p = read_entry_dir(p, "print_multilib_info", &dir_len);

    // Same directory as the entry before: listed already (or skipped for
    // a reason that holds here too).
    bool skip = last_dir && dir_len == last_dir_len && memcmp(dir, last_dir, dir_len) == 0;
    last_dir = dir;
    last_dir_len = dir_len;

    line.assign(dir, dir_len);
    line.push_back(';');
    while (*p != ';') {
      const char *opt = p;
      while (*p != ' ' && *p != ';') {
        if (!*p) VEK_ABORT("print_multilib_info");
        p++;
      }
      // A variant that needs a default option equals one without it.
      if (*opt != '!') {
        if (default_arg(search.multilib, opt, static_cast<int>(p - opt))) skip = true;
        line.push_back('@');
        line.append(opt, static_cast<size_t>(p - opt));
      }
      if (*p == ' ') p++;
    }
    p++;

    if (skip) continue;
    bool at_word_start = true;
    for (const char *q = search.multilib.extra; *q; q++) {
      if (*q == ' ') {
        at_word_start = true;
        continue;
      }
      if (at_word_start) line.push_back('@');
      line.push_back(*q);
      at_word_start = false;
    }
    line.push_back('\n');
    fputs(line.c_str(), stdout);
  }
}

} // namespace vek
