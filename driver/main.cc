// The main sequence: from the command line to the exit status. Owns the
// command-line record, the search state and the input's names, the signal handler, the environment
// handed to the tools, the specs-file loading order, the per-input loop and the link.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/platform.h"
#include "vek_config.h"

namespace vek {

const char *standard_exec_prefix = VEK_STANDARD_EXEC_PREFIX;
const char *const standard_exec_prefix_1 = VEK_STANDARD_EXEC_PREFIX_1;
const char *standard_startfile_prefix = VEK_STANDARD_STARTFILE_PREFIX;
const char *const standard_startfile_prefix_1 = VEK_STANDARD_STARTFILE_PREFIX_1;
const char *const standard_startfile_prefix_2 = VEK_STANDARD_STARTFILE_PREFIX_2;
const char *tooldir_base_prefix = VEK_TOOLDIR_BASE_PREFIX;

// C needs nothing of the language hooks.
void lang_specific_driver(void (*)(const char *, ...), int *, char ***, int *) {}
int lang_specific_pre_link() {
  return 0;
}

// A specs file's "preflight" spec is interpreted once before the first
// input, so that a missing tool is reported before anything runs; when it
// fails, nothing is compiled.
static void run_preflight_spec(spec_context &context, const command_line &cl,
                               search_state &search) {
  int spec = find_named_spec(context.named_specs, "preflight", 9);
  const char *text = spec < 0 ? nullptr : named_spec_value(context.named_specs, spec);
  if (!text || !*text) return;
  input_names input;
  input.number = cl.n_infiles;
  if (do_spec({context, cl, search, input, nullptr}, text) != 0) {
    delete_temp_files();
    vek_exit(1);
  }
}

void fatal_error(int signum) {
  sys::reset_signal_default(signum);
  // The tools still running end first, so that none writes a file after
  // it was deleted.
  sys::end_children(signum);
  delete_failure_queue();
  delete_temp_files();
  sys::raise_signal(signum);
}

// Appends `text` quoted for a POSIX shell reading it between single quotes.
static void append_quoted(struct obstack *h, const char *text) {
  for (const char *p = text; *p; p++) {
    if (*p == '\'')
      obstack_append(h, "'\\''", 4);
    else
      obstack_append_byte(h, *p);
  }
}

static void export_collect_options(const command_line &cl) {
  obstack_append(&collect_obstack, "COLLECT_VEK_OPTIONS=", 20);
  for (int i = 0; i < cl.n_switches; i++) {
    if (i) obstack_append_byte(&collect_obstack, ' ');
    obstack_append(&collect_obstack, "'-", 2);
    append_quoted(&collect_obstack, cl.switches[i].part1);
    obstack_append_byte(&collect_obstack, '\'');
    if (cl.switches[i].args)
      for (const char **arg = cl.switches[i].args; *arg; arg++) {
        obstack_append(&collect_obstack, " '", 2);
        append_quoted(&collect_obstack, *arg);
        obstack_append_byte(&collect_obstack, '\'');
      }
  }
  obstack_append_byte(&collect_obstack, '\0');
  sys::put_env(obstack_finish_object(&collect_obstack));
}

static void print_bug_report_trailer(bool full_stop) {
  fputs("\nFor bug reporting instructions, please see:\n", stdout);
  printf(full_stop ? "%s.\n" : "%s\n", VEK_BUG_REPORT_URL);
}

int vek_main(int argc, char **argv) {
  // Where the stack begins, for the bound of the spec interpreter's nesting.
  sys::note_stack_base(argv);
  // 1. Program name.
  programname = base_name_of(argv[0]);

  set_fatal_cleanup(delete_temp_files);

  // Response files, before anything else reads the command line.
  expand_response_files(&argc, &argv);

  // 2. Signals that the parent did not ask us to ignore.
  const int handled_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXCPU};
  sys::handle_unless_ignored(handled_signals, sizeof handled_signals / sizeof handled_signals[0],
                             fatal_error);

  // 3-5. Arenas, the search state with its multilib tables (named specs),
  // the spec context. They live as long as the run, as the record does.
  // The multilib texts and the environment texts are a few hundred bytes in
  // most runs: first chunks of 1 KB, which share their pages with the rest
  // of the heap (every page a run touches costs it a fault).
  obstack_init(&multilib_obstack, 1024);
  search_state search;
  init_multilib_strings(search.multilib);
  spec_context context;

