// Fuzz target: multilib selection and listing with arbitrary tables and
// switches. The input, cut at NUL bytes, is the tables multilib,
// multilib_matches, multilib_defaults, multilib_extra, then the switches
// of the command line (without their '-'). Missing fields keep the
// built-in tables. set_multilib_dir and print_multilib_info run on them
// (a malformed table is an internal error, which throws like any fatal
// error), then used_arg and default_arg on every switch.
#include <cstring>
#include <string>
#include <vector>

#include "../unit/record.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "fuzz_support.h"
#include "search/search.h"

namespace {

using namespace vek_fuzz;

// The built-in tables, the joined texts made once as the main sequence makes them.
vek::multilib_tables initial_tables = vek::builtin_multilib_tables;

void set_up_once() {
  vek::exit_hook = throwing_exit;
  vek::set_fatal_cleanup(vek::delete_temp_files);
  vek::obstack_init(&vek::multilib_obstack);
  vek::init_multilib_strings(initial_tables);
}

} // namespace

VEK_FUZZ_INITIALIZE(set_up_once)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> f = split_fields(data, size);
  // A fresh search state for every input, as each run of the driver has.
  vek::search_state search;
  vek::multilib_tables &tables = search.multilib;
  tables = initial_tables;
  const char **fields[] = {&tables.select, &tables.matches, &tables.defaults, &tables.extra};
  for (size_t i = 0; i < 4 && i < f.size(); i++)
    *fields[i] = f[i].c_str();

  std::vector<std::vector<const char *>> names;
  for (size_t i = 4; i < f.size(); i++)
    names.push_back({f[i].c_str()});
  vek::command_line cl;
  vek_unit::set_switches(cl, names);

  try {
    vek::set_multilib_dir(search, cl);
    if (search.multilib_dir) {
      VEK_FUZZ_CHECK(std::strcmp(search.multilib_dir, ".") != 0);
      VEK_FUZZ_CHECK(std::strstr(tables.select, search.multilib_dir) != nullptr);
    }
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1);
  }
  try {
    vek::print_multilib_info(search);
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1);
  }
  try {
    for (int i = 0; i < cl.n_switches; i++) {
      const char *s = cl.switches[i].part1;
      int len = static_cast<int>(std::strlen(s));
      vek::used_arg(search, cl, s, len);
      vek::default_arg(tables, s, len);
    }
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1);
  }
  return 0;
}
