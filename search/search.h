// Search paths and multilib: ordered lists of directory prefixes along which
// programs, libraries, start files and specs files are searched; relocation
// of install paths by environment variables; the library-variant directory.
#pragma once

#include "cmdline/cmdline.h"
#include "support/host.h"

namespace vek {

struct prefix_list {
  const char *prefix;
  struct prefix_list *next;
  int require_machine_suffix; // 0: with machine_suffix and bare; 1: only with it; 2: also
                              // just_machine_suffix
  int *used_flag_ptr;
};

struct path_prefix {
  struct prefix_list *plist;
  int max_len;
  const char *name;
};

// The directories of a search path in their order, for a range-for:
//   for (const prefix_list &dir : directories_of(startfile_prefixes)) ...
// Only search/ builds and walks the list itself.
struct prefix_iterator {
  const prefix_list *at;
  const prefix_list &operator*() const { return *at; }
  prefix_iterator &operator++() {
    at = at->next;
    return *this;
  }
  bool operator!=(const prefix_iterator &other) const { return at != other.at; }
};
struct prefix_range {
  const prefix_list *first;
  prefix_iterator begin() const { return {first}; }
  static prefix_iterator end() { return {nullptr}; }
};
inline prefix_range directories_of(const path_prefix &paths) {
  return {paths.plist};
}

extern struct path_prefix exec_prefixes;
extern struct path_prefix startfile_prefixes;
extern struct path_prefix include_prefixes;

// The use marks of the -B prefixes, and of the standard prefixes once -b
// or -V chose the target: set when a search finds something through one,
// for the warnings about prefixes never used.
extern int warn_B;
extern int warn_std;

extern const char *machine_suffix;      // spec_machine/spec_version/
extern const char *just_machine_suffix; // spec_machine/
extern const char *const dir_separator_str;

// The host's directory separators (support/host.h).
inline bool is_dir_separator(char c) {
  return sys::is_dir_separator(c);
}

void add_prefix(struct path_prefix *pprefix, const char *prefix, const char *component, int first,
                int require_machine_suffix, int *warn);
// mode is a vek::sys::access_mode.
char *find_a_file(struct path_prefix *pprefix, const char *name, int mode);
const char *find_file(const char *name);
int is_directory(const char *path1, const char *path2, int linker);
char *build_search_list(struct path_prefix *paths, const char *prefix, int check_dir_p);
void putenv_from_prefixes(struct path_prefix *paths, const char *env_var);
void unused_prefix_warnings(struct path_prefix *pprefix);
// Empties the three search paths, freeing the elements that add_prefix made
// (unit tests and fuzzers that run many command lines).
void reset_prefix_lists_for_tests();

// ---- Install-path relocation --------------------------------------------

extern const char *std_prefix;
char *update_path(const char *path, const char *key);
void set_std_prefix(const char *prefix, int len);
const char *translate_name(const char *name);
const char *get_key_value(const char *key);

// ---- Multilib ----------------------------------------------------------

struct mswitchstr {
  const char *str;
  const char *replace;
  int len;
  int rep_len;
};

extern const char *multilib_select;
extern const char *multilib_matches;
extern const char *multilib_defaults;
extern const char *multilib_extra;
extern const char *multilib_dir;
// Options given on this command line, as multilib_matches replacements;
// built at the first used_arg call.
extern struct mswitchstr *mswitches;
extern int n_mswitches;

// Start-up step of the main sequence: builds multilib_select,
// multilib_matches and multilib_defaults in multilib_obstack from the
// build-time tables.
void init_multilib_strings();
// Forgets mswitches and the chosen directory, so that one process can run
// several selections (unit tests).
void reset_multilib_state_for_tests();

void set_multilib_dir(const command_line &cl);
void print_multilib_info();
int used_arg(const command_line &cl, const char *p, int len);
int default_arg(const char *p, int len);

} // namespace vek
