// In-process benchmarks: the spec interpreter on the built-in "@c" spec and
// on the link command spec, and the specs-file reader on large files.
//
// No program runs: `execute_hook` only counts the commands and their
// arguments. The run state is set up once as `vek -B <toolchain>/ -c x.c`
// would set it up (the command line, the search paths, the named specs),
// then each benchmark adjusts the switches and inputs it needs.
//
// Temporary files: "@c" with -c names two temporaries ("%g.i", "%g.s").
// The cache of temporary names (the spec context's `temp_names`) is kept
// across iterations, as it is kept across the inputs of one run, so the two
// files are made in the first iteration only and every later iteration
// measures the interpreter, not the file system. A second "@c" case runs with -save-temps (no
// temporary names at all). They go to a private TMPDIR, removed at the end.
//
// Each interpretation builds its arguments in an arena of its own, freed
// when it ends; the output file name %w keeps for the link is a copy in
// the context, whose arena never gives memory back during a run: to keep
// long loops from growing without bound, it is emptied every few thousand
// iterations with the timer paused.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/lang.h"
#include "search/search.h"
#include "support/support.h"

namespace {

using namespace vek;

std::string bench_dir;                    // private directory: TMPDIR, the input file, specs files
std::string input_path;                   // bench_dir + "/x.c"
std::vector<struct switchstr> c_switches; // -B <toolchain>/ -c, as parsed
// The run's record, search state, spec context and input. The record, the
// search state and the context live as long as the process, as the main
// sequence's do; the benchmarks point the record's switches elsewhere.
command_line &cl = *new command_line;
search_state &search = *new search_state;
spec_context &context = *new spec_context;
input_names input;

long commands_run;
long args_run;

int count_command(const spec_run &run) {
  commands_run++;
  args_run += run.argbuf_index;
  benchmark::DoNotOptimize(run.argbuf);
  return 0;
}

void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// The main sequence up to the per-input loop, for `vek -B <toolchain>/ -c x.c`.
void set_up_run_state() {
  const char *base = std::getenv("TMPDIR");
  std::string dir_template = std::string(base && *base ? base : "/tmp") + "/vek-bench-XXXXXX";
  if (!mkdtemp(dir_template.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  bench_dir = dir_template;
  if (setenv("TMPDIR", bench_dir.c_str(), 1) != 0) {
    std::perror("setenv");
    std::exit(1);
  }
  input_path = bench_dir + "/x.c";
  write_file(input_path, "int main(void) { return 0; }\n");

  programname = "vek";
  obstack_init(&multilib_obstack);
  obstack_init(&collect_obstack);
  context.named_specs.multilib = &search.multilib;
  init_multilib_strings(search.multilib);

  static std::string toolchain = VEK_TOOLCHAIN_DIR;
  static char *argv[] = {const_cast<char *>("vek"), const_cast<char *>("-B"), toolchain.data(),
                         const_cast<char *>("-c"),  input_path.data(),        nullptr};
  process_command(cl, search, context, 5, argv);

  search.machine_suffix =
      concat(cl.spec_machine, dir_separator_str, cl.spec_version, dir_separator_str, nullptr);
  search.just_machine_suffix = concat(cl.spec_machine, dir_separator_str, nullptr);
  init_spec(context);
  set_up_startfile_prefixes(cl, search, context);
  validate_all_switches(context, cl);
  set_multilib_dir(search, cl);

  c_switches.assign(cl.switches, cl.switches + cl.n_switches + 1);
  execute_hook = count_command;
}

void tear_down_run_state() {
  delete_temp_files();
  std::error_code ec;
  std::filesystem::remove_all(bench_dir, ec);
  if (ec)
    (void)std::fprintf(stderr, "could not remove %s: %s\n", bench_dir.c_str(),
                       ec.message().c_str());
}

// The per-input variables as the main sequence sets them for `name`.
void set_input(int number, const char *name) {
  input.number = number;
  set_input_names(input, name, static_cast<int>(std::strlen(name)));
}

void use_switches(std::vector<struct switchstr> list) {
  static std::vector<struct switchstr> current;
  current = std::move(list);
  for (struct switchstr &sw : current)
    sw.live_cond = 0;
  cl.switches = current.data();
  cl.n_switches = static_cast<int>(current.size()) - 1;
}

void report_counts(benchmark::State &state) {
  const double n = static_cast<double>(state.iterations());
  state.counters["commands"] = static_cast<double>(commands_run) / n;
  state.counters["args"] = static_cast<double>(args_run) / n;
  commands_run = args_run = 0;
}

// ---- The "@c" spec: vek -B <toolchain>/ -c x.c ---------------------------

constexpr long kept_names_release_period = 4096;

void run_c_spec(benchmark::State &state, bool save_temps) {
  use_switches(c_switches);
  cl.save_temps_flag = save_temps;
  static const char *outfile_slot[2];
  const spec_env env{context, cl, search, input, outfile_slot};
  cl.n_infiles = 1;

  const struct compiler *cp = lookup_compiler(context.compilers, "x.c", 3, nullptr);
  std::string spec;
  for (const char *piece : cp->spec)
    if (piece) spec += piece;

  commands_run = args_run = 0;
  long iteration = 0;
  for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
    set_input(0, input_path.c_str());
    outfile_slot[0] = input.filename;
    if (do_spec(env, spec.c_str()) != 0) return state.SkipWithError("do_spec failed");
    clear_failure_queue();
    if (++iteration % kept_names_release_period == 0) {
      state.PauseTiming();
      context.kept_names = owned_arena{};
      state.ResumeTiming();
    }
  }
  if (commands_run != 3 * static_cast<long>(state.iterations()))
    return state.SkipWithError("\"@c\" with -c did not give three commands");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * spec.size()));
  report_counts(state);
  cl.save_temps_flag = 0;
}

