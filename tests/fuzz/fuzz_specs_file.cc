// Fuzz target: the specs-file reader on arbitrary bytes.
//
// Input: byte 0 selects how the file is read (bit 0: a main specs file,
// bit 1: verbose output); the remaining bytes are the file. The file is
// written to the scratch directory and read by read_specs. The scratch
// directory is also the library path, so "%include <inc.specs>" and its
// neighbours find the files set up below. Whatever the reader accepted is
// then dumped, looked up as the compilers table would be, and its multilib
// tables are used. Inputs that name /dev, /proc or /sys are skipped: an
// include of a device could block or never end, which says nothing about
// the reader. The driver sees only paths relative to the scratch
// directory, so that nothing depends on where that directory is.
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "exec/exec.h"
#include "fuzz_support.h"
#include "lang/lang.h"
#include "search/search.h"

namespace {

using namespace vek_fuzz;

const char input_name[] = "input.specs";
std::string input_path;

void set_up_once() {
  vek::exit_hook = throwing_exit;
  vek::set_fatal_cleanup(vek::delete_temp_files);
  vek::obstack_init(&vek::collect_obstack);

  const std::string &dir = scratch_dir();
  input_path = dir + "/" + input_name;
  write_file(dir + "/inc.specs", "*inc:\nincluded\n\n*asm:\n+ -inc\n");
  write_file(dir + "/self.specs", "%include <self.specs>\n");
  write_file(dir + "/empty.specs", "");
  write_file(dir + "/link.specs", "*link_command:\n%{!c:ld %o}\n");
  fs::create_directories(dir + "/dir.specs");
  fs::create_directories(dir + "/thomson/1.0.0");
  write_file(dir + "/thomson/1.0.0/deep.specs", "*deep:\nfound under the machine suffix\n");
}

// What the main sequence does with the values read: every consumer must
// cope with whatever the reader let through.
void use_the_result(vek::spec_context &context, vek::search_state &search) {
  vek::compiler_table &table = context.compilers;
  VEK_FUZZ_CHECK(context.link_command_spec != nullptr);
  VEK_FUZZ_CHECK(table.entries[table.n_compilers].suffix == nullptr);
  vek::dump_specs(context);
  for (int i = vek::n_default_compilers; i < table.n_compilers; i++) {
    std::string name = std::string("x") + table.entries[i].suffix;
    vek::lookup_compiler(table, name.c_str(), static_cast<int>(name.size()), nullptr);
  }
  // The multilib tables may come from the file (a malformed one is an
  // internal error, which throws like any fatal error).
  try {
    const vek::command_line no_switches;
    vek::set_multilib_dir(search, no_switches);
  } catch (const driver_exit &) {
  }
  try {
    vek::print_multilib_info(search);
  } catch (const driver_exit &) {
  }
}

} // namespace

VEK_FUZZ_INITIALIZE(set_up_once)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (contains(data, size, "/dev") || contains(data, size, "/proc") || contains(data, size, "/sys"))
    return 0;

  const int main_p = data[0] & 1;
  vek::set_verbose_notices((data[0] >> 1) & 1);
  write_file(input_path, std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));

  // A fresh search state and spec context for every input, as each run of
  // the driver has; the multilib named specs are the search state's tables
  // (the context goes first).
  vek::search_state search;
  search.machine_suffix = "thomson/1.0.0/";
  search.just_machine_suffix = "thomson/";
  vek::add_prefix(&search.startfile_prefixes, "./", nullptr, 0, 0, nullptr);
  vek::spec_context context;
  context.named_specs.multilib = &search.multilib;

  in_scratch_dir here;
  try {
    vek::read_specs(context, search, input_name, main_p);
    use_the_result(context, search);
  } catch (const driver_exit &e) {
    VEK_FUZZ_CHECK(e.status == 1 || e.status == 0);
  }
  vek::set_verbose_notices(false);
  return 0;
}
