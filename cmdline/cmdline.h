// The command-line record: what the option parser made of the command line
// (switches, inputs, option lists, -specs files, flags, versions), the run's
// arenas and the names of the input being compiled. Every layer above reads
// it; the option parser writes it, and the main sequence the per-input part.
#pragma once

#include <cstring>
#include <vector>

#include "support/host.h"
#include "support/support.h"

namespace vek {

struct switchstr {
  const char *part1; // the switch without its leading '-'
  const char **args; // separate arguments, null-terminated, or null
  int live_cond;     // 0 undecided, 1 live, -1 overridden
  int validated;     // 1 once some spec consumes it
};

struct infile {
  const char *name;
  const char *language; // null: by suffix; "*": linker input; else a -x language
};

struct user_specs {
  struct user_specs *next;
  const char *filename;
};

extern struct switchstr *switches;
extern int n_switches;
extern struct infile *infiles;
extern int n_infiles;
extern int added_libraries;

extern const char **preprocessor_options;
extern int n_preprocessor_options;
extern const char **assembler_options;
extern int n_assembler_options;
extern const char **linker_options;
extern int n_linker_options;

void add_preprocessor_option(const char *option, int len);
void add_assembler_option(const char *option, int len);
void add_linker_option(const char *option, int len);

extern struct user_specs *user_specs_head, *user_specs_tail;

extern int verbose_flag;
extern int save_temps_flag;
extern int print_search_dirs;
extern int print_multi_lib;
extern int print_multi_directory;
extern int print_help_list;
extern const char *print_file_name;
extern const char *print_prog_name;

extern const char *vek_exec_prefix;
extern const char *spec_machine;
extern const char *spec_version;
extern const char *compiler_version;
extern const char *const version_string;
extern const char *tooldir_prefix;
extern int warn_B;
extern int warn_std;
extern int *warn_std_ptr;

// Files vek reads itself (response files, specs files): `kind` names the
// sort in messages. An -o naming one of them is refused.
struct file_read {
  const char *kind;
  const char *name;
};
void note_file_read(const char *kind, const char *name);
const std::vector<file_read> &files_read();

// Arenas.
extern struct obstack obstack;
extern struct obstack collect_obstack;
extern struct obstack multilib_obstack;

// The input being compiled, as the spec interpreter reads it.
extern int input_file_number;
extern const char *input_filename;
extern int input_filename_length;
extern const char *input_basename; // behind the last directory separator
extern int basename_length;        // up to its last '.', when that is not its first byte
extern const char *input_suffix;   // behind that '.', or ""
extern const char **outfiles;
extern const int lang_specific_extra_outfiles;

// Makes `name` (of `length` bytes) the input's name and splits it by the
// host's directory separators into the names above. Inline: the main
// sequence calls it once per input.
inline void set_input_names(const char *name, int length) {
  input_filename = name;
  input_filename_length = length;
  input_basename = name;
  for (const char *p = name; *p; p++)
    if (sys::is_dir_separator(*p)) input_basename = p + 1;
  basename_length = static_cast<int>(std::strlen(input_basename));
  input_suffix = "";
  for (const char *p = input_basename + basename_length; p != input_basename;) {
    if (*--p == '.') {
      if (p != input_basename) {
        basename_length = static_cast<int>(p - input_basename);
        input_suffix = p + 1;
      }
      break;
    }
  }
}

} // namespace vek
