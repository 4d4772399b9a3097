// The command-line record: what the option parser made of the command line
// (switches, inputs, option lists, -specs files, flags, versions), and the
// names of the input being compiled. The option parser writes the record
// and the main sequence the input's names; every layer above reads them,
// handed a reference by whoever holds the run.
#pragma once

#include <cstring>
#include <vector>

#include "support/host.h"
#include "support/support.h"

namespace vek {

struct switchstr {
  const char *part1; // the switch without its leading '-'
  const char **args; // separate arguments, null-terminated, or null
  // The interpreter's marks on the record, not the parser's data: whether
  // a later switch overrides this one (0 undecided, 1 live, -1 overridden),
  // and that some spec consumes it (the parser sets it for the switches
  // the driver understands itself). Readers hold the record const.
  mutable int live_cond;
  mutable int validated;
};

struct infile {
  const char *name;
  const char *language; // null: by suffix; "*": linker input; else a -x language
};

// One per run, made by whoever runs the parser; it owns the arrays, the
// switches' argument vectors and the option texts.
struct command_line {
  // Null-terminated: entry n_switches (n_infiles) has a null part1 (name).
  switchstr *switches = nullptr;
  int n_switches = 0;
  infile *infiles = nullptr;
  int n_infiles = 0;
  int added_libraries = 0;

  // -Wp, -Wa, -Wl-like lists, in command-line order.
  std::vector<const char *> preprocessor_options;
  std::vector<const char *> assembler_options;
  std::vector<const char *> linker_options;

  std::vector<const char *> user_specs; // -specs files, in order

  int verbose_flag = 0;
  int save_temps_flag = 0;
  // -###: each command is shown (quoted for a shell) instead of run.
  int dry_run_flag = 0;
  int print_search_dirs = 0;
  int print_multi_lib = 0;
  int print_multi_directory = 0;
  int print_help_list = 0;
  const char *print_file_name = nullptr;
  const char *print_prog_name = nullptr;

  // VEK_EXEC_PREFIX as found, and with the machine and version directories
  // behind it, as %I hands it to the preprocessor (null without it).
  const char *vek_exec_prefix = nullptr;
  const char *machine_exec_prefix = nullptr;
  const char *spec_machine;
  const char *spec_version;
  // -b or -V chose the target: the standard prefixes warn when never used.
  bool target_chosen = false;

  // The names the parser completes itself (an -o name given the host's
  // program suffix, the default dependency file).
  owned_arena file_names;

  command_line();
  ~command_line();
  command_line(const command_line &) = delete;
  command_line &operator=(const command_line &) = delete;

  void add_preprocessor_option(const char *option, int len);
  void add_assembler_option(const char *option, int len);
  void add_linker_option(const char *option, int len);
};

extern const char *const version_string;

// Files vek reads itself (response files, specs files): `kind` names the
// sort in messages. An -o naming one of them is refused.
struct file_read {
  const char *kind;
  const char *name;
};
void note_file_read(const char *kind, const char *name);
const std::vector<file_read> &files_read();

// Arenas of the search layer: the environment texts, the multilib texts.
extern struct obstack collect_obstack;
extern struct obstack multilib_obstack;

// The input being compiled, as the spec interpreter reads it.
struct input_names {
  int number = 0; // n_infiles during the link
  const char *filename = nullptr;
  int filename_length = 0;
  const char *basename = nullptr; // behind the last directory separator
  int basename_length = 0;        // up to its last '.', when that is not its first byte
  const char *suffix = nullptr;   // behind that '.', or ""
};
constexpr int lang_specific_extra_outfiles = 0;

// The part of `name` behind its last directory separator (the host's).
inline const char *base_name_of(const char *name) {
  const char *base = name;
  for (const char *p = name; *p; p++)
    if (sys::is_dir_separator(*p)) base = p + 1;
  return base;
}

// The length of a base name's stem: up to its last '.', unless that is its
// first byte (the whole name then).
inline int stem_length(const char *base) {
  const int length = static_cast<int>(std::strlen(base));
  for (const char *p = base + length; p != base;)
    if (*--p == '.') return p != base ? static_cast<int>(p - base) : length;
  return length;
}

// Makes `name` (of `length` bytes) the input's name and splits it into the
// names above. Inline: the main sequence calls it once per input.
inline void set_input_names(input_names &in, const char *name, int length) {
  in.filename = name;
  in.filename_length = length;
  in.basename = base_name_of(name);
  in.basename_length = stem_length(in.basename);
  in.suffix = in.basename[in.basename_length] ? in.basename + in.basename_length + 1 : "";
}

} // namespace vek
