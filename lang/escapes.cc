// The escapes that compute what they insert: temporary names, library and
// include directory options, predefined macros, version numbers, named-spec
// calls and once-only linker options.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "exec/exec.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/formats.h"
#include "support/host.h"
#include "support/platform.h"

namespace vek {

void do_temp_name_escape(spec_run &run, int letter, const char *suffix, int suffix_len,
                         bool more_after_o) {
  if (run.cl.save_temps_flag) {
    // The suffix is plain text then ("%O" among it).
    const input_names &in = run.input;
    append_to_arg(run, in.basename ? in.basename : "", in.basename ? in.basename_length : 0);
    run.delete_this_arg = 0;
    append_to_arg(run, suffix, suffix_len);
    return;
  }
  if (more_after_o) VEK_ABORT("do_spec_1");

  int unique = letter != 'g';
  struct temp_name *&temp_names = run.context.temp_names;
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
    const char *temp_filename = make_queued_temp_file(saved_suffix);
    int temp_filename_length = static_cast<int>(strlen(temp_filename));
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

  append_to_arg(run, t->filename, t->filename_length);
  run.delete_this_arg = 1;
}

// "-L" followed by dir1 and dir2 as one argument.
static void emit_library_dir(spec_run &run, const char *dir1, const char *dir2) {
  spec_plain(run, "-L", 2);
  do_spec_1(run, dir1, 1, nullptr);
  do_spec_1(run, dir2, 1, nullptr);
  spec_blank(run);
}

static std::string without_trailing_separator(const char *s) {
  std::string r(s);
  if (!r.empty() && is_dir_separator(r.back())) r.pop_back();
  return r;
}

void do_library_dirs(spec_run &run) {
  const char *multilib_dir = run.search.multilib_dir;
  const char *machine_suffix = run.search.machine_suffix;
  for (const prefix_list &pl : directories_of(run.search.startfile_prefixes)) {
    if (multilib_dir) {
      if (machine_suffix) {
        std::string dir = std::string(pl.prefix) + machine_suffix;
        if (is_directory(dir.c_str(), multilib_dir))
          emit_library_dir(run, dir.c_str(), multilib_dir);
      }
      if (!pl.require_machine_suffix && is_directory(pl.prefix, multilib_dir))
        emit_library_dir(run, pl.prefix, multilib_dir);
    }
    if (machine_suffix && is_directory(pl.prefix, machine_suffix))
      emit_library_dir(run, pl.prefix, without_trailing_separator(machine_suffix).c_str());
    if (!pl.require_machine_suffix && is_directory(pl.prefix, ""))
      emit_library_dir(run, without_trailing_separator(pl.prefix).c_str(), "");
  }
}

void do_include_options(spec_run &run) {
  if (run.cl.machine_exec_prefix) {
    emit_arg(run, "-iprefix");
    emit_arg(run, run.cl.machine_exec_prefix);
  }
  for (const prefix_list &dir : directories_of(run.search.include_prefixes)) {
    emit_arg(run, "-isystem");
    emit_arg(run, dir.prefix);
  }
}

int do_predefines(spec_run &run, int reserved_form) {
  // Made again only when the predefines change (every input uses them);
  // a text once made stays valid, as a nested use may still be reading it.
  std::string *source = run.context.predefines_source;
  const char **text = run.context.predefines_text;
  const char *predefs = builtin_spec_value(run.context.named_specs, cpp_predefines_id);
  if (!predefs) predefs = "";
  const int k = reserved_form ? 1 : 0;
  if (!text[k] || source[k] != predefs) {
    std::string buf;
    build_predefines(predefs, k, buf);
    source[k] = predefs;
    text[k] = save_string(buf.data(), buf.size());
  }
  return do_spec_1(run, text[k], 0, nullptr);
}

void do_version_escape(spec_run &run, char selector) {
  const char *version = builtin_spec_value(run.context.named_specs, compiler_version_id);
  const char *v = version ? version : "";
  while (*v && !is_digit(*v))
    v++;
  if (!*v) VEK_ABORT("do_spec_1");
  if (v != version && v[-1] != '-') VEK_ABORT("do_spec_1");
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
  append_to_arg(run, v, q - v);
}

int do_named_spec(spec_run &run, const char *name, int name_len, int bracket) {
  if (bracket) error("Warning: use of obsolete %%[ operator in specs");
  named_spec_table &named_specs = run.context.named_specs;
  int spec = find_named_spec(named_specs, name, name_len);
  if (spec < 0) return 0;

  const char *value = named_spec_value(named_specs, spec);
  const char *text = value ? value : "";
  if (!bracket) return do_spec_1(run, text, 0, nullptr);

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
  return do_spec_1(run, buf.c_str(), 0, nullptr);
}

bool do_once_linker_option(spec_run &run, const char *option, int len) {
  for (const char *known : run.cl.linker_options)
    if ((int)strlen(known) == len && !strncmp(known, option, len)) return false;
  std::vector<std::string> &added = run.context.once_linker_options;
  for (const std::string &known : added)
    if (known.size() == static_cast<size_t>(len) && !known.compare(0, len, option, len))
      return false;
  added.emplace_back(option, len);
  return true;
}

// ---- Work directories and look-ups ------------------------------------

void do_work_dir_escape(spec_run &run) {
  if (run.cl.save_temps_flag) return;
  const int number = run.input.number;
  const size_t n = number < 0 ? 0 : static_cast<size_t>(number);
  spec_context &context = run.context;
  std::vector<std::string> &work_dirs = context.work_dirs;
  if (work_dirs.size() <= n) work_dirs.resize(n + 1);
  std::string &dir = work_dirs[n];
  if (dir.empty()) {
    // The first step to ask gets the run's private directory itself, every
    // other a numbered one inside it: a run of one input or one link (what
    // make starts) makes and removes one directory.
    std::string made = private_temp_dir();
    if (context.run_dir_given) {
      made += "/" + std::to_string(n);
      if (!open_temp_hook && sys::make_private_dir(made.c_str()) != 0 && errno != EEXIST)
        pfatal_with_name(made.c_str());
    }
    context.run_dir_given = true;
    // Shown as a command, so that the lines pasted into a shell find it.
    if (run.cl.dry_run_flag) {
      std::string line;
      append_shell_quoted(&line, "mkdir");
      line += ' ';
      append_shell_quoted(&line, "-p");
      line += ' ';
      append_shell_quoted(&line, made.c_str());
      line += '\n';
      write_line(2, line.data(), line.size());
    }
    dir = made + "/";
  }
  append_to_arg(run, dir.data(), static_cast<long>(dir.size()));
}

const char *first_matching_pattern(const char *part1, const char *p, const char *end) {
  for (const char *q = p; q < end;) {
    while (q < end && *q == ' ')
      q++;
    const char *e = q;
    while (e < end && *e != ' ')
      e++;
    if (e == q) break;
    const char *name = *q == '!' ? q + 1 : q;
    const bool prefix = e > name && e[-1] == '*';
    const size_t n = static_cast<size_t>((prefix ? e - 1 : e) - name);
    if (std::strncmp(part1, name, n) == 0 && (prefix || part1[n] == '\0')) return q;
    q = e;
  }
  return nullptr;
}

namespace {

// The directory part of `path`, with its final separator.
std::string directory_of(const std::string &path) {
  size_t k = path.size();
  while (k > 0 && !is_dir_separator(path[k - 1]))
    k--;
  return k ? path.substr(0, k) : std::string("./");
}

// The directory, with its final separator, in which `dir` + `name` is a
// program (also `name` + the host's program suffix when `with_suffix`);
// empty when it is not.
std::string program_in(std::string dir, const std::string &name, bool with_suffix) {
  if (dir.empty()) dir = ".";
  if (!is_dir_separator(dir.back())) dir += '/';
  if (with_suffix && *sys::exe_suffix &&
      sys::can_access((dir + name + sys::exe_suffix).c_str(), sys::executable))
    return dir;
  return sys::can_access((dir + name).c_str(), sys::executable) ? dir : "";
}

// The directory in which `name` is found: along the program path as a
// command's program is, then in each -B directory written without its
// final '/', then along PATH. Empty when it is found nowhere. Looked up
// once per run (search state) and name.
std::string program_directory(const command_line &cl, search_state &search,
                              const std::string &name) {
  for (const auto &f : search.found_directories)
    if (f.first == name) return f.second;
  std::string dir;
  if (const char *path = find_program(search, name.c_str())) {
    dir = directory_of(path);
  } else if (name.find('/') == std::string::npos) {
    for (int i = 0; i < cl.n_switches && dir.empty(); i++) {
      const struct switchstr &sw = cl.switches[i];
      if (sw.part1[0] != 'B') continue;
      const char *value = sw.part1[1] ? sw.part1 + 1 : sw.args ? sw.args[0] : nullptr;
      if (value && *value && !is_dir_separator(value[std::strlen(value) - 1]))
        dir = program_in(value, name, true);
      // The -B served a search, as if its prefix had found the program.
      if (!dir.empty()) search.warn_B = 1;
    }
    // PATH as the host's program search reads it (':' between directories).
    const char *path = std::getenv("PATH");
    for (const char *p = path; p && dir.empty();) {
      const char *q = p;
      while (*q && *q != ':')
        q++;
      dir = program_in(std::string(p, q), name, false);
      if (!*q) break;
      p = q + 1;
    }
  }
  search.found_directories.emplace_back(name, dir);
  return dir;
}

// "%K{PREFIX:WORDS:WHAT}": every switch beginning with PREFIX must go on
// with one of the blank-separated WORDS; the first that does not is
// reported as an unknown WHAT and fails the spec.
void check_known_switches(const command_line &cl, const std::string &prefix, const char *words,
                          const char *end, int *value) {
  const char *what = words;
  while (what < end && *what != ':')
    what++;
  const std::string list(words, what);
  const std::string thing = what < end ? std::string(what + 1, end) : std::string("value");
  for (int i = 0; i < cl.n_switches; i++) {
    const char *part1 = cl.switches[i].part1;
    if (std::strncmp(part1, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string rest = part1 + prefix.size();
    bool known = false;
    for (size_t k = 0; k < list.size() && !known;) {
      size_t e = list.find(' ', k);
      if (e == std::string::npos) e = list.size();
      known = list.compare(k, e - k, rest) == 0 && e > k;
      k = e + 1;
    }
    if (!known) {
      error("unknown %s `-%s'", thing.c_str(), part1);
      *value = -1;
      return;
    }
  }
}

// "%N{PATTERNS}": the switches a spec does not honour although some other
// text names them. For each switch the first of the blank-separated
// patterns that matches it (a name, or a prefix ending in '*') decides: one
// beginning with '!' lets it be, any other reports it as unrecognized.
void report_unhonoured_switches(const command_line &cl, const char *p, const char *end) {
  for (int i = 0; i < cl.n_switches; i++) {
    const char *part1 = cl.switches[i].part1;
    const char *pattern = first_matching_pattern(part1, p, end);
    if (pattern && *pattern != '!') error("unrecognized option `-%s'", part1);
  }
}

// A name a shell takes as it is and a program as no option: letters,
// digits and "_./+-,=@%:" only, not beginning with '-'.
bool is_plain_name(const std::string &text) {
  for (char c : text)
    if (!is_alpha(c) && !is_digit(c) && !std::strchr("_./+-,=@%:", c)) return false;
  return !text.empty() && text[0] != '-';
}

// "%H{FORMAT}": the argument before it (the one being built, or else the
// last one ended) names a file a tool was to write; it leaves the command,
// and so do the arguments ended before it (a switch given twice names two
// files, of which the tool wrote the last).
// The file is deleted if this input fails; with a FORMAT, it must be a
// complete file of that format now (a tool that exits 0 without having
// written it whole fails here), unless nothing runs (-###).
int check_output_file(spec_run &run, const char *format_name, int format_len) {
  std::string name;
  if (run.arg_going)
    name = take_pending_arg(run);
  else if (run.argbuf_index > 0)
    name = run.argbuf[run.argbuf_index - 1];
  else
    return 0;
  const char *file = name.c_str();
  clear_args(run);
  record_temp_file(file, 0, 1);
  if (format_len == 0) return 0;
  file_format format;
  if (!format_named(format_name, static_cast<size_t>(format_len), &format)) {
    error("unknown file format `%.*s' in %%H", format_len, format_name);
    return -1;
  }
  if (run.cl.dry_run_flag || execute_hook) return 0;
  size_t size = 0;
  char *data = sys::read_file(file, &size);
  if (!data) {
    error("%s: no %s was written (%s)", file, format_description(format), xstrerror(errno));
    return -1;
  }
  const char *fault = format_fault(format, reinterpret_cast<const unsigned char *>(data), size);
  free(data);
  if (fault) {
    error("%s: incomplete %s (%s): its tool could not write it whole; is the disk full?", file,
          format_description(format), fault);
    return -1;
  }
  return 0;
}

} // namespace

int do_lookup_escape(spec_run &run, int letter, const char *name, int name_len, const char *rest) {
  if (letter == 'H') return check_output_file(run, name, name_len);
  const size_t rest_len = std::strlen(rest);
  if (letter == 'K') {
    int value = 0;
    check_known_switches(run.cl, std::string(name, name_len), rest, rest + rest_len, &value);
    return value;
  }
  if (letter == 'N') return report_unhonoured_switches(run.cl, name, name + name_len), 0;
  if (letter == 'k') return keep_last_switch(run.cl, name, name + name_len), 0;
  if (letter == 'M') return append_switch_file(run, std::string(name, name_len), rest), 0;
  if (letter == 'J') return do_suffix_test(run, name, name_len, rest);

  // What is interpreted when the look-up finds nothing ("%Q": its whole text).
  const char *alt = letter == 'Q' ? name : rest;
  bool found = false;
  if (letter == 'V') {
    const char *v = std::getenv(std::string(name, name_len).c_str());
    if (v && *v) {
      append_to_arg(run, v, static_cast<long>(std::strlen(v)));
      found = true;
    }
  } else if (letter == 'R') {
    std::string dir = program_directory(run.cl, run.search, std::string(name, name_len));
    if (!dir.empty()) {
      append_to_arg(run, dir.data(), static_cast<long>(dir.size()));
      found = true;
    }
  } else {
    // The pending argument is tested and dropped.
    std::string text = take_pending_arg(run);
    if (letter == 'Q') {
      found = sys::is_directory(text.c_str());
    } else if (is_plain_name(text)) {
      return do_spec_1(run, name, 0, nullptr);
    }
  }
  if (!found && *alt) return do_spec_1(run, alt, 0, nullptr);
  return 0;
}

} // namespace vek
