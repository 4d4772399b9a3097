// The escapes that act on the switches themselves: "%k{PATTERNS}", which
// keeps only the last of a set of switches for every later test, and
// "%M{SWITCH:SUFFIX}", which appends the file a switch names as a name no
// program takes for an option. Both are steps of the lookup kind.
#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "lang/internal.h"
#include "support/host.h"

namespace vek {

// "%k{PATTERNS}": of the switches that match one of the blank-separated
// patterns (a name, or a prefix ending in '*'), only the last counts from
// here on: the others are dropped, as a later -O drops an earlier one, so
// that a switch with one value takes the last one given.
void keep_last_switch(const command_line &cl, const char *p, const char *end) {
  int last = -1;
  for (int i = 0; i < cl.n_switches; i++) {
    const char *part1 = cl.switches[i].part1;
    const bool match = first_matching_pattern(part1, p, end) != nullptr;
    if (!match || cl.switches[i].live_cond < 0) continue;
    if (last >= 0) {
      cl.switches[last].live_cond = -1;
      cl.switches[last].validated = 1;
    }
    last = i;
  }
}

// "%M{SWITCH:SUFFIX}": the file the last live SWITCH names (its argument,
// or the rest of its name), appended to the argument being built: "./"
// before a name beginning with '-', so that no program takes it for an
// option, and its suffix (from the last '.' of its last part on) replaced
// by SUFFIX when one is given. Nothing when no such switch was given.
void append_switch_file(spec_run &run, const std::string &name, const char *suffix) {
  const command_line &cl = run.cl;
  const char *value = nullptr;
  int found = -1;
  for (int i = 0; i < cl.n_switches; i++) {
    const switchstr &sw = cl.switches[i];
    if (std::strncmp(sw.part1, name.c_str(), name.size()) != 0) continue;
    const char *v = sw.part1[name.size()] ? sw.part1 + name.size() : sw.args ? sw.args[0] : nullptr;
    if (v && check_live_switch(cl, i, -1)) value = v, found = i;
  }
  if (!value) return;
  cl.switches[found].validated = 1;
  std::string file = value;
  if (*suffix) {
    size_t base = 0;
    for (size_t k = 0; k < file.size(); k++)
      if (is_dir_separator(file[k])) base = k + 1;
    size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > base) file.erase(dot);
    file += suffix;
  }
  if (file[0] == '-') file.insert(0, "./");
  append_to_arg(run, file.data(), static_cast<long>(file.size()));
}

} // namespace vek
