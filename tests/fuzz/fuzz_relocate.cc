// Fuzz target: install-path relocation with arbitrary environment values.
//
// Input, cut at NUL bytes into fields:
//   0  control: its first byte chooses the key (bits 0-2: none, "TOOLCHEST",
//      "VEK", "$A", "$B", field 7, "@A", none) and whether field 8 is the
//      standard prefix (bit 3) and VEK_EXEC_PREFIX for the search-path set-up
//      (bit 4, which then also runs with COMPILER_PATH = field 1)
//   1  the path
//   2-6  the values of TOOLCHEST_ROOT, VEK_ROOT, A, B and A_ROOT; a missing
//      field or one that is the single byte 0x01 leaves the variable unset
//   7  a key   8  a prefix
// update_path and translate_name run on the path; with bit 4 the
// environment and standard steps of the search-path set-up run as well.
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "fuzz_support.h"
#include "lang/lang.h"
#include "search/search.h"

namespace {

using namespace vek_fuzz;

const char *const env_names[] = {"TOOLCHEST_ROOT", "VEK_ROOT", "A", "B", "A_ROOT"};
const char *initial_std_prefix;

// On dos every '\\' of an element becomes '/'; on posix it is kept.
std::string without_backslashes(std::string s) {
  for (char &c : s)
    if (vek::sys::host_dos && c == '\\') c = '/';
  return s;
}

void set_up_once() {
  vek::exit_hook = throwing_exit;
  vek::set_fatal_cleanup(vek::delete_temp_files);
  vek::obstack_init(&vek::collect_obstack);
  initial_std_prefix = vek::std_prefix;
  for (const char *name : {"VEK_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH", "LPATH"})
    unsetenv(name);
}

void check_update_path(const std::string &path, const char *key) {
  char *result = vek::update_path(path.c_str(), key);
  VEK_FUZZ_CHECK(result != nullptr && result != path.c_str());
  if (vek::sys::host_dos) VEK_FUZZ_CHECK(std::strchr(result, '\\') == nullptr);
  // Without a key, or outside the standard prefix, only the separators change.
  if (!key || path.compare(0, std::strlen(vek::std_prefix), vek::std_prefix) != 0)
    VEK_FUZZ_CHECK(without_backslashes(path) == result);
  std::free(result);
}

void set_up_search_paths(const std::string &exec_prefix, const std::string &compiler_path) {
  setenv("COMPILER_PATH", compiler_path.c_str(), 1);
  vek::command_line cl;
  cl.vek_exec_prefix = exec_prefix.c_str();
  // A fresh search state, as each run of the driver has.
  vek::search_state search;
  const vek::spec_context context;
  search.machine_suffix = "thomson/1.0.0/";
  search.just_machine_suffix = "thomson/";
  try {
    vek::set_up_environment_prefixes(cl, search, context);
    vek::set_up_standard_prefixes(cl, search);
    vek::set_up_startfile_prefixes(cl, search, context);
    vek::build_search_list(search, &search.exec_prefixes, "");
    vek::build_search_list(search, &search.startfile_prefixes, "");
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1);
  }
  unsetenv("COMPILER_PATH");
}

} // namespace

VEK_FUZZ_INITIALIZE(set_up_once)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> f = split_fields(data, size);
  f.resize(9, "\x01");
  const uint8_t control = f[0].empty() ? 0 : static_cast<uint8_t>(f[0][0]);

  for (size_t i = 0; i < std::size(env_names); i++) {
    if (f[2 + i] == "\x01")
      unsetenv(env_names[i]);
    else
      setenv(env_names[i], f[2 + i].c_str(), 1);
  }
  reset_arena(&vek::collect_obstack);
  vek::std_prefix = (control & 8) ? f[8].c_str() : initial_std_prefix;

  const char *const keys[] = {nullptr, "TOOLCHEST", "VEK", "$A", "$B", f[7].c_str(), "@A", nullptr};
  const char *key = keys[control & 7];

  try {
    check_update_path(f[1], key);
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1);
  }
  const char *translated = vek::translate_name(f[1].c_str());
  VEK_FUZZ_CHECK(translated != nullptr);
  if (translated != f[1].c_str())
    std::free(const_cast<char *>(translated));
  else
    VEK_FUZZ_CHECK(f[1][0] != '@' && f[1][0] != '$');

  if (control & 16) set_up_search_paths(f[8], f[1]);

  vek::std_prefix = initial_std_prefix;
  return 0;
}