void BM_c_spec(benchmark::State &state) {
  run_c_spec(state, false);
}
void BM_c_spec_save_temps(benchmark::State &state) {
  run_c_spec(state, true);
}
BENCHMARK(BM_c_spec);
BENCHMARK(BM_c_spec_save_temps);

// ---- The link command spec: vek -B <toolchain>/ N objects -o prog --------

void BM_link_spec(benchmark::State &state) {
  const int n_objects = static_cast<int>(state.range(0));

  std::vector<struct switchstr> list;
  for (const struct switchstr &sw : c_switches)
    if (sw.part1 && std::strcmp(sw.part1, "c") != 0) list.push_back(sw);
  static const char *out_args[] = {"prog.exe", nullptr};
  list.push_back({"o", out_args, 0, 0});
  list.push_back({nullptr, nullptr, 0, 0});
  use_switches(list);
  validate_all_switches(context, cl);

  static std::vector<std::string> names;
  static std::vector<const char *> slots;
  names.clear();
  for (int i = 0; i < n_objects; i++)
    names.push_back("obj/m" + std::to_string(i) + ".o");
  slots.assign(names.size() + 1, nullptr);
  for (size_t i = 0; i < names.size(); i++)
    slots[i] = names[i].c_str();
  const spec_env env{context, cl, search, input, slots.data()};
  cl.n_infiles = n_objects;
  input.number = cl.n_infiles;

  commands_run = args_run = 0;
  for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (do_spec(env, context.link_command_spec) != 0) return state.SkipWithError("do_spec failed");
  }
  if (commands_run != static_cast<long>(state.iterations()))
    return state.SkipWithError("the link spec did not give one command");
  report_counts(state);
}
BENCHMARK(BM_link_spec)->Arg(1)->Arg(100);

// ---- Switch validation: the check made once a run ------------------------

void BM_validate_all_switches(benchmark::State &state) {
  use_switches(c_switches);
  for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (int i = 0; i < cl.n_switches; i++)
      cl.switches[i].validated = 0;
    validate_all_switches(context, cl);
    benchmark::DoNotOptimize(cl.switches);
  }
}
BENCHMARK(BM_validate_all_switches);

// ---- The specs-file reader ----------------------------------------------

