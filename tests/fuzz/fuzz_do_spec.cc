// Fuzz target: the spec interpreter on arbitrary text, with a recording
// stand-in for execute (no program runs). Each input runs once, as vek runs
// a spec: through the cache of parsed texts. Each input runs twice (parsed
// on first sight, then found parsed), and the commands, results, queues,
// linker options and switch marks must be the same both times, temporary
// names aside.
//
// Input: byte 0 selects the setting (below); the rest, cut at NUL bytes, is
// the spec text followed by up to four values for the named specs "a", "b",
// "tarn1" and "cpp" (set as a specs file would, so "+ " appends). Bits of
// byte 0:
//   0  -save-temps          1  -pipe among the switches
//   2  the link step (input_file_number = n_infiles) instead of input 1 of 2
//   3  a multilib directory "mdir"
//   4-5  which command fails (0: none, else the first, second or third)
//   6  VEK_EXEC_PREFIX given (for %I)
//   7  no machine suffixes
// A fixed set of switches, linker, assembler and preprocessor options, start
// files and include directories is in place. The current directory is the
// scratch directory while a spec runs, and every path the driver is given
// is relative to it, so that nothing an input does depends on where the
// scratch directory is.
//
// Temporary files are kept in memory (vek::open_temp_hook and
// vek::remove_temp_hook): no file is made or removed on disk, which makes
// the target fast, and their names depend on the input alone. Every
// temporary file made must be gone again once the input's queues are
// deleted. Making a name fails as the file system would for a name that is
// taken or too long.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../unit/record.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "fuzz_support.h"
#include "lang/internal.h"
#include "search/search.h"

namespace {

using namespace vek_fuzz;

int commands_run;
int failing_command;
std::string *trace; // what one run did, for comparing the runs

void trace_text(const char *what, const char *text) {
  *trace += what;
  *trace += text;
  *trace += '\n';
}

int record_command(const vek::spec_run &run) {
  for (int i = 0; i < run.argbuf_index; i++)
    trace_text("arg ", run.argbuf[i]);
  trace_text("run", "");
  VEK_FUZZ_CHECK(run.argbuf_index > 0 && run.argbuf_index < run.argbuf_length);
  VEK_FUZZ_CHECK(run.argbuf[run.argbuf_index] == nullptr);
  for (int i = 0; i < run.argbuf_index; i++)
    VEK_FUZZ_CHECK(run.argbuf[i] != nullptr);
  return ++commands_run == failing_command ? -1 : 0;
}

const char *const switch_names[][2] = {
    {"c", nullptr},       {"o", "out.o"},       {"O2", nullptr},      {"O0", nullptr},
    {"Wall", nullptr},    {"Wno-all", nullptr}, {"mfoo", nullptr},    {"fbar", nullptr},
    {"fno-bar", nullptr}, {"std=c89", nullptr}, {"DNAME=1", nullptr}, {"I", "inc"},
    {"v", nullptr},       {"E", nullptr},       {"M", nullptr},       {"+e1", nullptr},
};

// The run's record, search state, spec context and input, made afresh for
// every walk: nothing one walk leaves (temporary names, work directories,
// linker options) can reach the other.
struct run_state {
  vek::command_line cl;
  vek::search_state search;
  vek::spec_context context;
  vek::input_names input;
  std::vector<const char *> outfile_slots;
};

void set_switches(vek::command_line &cl, bool pipe, bool save_temps) {
  std::vector<std::vector<const char *>> list;
  for (const auto &s : switch_names) {
    list.push_back({s[0]});
    if (s[1]) list.back().push_back(s[1]);
  }
  if (pipe) list.push_back({"pipe"});
  if (save_temps) list.push_back({"save-temps"});
  vek_unit::set_switches(cl, list);
  // The driver understands -save-temps itself.
  if (save_temps) cl.switches[cl.n_switches - 1].validated = 1;
}

void set_options(vek::command_line &cl) {
  // Made by the record's own routines, as the parser makes them.
  for (const char *o : {"-Map", "m file"})
    cl.add_linker_option(o, std::strlen(o));
  for (const char *o : {"-a", ""})
    cl.add_assembler_option(o, std::strlen(o));
  cl.add_preprocessor_option("-DP", 3);
}

void set_input(run_state &st, bool link_step) {
  static const char *const names[] = {"first.c", "dir/prog.c"};
  st.outfile_slots.assign(3, nullptr);
  st.outfile_slots[0] = "first.o";
  st.outfile_slots[1] = names[1];
  st.cl.n_infiles = 2;
  st.input.number = link_step ? 2 : 1;
  vek::set_input_names(st.input, names[1], static_cast<int>(std::strlen(names[1])));
}

void free_temp_names(vek::spec_context &context) {
  vek::temp_name *&temp_names = context.temp_names;
  while (vek::temp_name *t = temp_names) {
    temp_names = t->next;
    std::free(const_cast<char *>(t->suffix));
    std::free(const_cast<char *>(t->filename));
    std::free(t);
  }
}

// The temporary files of the current input.
std::unordered_set<std::string> temp_files_made;
int null_fd = -1;

// Limits of the usual file systems: a name of at most 255 bytes between
// separators, a path shorter than 4096.
bool too_long_for_the_file_system(std::string_view path) {
  if (path.size() >= 4096) return true;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1)
    if (slash - start > 255) return true;
  return path.size() - start > 255;
}

