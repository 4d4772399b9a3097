// The escapes that compute what they insert: temporary names, library and
// include directory options, predefined macros, version numbers, named-spec
// calls and once-only linker options.
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/platform.h"

namespace vek {

struct temp_name *temp_names;
const char *temp_filename;
int temp_filename_length;

static bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void do_temp_name_escape(int letter, const char *suffix, int suffix_len, bool more_after_o) {
  if (save_temps_flag) {
    // The suffix is plain text then ("%O" among it).
    append_to_arg(input_basename ? input_basename : "", input_basename ? basename_length : 0);
    delete_this_arg = 0;
    append_to_arg(suffix, suffix_len);
    return;
  }
  if (more_after_o) VEK_ABORT("do_spec_1");

  int unique = letter != 'g';
  struct temp_name *t;
  for (t = temp_names; t; t = t->next)
    if (t->length == suffix_len && !strncmp(t->suffix, suffix, suffix_len) && t->unique == unique)
      break;

  if (!t || letter == 'u') {
    // A node found again keeps its suffix: the same text.
    const char *saved_suffix = t ? t->suffix : save_string(suffix, suffix_len);
    // The file is queued for deletion at exit as it is made, even if no
    // finished argument ever names it; a signal handler sees it queued or
    // not yet made.
    temp_filename = make_queued_temp_file(saved_suffix);
    temp_filename_length = strlen(temp_filename);
    // The list only ever holds complete nodes: a failed creation (fatal)
    // leaves it as it was.
    if (!t) {
      t = static_cast<struct temp_name *>(xmalloc(sizeof *t));
      t->next = temp_names;
      temp_names = t;
    }
    t->length = suffix_len;
    t->suffix = saved_suffix;
    t->unique = unique;
    t->filename = temp_filename;
    t->filename_length = temp_filename_length;
  }

  append_to_arg(t->filename, t->filename_length);
  delete_this_arg = 1;
}

// "-L" followed by dir1 and dir2 as one argument.
static void emit_library_dir(const char *dir1, const char *dir2) {
  spec_plain("-L", 2);
  do_spec_1(dir1, 1, nullptr);
  do_spec_1(dir2, 1, nullptr);
  spec_blank();
}

static std::string without_trailing_separator(const char *s) {
  std::string r(s);
  if (!r.empty() && is_dir_separator(r.back())) r.pop_back();
  return r;
}

void do_library_dirs() {
  for (struct prefix_list *pl = startfile_prefixes.plist; pl; pl = pl->next) {
    if (multilib_dir) {
      if (machine_suffix) {
        std::string dir = std::string(pl->prefix) + machine_suffix;
        if (is_directory(dir.c_str(), multilib_dir, 1)) emit_library_dir(dir.c_str(), multilib_dir);
      }
      if (!pl->require_machine_suffix && is_directory(pl->prefix, multilib_dir, 1))
        emit_library_dir(pl->prefix, multilib_dir);
    }
    if (machine_suffix && is_directory(pl->prefix, machine_suffix, 1))
      emit_library_dir(pl->prefix, without_trailing_separator(machine_suffix).c_str());
    if (!pl->require_machine_suffix && is_directory(pl->prefix, "", 1))
      emit_library_dir(without_trailing_separator(pl->prefix).c_str(), "");
  }
}

void do_include_options() {
  if (vek_exec_prefix) {
    emit_arg("-iprefix");
    emit_arg(vek_exec_prefix);
  }
  for (struct prefix_list *pl = include_prefixes.plist; pl; pl = pl->next) {
    emit_arg("-isystem");
    emit_arg(pl->prefix);
  }
}

static bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Copies the option at y (up to a blank, tab or end) and returns its end.
static const char *copy_option(std::string &out, const char *y) {
  while (*y && !is_blank(*y))
    out += *y++;
  return y;
}

static bool reserved_name(const char *name) {
  return name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'));
}

// Scans the predefines position by position: an option beginning with '-'
// and `letter` goes to `option`, which writes what it stands for and returns
// where it ends; a blank or tab is copied; anything else is skipped.
template <typename F>
static void scan_predefines(const char *predefs, char letter, std::string &buf, F option) {
  for (const char *y = predefs; *y;) {
    if (y[0] == '-' && y[1] == letter)
      y = option(y);
    else if (is_blank(*y))
      buf += *y++;
    else
      y++;
  }
}

// The text "%p" or "%P" interprets, made from the predefines.
void build_predefines(const char *predefs, int reserved_form, std::string &buf) {
  auto copy = [&](const char *y) { return copy_option(buf, y); };
  if (!reserved_form) {
    scan_predefines(predefs, 'D', buf, copy);
    return;
  }

  auto name_end = [](const char *n) {
    while (*n && *n != '=' && !is_blank(*n))
      n++;
    return n;
  };
  // Every macro in the reserved name space.
  scan_predefines(predefs, 'D', buf, [&](const char *y) {
    const char *name = y + 2, *ne = name_end(name);
    buf += "-D";
    if (reserved_name(name)) {
      buf.append(name, ne);
    } else {
      buf += "__";
      buf.append(name, ne);
      buf += "__";
    }
    return copy_option(buf, ne);
  });
  buf += ' ';
  // The unreserved ones again, with a leading "__" only.
  scan_predefines(predefs, 'D', buf, [&](const char *y) {
    const char *name = y + 2, *ne = name_end(name);
    if (reserved_name(name)) {
      while (*y && !is_blank(*y))
        y++;
      return y;
    }
    buf += "-D__";
    buf.append(name, ne);
    return copy_option(buf, ne);
  });
  buf += ' ';
  // The assertions.
  scan_predefines(predefs, 'A', buf, copy);
}

int do_predefines(int reserved_form) {
  // Made again only when the predefines change (every input uses them);
  // a text once made stays valid, as a nested use may still be reading it.
  static std::string source[2];
  static const char *text[2];
  const char *predefs = cpp_predefines ? cpp_predefines : "";
  const int k = reserved_form ? 1 : 0;
  if (!text[k] || source[k] != predefs) {
    std::string buf;
    build_predefines(predefs, k, buf);
    source[k] = predefs;
    text[k] = save_string(buf.data(), buf.size());
  }
  return do_spec_1(text[k], 0, nullptr);
}

void do_version_escape(char selector) {
  const char *v = compiler_version ? compiler_version : "";
  while (*v && !is_digit(*v))
    v++;
  if (!*v) VEK_ABORT("do_spec_1");
  if (v != compiler_version && v[-1] != '-') VEK_ABORT("do_spec_1");
  if (selector == '2') {
    while (is_digit(*v))
      v++;
    if (*v != '.') VEK_ABORT("do_spec_1");
    v++;
  }
  const char *q = v;
  while (is_digit(*q))
    q++;
  if (*q != '\0' && *q != ' ' && *q != '.' && *q != '-') VEK_ABORT("do_spec_1");
  append_to_arg(v, q - v);
}

int do_named_spec(const char *name, int name_len, int bracket) {
  if (bracket) error("Warning: use of obsolete %%[ operator in specs");
  struct spec_list *sl = find_named_spec(name, name_len);
  if (!sl) return 0;

  const char *text = *sl->ptr_spec ? *sl->ptr_spec : "";
  if (!bracket) return do_spec_1(text, 0, nullptr);

  // Old form: every -D name is put in the reserved name space.
  std::string buf;
  bool in_name = false;
  for (const char *y = text;; y++) {
    if (y[0] == '-' && y[1] == 'D') {
      buf += "-D__";
      in_name = true;
      y++;
      continue;
    }
    if (in_name && (*y == ' ' || *y == '\t' || *y == '=' || *y == '}' || *y == '\0')) {
      buf += "__";
      in_name = false;
    }
    if (!*y) break;
    buf += *y;
  }
  return do_spec_1(buf.c_str(), 0, nullptr);
}

bool do_once_linker_option(const char *option, int len) {
  for (int i = 0; i < n_linker_options; i++)
    if ((int)strlen(linker_options[i]) == len && !strncmp(linker_options[i], option, len))
      return false;
  add_linker_option(option, len);
  return true;
}

} // namespace vek
