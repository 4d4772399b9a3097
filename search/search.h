// Search paths and multilib: ordered lists of directory prefixes along which
// programs, libraries, start files and specs files are searched; relocation
// of install paths by environment variables; the library-variant directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
//   for (const prefix_list &dir : directories_of(search.startfile_prefixes)) ...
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

extern const char *const dir_separator_str;

// The host's directory separators (support/host.h).
inline bool is_dir_separator(char c) {
  return sys::is_dir_separator(c);
}

// ---- Multilib tables ----------------------------------------------------

// The multilib tables: the named specs "multilib", "multilib_matches",
// "multilib_defaults" and "multilib_extra", whose values the search state
// holds (a specs file may replace them).
struct multilib_tables {
  const char *select;
  const char *matches;
  const char *defaults;
  const char *extra;
};
// This configuration's tables as built: a single variant.
inline constexpr multilib_tables builtin_multilib_tables = {". ;", "", "", ""};

// An option of the command line as a multilib_matches replacement.
struct mswitchstr {
  const char *str;
  int len;
};

// ---- The search state ---------------------------------------------------

// Where a run searches: the three search paths, the machine suffixes tried
// in each directory, the use marks of the -B and standard prefixes, the
// multilib tables and the library-variant directory chosen from them, and
// what find_program found. One per run: the main sequence owns it and hands
// it by reference to every layer that searches. The elements of the paths
// point at its use marks, so it stays where it was made.
struct search_state {
  path_prefix exec_prefixes = {nullptr, 0, "exec"};
  path_prefix startfile_prefixes = {nullptr, 0, "startfile"};
  path_prefix include_prefixes = {nullptr, 0, "include"};

  // The use marks of the -B prefixes, and of the standard prefixes once -b
  // or -V chose the target: set when a search finds something through one,
  // for the warnings about prefixes never used.
  int warn_B = 0;
  int warn_std = 0;

  const char *machine_suffix = nullptr;      // spec_machine/spec_version/
  const char *just_machine_suffix = nullptr; // spec_machine/

  multilib_tables multilib = builtin_multilib_tables;
  // The chosen variant's directory, or null for the default one (".").
  const char *multilib_dir = nullptr;
  // The options given, as multilib_matches replacements: built at the first
  // used_arg call, since only a table entry that tests an option needs them
  // (and a malformed multilib_matches is reported only then).
  std::vector<mswitchstr> mswitches;
  bool mswitches_built = false;
  // The text set_multilib_dir made for multilib_dir.
  char *own_multilib_dir = nullptr;

  // Where find_program found each program (a null path: nowhere). The
  // prefixes do not change once programs are searched, nor do the flags a
  // successful search sets, so one search per name gives what every search
  // would.
  struct found_program {
    std::string name;
    const char *path;
  };
  std::vector<found_program> found_programs;
  // Where the "%R" look-ups found each program: name, directory ("" for
  // nowhere).
  std::vector<std::pair<std::string, std::string>> found_directories;

  search_state() = default;
  search_state(const search_state &) = delete;
  search_state &operator=(const search_state &) = delete;
  // Frees the elements add_prefix made and what the searches found.
  ~search_state();
};

// ---- Prefix lists and file search -----------------------------------------

void add_prefix(struct path_prefix *pprefix, const char *prefix, const char *component, int first,
                int require_machine_suffix, int *warn);
// mode is a vek::sys::access_mode.
char *find_a_file(search_state &search, struct path_prefix *pprefix, const char *name, int mode);
// The full name of program `name` along the exec prefixes, or null; searched
// once per run and name. The text lives as long as `search`.
const char *find_program(search_state &search, const char *name);
// Start file `name` along the startfile prefixes, in the multilib directory
// first: its full name, or `name` itself.
const char *find_file(search_state &search, const char *name);
// Whether path1 + path2 names a directory that is worth a -L: one that
// exists and is not one of the linker's own standard directories.
int is_directory(const char *path1, const char *path2);
// `prefix` and every candidate directory of `paths` (with the machine
// suffixes), whether it exists or not, separated by the host's list
// separator.
char *build_search_list(const search_state &search, const struct path_prefix *paths,
                        const char *prefix);
void putenv_from_prefixes(const search_state &search, const struct path_prefix *paths,
                          const char *env_var);
// Reports each prefix whose use mark is still clear, and sets the mark
// (through the element) so that one reported is not reported again.
void unused_prefix_warnings(const search_state &search, const struct path_prefix *pprefix);

// ---- Install-path relocation --------------------------------------------

// The install root that relocation replaces: set once, from the build or
// the install tree the main sequence finds.
extern const char *std_prefix;
char *update_path(const char *path, const char *key);
void set_std_prefix(const char *prefix, int len);
const char *translate_name(const char *name);
const char *get_key_value(const char *key);

// ---- Multilib ----------------------------------------------------------

// Start-up step of the main sequence: builds the tables in multilib_obstack
// from the build-time ones.
void init_multilib_strings(multilib_tables &tables);

void set_multilib_dir(search_state &search, const command_line &cl);
void print_multilib_info(const search_state &search);
int used_arg(search_state &search, const command_line &cl, const char *p, int len);
int default_arg(const multilib_tables &tables, const char *p, int len);

} // namespace vek
