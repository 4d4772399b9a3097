// Shared set-up for the spec-language unit tests: catching fatal exits,
// capturing the standard streams, scoped temporary directories, and a
// fixture that runs spec strings against a recorded command list instead of
// real programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "lang/internal.h"
#include "search/search.h"
#include "support/support.h"
#include "vek_config.h"

#include "capture.h"
#include "record.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_TEST_HAS_LSAN 1
#endif
#endif
#if !defined(VEK_TEST_HAS_LSAN) && defined(__SANITIZE_ADDRESS__)
#define VEK_TEST_HAS_LSAN 1
#endif
#ifdef VEK_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vek_spec_test {

namespace fs = std::filesystem;
using vek_unit::exit_called;
using vek_unit::exit_status_of;
using vek_unit::fd_capture;
using vek_unit::throwing_exit;

// A fresh directory under /tmp, removed with everything in it.
class scoped_temp_dir {
public:
  scoped_temp_dir() {
    char pattern[] = "/tmp/vek-spec-test-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~scoped_temp_dir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  scoped_temp_dir(const scoped_temp_dir &) = delete;
  scoped_temp_dir &operator=(const scoped_temp_dir &) = delete;

  const std::string &path() const { return path_; }
  // The directory with a trailing '/', as a prefix-list element.
  std::string prefix() const { return path_ + "/"; }
  // Writes `text` to the relative name `rel`, making its directories.
  std::string write(const std::string &rel, const std::string &text) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string mkdir(const std::string &rel) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p);
    return p.string();
  }
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(path_))
      out.push_back(e.path().filename());
    return out;
  }

private:
  std::string path_;
};

// The driver keeps every text it makes until exit, so memory that a test
// drops when it resets the global state is no leak worth reporting.
class leak_reports_paused {
public:
  leak_reports_paused() {
#ifdef VEK_TEST_HAS_LSAN
    __lsan_disable();
#endif
  }
  ~leak_reports_paused() {
#ifdef VEK_TEST_HAS_LSAN
    __lsan_enable();
#endif
  }
};

