// The command-line record's storage, its option lists and the split of an
// input's name.
#include "cmdline/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "vek_config.h"

namespace vek {

struct switchstr *switches;
int n_switches;
struct infile *infiles;
int n_infiles;
int added_libraries;

const char **preprocessor_options;
int n_preprocessor_options;
const char **assembler_options;
int n_assembler_options;
const char **linker_options;
int n_linker_options;

struct user_specs *user_specs_head, *user_specs_tail;

int verbose_flag;
int save_temps_flag;
int print_search_dirs;
int print_multi_lib;
int print_multi_directory;
int print_help_list;
const char *print_file_name;
const char *print_prog_name;

const char *vek_exec_prefix;
const char *spec_machine = VEK_TARGET_MACHINE;
const char *spec_version = VEK_TARGET_VERSION;
const char *compiler_version;
const char *const version_string = VEK_VERSION_STRING;
const char *tooldir_prefix;
int warn_B;
int warn_std;
int *warn_std_ptr;

struct obstack obstack;
struct obstack collect_obstack;
struct obstack multilib_obstack;

int input_file_number;
const char *input_filename;
int input_filename_length;
const char *input_basename;
int basename_length;
const char *input_suffix;
const char **outfiles;
const int lang_specific_extra_outfiles = 0;

namespace {

std::vector<file_read> files_read_list;

void add_option(const char ***list, int *count, const char *option, int len) {
  *list = static_cast<const char **>(xrealloc(*list, (*count + 1) * sizeof(char *)));
  (*list)[(*count)++] = save_string(option, len);
}

} // namespace

void add_preprocessor_option(const char *option, int len) {
  add_option(&preprocessor_options, &n_preprocessor_options, option, len);
}
void add_assembler_option(const char *option, int len) {
  add_option(&assembler_options, &n_assembler_options, option, len);
}
void add_linker_option(const char *option, int len) {
  add_option(&linker_options, &n_linker_options, option, len);
}

void note_file_read(const char *kind, const char *name) {
  files_read_list.push_back({kind, save_string(name, std::strlen(name))});
}

const std::vector<file_read> &files_read() {
  return files_read_list;
}

} // namespace vek
