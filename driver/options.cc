// The command line: two passes over the (translated) arguments, each taking
// its action for every argument from the option table. The first counts,
// acts on the options that change the driver itself and answers the -dump
// queries; the second fills the switch and input arrays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "driver/option_table.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/host.h"
#include "support/platform.h"

namespace vek {

static bool begins(const char *s, const char *prefix) {
  return !strncmp(s, prefix, strlen(prefix));
}

const char *convert_filename(command_line &cl, const char *name, int do_exe) {
  if (!name) return nullptr;
  // Hosts whose programs carry no suffix leave every name as given.
  if (!do_exe || !*sys::exe_suffix) return name;
  size_t len = strlen(name);
  if (len == 2 && name[0] == '-') return name;
  if (strchr(base_name_of(name), '.')) return name;
  struct obstack &names = cl.file_names.get();
  obstack_append(&names, name, len);
  obstack_append0(&names, sys::exe_suffix, strlen(sys::exe_suffix));
  return obstack_finish_object(&names);
}

const char *output_of_switch(const switchstr &sw) {
  const char *p = sw.part1;
  if (p[0] != 'o') return nullptr;
  return p[1] ? p + 1 : sw.args ? sw.args[0] : nullptr;
}

static const struct switchstr *find_switch(const command_line &cl, const char *name, bool prefix) {
  for (int i = 0; i < cl.n_switches; i++)
    if (prefix ? begins(cl.switches[i].part1, name) : !strcmp(cl.switches[i].part1, name))
      return &cl.switches[i];
  return nullptr;
}

// Room for them: the switch array has this many entries to spare.
static constexpr int made_switches_room = 2;

static void add_made_switch(command_line &cl, const char *name, const char *arg) {
  auto **args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
  args[0] = arg;
  args[1] = nullptr;
  cl.switches[cl.n_switches++] = {name, args, 0, 1};
}

// -MD or -MMD while compiling to a named object (-c -o DIR/x.o): the
// dependency file is DIR/x.d (the object's name with its suffix replaced)
// and its target the object itself, which is what a build system reading
// DIR/x.d needs; a -MF, -MT or -MQ of the user's own says otherwise. Made
// as the switches the user would have written, so the specs pass them on
// with the rest. Without -o the preprocessor's defaults (x.d, x.o) stand.
static void add_object_dependency_defaults(command_line &cl) {
  if (!find_switch(cl, "MD", false) && !find_switch(cl, "MMD", false)) return;
  if (!find_switch(cl, "c", false)) return;
  static const char *const other_outputs[] = {"S", "E", "M", "MM"};
  for (const char *other : other_outputs)
    if (find_switch(cl, other, false)) return;
  const char *object = nullptr;
  for (int i = 0; i < cl.n_switches; i++)
    if (const char *out = output_of_switch(cl.switches[i])) object = out;
  if (!object || !*object) return;
  if (!find_switch(cl, "MF", true)) {
    const char *base = base_name_of(object);
    struct obstack &names = cl.file_names.get();
    obstack_append(&names, object, base - object + stem_length(base));
    obstack_append0(&names, ".d", 2);
    add_made_switch(cl, "MF", obstack_finish_object(&names));
  }
  if (!find_switch(cl, "MT", true) && !find_switch(cl, "MQ", true))
    add_made_switch(cl, "MQ", object);
}

void process_command(command_line &cl, search_state &search, spec_context &context, int argc,
                     char **argv) {
  cl.vek_exec_prefix = getenv("VEK_EXEC_PREFIX");
  cl.n_switches = cl.n_infiles = cl.added_libraries = 0;
  {
    const char *blank = strchr(version_string, ' ');
    set_named_spec_value(context.named_specs, compiler_version_id,
                         save_string(version_string, blank ? (size_t)(blank - version_string)
                                                           : strlen(version_string)));
  }

  set_up_environment_prefixes(cl, search, context);

  translate_options(&argc, &argv);
  lang_specific_driver(fatal, &argc, &argv, &cl.added_libraries);

  pass_state s = {cl, search, context, argc, argv, 0, 0, 0, 0, nullptr, -1};
  for (s.i = 1; s.i < argc; s.i++) {
    const option_def &o = option_for(argv[s.i]);
    o.first(s, o, argv[s.i]);
  }

  if (s.have_c && s.have_o && s.lang_n_infiles > 1)
    fatal("cannot specify -o with -c or -S and multiple compilations");

  set_up_standard_prefixes(cl, search);

  // The counts are upper bounds of what is stored (an -x is counted, not
  // stored); the dependency defaults may add two switches.
  cl.switches = static_cast<struct switchstr *>(
      xmalloc((cl.n_switches + 1 + made_switches_room) * sizeof(struct switchstr)));
  cl.infiles = static_cast<struct infile *>(xmalloc((cl.n_infiles + 1) * sizeof(struct infile)));
  cl.n_switches = 0;
  cl.n_infiles = 0;
  for (s.i = 1; s.i < argc; s.i++) {
    const option_def &o = option_for(argv[s.i]);
    o.second(s, o, argv[s.i]);
  }

  if (cl.n_infiles == s.last_language_n_infiles && s.spec_lang)
    error("Warning: `-x %s' after last input file has no effect", s.spec_lang);

  add_object_dependency_defaults(cl);
  cl.switches[cl.n_switches].part1 = nullptr;
  cl.infiles[cl.n_infiles].name = nullptr;

  if (cl.vek_exec_prefix)
    cl.machine_exec_prefix = concat(cl.vek_exec_prefix, cl.spec_machine, dir_separator_str,
                                    cl.spec_version, dir_separator_str, nullptr);
}

} // namespace vek
