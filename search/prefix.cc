// Prefix lists and file search: the three search paths, adding elements to
// them, turning a file name into a path along a list, the directory test,
// the path-list text for the environment and -print-search-dirs, and the
// warning about prefixes that never served a search.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cmdline/cmdline.h"
#include "search/search.h"
#include "support/host.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

// Builds ordered lists of directory prefixes and finds files by gluing prefix, optional machine
// suffix and name together. Nothing is inserted between those pieces, so each prefix and suffix
// has to bring its own trailing separator. find_a_file does the walking; find_program puts a
// per-name cache in front of it and find_file a multilib attempt. build_search_list writes the
// same candidate directories as text instead of probing them. A successful walk sets the element's
// use flag, which unused_prefix_warnings reads, so the warnings mean something only after the
// searches are done.
const char *const dir_separator_str = "/";

// Paths handed out by find_program die here. The use flags are only borrowed by the elements and
// are not freed; a cached miss holds a null path, which free accepts.
search_state::~search_state() {
  for (path_prefix *pprefix : {&exec_prefixes, &startfile_prefixes, &include_prefixes})
    while (prefix_list *pl = pprefix->plist) {
      pprefix->plist = pl->next;
      free(const_cast<char *>(pl->prefix));
      free(pl);
    }
  for (found_program &f : found_programs)
    free(const_cast<char *>(f.path));
  free(own_multilib_dir);
}

void add_prefix(struct path_prefix *pprefix, const char *prefix, const char *component, int first,
                int require_machine_suffix, int *warn) {
  // `prev` is the link to overwrite: the list head when `first` is set, otherwise the null link at
  // the tail. Adding A and then B, both with `first`, therefore searches B before A.
  struct prefix_list **prev = &pprefix->plist;
  if (!first)
    while (*prev)
      prev = &(*prev)->next;

  char *text = update_path(prefix, component);
  size_t len = strlen(text);
  if (len > static_cast<size_t>(pprefix->max_len)) pprefix->max_len = static_cast<int>(len);

  auto *pl = static_cast<struct prefix_list *>(xmalloc(sizeof(struct prefix_list)));
  pl->prefix = text; // update_path's own copy
  pl->require_machine_suffix = require_machine_suffix;
  pl->used_flag_ptr = warn;
  // Elements may share one flag, and each add clears it again, so a mark set by an earlier search
  // would be lost.
  if (warn) *warn = 0;

  pl->next = *prev;
  *prev = pl;
}

char *find_a_file(search_state &search, struct path_prefix *pprefix, const char *name, int mode) {
  const char *machine_suffix = search.machine_suffix;
  const char *just_machine_suffix = search.just_machine_suffix;
  const char *file_suffix = (mode & sys::executable) ? sys::exe_suffix : "";

  // An absolute name bypasses the list: no executable suffix is tried and no use flag is set.
  if (sys::is_absolute_name(name)) {
    if (sys::can_access(name, mode)) return save_string(name, strlen(name));
    return nullptr;
  }

  std::string temp;
  temp.reserve(static_cast<size_t>(pprefix->max_len) + strlen(name) + strlen(file_suffix) + 1 +
               (machine_suffix ? strlen(machine_suffix) : 0));

  // Tries dir + name + file_suffix (when there is one), then dir + name.
  auto try_in = [&](const char *dir, const char *sub) {
    temp.assign(dir);
    temp.append(sub);
    temp.append(name);
    if (*file_suffix) {
      // Remembers the length without the suffix, so the second probe can cut it off instead of
      // rebuilding the path.
      size_t bare = temp.size();
      temp.append(file_suffix);
      if (sys::can_access(temp.c_str(), mode)) return true;
      temp.resize(bare);
    }
    return sys::can_access(temp.c_str(), mode);
  };

  for (struct prefix_list *pl = pprefix->plist; pl; pl = pl->next) {
    // Short-circuiting leaves the successful path in `temp`. With prefix "/a/", suffixes "m/1/"
    // and "m/" and name "ld", a value of 2 tries /a/m/1/ld then /a/m/ld; 0 tries /a/m/1/ld then
    // /a/ld; 1 tries only /a/m/1/ld.
    bool found = (machine_suffix && try_in(pl->prefix, machine_suffix)) ||
                 (just_machine_suffix && pl->require_machine_suffix == 2 &&
                  try_in(pl->prefix, just_machine_suffix)) ||
                 (pl->require_machine_suffix == 0 && try_in(pl->prefix, ""));
    if (found) {
      if (pl->used_flag_ptr) *pl->used_flag_ptr = 1;
      return save_string(temp.data(), temp.size());
    }
  }
  return nullptr;
}

