// Runs one text-file end-to-end case (format: README.md beside this file)
// against the built vek and the stand-in tools. Exit status 0 when every
// expectation holds, 1 when one fails or the case is malformed, 77 when the
// case needs the other host profile.

#include "harness.h"
#include "script.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace vek_script {
namespace {

using vek_test::lines_of;

// Opened in binary so that the bytes, line ends included, reach the parser or the run's stdin
// unchanged. A file that cannot be opened throws: main() reports that for the case itself,
// runner::run() for a stdin directive.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// An argument vector as -### prints it.
std::string quoted(const strings &argv) {
  std::string line;
  for (const auto &a : argv) {
    // Only the first argument finds the line empty, since even an empty argument adds two quotes.
    // The vector {cc, a"b} becomes "cc" "a\"b".
    line += line.empty() ? "\"" : " \"";
    for (char c : a) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string joined(const strings &words) {
  std::string s;
  for (const auto &w : words)
    s += (s.empty() ? "" : " ") + w;
  return s;
}

// One stream of a run and how far the expectations have read it.
struct stream_state {
  const char *name = "";
  strings lines;
  bool unterminated = false; // text after the last newline
  size_t next = 0;
  bool more = false;   // lines past the last expected one are allowed
  bool failed = false; // reported once: later expectations are not read
};

// The state of one case. The three directories are kept apart so that the files check sees only
// work, and the leftover check only tmp; the tools' log lies in logs, where neither looks.
struct runner {
  std::string case_path;
  vek_test::scoped_temp_dir work, tmp, logs;
  placeholders values;
  std::map<std::string, std::optional<std::string>> env;
  // Input for the next run only: start_run() clears it after use, whereas changes to env last for
  // the rest of the case.
  std::string stdin_data;
  int failures = 0;
  std::ostream *diag = &std::cerr; // where failures are reported

  // The run being checked.
  bool have_run = false;
  int run_line = 0;
  std::string run_text;
  vek_test::run_result result;
  stream_state out, err;
  int expected_status = 0;
  // Shared by the stdout, stderr and call expectations of one run, and cleared when the next run
  // starts.
  bindings bound;
  std::vector<vek_test::invocation> calls; // read at the first call check
  bool calls_read = false, call_seen = false;
  stream_state call_lines; // the calls as quoted lines
  bool reported = false;   // the run's actual output was printed

  explicit runner(const std::string &path) : case_path(path) {
    std::string tools = vek_test::toolchain_dir();
    tools.pop_back(); // cases write %tools/prep0
    // This must be filled before env, which takes its TOOLCHEST_ROOT from values["root"].
    values = {{"t", work.path()},
              {"tmp", tmp.path()},
              {"tools", tools},
              {"exe", vek_test::exe_suffix},
              {"sep", std::string(1, vek_test::list_sep)},
              {"root", logs.file("no-root")}};
    // An install root that does not exist: no specs file, library or tool
    // installed on this machine changes what a case sees.
    env = {{"TMPDIR", tmp.path()},
           {"VEK_STANDIN_LOG", logs.file("log")},
           {"TOOLCHEST_ROOT", values["root"]}};
  }

  void fail(int line, const std::string &what) {
    failures++;
    *diag << case_path << ":" << line << ": " << what << "\n";
    // Only the first failure of a run prints what the run really did; later ones add just their
    // own message. The calls are shown only if some check has already read the log.
    if (have_run && !reported) {
      reported = true;
      *diag << "  in the run of line " << run_line << ": " << run_text << "\n"
            << "  status " << result.exit_code << ", signal " << result.term_signal
            << "\n  stdout:\n";
      for (const auto &l : out.lines)
        *diag << "    |" << l << "\n";
      *diag << "  stderr:\n";
      for (const auto &l : err.lines)
        *diag << "    |" << l << "\n";
      if (calls_read) *diag << "  calls:\n";
      for (const auto &l : call_lines.lines)
        *diag << "    |" << l << "\n";
    }
  }

  // Text to be matched is expanded with true as the last argument. Command words, env values and
  // file names are used literally and pass false.
  std::string expect_text(const directive &d) { return expand(d.text, values, true); }

  // The checks that close a run: status, unread lines, temporaries left.
  void finish_run(int line) {
    if (!have_run) return;
    if (result.timed_out) fail(run_line, "timed out");
    // A run ended by a signal gets this one report, and its exit status is not compared as well.
    if (result.term_signal != 0)
      fail(run_line, "ended by signal " + std::to_string(result.term_signal));
    else if (result.exit_code != expected_status)
      fail(line, "status " + std::to_string(result.exit_code) + ", expected " +
                     std::to_string(expected_status));
    // call_lines takes part too, but start_run() sets its `more`, so unread calls count as
    // failures only after a call check has cleared it.
    for (stream_state *s : {&out, &err, &call_lines}) {
      if (s->unterminated) fail(run_line, std::string(s->name) + " does not end in a newline");
      if (!s->more && s->next < s->lines.size())
        fail(line, std::string(s->name) + " line " + std::to_string(s->next + 1) +
                       " not expected: " + s->lines[s->next]);
    }
    const strings left = tmp.list();
    if (!left.empty()) fail(run_line, "left in the temporary directory: " + joined(left));
    // Cleared last, because fail() prints the run's output only while have_run is set.
    have_run = false;
  }

  void start_run(const directive &d) {
    strings words = split_words(d.text);
    if (words.empty()) throw std::runtime_error("run without a command");
    // Expansion comes after splitting, so a placeholder's value is never split into several words.
    // %vek is left alone because it selects the launcher below.
    for (auto &w : words)
      if (w != "%vek") w = expand(w, values, false);
    std::error_code ignored; // no log yet is fine
    // Without this, read_calls() could take the calls of an earlier run for those of this one.
    std::filesystem::remove(logs.file("log"), ignored);
    vek_test::run_options opts{.cwd = work.path(), .env = env, .stdin_data = stdin_data};
    if (words[0] == "%vek")
      result = vek_test::run_vek(strings(words.begin() + 1, words.end()), opts);
    else
      result = vek_test::run_program(words[0], words, opts);
    stdin_data.clear();
    have_run = true;
    reported = false;
    run_line = d.line;
    run_text = d.text;
    expected_status = 0;
    bound.clear();
    calls_read = call_seen = false;
    // The last value is `more`: a case that never checks calls is not failed for the tools it ran.
    call_lines = {"calls", {}, false, 0, true};
    // The members not given keep their defaults, so each line has to be matched unless the case
    // says otherwise. Empty output counts as terminated; "a\nb" does not.
    out = {"stdout", lines_of(result.out), !result.out.empty() && result.out.back() != '\n'};
    err = {"stderr", lines_of(result.err), !result.err.empty() && result.err.back() != '\n'};
  }

  void expect_line(const directive &d, stream_state &s, bool anywhere_after) {
    const std::string expected = expect_text(d);
    if (s.failed) return;
    const size_t from = s.next;
    for (; s.next < s.lines.size(); s.next++) {
      if (match_line(expected, s.lines[s.next], tmp.path(), bound)) {
        s.next++;
        return;
      }
      if (!anywhere_after) break;
    }
    if (!anywhere_after && from < s.lines.size())
      fail(d.line, std::string(s.name) + " line " + std::to_string(from + 1) +
                       ":\n  expected: " + expected + "\n  actual:   " + s.lines[from]);
    else
      fail(d.line, std::string(s.name) + " has no line " +
                       (!anywhere_after ? "here "
                        : from > 0      ? "after line " + std::to_string(from) + " "
                                        : "") +
                       "matching: " + expected);
    // Setting `more` also keeps finish_run() from reporting the lines that were left unread
    // because of this failure.
    s.failed = s.more = true; // one report per stream and run
  }

  // The tools' log of this run, read once.
  void read_calls() {
    if (calls_read) return;
    calls_read = true;
    calls = vek_test::read_log(logs.file("log"));
    // One line is made for each call, in the same order, because call-env uses call_lines.next as
    // an index into calls.
    call_lines.lines.clear();
    for (const auto &c : calls)
      call_lines.lines.push_back(quoted(c.argv));
  }

  // Carries out one directive. Failed expectations go to fail() and the case continues; a
  // malformed directive throws, which makes run() stop the case.
  void check(const directive &d) {
    const std::string &k = d.keyword;
    if (k == "env") {
      if (!d.text.empty() && d.text[0] == '-') {
        // The name stays in the map with no value instead of being erased, so the request to unset
        // it is passed on with the run's options.
        env[d.text.substr(1)] = std::nullopt;
        return;
      }
      // The first '=' divides name from value, so A=b=c sets A to "b=c".
      const size_t eq = d.text.find('=');
      if (eq == std::string::npos) throw std::runtime_error("env NAME=VALUE or env -NAME");
      env[d.text.substr(0, eq)] = expand(d.text.substr(eq + 1), values, false);
      return;
    }
    if (k == "stdin") {
      // Read when the directive is reached, so the file may be one that an earlier run made.
      stdin_data = read_file(work.file(d.text));
      return;
    }
    if (k == "run") {
      // The previous run must be closed first, since start_run() overwrites its result, streams
      // and expected status.
      finish_run(d.line);
      start_run(d);
      return;
    }
    if (!have_run) throw std::runtime_error(k + " before any run");
    if (k == "status") {
      // Only stored here and compared in finish_run(), so the directive may stand anywhere after
      // its run. Text that is not a number throws.
      expected_status = std::stoi(d.text);
    } else if (k == "err" || k == "err-after") {
      expect_line(d, err, k == "err-after");
    } else if (k == "out" || k == "out-after") {
      expect_line(d, out, k == "out-after");
    } else if (k == "err-more" || k == "out-more") {
      (k[0] == 'e' ? err : out).more = true;
    } else if (k == "files") {
      // Compared at once, with the directory as it is at this point. The case may list the names
      // in any order, but must include the files it supplied itself.
      strings expected;
      for (const auto &w : split_words(d.text))
        expected.push_back(expand(w, values, false));
      std::sort(expected.begin(), expected.end());
      const strings actual = work.list();
      if (actual != expected)
        fail(d.line, "the working directory holds: " + joined(actual) +
                         "\n  expected: " + joined(expected));
    } else if (k == "call" || k == "call-after" || k == "call-more") {
      read_calls();
      if (k == "call-more") {
        // Setting call_seen as well keeps a later call directive from withdrawing this permission.
        // With three calls logged, a lone call leaves the second to be reported as unexpected,
        // unless call-more is given before or after it.
        call_lines.more = call_seen = true;
        return;
      }
      if (!call_seen) call_lines.more = false; // a first call check: every call is expected
      call_seen = true;
      expect_line(d, call_lines, k == "call-after");
    } else if (k == "call-env") {
      read_calls();
      const bool unset = !d.text.empty() && d.text[0] == '-';
      const size_t eq = d.text.find('=');
      if (!unset && eq == std::string::npos)
        throw std::runtime_error("call-env NAME=VALUE or call-env -NAME");
      const std::string name = unset ? d.text.substr(1) : d.text.substr(0, eq);
      // The call matched last, or every call when none was.
      size_t first = 0, end = calls.size();
      // After a match, next is one past the matched call: next == 2 selects index 1, which
      // messages name call 2.
      if (call_lines.next > 0) first = call_lines.next - 1, end = call_lines.next;
      if (first == end) fail(d.line, "no call to check " + name + " in");
      for (size_t i = first; i < end; i++) {
        auto it = calls[i].env.find(name);
        // A name missing from the record differs from one recorded without a value: the latter
        // means unset in the tool, the former that nothing can be checked.
        if (it == calls[i].env.end()) throw std::runtime_error("the tools do not record " + name);
        // Matching works on a copy, so what one call's value binds affects neither the next call
        // nor later expectations.
        bindings ignored = bound;
        if (unset ? it->second.has_value()
                  : !it->second || !match_line(expand(d.text.substr(eq + 1), values, true),
                                               *it->second, tmp.path(), ignored))
          fail(d.line, name + (it->second ? "=" + *it->second : " unset") + " in call " +
                           std::to_string(i + 1) + ", expected " + d.text);
      }
    } else if (k == "calls") {
      read_calls();
      // Names, order and number must all agree. This check leaves call_lines alone, so it does not
      // make unmatched calls an error.
      const strings actual = vek_test::tool_names(calls);
      const strings expected = split_words(d.text);
      if (actual != expected)
        fail(d.line, "tools run: " + joined(actual) + "\n  expected: " + joined(expected));
    }
  }

  int run(const test_case &c) {
    for (const auto &[name, content] : c.files)
      work.write(name, content);
    // Failures found on closing the final run, such as a wrong status or unread lines, are
    // reported at the last directive's line.
    int last = 0;
    for (const directive &d : c.directives) {
      last = d.line;
      try {
        check(d);
      } catch (const std::exception &e) {
        // The rest of the case is dropped and finish_run() is not called, but fail() still shows
        // the output of a run in progress.
        fail(d.line, e.what());
        return 1;
      }
    }
    finish_run(last);
    return failures == 0 ? 0 : 1;
  }
};

// A case that must fail names the report in its first line: "# fails: TEXT".
std::optional<std::string> wanted_failure(const std::string &path, const std::string &text) {
  const std::string mark = "# fails: ";
  const size_t eol = text.find('\n');
  // The mark holds no newline, so once it matches, eol is at least its length and the subtraction
  // cannot wrap.
  if (text.compare(0, mark.size(), mark) == 0 && eol != std::string::npos)
    return text.substr(mark.size(), eol - mark.size());
  std::cerr << path << ": the first line must be \"" << mark << "TEXT\"\n";
  return std::nullopt;
}

// Passes when the case fails with a report that contains `wanted`.
int expect_failure(const std::string &path, const test_case &c, const std::string &wanted) {
  std::ostringstream report;
  runner r(path);
  // Redirected before the run so that the report can be searched; it is then copied to stdout, as
  // these failures are expected.
  r.diag = &report;
  const int status = r.run(c);
  std::cout << report.str();
  // Failing is not enough: a case that fails for another reason lacks the wanted text and is an
  // error.
  if (status != 0 && report.str().find(wanted) != std::string::npos) {
    std::cout << "ok: failed as expected\n";
    return 0;
  }
  std::cerr << path << ": expected a failure reporting: " << wanted << "\n";
  return 1;
}

} // namespace
} // namespace vek_script

int main(int argc, char **argv) {
  const bool must_fail = argc == 3 && std::string(argv[1]) == "--must-fail";
  if (argc != 2 && !must_fail) {
    std::cerr << "usage: vek_script_runner [--must-fail] CASE.test\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::string profile = vek_test::host_dos ? "dos" : "posix";
  // Declared outside the try block because the handler reads it. It is still empty if reading the
  // case failed, and the result is then 1.
  std::optional<std::string> wanted;
  vek_script::test_case c;
  try {
    const std::string text = vek_script::read_file(path);
    if (must_fail && !(wanted = vek_script::wanted_failure(path, text))) return 1;
    c = vek_script::parse_case(text, profile);
  } catch (const std::exception &e) {
    std::cerr << path << ": " << e.what() << "\n";
    // A malformed case is the failure a self-test may want.
    return wanted && std::string(e.what()).find(*wanted) != std::string::npos ? 0 : 1;
  }
  // Tested before the --must-fail branch, so such a case is also skipped under the other profile.
  if (c.requires_profile && *c.requires_profile != profile) {
    std::cout << "skipped: the case needs the " << *c.requires_profile << " profile\n";
    return 77;
  }
  if (wanted) return vek_script::expect_failure(path, c, *wanted);
  vek_script::runner r(path);
  const int status = r.run(c);
  if (status == 0) std::cout << "ok\n";
  return status;
}
