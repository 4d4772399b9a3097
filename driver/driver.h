// Driver control: the global run state, the main sequence, the command-line
// parser, long-option translation, help and information queries, and the
// set-up of the search paths.
#pragma once

#include <cstddef>
#include <vector>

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

// Install prefixes (build settings). The three that derive from the install
// root move with an installed tree found beside the executable (posix).
extern const char *standard_exec_prefix;
extern const char *const standard_exec_prefix_1;
extern const char *standard_startfile_prefix;
extern const char *const standard_startfile_prefix_1;
extern const char *const standard_startfile_prefix_2;
extern const char *tooldir_base_prefix;

// Arenas.
extern struct obstack obstack;
extern struct obstack collect_obstack;
extern struct obstack multilib_obstack;

// Per-input state read by the spec interpreter.
extern int input_file_number;
extern const char *input_filename;
extern int input_filename_length;
extern const char *input_basename;
extern int basename_length;
extern const char *input_suffix;
extern const char **outfiles;
extern const int lang_specific_extra_outfiles;

int vek_main(int argc, char **argv);
// Replaces every @FILE argument whose FILE can be read by the arguments in
// it (nested response files included); fatal past the nesting limit or on
// an unterminated quote.
void expand_response_files(int *argc, char ***argv);
// Splits a response file's text at white space, with single quotes, double
// quotes and backslash quoting as a POSIX shell does. The words are written
// back into `text` (which must have a byte behind its end, as read_file
// gives) and collected in `args`. False when a quote is left open.
bool split_response_text(char *text, size_t length, std::vector<char *> *args);
void process_command(int argc, char **argv);
// The file switches[i] names when it is an -o, else null.
const char *output_of_switch(int i);
// Files vek reads itself (response files, specs files): `kind` names the
// sort in messages. An -o naming one of them is refused.
void note_file_read(const char *kind, const char *name);
// Before anything runs: fatal when an -o names an input or a file vek read,
// or when a file -save-temps keeps would be written over an input.
void check_outputs_spare_inputs();
void translate_options(int *argcp, char ***argvp);
void display_help();
const char *convert_filename(const char *name, int do_exe);
void add_preprocessor_option(const char *option, int len);
void add_assembler_option(const char *option, int len);
void add_linker_option(const char *option, int len);
// The argument-count rule: the separate arguments of the switch whose text
// behind its '-' is p (0 or 1).
int switch_takes_arg(const char *p);
bool is_arg_word(const char *p);
// Frees and empties what process_command made: the switch and input arrays,
// the three option lists and the -specs list (unit tests and fuzzers that
// parse many command lines).
void reset_command_line_for_tests();

// Search-path set-up steps.
// The root of the installed tree a vek at `program` (a real path) belongs
// to: the parent of the program's directory, as a new text ("" when that is
// "/"). The tree itself is that root + "/lib/vek-lib/".
char *installed_tree_root(const char *program);
// Makes `root` the install root: standard_exec_prefix becomes root +
// "/lib/vek-lib/", the start-file prefix and the tool directory base move
// from the configured root to `root` when they lie under it, and `root` is
// the standard prefix that relocation replaces.
void use_installed_tree(const char *root);
void set_up_environment_prefixes(); // E1-E4 (and the tree beside vek)
void set_up_standard_prefixes();    // S1-S4
void set_up_startfile_prefixes();   // T

void lang_specific_driver(void (*fn)(const char *, ...), int *in_argc, char ***in_argv,
                          int *in_added_libraries);
int lang_specific_pre_link();

void fatal_error(int signum);

} // namespace vek