// Checks that `text` is exactly the internal-error report naming `routine`
// (the source line number is whatever the sources say).
inline ::testing::AssertionResult is_internal_error(const std::string &text,
                                                    const std::string &routine) {
  const std::string head = "vek: Internal compiler error in `" + routine + "', at vek:";
  const std::string tail =
      "\nPlease submit a full bug report.\nSee " VEK_BUG_REPORT_URL " for instructions.\n";
  if (text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
      text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
    std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "not the internal-error report for " << routine << ": \"" << text << "\"";
}

using command = std::vector<std::string>;

// Interpreter fixture: commands are recorded (not run), the command-line
// record, the search state and the input's names are the fixture's own,
// set from the test, temporary files go to a scoped TMPDIR, and every fatal
// path throws exit_called.
class spec_fixture : public ::testing::Test {
protected:
  inline static std::vector<command> recorded;
  inline static int exec_result = 0;

  static int record_command(const vek::spec_run &run) {
    command c;
    for (int i = 0; i < run.argbuf_index; i++)
      c.push_back(run.argbuf[i]);
    recorded.push_back(c);
    return exec_result;
  }

  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    if (const char *t = std::getenv("TMPDIR")) saved_tmpdir = t;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    saved_error_count = vek::error_count;

    reset_state();
    vek::set_verbose_notices(false);
    vek::exit_hook = throwing_exit;
    vek::set_fatal_cleanup(vek::delete_temp_files);
    vek::execute_hook = record_command;
  }

  void TearDown() override {
    vek::exit_hook = nullptr;
    vek::execute_hook = nullptr;
    reset_state();
    vek::set_verbose_notices(false);
    vek::error_count = saved_error_count;
    if (saved_tmpdir)
      setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // Makes the run's compilers table one of the built-in entries as they
  // are but for what `change` does to them.
  void use_changed_compilers(void (*change)(std::vector<vek::compiler> &)) {
    std::vector<vek::compiler> list(vek::default_compilers,
                                    vek::default_compilers + vek::n_default_compilers);
    change(list);
    context.compilers = vek::compiler_table(std::move(list));
  }

  // Binds the multilib named specs to this test's search state's tables,
  // as the main sequence does.
  void bind_named_specs() { context.named_specs.multilib = &search.multilib; }
  // A fresh named-spec table, bound, with the version the command line sets.
  void fresh_named_specs() {
    context.named_specs = vek::named_spec_table{};
    bind_named_specs();
    vek::set_named_spec_value(context.named_specs, vek::compiler_version_id, "1.0.0");
  }

  void reset_state() {
    recorded.clear();
    exec_result = 0;
    // A fresh spec context: the built-in compilers table, named specs and
    // link command, no temporary names or linker options kept.
    context = vek::spec_context{};
    fresh_named_specs();
    // Empties both queues and forgets the temporary directory: every test
    // has a TMPDIR of its own.
    vek::replace_temp_files(std::make_unique<vek::temp_files>());
  }

  // The switches of a command line: each list is the name without its '-'
  // followed by the switch's separate arguments.
  void set_switches(const std::vector<std::vector<std::string>> &list) {
    std::vector<std::vector<const char *>> texts_of;
    for (const auto &sw : list) {
      auto &words = texts_of.emplace_back();
      for (const std::string &w : sw)
        words.push_back(keep(w));
    }
    vek_unit::set_switches(cl, texts_of);
  }

  // Makes `name` input number `number` of `count` inputs, as the main
  // sequence does before it runs the input's spec.
  void set_input(const std::string &name, int number = 0, int count = 1) {
    const char *n = keep(name);
    outfile_array.assign(count + 1, nullptr);
    outfile_array[number] = n;
    outfiles = outfile_array.data();
    cl.n_infiles = count;
    input.number = number;
    vek::set_input_names(input, n, static_cast<int>(name.size()));
  }

  void set_linker_options(std::initializer_list<std::string> list) {
    for (const auto &o : list)
      cl.add_linker_option(o.c_str(), static_cast<int>(o.size()));
  }

  // The value of built-in named spec `id` in the context's table, to read
  // or to set as a specs file would leave it.
  const char *&named(vek::builtin_named_spec_id id) { return context.named_specs.values[id]; }

  // What do_spec's caller hands the interpretation.
  vek::spec_env env() { return {context, cl, search, input, outfiles}; }

  // Adds a startfile prefix (searched by %s, %D and %include).
  void add_startfile_prefix(const std::string &prefix, int require_machine_suffix = 0) {
    vek::add_prefix(&search.startfile_prefixes, prefix.c_str(), nullptr, 0, require_machine_suffix,
                    nullptr);
  }

  int run(const std::string &spec) { return vek::do_spec(env(), keep(spec)); }

  // Runs `spec`, expecting a fatal end with status 1; returns what was
  // written to standard error.
  std::string run_fatal(const std::string &spec) {
    fd_capture err(2);
    int status = exit_status_of([&] { vek::do_spec(env(), keep(spec)); });
    EXPECT_EQ(status, 1) << "spec did not end the driver: " << spec;
    return err.text();
  }

  static bool queued(const vek::temp_file *queue, const std::string &name) {
    for (; queue; queue = queue->next)
      if (name == queue->name) return true;
    return false;
  }

  const char *keep(const std::string &s) { return texts.emplace_back(s).c_str(); }

  scoped_temp_dir tmp;
  std::deque<std::string> texts;
  // The run's record, search state, spec context and input, as the main
  // sequence holds them (the context bound to the search state, which
  // outlives it).
  vek::command_line cl;
  vek::search_state search;
  vek::spec_context context;
  vek::input_names input;
  std::vector<const char *> outfile_array;
  const char **outfiles = nullptr;

private:
  leak_reports_paused no_leak_reports;
  std::optional<std::string> saved_tmpdir;
  int saved_error_count = 0;
};

} // namespace vek_spec_test
