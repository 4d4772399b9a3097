// Unit-test helper shared by the test files: a command-line record's
// switches set as the option parser sets them.
#pragma once

#include <cstdlib>
#include <vector>

#include "cmdline/cmdline.h"

namespace vek_unit {

// Makes `list` the switches of `cl`: each entry is a name without its '-'
// followed by the switch's separate arguments. The arrays are allocated as
// the parser allocates them, so the record frees them; the texts stay the
// caller's.
inline void set_switches(vek::command_line &cl,
                         const std::vector<std::vector<const char *>> &list) {
  for (int i = 0; i < cl.n_switches; i++)
    std::free(cl.switches[i].args);
  std::free(cl.switches);
  const size_t n = list.size();
  cl.switches = static_cast<vek::switchstr *>(vek::xmalloc((n + 1) * sizeof(vek::switchstr)));
  for (size_t k = 0; k < n; k++) {
    const std::vector<const char *> &s = list[k];
    vek::switchstr &sw = cl.switches[k];
    sw = vek::switchstr{s[0], nullptr, 0, 0};
    if (s.size() > 1) {
      sw.args = static_cast<const char **>(vek::xmalloc(s.size() * sizeof(char *)));
      for (size_t i = 1; i < s.size(); i++)
        sw.args[i - 1] = s[i];
      sw.args[s.size() - 1] = nullptr;
    }
  }
  cl.switches[n] = vek::switchstr{};
  cl.n_switches = static_cast<int>(n);
}

} // namespace vek_unit
