// Fuzz target: the command line. The input, cut at NUL bytes, is the
// argument vector after the program name. translate_options runs on it
// alone first (its result is checked and dropped); then process_command,
// which translates again itself, parses it; then the multilib directory is
// chosen from the switches, as the main sequence does next. Input names
// are looked for in the scratch directory, which holds a few files; the
// environment holds none of the driver's variables.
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

// The run state outside the record that process_command sets, as it is
// before any command line.
const char *initial_std_prefix;

std::vector<std::string> arg_texts;
std::vector<char *> arg_vector;

void set_up_once() {
  vek::exit_hook = throwing_exit;
  vek::set_fatal_cleanup(vek::delete_temp_files);
  initial_std_prefix = vek::std_prefix;
  for (const char *name :
       {"VEK_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH", "LPATH", "TOOLCHEST_ROOT", "VEK_ROOT"})
    unsetenv(name);

  const std::string &dir = scratch_dir();
  write_file(dir + "/a.c", "int a;\n");
  write_file(dir + "/b.s", "");
  write_file(dir + "/c.o", "");
  fs::create_directories(dir + "/d");
}

void reset_driver_state() {
  reset_arena(&vek::collect_obstack);
  vek::set_verbose_notices(false);
  vek::std_prefix = initial_std_prefix;
  vek::error_count = 0;
}

// A fresh argument vector over the texts; process_command may rewrite
// elements of what it is given.
char **fresh_vector() {
  arg_vector.clear();
  for (std::string &s : arg_texts)
    arg_vector.push_back(s.data());
  arg_vector.push_back(nullptr);
  return arg_vector.data();
}

void check_translation() {
  int argc = static_cast<int>(arg_texts.size());
  char **old_argv = fresh_vector();
  int new_argc = argc;
  char **new_argv = old_argv;
  vek::translate_options(&new_argc, &new_argv);
  VEK_FUZZ_CHECK(new_argv != old_argv);
  VEK_FUZZ_CHECK(new_argc >= 1 && new_argc < 2 * (argc + 2));
  VEK_FUZZ_CHECK(new_argv[0] == old_argv[0]);
  VEK_FUZZ_CHECK(new_argv[new_argc] == nullptr);
  for (int i = 0; i < new_argc; i++)
    VEK_FUZZ_CHECK(new_argv[i] != nullptr);
  // The old vector is left as it was.
  for (int i = 0; i < argc; i++)
    VEK_FUZZ_CHECK(old_argv[i] == arg_texts[i].data());
  std::free(new_argv);
}

void check_parse(const vek::command_line &cl, const vek::spec_context &context) {
  VEK_FUZZ_CHECK(cl.switches && cl.infiles);
  for (int i = 0; i < cl.n_switches; i++)
    VEK_FUZZ_CHECK(cl.switches[i].part1 != nullptr);
  VEK_FUZZ_CHECK(cl.switches[cl.n_switches].part1 == nullptr);
  for (int i = 0; i < cl.n_infiles; i++)
    VEK_FUZZ_CHECK(cl.infiles[i].name != nullptr);
  VEK_FUZZ_CHECK(cl.infiles[cl.n_infiles].name == nullptr);
  VEK_FUZZ_CHECK(vek::builtin_spec_value(context.named_specs, vek::compiler_version_id) != nullptr);
}

} // namespace

VEK_FUZZ_INITIALIZE(set_up_once)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reset_driver_state();
  arg_texts.clear();
  arg_texts.emplace_back("vek");
  if (size > 0)
    for (std::string &field : split_fields(data, size))
      arg_texts.push_back(std::move(field));

  check_translation();

  in_scratch_dir here;
  // A fresh record, search state and spec context for every command line,
  // as each run of the driver has.
  vek::command_line cl;
  vek::search_state search;
  vek::spec_context context;
  try {
    vek::process_command(cl, search, context, static_cast<int>(arg_texts.size()), fresh_vector());
    check_parse(cl, context);
    vek::set_multilib_dir(search, cl);
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 0 || e.status == 1);
  }
  return 0;
}
