// The command line: two passes over the (translated) arguments. The first
// counts, acts on the options that change the driver itself and answers the
// -dump queries; the second fills the switch and input arrays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/host.h"
#include "support/platform.h"

namespace vek {

static void add_user_specs(const char *filename) {
  auto *node = static_cast<struct user_specs *>(xmalloc(sizeof(struct user_specs)));
  node->next = nullptr;
  node->filename = filename;
  if (user_specs_tail)
    user_specs_tail->next = node;
  else
    user_specs_head = node;
  user_specs_tail = node;
}

static void free_option_list(const char ***list, int *count) {
  for (int i = 0; i < *count; i++)
    free(const_cast<char *>((*list)[i]));
  free(*list);
  *list = nullptr;
  *count = 0;
}

void reset_command_line_for_tests() {
  if (switches)
    for (int i = 0; i < n_switches; i++)
      free(switches[i].args);
  free(switches);
  switches = nullptr;
  n_switches = 0;
  free(infiles);
  infiles = nullptr;
  n_infiles = 0;
  added_libraries = 0;
  free_option_list(&preprocessor_options, &n_preprocessor_options);
  free_option_list(&assembler_options, &n_assembler_options);
  free_option_list(&linker_options, &n_linker_options);
  while (struct user_specs *node = user_specs_head) {
    user_specs_head = node->next;
    free(node);
  }
  user_specs_tail = nullptr;
}

static bool begins(const char *s, const char *prefix) {
  return !strncmp(s, prefix, strlen(prefix));
}

static const char *const arg_letters = "DUoeTuImxLAVBb";
// -MF, -MT and -MQ name the dependency file and its targets, as build systems
// write them ("-MF obj/x.d"); joined forms ("-MFobj/x.d") carry their own.
static const char *const arg_words[] = {
    "Tdata",    "Ttext",     "Tbss",    "include",     "imacros",
    "aux-info", "idirafter", "iprefix", "iwithprefix", "iwithprefixbefore",
    "isystem",  "specs",     "MF",      "MT",          "MQ"};

bool is_arg_word(const char *p) {
  for (const char *w : arg_words)
    if (!strcmp(p, w)) return true;
  return false;
}

// Number of separate arguments of the switch whose text behind '-' is p.
int switch_takes_arg(const char *p) {
  if (p[0] && !p[1] && strchr(arg_letters, p[0])) return 1;
  return is_arg_word(p) ? 1 : 0;
}

const char *convert_filename(const char *name, int do_exe) {
  if (!name) return nullptr;
  // Hosts whose programs carry no suffix leave every name as given.
  if (!do_exe || !*sys::exe_suffix) return name;
  size_t len = strlen(name);
  if (len == 2 && name[0] == '-') return name;
  const char *base = name;
  for (const char *p = name; *p; p++)
    if (is_dir_separator(*p)) base = p + 1;
  if (strchr(base, '.')) return name;
  obstack_append(&obstack, name, len);
  obstack_append0(&obstack, sys::exe_suffix, strlen(sys::exe_suffix));
  return obstack_finish_object(&obstack);
}

static void check_version_format(const char *version) {
  const char *v = version;
  while (*v && !(*v >= '0' && *v <= '9'))
    v++;
  if (v != version && v[-1] != '-') fatal("invalid version number format");
  while (*v >= '0' && *v <= '9')
    v++;
  if (*v != '.') fatal("invalid version number format");
  v++;
  while (*v >= '0' && *v <= '9')
    v++;
  if (*v && *v != ' ' && *v != '.' && *v != '-') fatal("invalid version number format");
}

// -B dir/stageN/ also puts dir/include in front of the include prefixes.
static void add_stage_include(const char *value) {
  size_t len = strlen(value);
  if ((len == 7 || (len > 7 && is_dir_separator(value[len - 8]))) &&
      !strncmp(value + len - 7, "stage", 5) && value[len - 2] >= '0' && value[len - 2] <= '9' &&
      is_dir_separator(value[len - 1])) {
    if (len == 7) {
      add_prefix(&include_prefixes, "include", nullptr, 1, 0, nullptr);
    } else {
      char *head = save_string(value, len - 7);
      add_prefix(&include_prefixes, concat(head, "include", nullptr), nullptr, 1, 0, nullptr);
    }
  }
}

// Splits `text` at every ',' and hands each piece, empty ones included, to `add`.
static void split_commas(const char *text, void (*add)(const char *, int)) {
  const char *start = text;
  for (const char *p = text;; p++)
    if (*p == ',' || *p == '\0') {
      add(start, p - start);
      if (!*p) break;
      start = p + 1;
    }
}

const char *output_of_switch(int i) {
  const char *p = switches[i].part1;
  if (p[0] != 'o') return nullptr;
  return p[1] ? p + 1 : switches[i].args ? switches[i].args[0] : nullptr;
}

static const struct switchstr *find_switch(const char *name, bool prefix) {
  for (int i = 0; i < n_switches; i++)
    if (prefix ? begins(switches[i].part1, name) : !strcmp(switches[i].part1, name))
      return &switches[i];
  return nullptr;
}

static void add_made_switch(const char *name, const char *arg) {
  auto **args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
  args[0] = arg;
  args[1] = nullptr;
  switches[n_switches++] = {name, args, 0, 1};
}

// -MD or -MMD while compiling to a named object (-c -o DIR/x.o): the
// dependency file is DIR/x.d (the object's name with its suffix replaced)
// and its target the object itself, which is what a build system reading
// DIR/x.d needs; a -MF, -MT or -MQ of the user's own says otherwise. Made
// as the switches the user would have written, so the specs pass them on
// with the rest. Without -o the preprocessor's defaults (x.d, x.o) stand.
// Room: the switch array has two entries to spare.
static void add_object_dependency_defaults() {
  if (!find_switch("MD", false) && !find_switch("MMD", false)) return;
  if (!find_switch("c", false)) return;
  static const char *const other_outputs[] = {"S", "E", "M", "MM"};
  for (const char *other : other_outputs)
    if (find_switch(other, false)) return;
  const char *object = nullptr;
  for (int i = 0; i < n_switches; i++)
    if (const char *out = output_of_switch(i)) object = out;
  if (!object || !*object) return;
  if (!find_switch("MF", true)) {
    size_t len = strlen(object);
    const char *base = object;
    for (const char *p = object; *p; p++)
      if (is_dir_separator(*p)) base = p + 1;
    const char *dot = strrchr(base, '.');
    size_t stem = dot && dot != base ? (size_t)(dot - object) : len;
    obstack_append(&obstack, object, stem);
    obstack_append0(&obstack, ".d", 2);
    add_made_switch("MF", obstack_finish_object(&obstack));
  }
  if (!find_switch("MT", true) && !find_switch("MQ", true)) add_made_switch("MQ", object);
}

// An empty text adds no argument of its own to a tool's command, so an
// empty separate argument would let whatever follows take its place (-o ""
// would write over the next file named). Refused, naming the switch, for
// every switch whose argument reaches the tools; the driver's own (-b, -B,
// -V, -x) use theirs as given.
static void check_separate_argument(const char *p, int i, int argc, char **argv) {
  if (!switch_takes_arg(p) || i + 1 >= argc || argv[i + 1][0]) return;
  if (!p[1] && strchr("bBVx", p[0])) return;
  fatal("argument to `-%s' is empty", p);
}

void process_command(int argc, char **argv) {
  int have_c = 0, have_o = 0, lang_n_infiles = 0;

  vek_exec_prefix = getenv("VEK_EXEC_PREFIX");
  n_switches = n_infiles = added_libraries = 0;
  {
    const char *blank = strchr(version_string, ' ');
    compiler_version = save_string(version_string, blank ? (size_t)(blank - version_string)
                                                         : strlen(version_string));
  }

  set_up_environment_prefixes();

  translate_options(&argc, &argv);
  lang_specific_driver(fatal, &argc, &argv, &added_libraries);

  // First pass.
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strcmp(a, "-dumpspecs")) {
      dump_specs();
      vek_exit(0);
    } else if (!strcmp(a, "-dumpversion")) {
      printf("%s\n", spec_version);
      vek_exit(0);
    } else if (!strcmp(a, "-dumpmachine")) {
      printf("%s\n", spec_machine);
      vek_exit(0);
    } else if (!strcmp(a, "-fhelp")) {
      print_help_list = 1;
      n_infiles++;
      n_switches++;
      add_preprocessor_option("--help", 6);
      add_assembler_option("--help", 6);
      add_linker_option("--help", 6);
    } else if (!strcmp(a, "-print-search-dirs")) {
      print_search_dirs = 1;
    } else if (!strcmp(a, "-###")) {
      dry_run_flag = 1;
    } else if (!strcmp(a, "-print-libvek-file-name")) {
      print_file_name = "libvek.a";
    } else if (begins(a, "-print-file-name=")) {
      print_file_name = a + 17;
    } else if (begins(a, "-print-prog-name=")) {
      print_prog_name = a + 17;
    } else if (!strcmp(a, "-print-multi-lib")) {
      print_multi_lib = 1;
    } else if (!strcmp(a, "-print-multi-directory")) {
      print_multi_directory = 1;
    } else if (begins(a, "-Wa,")) {
      split_commas(a + 4, add_assembler_option);
    } else if (begins(a, "-Wp,")) {
      split_commas(a + 4, add_preprocessor_option);
    } else if (a[0] == '+' && a[1] == 'e') {
      n_switches++;
    } else if (begins(a, "-Wl,")) {
      for (const char *p = a; *p; p++)
        if (*p == ',') n_infiles++;
    } else if (!strcmp(a, "-Xlinker")) {
      if (i + 1 == argc) fatal("argument to `-Xlinker' is missing");
      n_infiles++;
      i++;
    } else if (begins(a, "-l")) {
      n_infiles++;
    } else if (!strcmp(a, "-save-temps")) {
      save_temps_flag = 1;
      n_switches++;
    } else if (!strcmp(a, "-specs")) {
      if (i + 1 == argc) fatal("argument to `-specs' is missing");
      add_user_specs(argv[++i]);
    } else if (begins(a, "-specs=")) {
      if (!a[7]) fatal("argument to `-specs=' is missing");
      add_user_specs(a + 7);
    } else if (a[0] == '-' && a[1]) {
      const char *p = a + 1;
      check_separate_argument(p, i, argc, argv);
      switch (*p) {
      case 'b':
        n_switches++;
        if (!p[1] && i + 1 == argc) fatal("argument to `-b' is missing");
        spec_machine = p[1] ? p + 1 : argv[++i];
        warn_std_ptr = &warn_std;
        break;
      case 'B': {
        if (!p[1] && i + 1 == argc) fatal("argument to `-B' is missing");
        const char *value = p[1] ? p + 1 : argv[++i];
        add_prefix(&exec_prefixes, value, nullptr, 1, 0, &warn_B);
        add_prefix(&startfile_prefixes, value, nullptr, 1, 0, &warn_B);
        add_prefix(&include_prefixes, concat(value, "include", nullptr), nullptr, 1, 0, nullptr);
        add_stage_include(value);
        n_switches++;
        break;
      }
      case 'v':
        n_switches++;
        if (!p[1]) verbose_flag++;
        break;
      case 'V':
        n_switches++;
        if (!p[1] && i + 1 == argc) fatal("argument to `-V' is missing");
        spec_version = p[1] ? p + 1 : argv[++i];
        compiler_version = spec_version;
        warn_std_ptr = &warn_std;
        check_version_format(compiler_version);
        break;
      case 'S':
      case 'c':
        if (!p[1]) {
          have_c = 1;
          n_switches++;
          break;
        }
        goto normal_switch;
      case 'o':
        have_o = 1;
        if (!have_c) {
          // Look ahead for a -c or -S that keeps the output name as given.
          int j = i + 1 + (p[1] ? 0 : 1);
          while (j < argc) {
            const char *b = argv[j];
            if (b[0] == '-') {
              if ((b[1] == 'c' || b[1] == 'S') && !b[2]) {
                have_c = 1;
                break;
              } else if (b[1] && strchr(arg_letters, b[1])) {
                if (!b[2]) j++;
              } else if (is_arg_word(b + 1)) {
                j++;
              }
            }
            j++;
          }
        }
        if (!p[1]) {
          if (i + 1 < argc)
            argv[i + 1] = const_cast<char *>(convert_filename(argv[i + 1], !have_c));
        } else {
          argv[i] = const_cast<char *>(convert_filename(argv[i], !have_c));
        }
        goto normal_switch;
      default:
      normal_switch:
        n_switches++;
        i += switch_takes_arg(p);
        break;
      }
    } else {
      n_infiles++;
      lang_n_infiles++;
    }
  }

  if (have_c && have_o && lang_n_infiles > 1)
    fatal("cannot specify -o with -c or -S and multiple compilations");

  set_up_standard_prefixes();

  // Second pass.
  switches = static_cast<struct switchstr *>(xmalloc((n_switches + 3) * sizeof(struct switchstr)));
  infiles = static_cast<struct infile *>(xmalloc((n_infiles + 1) * sizeof(struct infile)));
  n_switches = 0;
  n_infiles = 0;
  int last_language_n_infiles = -1;
  const char *spec_lang = nullptr;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (begins(a, "-Wa,") || begins(a, "-Wp,") || !strcmp(a, "-print-search-dirs") ||
        !strcmp(a, "-print-libvek-file-name") || begins(a, "-print-file-name=") ||
        begins(a, "-print-prog-name=") || !strcmp(a, "-print-multi-lib") ||
        !strcmp(a, "-print-multi-directory") || !strcmp(a, "-###")) {
      continue;
    } else if (!strcmp(a, "-fhelp")) {
      if (verbose_flag) {
        infiles[n_infiles].name = "help-dummy";
        infiles[n_infiles++].language = "c";
        switches[n_switches++] = {"--help", nullptr, 0, 0};
      }
    } else if (a[0] == '+' && a[1] == 'e') {
      switches[n_switches++] = {a, nullptr, 0, 0};
    } else if (begins(a, "-Wl,")) {
      const char *start = a + 4;
      for (const char *p = start;; p++) {
        if (*p == ',') {
          infiles[n_infiles].name = save_string(start, p - start);
          infiles[n_infiles++].language = "*";
          start = p + 1;
        } else if (!*p) {
          infiles[n_infiles].name = start;
          infiles[n_infiles++].language = "*";
          break;
        }
      }
    } else if (!strcmp(a, "-Xlinker")) {
      infiles[n_infiles].name = argv[++i];
      infiles[n_infiles++].language = "*";
    } else if (begins(a, "-l")) {
      infiles[n_infiles].name = a;
      infiles[n_infiles++].language = "*";
    } else if (!strcmp(a, "-specs")) {
      i++;
    } else if (begins(a, "-specs=")) {
      // Read in the first pass.
    } else if (!strcmp(a, "-pipe") && save_temps_flag) {
      error("Warning: -pipe ignored since -save-temps specified");
    } else if (a[0] == '-' && a[1]) {
      const char *p = a + 1;
      char c = *p;
      if (c == 'x') {
        if (!p[1] && i + 1 == argc) fatal("argument to `-x' is missing");
        spec_lang = p[1] ? p + 1 : argv[++i];
        if (!strcmp(spec_lang, "none"))
          spec_lang = nullptr;
        else
          last_language_n_infiles = n_infiles;
        continue;
      }
      struct switchstr *sw = &switches[n_switches];
      sw->part1 = p;
      int n = switch_takes_arg(p);
      if (n > 0) {
        if (i + n >= argc) fatal("argument to `-%s' is missing", p);
        sw->args = static_cast<const char **>(xmalloc((n + 1) * sizeof(char *)));
        for (int j = 0; j < n; j++)
          sw->args[j] = argv[++i];
        sw->args[n] = nullptr;
      } else if (switches_need_spaces && strchr(switches_need_spaces, c)) {
        sw->part1 = save_string(p, 1);
        sw->args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
        sw->args[0] = save_string(p + 1, strlen(p + 1));
        sw->args[1] = nullptr;
      } else {
        sw->args = nullptr;
      }
      sw->live_cond = 0;
      sw->validated = !strcmp(p, "save-temps") || c == 'V' || c == 'b' || c == 'B';
      n_switches++;
    } else {
      if (strcmp(a, "-") && !sys::can_access(a, sys::readable)) {
        perror_with_name(a);
        error_count++;
      } else {
        infiles[n_infiles].name = a;
        infiles[n_infiles++].language = spec_lang;
      }
    }
  }

  if (n_infiles == last_language_n_infiles && spec_lang)
    error("Warning: `-x %s' after last input file has no effect", spec_lang);

  add_object_dependency_defaults();
  switches[n_switches].part1 = nullptr;
  infiles[n_infiles].name = nullptr;
}

} // namespace vek