  // 6. The driver's name for the tools.
  obstack_init(&collect_obstack, 1024);
  obstack_append(&collect_obstack, "COLLECT_VEK=", 12);
  obstack_append0(&collect_obstack, argv[0], strlen(argv[0]));
  sys::put_env(obstack_finish_object(&collect_obstack));

  // 7-8. Command line, and the options the tools see.
  // The record lives as long as the run: vek_exit ends the process.
  command_line cl;
  process_command(cl, search, context, argc, argv);
  export_collect_options(cl);

  // 9. The spec context: the compilers table starts as the built-in one,
  // which the specs files extend; the multilib named specs are the search
  // state's tables from here on (-dumpspecs, the only reader before, finds
  // the same texts among the built-in ones).
  context.named_specs.multilib = &search.multilib;

  // 10. Machine suffixes, after -b and -V.
  search.machine_suffix =
      concat(cl.spec_machine, dir_separator_str, cl.spec_version, dir_separator_str, nullptr);
  search.just_machine_suffix = concat(cl.spec_machine, dir_separator_str, nullptr);

  // 11-12. Standard specs files.
  const char *specs_file = find_a_file(search, &search.startfile_prefixes, "specs", sys::readable);
  if (specs_file && strcmp(specs_file, "specs"))
    read_specs(context, search, specs_file, 1);
  else
    init_spec(context);
  specs_file = concat(standard_exec_prefix, search.just_machine_suffix, "specs", nullptr);
  if (sys::can_access(specs_file, sys::readable)) read_specs(context, search, specs_file, 1);

  // 13. Start-file prefixes, by the final cross_compile.
  set_up_startfile_prefixes(cl, search, context);

  // 14. User specs files.
  for (const char *user_specs : cl.user_specs) {
    const char *filename =
        find_a_file(search, &search.startfile_prefixes, user_specs, sys::readable);
    read_specs(context, search, filename ? filename : user_specs, 0);
  }

  // 15. (The exec prefix as %I hands it to the preprocessor is the
  // parser's, cl.machine_exec_prefix.)

  // 16-18. Which switches some spec consumes; the multilib directory.
  validate_all_switches(context, cl);
  set_multilib_dir(search, cl);
  for (int i = 0; i < cl.n_switches; i++)
    if (!cl.switches[i].validated) error("unrecognized option `-%s'", cl.switches[i].part1);

  // 19. Information queries.
  if (cl.print_search_dirs) {
    printf("install: %s%s\n", standard_exec_prefix, search.machine_suffix);
    printf("programs: %s\n", build_search_list(search, &search.exec_prefixes, ""));
    printf("libraries: %s\n", build_search_list(search, &search.startfile_prefixes, ""));
    vek_exit(0);
  }
  if (cl.print_file_name) {
    printf("%s\n", find_file(search, cl.print_file_name));
    vek_exit(0);
  }
  if (cl.print_prog_name) {
    char *newname = find_a_file(search, &search.exec_prefixes, cl.print_prog_name, sys::executable);
    printf("%s\n", newname ? newname : cl.print_prog_name);
    vek_exit(0);
  }
  if (cl.print_multi_lib) {
    print_multilib_info(search);
    vek_exit(0);
  }
  if (cl.print_multi_directory) {
    printf("%s\n", search.multilib_dir ? search.multilib_dir : ".");
    vek_exit(0);
  }

  // 20. Help.
  if (cl.print_help_list) {
    display_help(cl);
    if (!cl.verbose_flag) {
      print_bug_report_trailer(true);
      vek_exit(0);
    }
  }

  // 21. Version line.
  if (cl.verbose_flag) {
    const char *compiler_version = builtin_spec_value(context.named_specs, compiler_version_id);
    const char *blank = strchr(version_string, ' ');
    size_t n = blank ? (size_t)(blank - version_string) : strlen(version_string);
    if (!strncmp(version_string, compiler_version, n) && compiler_version[n] == '\0')
      notice("vek version %s\n", version_string);
    else
      notice("vek driver version %s executing vek version %s\n", version_string, compiler_version);
    if (cl.n_infiles == 0) vek_exit(0);
  }

  // 22. Something to compile, and nothing written over what the run reads.
  if (cl.n_infiles == cl.added_libraries) fatal("No input files");
  check_outputs_spare_inputs(context, cl);
  run_preflight_spec(context, cl, search);

