// Checks made before any tool runs, so that no tool writes over a file of
// the user's that the run reads: an input, a response file or a specs file
// named by -o, and an input that a file kept by -save-temps would replace.
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "lang/lang.h"
#include "support/host.h"
#include "support/platform.h"

namespace vek {

namespace {

void add_unique(std::vector<std::string> *list, std::string s) {
  for (const std::string &t : *list)
    if (t == s) return;
  list->push_back(std::move(s));
}

// The input's base name without its suffix, as the input loop forms it.
std::string stem_of(const char *name) {
  const char *base = base_name_of(name);
  return std::string(base, stem_length(base));
}

// The file -save-temps keeps for input i with one of its spec's suffixes,
// when that file is one of the run's inputs: refused before any tool runs.
void check_kept_intermediates(spec_context &context, const command_line &cl) {
  compiler_table &compilers = context.compilers;
  for (int i = 0; i < cl.n_infiles; i++) {
    const char *name = cl.infiles[i].name;
    const struct compiler *cp =
        lookup_compiler(compilers, name, static_cast<int>(strlen(name)), cl.infiles[i].language);
    if (!cp || (cp->spec[0] && cp->spec[0][0] == '#')) continue;
    // The suffixes its temporary names can have: under -save-temps each
    // becomes the input's base name and that suffix, in the current directory.
    std::vector<std::string> suffixes;
    // The text as the input loop joins it.
    const char *spec = compiler_spec_text(compilers, cp);
    for_each_temp_suffix(context, &spec, 1, [&suffixes](const char *suffix, int length) {
      add_unique(&suffixes, std::string(suffix, length));
    });
    // A spec whose files live in the input's work directory keeps them
    // under -save-temps too, named after the input (never the input itself:
    // a spec that reads it from there names it so).
    const size_t n_temp_suffixes = suffixes.size();
    for_each_work_dir_suffix(context, &spec, 1, [&suffixes](const char *suffix, int length) {
      add_unique(&suffixes, std::string(suffix, length));
    });
    std::string stem = stem_of(name);
    for (size_t k = 0; k < suffixes.size(); k++) {
      std::string kept = stem + suffixes[k];
      if (!sys::is_regular(kept.c_str())) continue;
      for (int j = 0; j < cl.n_infiles; j++)
        if (strcmp(cl.infiles[j].name, "-") && (k < n_temp_suffixes || j != i) &&
            sys::same_file(kept.c_str(), cl.infiles[j].name))
          fatal("input file `%s' is the same as file `%s' kept by -save-temps for `%s'",
                cl.infiles[j].name, kept.c_str(), name);
    }
  }
}

} // namespace

void check_outputs_spare_inputs(spec_context &context, const command_line &cl) {
  // The tools would write the output over a file the run reads (and a
  // failure would then delete it).
  for (int i = 0; i < cl.n_switches; i++) {
    const char *out = output_of_switch(cl.switches[i]);
    if (!out || !sys::is_regular(out)) continue;
    for (int j = 0; j < cl.n_infiles; j++)
      if (strcmp(cl.infiles[j].name, "-") && sys::same_file(out, cl.infiles[j].name))
        fatal("input file `%s' is the same as output file", cl.infiles[j].name);
    for (const file_read &f : files_read())
      if (sys::same_file(out, f.name)) fatal("%s `%s' is the same as output file", f.kind, f.name);
  }
  if (cl.save_temps_flag) check_kept_intermediates(context, cl);
}

} // namespace vek