int create_in_memory(const char *name) {
  if (too_long_for_the_file_system(name)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (!temp_files_made.insert(name).second) {
    errno = EEXIST;
    return -1;
  }
  // make_temp_file closes what it is given.
  return dup(null_fd);
}

void remove_in_memory(const char *name) {
  temp_files_made.erase(name);
}

void make_fixtures() {
  const std::string &dir = scratch_dir();
  ensure_file(dir + "/crt0.o", "");
  ensure_file(dir + "/crtn.o", "");
  ensure_file(dir + "/thomson/1.0.0/lcrt0.o", "");
  ensure_file(dir + "/mdir/crt0.o", "");
  ensure_file(dir + "/thomson/1.0.0/mdir/crtn.o", "");
}

void set_up_once() {
  vek::exit_hook = throwing_exit;
  vek::set_fatal_cleanup(vek::delete_temp_files);
  vek::execute_hook = record_command;
  vek::open_temp_hook = create_in_memory;
  vek::remove_temp_hook = remove_in_memory;
  null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) std::abort();

  const std::string &dir = scratch_dir();
  fs::create_directories(dir + "/tmp");
  fs::create_directories(dir + "/thomson/1.0.0/mdir");
  fs::create_directories(dir + "/mdir");
  fs::create_directories(dir + "/inc");
  setenv("TMPDIR", "tmp", 1);
  make_fixtures();
}

} // namespace

VEK_FUZZ_INITIALIZE(set_up_once)

namespace {

// The temporary names, numbered in order of appearance.
std::string without_temp_names(const std::string &text) {
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  std::unordered_map<std::string, size_t> seen;
  std::string out;
  size_t done = 0;
  for (size_t i = text.find("/cc"); i != std::string::npos; i = text.find("/cc", i)) {
    if (i + 9 > text.size() || !std::all_of(text.begin() + i + 3, text.begin() + i + 9, alnum)) {
      i += 3;
      continue;
    }
    out.append(text, done, i - done);
    auto [at, made] = seen.emplace(text.substr(i, 9), seen.size());
    out += "/<temp" + std::to_string(at->second) + ">";
    i += 9;
    done = i;
  }
  out.append(text, done, std::string::npos);
  return out;
}

std::string run_once(const uint8_t *data, size_t size) {
  std::string out;
  trace = &out;
  const uint8_t control = data[0];
  std::vector<std::string> fields = split_fields(data + 1, size - 1, 5);

  run_state st;
  vek::named_spec_table &named_specs = st.context.named_specs;
  vek::set_named_spec_value(named_specs, vek::compiler_version_id, "1.0.0");
  static const char *const named[] = {"a", "b", "tarn1", "cpp"};
  for (size_t i = 1; i < fields.size(); i++)
    vek::set_spec(named_specs, named[i - 1], fields[i].c_str());

  st.cl.save_temps_flag = control & 1;
  set_options(st.cl);
  set_switches(st.cl, control & 2, control & 1);
  set_input(st, control & 4);
  vek::search_state &search = st.search;
  vek::add_prefix(&search.startfile_prefixes, "./", nullptr, 0, 0, nullptr);
  vek::add_prefix(&search.startfile_prefixes, "/nonexistent/", nullptr, 0, 1, nullptr);
  vek::add_prefix(&search.include_prefixes, "inc/", nullptr, 0, 0, nullptr);
  search.multilib_dir = (control & 8) ? "mdir" : nullptr;
  failing_command = (control >> 4) & 3;
  commands_run = 0;
  st.cl.machine_exec_prefix = (control & 64) ? "vekroot\\" : nullptr;
  search.machine_suffix = (control & 128) ? nullptr : "thomson/1.0.0/";
  search.just_machine_suffix = (control & 128) ? nullptr : "thomson/";

  {
    in_scratch_dir here;
    try {
      vek::spec_run line({st.context, st.cl, search, st.input, st.outfile_slots.data()});
      int value = vek::do_spec(fields[0].c_str(), line);
      trace_text("value ", std::to_string(value).c_str());
      for (const vek::temp_file *q = vek::failure_delete_queue(); q; q = q->next)
        trace_text("on failure ", q->name);
      VEK_FUZZ_CHECK(line.argbuf_index >= 0 && line.argbuf_index < line.argbuf_length);
      VEK_FUZZ_CHECK(line.argbuf[line.argbuf_index] == nullptr);
      // What the main sequence does after an input's spec.
      if (value < 0) vek::delete_failure_queue();
      vek::clear_failure_queue();
    } catch (const driver_exit &e) {
      VEK_FUZZ_CHECK(e.status == 1);
      trace_text("exit", "");
    }
    for (const vek::temp_file *q = vek::always_delete_queue(); q; q = q->next)
      trace_text("always ", q->name);
    for (const char *option : st.cl.linker_options)
      trace_text("linker option ", option);
    for (const std::string &option : st.context.once_linker_options)
      trace_text("linker option ", option.c_str());
    for (int i = 0; i < st.cl.n_switches; i++)
      trace_text(st.cl.switches[i].live_cond < 0 ? "overridden "
                 : st.cl.switches[i].validated   ? "validated "
                                                 : "switch ",
                 st.cl.switches[i].part1);
    vek::delete_temp_files();
  }
  // Every temporary file was queued when it was made, so none may be left.
  VEK_FUZZ_CHECK(temp_files_made.empty());

  vek::replace_temp_files(std::make_unique<vek::temp_files>());
  free_temp_names(st.context);
  trace = nullptr;
  return without_temp_names(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string first = run_once(data, size);
  std::string again = run_once(data, size);
  if (again != first) {
    std::fprintf(stderr, "a parsed text walked again differs\n-- first:\n%s\n-- again:\n%s\n",
                 first.c_str(), again.c_str());
    std::abort();
  }
  return 0;
}
