// The command-line record: its defaults, its option lists and what it owns.
#include "cmdline/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "vek_config.h"

namespace vek {

// Option texts are copied on the way in and freed with the record, while the list of files vek
// read is process-wide, outlives any record and is what check_outputs_spare_inputs compares -o
// names with.
const char *const version_string = VEK_VERSION_STRING;

struct obstack collect_obstack;
struct obstack multilib_obstack;

command_line::command_line() : spec_machine(VEK_TARGET_MACHINE), spec_version(VEK_TARGET_VERSION) {}

command_line::~command_line() {
  // The first pass raises n_switches before the array exists, so the count can be positive while
  // switches is null. Only each argument vector is freed here, not its strings, which can be
  // argv's own.
  if (switches)
    for (int i = 0; i < n_switches; i++)
      std::free(switches[i].args);
  std::free(switches);
  std::free(infiles);
  for (auto *list : {&preprocessor_options, &assembler_options, &linker_options})
    for (const char *option : *list)
      std::free(const_cast<char *>(option));
}

// Copies len bytes because split_commas passes pieces that end at a comma, not at a null:
// "-Wp,a,b" arrives as "a" and "b", each with len 1.
void command_line::add_preprocessor_option(const char *option, int len) {
  preprocessor_options.push_back(save_string(option, len));
}
void command_line::add_assembler_option(const char *option, int len) {
  assembler_options.push_back(save_string(option, len));
}
void command_line::add_linker_option(const char *option, int len) {
  linker_options.push_back(save_string(option, len));
}

namespace {

std::vector<file_read> files_read_list;

} // namespace

// The name is copied but kind is kept as a bare pointer, so it must outlive the list; a string
// literal does.
void note_file_read(const char *kind, const char *name) {
  files_read_list.push_back({kind, save_string(name, std::strlen(name))});
}

const std::vector<file_read> &files_read() {
  return files_read_list;
}

} // namespace vek
