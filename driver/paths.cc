// Where the search paths come from: the environment, the install prefixes
// and the target's tool directory, in the order the searches rely on.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/host.h"
#include "vek_config.h"

namespace vek {

// Adds each element of the directory list `value`, normalised to end in a
// separator ("" becomes "./"), to `path` (and + "include" to `include`).
static void add_path_list(const char *value, struct path_prefix *path,
                          struct path_prefix *include) {
  const char *start = value;
  // The scan includes the terminating NUL, so the last element is added like the others and an
  // empty `value` still gives one "./". With ':' as the separator, "a::b/" adds "a/", "./" and
  // "b/".
  for (const char *p = value;; p++) {
    if (*p != sys::path_list_separator && *p != '\0') continue;
    std::string element(start, p - start);
    if (element.empty())
      element = "./";
    else if (!is_dir_separator(element.back()))
      element += '/';
    add_prefix(path, element.c_str(), nullptr, 0, 0, nullptr);
    if (include) add_prefix(include, (element + "include").c_str(), nullptr, 0, 0, nullptr);
    // Tested only after the element is added. Stepping past the NUL would read beyond the string.
    if (!*p) break;
    start = p + 1;
  }
}

// The 13 bytes are laid out as separator 0, "lib" 1-3, separator 4, "vek-lib" 5-11, separator 12.
// A string of exactly 13 bytes is refused, so cutting the ending off never leaves an empty prefix.
static bool ends_in_lib_vek_lib(const char *s, size_t len) {
  if (len <= 13) return false;
  const char *t = s + len - 13; // "/lib/vek-lib/", either separator
  return is_dir_separator(t[0]) && !strncmp(t + 1, "lib", 3) && is_dir_separator(t[4]) &&
         !strncmp(t + 5, "vek-lib", 7) && is_dir_separator(t[12]);
}

// Cuts two path components: "/opt/vek/bin/vek" becomes "/opt/vek/bin", then "/opt/vek". For
// "/bin/vek" the result is empty, and "/lib/vek-lib/" put behind it still names the right
// directory. The caller frees the result.
char *installed_tree_root(const char *program) {
  std::string dir(program);
  for (int up = 0; up < 2; up++) { // the program's directory, then its parent
    size_t slash = dir.rfind('/');
    dir.erase(slash == std::string::npos ? 0 : slash);
  }
  return save_string(dir.data(), dir.size());
}

// Redirects the standard prefixes to the tree at `root`. This has to happen before
// set_up_standard_prefixes and set_up_startfile_prefixes build their entries from these variables.
void use_installed_tree(const char *root) {
  const std::string configured = VEK_INSTALL_ROOT;
  // A new text: `setting` with the configured root replaced by `root` when
  // it lies under that root (a whole directory name), else `setting`.
  auto rebase = [&](const char *setting) -> const char * {
    // With "/usr/local" configured and root "/opt/vek", "/usr/local/lib/" becomes "/opt/vek/lib/",
    // while "/usr/local2/lib/" stays because the byte behind the match is '2'. An empty configured
    // root is ruled out first, since it would match every setting.
    size_t n = configured.size();
    if (n == 0 || strncmp(setting, configured.c_str(), n) != 0 ||
        (setting[n] != '/' && setting[n] != '\0'))
      return save_string(setting, strlen(setting));
    return concat(root, setting + n, nullptr);
  };
  // The closing separator matters: the machine name is later joined directly behind this prefix.
  standard_exec_prefix = concat(root, "/lib/vek-lib/", nullptr);
  standard_startfile_prefix = rebase(VEK_STANDARD_STARTFILE_PREFIX);
  tooldir_base_prefix = rebase(VEK_TOOLDIR_BASE_PREFIX);
  set_std_prefix(root, static_cast<int>(strlen(root)));
}

// Without VEK_EXEC_PREFIX, a posix vek installed with its tree (bin/vek
// beside lib/vek-lib/) finds that tree wherever it was moved or unpacked.
static void find_tree_beside_executable() {
  char *program = sys::executable_path();
  if (!program) return;
  char *root = installed_tree_root(program);
  free(program);
  char *tree = concat(root, "/lib/vek-lib/", nullptr);
  // The configured prefixes stay in force unless the directory really exists.
  if (sys::is_directory(tree)) use_installed_tree(root);
  free(tree);
  free(root);
}

// The named spec "cross_compile" says the target is the host ("0...").
static bool is_native(const spec_context &context) {
  // A spec without a value counts as not native.
  const char *cross_compile = builtin_spec_value(context.named_specs, cross_compile_id);
  return cross_compile && cross_compile[0] == '0';
}

// Runs before the options are translated or read, so it relies only on the environment and the
// named specs.
void set_up_environment_prefixes(const command_line &cl, search_state &search,
                                 const spec_context &context) {
  path_prefix &exec_prefixes = search.exec_prefixes;
  path_prefix &startfile_prefixes = search.startfile_prefixes;
  if (cl.vek_exec_prefix) {
    size_t len = strlen(cl.vek_exec_prefix);
    // Only the length given to set_std_prefix shrinks: "/opt/vek/lib/vek-lib/" goes from 21 to 8,
    // leaving "/opt/vek". The search lists below get the whole prefix.
    if (ends_in_lib_vek_lib(cl.vek_exec_prefix, len)) len -= 13;
    set_std_prefix(cl.vek_exec_prefix, len);
    add_prefix(&exec_prefixes, cl.vek_exec_prefix, "VEK", 0, 0, nullptr);
    add_prefix(&startfile_prefixes, cl.vek_exec_prefix, "VEK", 0, 0, nullptr);
  } else if (sys::finds_tree_beside_executable) {
    find_tree_beside_executable();
  }

  if (const char *value = getenv("COMPILER_PATH"))
    add_path_list(value, &exec_prefixes, &search.include_prefixes);

  // Library paths from the environment serve a native configuration only.
  if (is_native(context)) {
    if (const char *value = getenv("LIBRARY_PATH"))
      add_path_list(value, &startfile_prefixes, nullptr);
    if (const char *value = getenv("LPATH")) add_path_list(value, &startfile_prefixes, nullptr);
  }
}

// Runs between the two passes, once the first has acted on the options that change the driver,
// because the paths contain the machine and version.
void set_up_standard_prefixes(const command_line &cl, search_state &search) {
  path_prefix &exec_prefixes = search.exec_prefixes;
  path_prefix &startfile_prefixes = search.startfile_prefixes;
  int *warn_std_ptr = cl.target_chosen ? &search.warn_std : nullptr;
  add_prefix(&exec_prefixes, standard_exec_prefix, "TOOLCHEST", 0, 2, warn_std_ptr);
  add_prefix(&exec_prefixes, standard_exec_prefix_1, "TOOLCHEST", 0, 2, warn_std_ptr);
  add_prefix(&startfile_prefixes, standard_exec_prefix, "TOOLCHEST", 0, 1, warn_std_ptr);
  add_prefix(&startfile_prefixes, standard_exec_prefix_1, "TOOLCHEST", 0, 1, warn_std_ptr);

  const char *tooldir_prefix =
      concat(tooldir_base_prefix, cl.spec_machine, dir_separator_str, nullptr);
  // A relative tool directory is resolved from the versioned directory. With base "../../../../",
  // machine "m", version "1" and exec prefix "/opt/vek/lib/vek-lib/", the path is
  // "/opt/vek/lib/vek-lib/m/1/../../../../m/", which is "/opt/vek/m/". An absolute one is used as
  // it stands.
  if (!is_dir_separator(tooldir_prefix[0])) {
    if (cl.vek_exec_prefix) {
      // Built before tooldir_prefix is overwritten below, as it needs the relative text.
      char *t = concat(cl.vek_exec_prefix, cl.spec_machine, dir_separator_str, cl.spec_version,
                       dir_separator_str, tooldir_prefix, nullptr);
      add_prefix(&exec_prefixes, concat(t, "bin", dir_separator_str, nullptr), nullptr, 0, 0,
                 nullptr);
      add_prefix(&startfile_prefixes, concat(t, "lib", dir_separator_str, nullptr), nullptr, 0, 0,
                 nullptr);
    }
    tooldir_prefix = concat(standard_exec_prefix, cl.spec_machine, dir_separator_str,
                            cl.spec_version, dir_separator_str, tooldir_prefix, nullptr);
  }
  add_prefix(&exec_prefixes, concat(tooldir_prefix, "bin", dir_separator_str, nullptr), "TOOLCHEST",
             0, 0, nullptr);
  add_prefix(&startfile_prefixes, concat(tooldir_prefix, "lib", dir_separator_str, nullptr),
             "TOOLCHEST", 0, 0, nullptr);
}

void set_up_startfile_prefixes(const command_line &cl, search_state &search,
                               const spec_context &context) {
  path_prefix &startfile_prefixes = search.startfile_prefixes;
  // Must be set before this call: concat stops at the first null argument, so a null suffix would
  // drop the rest of the path.
  const char *machine_suffix = search.machine_suffix;
  if (is_native(context)) {
    const char *s = standard_startfile_prefix;
    if (s[0] == '$' || sys::is_absolute_name(s)) {
      add_prefix(&startfile_prefixes, s, "TOOLCHEST", 0, 0, nullptr);
    } else {
      // A relative prefix is tried under both exec prefixes, the one from the environment being
      // added first.
      if (cl.vek_exec_prefix)
        add_prefix(&startfile_prefixes, concat(cl.vek_exec_prefix, machine_suffix, s, nullptr),
                   nullptr, 0, 0, nullptr);
      add_prefix(&startfile_prefixes, concat(standard_exec_prefix, machine_suffix, s, nullptr),
                 nullptr, 0, 0, nullptr);
    }
    add_prefix(&startfile_prefixes, standard_startfile_prefix_1, "TOOLCHEST", 0, 0, nullptr);
    add_prefix(&startfile_prefixes, standard_startfile_prefix_2, "TOOLCHEST", 0, 0, nullptr);
  } else if (!is_dir_separator(standard_startfile_prefix[0]) && cl.vek_exec_prefix) {
    // When the target is not the host, this is the only entry added, and the two fixed standard
    // directories are left out.
    add_prefix(&startfile_prefixes,
               concat(cl.vek_exec_prefix, machine_suffix, standard_startfile_prefix, nullptr),
               "TOOLCHEST", 0, 0, nullptr);
  }
}

} // namespace vek