// What a specs file changed is undone after each read, so that every
// iteration reads the file into the built-in state, as a run does.
void save_builtin_specs() {
  init_spec(context);
}

// A fresh spec context: the built-in compilers table, named specs and link
// command, and the version the command line set.
void restore_builtin_specs() {
  const char *version = builtin_spec_value(context.named_specs, compiler_version_id);
  context = spec_context{};
  context.named_specs.multilib = &search.multilib;
  set_named_spec_value(context.named_specs, compiler_version_id, version);
  init_spec(context);
}

// A specs file of about `target_bytes`: rounds of named specs with bodies as
// long as the built-in C spec (continued lines, comments), appends to them,
// renames, suffix entries and a link command. `names_per_round` distinct
// named specs are defined in each round.
std::string make_specs_file(size_t target_bytes, int names_per_round, bool long_bodies) {
  const struct compiler *cp = lookup_compiler(context.compilers, "x.c", 3, nullptr);
  std::string c_body;
  for (const char *piece : cp->spec)
    if (piece) c_body += piece;
  // A body ends at an empty line: keep its newlines single, and continue
  // some lines with a backslash as people write them.
  std::string body;
  int column = 0;
  for (char ch : c_body) {
    if (ch == '\n') {
      body += " \\\n";
      column = 0;
      continue;
    }
    body += ch;
    if (++column > 72 && ch == ' ') {
      body += "\\\n";
      column = 0;
    }
  }
  if (!long_bodies) body = "%{O*:-fopt} %{g*} -fbench";

  std::string text = "# Generated for the specs-file reader benchmark.\n\n";
  for (int round = 0; text.size() < target_bytes; round++) {
    text += "# Round " + std::to_string(round) + "\n";
    for (int k = 0; k < names_per_round; k++) {
      std::string name = "spec" + std::to_string(round) + "_" + std::to_string(k);
      text.append("*").append(name).append(":\n").append(body).append("\n\n");
      text.append("*").append(name).append(":\n+ -mextra").append(std::to_string(k));
      text.append(" # appended\n\n");
    }
    text += "%rename spec" + std::to_string(round) + "_0 renamed" + std::to_string(round) + "\n\n";
    text += ".x" + std::to_string(round) + ":\n@c\n\n";
    text += "*link_command:\n%{!c:ld %o}\n\n";
  }
  return text;
}

void run_specs_reader(benchmark::State &state, int names_per_round, bool long_bodies) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
  const std::string path = bench_dir + "/bench-" + std::to_string(state.range(0)) + "-" +
                           std::to_string(names_per_round) + (long_bodies ? "l" : "s") + ".specs";
  const std::string text = make_specs_file(bytes, names_per_round, long_bodies);
  write_file(path, text);
  save_builtin_specs();

  for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
    read_specs(context, search, path.c_str(), 0);
    state.PauseTiming();
    restore_builtin_specs();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
  (void)std::remove(path.c_str());
}

// Long bodies, few names: the common shape of a large specs file.
void BM_read_specs(benchmark::State &state) {
  run_specs_reader(state, 8, true);
}
BENCHMARK(BM_read_specs)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// Short bodies, many names: every block a new named spec.
void BM_read_specs_many_names(benchmark::State &state) {
  run_specs_reader(state, 1000, false);
}
BENCHMARK(BM_read_specs_many_names)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

// `vek_bench --write-specs-file FILE KIB [many]` writes a file of the
// reader benchmarks' shape (8 names a round with long bodies, or with
// "many" a new name every block) for bench/run's memory figures.
int main(int argc, char **argv) {
  if ((argc == 4 || argc == 5) && !std::strcmp(argv[1], "--write-specs-file")) {
    bool many = argc == 5 && !std::strcmp(argv[4], "many");
    set_up_run_state();
    write_file(argv[2],
               make_specs_file(std::strtoul(argv[3], nullptr, 10) * 1024, many ? 1000 : 8, !many));
    tear_down_run_state();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  set_up_run_state();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tear_down_run_state();
  return 0;
}
