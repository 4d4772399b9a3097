// The interpreter's finished lines: running the line a spec_run built, and whether
// the link spec can run any command at all.
#include <cstring>

#include "cmdline/cmdline.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"

namespace vek {

int (*execute_hook)(const spec_run &run) = nullptr;

int execute(spec_run &run) {
  if (execute_hook) return execute_hook(run);
  // store_arg keeps the vector null-terminated.
  if (run.own_move) return execute_own_move(run.cl, run.search, run.argbuf, run.argbuf_index);
  return execute(run.cl, run.search, run.argbuf, run.argbuf_index);
}

bool link_spec_runs_nothing(const spec_context &context, const command_line &cl,
                            const search_state &search) {
  // The built-in link spec runs its one command only without all of these.
  if (context.link_command_spec != default_link_command_spec) return false;
  bool stopped = false;
  for (int i = 0; i < cl.n_switches && !stopped; i++)
    for (const char *name : {"c", "S", "E", "M", "MM"})
      if (!std::strcmp(cl.switches[i].part1, name)) stopped = true;
  if (!stopped) return false;
  // A search that succeeds through a prefix whose flag is still clear would
  // silence its "never used" warning: such a search must still be made.
  for (const prefix_list &dir : directories_of(search.exec_prefixes))
    if (dir.used_flag_ptr && !*dir.used_flag_ptr) return false;
  return true;
}

} // namespace vek