const char *find_program(search_state &search, const char *name) {
  const std::string_view wanted(name);
  // A hit may carry a null path: misses are remembered too, so a missing program is not searched
  // for again.
  for (const search_state::found_program &f : search.found_programs)
    if (f.name == wanted) return f.path;
  const char *path = find_a_file(search, &search.exec_prefixes, name, sys::executable);
  // A run starts a handful of programs: room for them at once.
  if (search.found_programs.empty()) search.found_programs.reserve(8);
  search.found_programs.push_back({name, path});
  return path;
}

const char *find_file(search_state &search, const char *name) {
  if (search.multilib_dir) {
    char *sub = concat(search.multilib_dir, dir_separator_str, name, nullptr);
    char *found = find_a_file(search, &search.startfile_prefixes, sub, sys::readable);
    free(sub);
    if (found) return found;
  }
  char *found = find_a_file(search, &search.startfile_prefixes, name, sys::readable);
  // The result is either a newly allocated string or the caller's own pointer, so it can't be
  // freed without checking which.
  return found ? found : name;
}

int is_directory(const char *path1, const char *path2) {
  std::string path(path1);
  path.append(path2);
  // Makes spellings with and without a final separator equal before the comparison below:
  // "/usr/lib" and "/usr/lib/" both become "/usr/lib/.".
  if (path.empty() || !is_dir_separator(path.back())) path.append(dir_separator_str);
  path.push_back('.');

  // The linker searches these by itself; handing them over again is useless.
  std::string sep(dir_separator_str);
  if (path == sep + "lib" + sep + "." || path == sep + "usr" + sep + "lib" + sep + ".") return 0;

  return sys::is_directory(path.c_str()) ? 1 : 0;
}

char *build_search_list(const search_state &search, const struct path_prefix *paths,
                        const char *prefix) {
  const char *machine_suffix = search.machine_suffix;
  const char *just_machine_suffix = search.just_machine_suffix;
  bool first_entry = true;
  auto add_entry = [&](const char *dir, const char *sub) {
    if (!first_entry) obstack_append_byte(&collect_obstack, sys::path_list_separator);
    first_entry = false;
    obstack_append(&collect_obstack, dir, static_cast<long>(strlen(dir)));
    obstack_append(&collect_obstack, sub, static_cast<long>(strlen(sub)));
  };

  obstack_append(&collect_obstack, prefix, static_cast<long>(strlen(prefix)));
  // These conditions mirror the ones in find_a_file and have to change together with them, or the
  // printed list would differ from what is searched.
  for (struct prefix_list *pl = paths->plist; pl; pl = pl->next) {
    if (machine_suffix) add_entry(pl->prefix, machine_suffix);
    if (just_machine_suffix && pl->require_machine_suffix == 2)
      add_entry(pl->prefix, just_machine_suffix);
    if (pl->require_machine_suffix == 0) add_entry(pl->prefix, "");
  }
  // The appended pieces carry no terminator, so the string needs one before the object is closed.
  obstack_append_byte(&collect_obstack, '\0');
  return obstack_finish_object(&collect_obstack);
}

void putenv_from_prefixes(const search_state &search, const struct path_prefix *paths,
                          const char *env_var) {
  // The variable name becomes the head of the text and no '=' is added here, so `env_var` must
  // already end in one.
  sys::put_env(build_search_list(search, paths, env_var));
}

void unused_prefix_warnings(const search_state &search, const struct path_prefix *pprefix) {
  const char *machine_suffix = search.machine_suffix;
  for (struct prefix_list *pl = pprefix->plist; pl; pl = pl->next) {
    // Elements added without a flag are never reported.
    if (!pl->used_flag_ptr || *pl->used_flag_ptr) continue;
    if (pl->require_machine_suffix && machine_suffix)
      error("file path prefix `%s%s' never used", pl->prefix, machine_suffix);
    else
      error("file path prefix `%s' never used", pl->prefix);
    // Elements sharing the flag are not reported again.
    *pl->used_flag_ptr = 1;
  }
}

} // namespace vek
