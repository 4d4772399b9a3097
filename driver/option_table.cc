// The option table and what each pass does with each option. The first
// pass counts switches and inputs, acts on the options that change the
// driver itself and answers the -dump queries; the second stores the
// switches and inputs. Both look the argument up here, so they classify it
// alike; the arrays the second pass fills are sized by the first's counts.
#include "driver/option_table.h"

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

const char *option_value(pass_state &s, const option_def &o, const char *a) {
  if (a[o.length]) return a + o.length;
  if (s.i + 1 == s.argc) fatal("argument to `-%s' is missing", a + 1);
  return s.argv[++s.i];
}

// ---- First pass --------------------------------------------------------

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
static void add_stage_include(path_prefix &include_prefixes, const char *value) {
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
// cppcheck-suppress constParameter ; `add` changes `cl`
static void split_commas(const char *text, command_line &cl,
                         void (command_line::*add)(const char *, int)) {
  const char *start = text;
  for (const char *p = text;; p++)
    if (*p == ',' || *p == '\0') {
      (cl.*add)(start, p - start);
      if (!*p) break;
      start = p + 1;
    }
}

// An empty text adds no argument of its own to a tool's command, so an
// empty separate argument would let whatever follows take its place (-o ""
// would write over the next file named). Refused, naming the switch, for
// every switch whose argument reaches the tools; the driver's own (-b, -B,
// -V, -x) use theirs as given.
static void check_separate_argument(const pass_state &s, const option_def &o) {
  if (!(o.flags & opt_checked)) return;
  const char *a = s.argv[s.i];
  if (!separate_args(o, a) || s.i + 1 >= s.argc || s.argv[s.i + 1][0]) return;
  fatal("argument to `-%s' is empty", a + 1);
}

static void nothing(pass_state &, const option_def &, const char *) {}

static void dump_specs_and_exit(pass_state &s, const option_def &, const char *) {
  dump_specs(s.context);
  vek_exit(0);
}
// The table's actions share one signature, so `s` stays mutable here.
// cppcheck-suppress constParameterCallback
static void dump_version(pass_state &s, const option_def &, const char *) {
  printf("%s\n", s.cl.spec_version);
  vek_exit(0);
}
// cppcheck-suppress constParameterCallback
static void dump_machine(pass_state &s, const option_def &, const char *) {
  printf("%s\n", s.cl.spec_machine);
  vek_exit(0);
}

static void help_first(pass_state &s, const option_def &, const char *) {
  s.cl.print_help_list = 1;
  s.cl.n_infiles++;
  s.cl.n_switches++;
  s.cl.add_preprocessor_option("--help", 6);
  s.cl.add_assembler_option("--help", 6);
  s.cl.add_linker_option("--help", 6);
}

static void set_print_search_dirs(pass_state &s, const option_def &, const char *) {
  s.cl.print_search_dirs = 1;
}
static void set_dry_run(pass_state &s, const option_def &, const char *) {
  s.cl.dry_run_flag = 1;
}
static void set_print_libvek(pass_state &s, const option_def &, const char *) {
  s.cl.print_file_name = "libvek.a";
}
static void set_print_file(pass_state &s, const option_def &o, const char *a) {
  s.cl.print_file_name = a + o.length;
}
static void set_print_prog(pass_state &s, const option_def &o, const char *a) {
  s.cl.print_prog_name = a + o.length;
}
static void set_print_multi_lib(pass_state &s, const option_def &, const char *) {
  s.cl.print_multi_lib = 1;
}
static void set_print_multi_dir(pass_state &s, const option_def &, const char *) {
  s.cl.print_multi_directory = 1;
}
static void assembler_list(pass_state &s, const option_def &o, const char *a) {
  split_commas(a + o.length, s.cl, &command_line::add_assembler_option);
}
static void preprocessor_list(pass_state &s, const option_def &o, const char *a) {
  split_commas(a + o.length, s.cl, &command_line::add_preprocessor_option);
}
static void count_switch(pass_state &s, const option_def &, const char *) {
  s.cl.n_switches++;
}
static void count_input(pass_state &s, const option_def &, const char *) {
  s.cl.n_infiles++;
}

// One input per piece: one per ',' (the one behind "-Wl" included).
static void count_linker_pieces(pass_state &s, const option_def &, const char *a) {
  for (const char *p = a; *p; p++)
    if (*p == ',') s.cl.n_infiles++;
}

static void count_linker_arg(pass_state &s, const option_def &o, const char *a) {
  option_value(s, o, a);
  s.cl.n_infiles++;
}

static void save_temps_first(pass_state &s, const option_def &, const char *) {
  s.cl.save_temps_flag = 1;
  s.cl.n_switches++;
}

static void specs_file(pass_state &s, const option_def &o, const char *a) {
  if (o.shape == arg_shape::joined && !a[o.length]) fatal("argument to `-%s' is missing", a + 1);
  s.cl.user_specs.push_back(option_value(s, o, a));
}

// A switch the first pass only counts, with its separate argument skipped.
static void count_switch_args(pass_state &s, const option_def &o, const char *a) {
  check_separate_argument(s, o);
  s.cl.n_switches++;
  s.i += separate_args(o, a);
}

static void machine_first(pass_state &s, const option_def &o, const char *a) {
  s.cl.n_switches++;
  s.cl.spec_machine = option_value(s, o, a);
  s.cl.target_chosen = true;
}

static void prefix_first(pass_state &s, const option_def &o, const char *a) {
  const char *value = option_value(s, o, a);
  search_state &search = s.search;
  add_prefix(&search.exec_prefixes, value, nullptr, 1, 0, &search.warn_B);
  add_prefix(&search.startfile_prefixes, value, nullptr, 1, 0, &search.warn_B);
  add_prefix(&search.include_prefixes, concat(value, "include", nullptr), nullptr, 1, 0, nullptr);
  add_stage_include(search.include_prefixes, value);
  s.cl.n_switches++;
}

static void verbose_first(pass_state &s, const option_def &, const char *a) {
  s.cl.n_switches++;
  if (a[2]) return;
  s.cl.verbose_flag++;
  set_verbose_notices(true);
}

static void version_first(pass_state &s, const option_def &o, const char *a) {
  s.cl.n_switches++;
  s.cl.spec_version = option_value(s, o, a);
  set_named_spec_value(s.context.named_specs, compiler_version_id, s.cl.spec_version);
  s.cl.target_chosen = true;
  check_version_format(s.cl.spec_version);
}

// -c and -S alone keep an -o name as given; longer ones are plain switches.
static void compile_only_first(pass_state &s, const option_def &o, const char *a) {
  if (a[2]) return count_switch_args(s, o, a);
  s.have_c = 1;
  s.cl.n_switches++;
}

// Looks ahead of an -o for a -c or -S that keeps the output name as given.
// It knows the argument-taking letters and words only (so an argument of
// -Xlinker that is -c counts as -c).
static void look_ahead_for_compile(pass_state &s, const char *a) {
  int j = s.i + 1 + (a[2] ? 0 : 1);
  while (j < s.argc) {
    const char *b = s.argv[j];
    if (b[0] == '-') {
      if ((b[1] == 'c' || b[1] == 'S') && !b[2]) {
        s.have_c = 1;
        break;
      } else if (b[1] && letter_takes_arg(b[1])) {
        if (!b[2]) j++;
      } else if (is_arg_word(b + 1)) {
        j++;
      }
    }
    j++;
  }
}

// The output name becomes convert_filename's in the vector itself, which
// the second pass then stores.
static void output_first(pass_state &s, const option_def &o, const char *a) {
  check_separate_argument(s, o);
  s.have_o = 1;
  if (!s.have_c) look_ahead_for_compile(s, a);
  int at = a[2] ? s.i : s.i + 1;
  if (at < s.argc) s.argv[at] = const_cast<char *>(convert_filename(s.cl, s.argv[at], !s.have_c));
  s.cl.n_switches++;
  s.i += separate_args(o, a);
}

// ---- Second pass -------------------------------------------------------

static void add_input(command_line &cl, const char *name, const char *language) {
  cl.infiles[cl.n_infiles].name = name;
  cl.infiles[cl.n_infiles++].language = language;
}

static void help_second(pass_state &s, const option_def &, const char *) {
  if (!s.cl.verbose_flag) return;
  add_input(s.cl, "help-dummy", "c");
  s.cl.switches[s.cl.n_switches++] = {"--help", nullptr, 0, 0};
}

static void store_whole(pass_state &s, const option_def &, const char *a) {
  s.cl.switches[s.cl.n_switches++] = {a, nullptr, 0, 0};
}

static void linker_pieces(pass_state &s, const option_def &o, const char *a) {
  const char *start = a + o.length;
  for (const char *p = start;; p++) {
    if (*p == ',') {
      add_input(s.cl, save_string(start, p - start), "*");
      start = p + 1;
    } else if (!*p) {
      add_input(s.cl, start, "*");
      break;
    }
  }
}

static void linker_arg(pass_state &s, const option_def &, const char *) {
  add_input(s.cl, s.argv[++s.i], "*");
}
static void linker_input(pass_state &s, const option_def &, const char *a) {
  add_input(s.cl, a, "*");
}
static void skip_arg(pass_state &s, const option_def &, const char *) {
  s.i++;
}

static void store_switch(pass_state &s, const option_def &o, const char *a) {
  const char *p = a + 1;
  struct switchstr *sw = &s.cl.switches[s.cl.n_switches];
  sw->part1 = p;
  int n = separate_args(o, a);
  if (n > 0) {
    if (s.i + n >= s.argc) fatal("argument to `-%s' is missing", p);
    sw->args = static_cast<const char **>(xmalloc((n + 1) * sizeof(char *)));
    for (int j = 0; j < n; j++)
      sw->args[j] = s.argv[++s.i];
    sw->args[n] = nullptr;
  } else if (const char *spaced =
                 builtin_spec_value(s.context.named_specs, switches_need_spaces_id);
             spaced && strchr(spaced, *p)) {
    sw->part1 = save_string(p, 1);
    sw->args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
    sw->args[0] = save_string(p + 1, strlen(p + 1));
    sw->args[1] = nullptr;
  } else {
    sw->args = nullptr;
  }
  sw->live_cond = 0;
  sw->validated = (o.flags & opt_validated) ? 1 : 0;
  s.cl.n_switches++;
}

static void pipe_second(pass_state &s, const option_def &o, const char *a) {
  if (!s.cl.save_temps_flag) return store_switch(s, o, a);
  error("Warning: -pipe ignored since -save-temps specified");
}

static void language_second(pass_state &s, const option_def &o, const char *a) {
  s.spec_lang = option_value(s, o, a);
  if (!strcmp(s.spec_lang, "none"))
    s.spec_lang = nullptr;
  else
    s.last_language_n_infiles = s.cl.n_infiles;
}

// A file to compile (or to link, by its suffix); "-" is standard input and
// never checked. An unreadable one is reported, counted and left out.
static void count_file(pass_state &s, const option_def &, const char *) {
  s.cl.n_infiles++;
  s.lang_n_infiles++;
}

static void store_file(pass_state &s, const option_def &, const char *a) {
  if (strcmp(a, "-") && !sys::can_access(a, sys::readable)) {
    perror_with_name(a);
    error_count++;
  } else {
    add_input(s.cl, a, s.spec_lang);
  }
}

// ---- The table ---------------------------------------------------------

#define OPT(name, flags, shape, first, second)                                                     \
  { name, sizeof(name) - 1, flags, arg_shape::shape, first, second }
// A switch stored in the second pass; the first counts it and skips its argument.
#define SWITCH(name, flags, shape) OPT(name, flags, shape, count_switch_args, store_switch)
// An argument-taking word, written as build systems write it.
#define WORD(name) SWITCH(name, opt_counted | opt_checked, separate)
#define LETTER(name) SWITCH(name, opt_prefix | opt_counted | opt_checked, joined_or_separate)

static constexpr unsigned char pre = opt_prefix;
// The driver's own letters (-b, -B, -V): validated, their argument used as given.
static constexpr unsigned char own = opt_prefix | opt_counted | opt_validated;

// The first match wins, so a whole name comes before the prefix it begins
// with (-specs before -specs=, -Tdata before -T).
static constexpr option_def table[] = {
    OPT("-dumpspecs", 0, none, dump_specs_and_exit, nothing),
    OPT("-dumpversion", 0, none, dump_version, nothing),
    OPT("-dumpmachine", 0, none, dump_machine, nothing),
    OPT("-fhelp", 0, none, help_first, help_second),
    OPT("-print-search-dirs", 0, none, set_print_search_dirs, nothing),
    OPT("-###", 0, none, set_dry_run, nothing),
    OPT("-print-libvek-file-name", 0, none, set_print_libvek, nothing),
    OPT("-print-file-name=", pre, joined, set_print_file, nothing),
    OPT("-print-prog-name=", pre, joined, set_print_prog, nothing),
    OPT("-print-multi-lib", 0, none, set_print_multi_lib, nothing),
    OPT("-print-multi-directory", 0, none, set_print_multi_dir, nothing),
    OPT("-Wa,", pre, joined, assembler_list, nothing),
    OPT("-Wp,", pre, joined, preprocessor_list, nothing),
    OPT("+e", pre, joined, count_switch, store_whole),
    OPT("-Wl,", pre, joined, count_linker_pieces, linker_pieces),
    OPT("-Xlinker", 0, separate, count_linker_arg, linker_arg),
    OPT("-l", pre, joined, count_input, linker_input),
    OPT("-save-temps", opt_validated, none, save_temps_first, store_switch),
    OPT("-specs", opt_counted, separate, specs_file, skip_arg),
    OPT("-specs=", pre, joined, specs_file, nothing),
    OPT("-pipe", 0, none, count_switch_args, pipe_second),
    WORD("-Tdata"),
    WORD("-Ttext"),
    WORD("-Tbss"),
    WORD("-include"),
    WORD("-imacros"),
    WORD("-aux-info"),
    WORD("-idirafter"),
    WORD("-iprefix"),
    WORD("-iwithprefix"),
    WORD("-iwithprefixbefore"),
    WORD("-isystem"),
    // The dependency file and its targets, as build systems write them
    // ("-MF obj/x.d"); joined forms ("-MFobj/x.d") carry their own.
    WORD("-MF"),
    WORD("-MT"),
    WORD("-MQ"),
    OPT("-b", own, joined_or_separate, machine_first, store_switch),
    OPT("-B", own, joined_or_separate, prefix_first, store_switch),
    OPT("-V", own, joined_or_separate, version_first, store_switch),
    OPT("-x", opt_prefix | opt_counted, joined_or_separate, count_switch_args, language_second),
    OPT("-o", opt_prefix | opt_counted | opt_checked, joined_or_separate, output_first,
        store_switch),
    LETTER("-D"),
    LETTER("-U"),
    LETTER("-e"),
    LETTER("-T"),
    LETTER("-u"),
    LETTER("-I"),
    LETTER("-m"),
    LETTER("-L"),
    LETTER("-A"),
    OPT("-v", pre, none, verbose_first, store_switch),
    OPT("-S", pre, none, compile_only_first, store_switch),
    OPT("-c", pre, none, compile_only_first, store_switch),
};

// Every name begins with '-' or '+': an argument that does not (an input
// file) is no entry, and the look-up ends at once.
static constexpr bool leads_are_dash_or_plus() {
  for (const option_def &o : table)
    if (o.name[0] != '-' && o.name[0] != '+') return false;
  return true;
}
static_assert(leads_are_dash_or_plus());

// The entries by the character behind their lead, each chain in table
// order: `first[c]` is the first entry whose name[1] is c, `next[k]` the
// one after entry k (n_entries ends a chain). Every argument is looked up
// twice, and most begin with a character only one or two entries have.
constexpr int n_entries = sizeof table / sizeof table[0];
static_assert(n_entries < 255);
struct table_index {
  unsigned char first[256];
  unsigned char next[n_entries];
};
static constexpr table_index index_of_table = [] {
  table_index x{};
  for (unsigned char &f : x.first)
    f = n_entries;
  for (int k = n_entries - 1; k >= 0; k--) {
    const auto c = static_cast<unsigned char>(table[k].name[1]);
    x.next[k] = x.first[c];
    x.first[c] = static_cast<unsigned char>(k);
  }
  return x;
}();

// `lead` and `rest` are the argument's first character and the text behind it.
static const option_def *find(char lead, const char *rest) {
  if (lead != '-' && lead != '+') return nullptr;
  for (int k = index_of_table.first[static_cast<unsigned char>(rest[0])]; k < n_entries;
       k = index_of_table.next[k]) {
    const option_def &o = table[k];
    if (o.name[0] != lead) continue;
    size_t n = o.length - 1u;
    if (o.flags & opt_prefix ? !strncmp(rest, o.name + 1, n) : !strcmp(rest, o.name + 1)) return &o;
  }
  return nullptr;
}

const option_def *find_option(const char *a) {
  return *a ? find(a[0], a + 1) : nullptr;
}

bool letter_takes_arg(char c) {
  for (const option_def &o : table)
    if (o.length == 2 && o.name[1] == c && o.shape == arg_shape::joined_or_separate) return true;
  return false;
}

// Every other argument: a switch when it is '-' and more, else a file.
static const option_def any_switch = OPT("-", pre, none, count_switch_args, store_switch);
static const option_def any_file = OPT("", 0, none, count_file, store_file);

const option_def &option_for(const char *a) {
  if (const option_def *o = find_option(a)) return *o;
  return a[0] == '-' && a[1] ? any_switch : any_file;
}

bool is_arg_word(const char *p) {
  const option_def *o = find('-', p);
  return o && (o->flags & opt_counted) && o->shape == arg_shape::separate;
}

int switch_takes_arg(const char *p) {
  const option_def *o = find('-', p);
  if (!o || !(o->flags & opt_counted)) return 0;
  if (o->shape == arg_shape::separate) return 1;
  return o->shape == arg_shape::joined_or_separate && !p[o->length - 1] ? 1 : 0;
}

#undef LETTER
#undef WORD
#undef SWITCH
#undef OPT

} // namespace vek
