// Driver control: the main sequence, the command-line
// parser, long-option translation, help and information queries, and the
// set-up of the search paths.
#pragma once

#include <cstddef>
#include <vector>

#include "cmdline/cmdline.h"
#include "lang/lang.h"
#include "search/search.h"

namespace vek {

// Install prefixes (build settings). The three that derive from the install
// root move with an installed tree found beside the executable (posix).
extern const char *standard_exec_prefix;
extern const char *const standard_exec_prefix_1;
extern const char *standard_startfile_prefix;
extern const char *const standard_startfile_prefix_1;
extern const char *const standard_startfile_prefix_2;
extern const char *tooldir_base_prefix;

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
// Parses the command line into `cl`, a fresh record, and sets up the search
// paths of `search` (a fresh state) that come before the specs files. The
// named specs of `context` (fresh) give the "version" the command line
// sets, -dumpspecs and the switches that need spaces.
void process_command(command_line &cl, search_state &search, spec_context &context, int argc,
                     char **argv);
// The file `sw` names when it is an -o, else null.
const char *output_of_switch(const switchstr &sw);
// Before anything runs: fatal when an -o names an input or a file vek read,
// or when a file -save-temps keeps would be written over an input.
void check_outputs_spare_inputs(spec_context &context, const command_line &cl);
void translate_options(int *argcp, char ***argvp);
void display_help(const command_line &cl);
// `name`, or (do_exe, on a host whose programs have a suffix) a new text in
// the record's arena with that suffix when the base name has no '.'.
const char *convert_filename(command_line &cl, const char *name, int do_exe);
// The argument-count rule: the separate arguments of the switch whose text
// behind its '-' is p (0 or 1).
int switch_takes_arg(const char *p);
bool is_arg_word(const char *p);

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
// E1-E4 (and the tree beside vek), S1-S4, T; the first and the last read
// the named spec "cross_compile" of `context`.
void set_up_environment_prefixes(const command_line &cl, search_state &search,
                                 const spec_context &context);
void set_up_standard_prefixes(const command_line &cl, search_state &search);
void set_up_startfile_prefixes(const command_line &cl, search_state &search,
                               const spec_context &context);

void lang_specific_driver(void (*fn)(const char *, ...), int *in_argc, char ***in_argv,
                          int *in_added_libraries);
int lang_specific_pre_link();

void fatal_error(int signum);

} // namespace vek