  // 23. Per-input arrays.
  const int n_infiles = cl.n_infiles;
  const char **outfiles = static_cast<const char **>(
      xmalloc((n_infiles + lang_specific_extra_outfiles) * sizeof(char *) + 1));
  memset(outfiles, 0, (n_infiles + lang_specific_extra_outfiles) * sizeof(char *));
  char *explicit_link_files = static_cast<char *>(xmalloc(n_infiles + 1));
  memset(explicit_link_files, 0, n_infiles + 1);
  input_names input;
  const spec_env env{context, cl, search, input, outfiles};

  // 24. Compile each input in turn.
  for (int i = 0; i < n_infiles; i++) {
    int this_file_error = 0;
    const infile &in = cl.infiles[i];
    const int length = static_cast<int>(strlen(in.name));
    input.filename = in.name;
    input.filename_length = length;
    input.number = i;
    outfiles[i] = in.name;

    const struct compiler *cp = lookup_compiler(context.compilers, in.name, length, in.language);
    if (!cp && in.language && in.language[0] != '*') {
      // A -x language with no entry: its message is out, the input has
      // failed and is no linker input.
      this_file_error = 1;
    } else if (!cp) {
      explicit_link_files[i] = 1;
    } else if (cp->spec[0] && cp->spec[0][0] == '#') {
      error("%s: %s compiler not installed on this system", in.name, cp->spec[0] + 1);
    } else {
      set_input_names(input, in.name, length);

      if (do_spec(env, compiler_spec_text(context.compilers, cp)) < 0) this_file_error = 1;
    }

    if (this_file_error) {
      delete_failure_queue();
      error_count++;
    }
    clear_failure_queue();
  }

  // 25. Pre-link hook.
  if (error_count == 0) {
    // The C hook always succeeds; the test stays for other languages.
    // cppcheck-suppress knownConditionTrueFalse
    if (lang_specific_pre_link()) error_count++;
  }

  // 26. Link.
  int linker_was_run = 0;
  if (error_count == 0) {
    int tmp = execution_count;
    named_spec_table &named_specs = context.named_specs;
    const char *linker = builtin_spec_value(named_specs, linker_name_spec_id);
    if (!strcmp(linker, "ldwrap") && !link_spec_runs_nothing(context, cl, search) &&
        !find_program(search, "ldwrap"))
      set_named_spec_value(named_specs, linker_name_spec_id, "ld");
    putenv_from_prefixes(search, &search.exec_prefixes, "COMPILER_PATH=");
    putenv_from_prefixes(search, &search.startfile_prefixes, "LIBRARY_PATH=");
    // The program the linker writes is the link step's output: a failed or
    // interrupted link must not leave part of it under its name, where make
    // would take it as up to date. Like %W, the last -o is the one queued.
    const char *program = nullptr;
    for (int i = 0; i < cl.n_switches; i++)
      if (const char *out = output_of_switch(cl.switches[i])) program = out;
    if (program) record_temp_file(program, 0, 1);
    // The link has no input of its own: its number is n_infiles (env reads it),
    // and its names (%b) are the first input file's, which a program is
    // named after when no -o names it.
    for (int i = 0; i < n_infiles; i++)
      if (!cl.infiles[i].language || cl.infiles[i].language[0] != '*') {
        set_input_names(input, cl.infiles[i].name, static_cast<int>(strlen(cl.infiles[i].name)));
        break;
      }
    input.number = n_infiles;
    int value = do_spec(env, context.link_command_spec);
    linker_was_run = (tmp != execution_count);
    if (value < 0) {
      error_count = 1;
      // Only what a linker that ran may have written; a spec that failed
      // before running anything leaves an existing file alone.
      if (linker_was_run) delete_failure_queue();
    }
    clear_failure_queue();
  }

  // 27-28. Reports.
  unused_prefix_warnings(search, &search.exec_prefixes);
  unused_prefix_warnings(search, &search.startfile_prefixes);
  if (!linker_was_run && error_count == 0)
    for (int i = 0; i < n_infiles; i++)
      if (explicit_link_files[i])
        error("%s: linker input file unused since linking not done", outfiles[i]);

  // 29-30. Clean up.
  if (error_count) delete_failure_queue();
  delete_temp_files();

  // 31-32. Help trailer, exit status.
  if (cl.print_help_list) print_bug_report_trailer(false);
  vek_exit(error_count > 0 ? 1 : 0);
}

} // namespace vek
