// Runs one text-file end-to-end case (format: README.md beside this file)
// against the built vek and the stand-in tools. Exit status 0 when every
// expectation holds, 1 when one fails or the case is malformed, 77 when the
// case needs the other host profile.

#include "harness.h"
#include "script.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace vek_script {
namespace {

strings lines_of(const std::string &text) {
  strings lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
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
  bool more = false; // lines past the last expected one are allowed
};

struct runner {
  std::string case_path;
  vek_test::scoped_temp_dir work, tmp, logs;
  placeholders values;
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;
  int failures = 0;

  // The run being checked.
  bool have_run = false;
  int run_line = 0;
  std::string run_text;
  vek_test::run_result result;
  stream_state out, err;
  int expected_status = 0;
  bindings bound;
  bool reported = false; // the run's actual output was printed

  runner(const std::string &path) : case_path(path) {
    std::string tools = vek_test::toolchain_dir();
    tools.pop_back(); // cases write %tools/prep0
    values = {{"t", work.path()},
              {"tmp", tmp.path()},
              {"tools", tools},
              {"exe", vek_test::exe_suffix},
              {"sep", std::string(1, vek_test::list_sep)},
              {"root", vek_test::install_root}};
    env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", logs.file("log")}};
  }

  void fail(int line, const std::string &what) {
    failures++;
    std::cerr << case_path << ":" << line << ": " << what << "\n";
    if (have_run && !reported) {
      reported = true;
      std::cerr << "  in the run of line " << run_line << ": " << run_text << "\n"
                << "  status " << result.exit_code << ", signal " << result.term_signal
                << "\n  stdout:\n";
      for (const auto &l : out.lines)
        std::cerr << "    |" << l << "\n";
      std::cerr << "  stderr:\n";
      for (const auto &l : err.lines)
        std::cerr << "    |" << l << "\n";
    }
  }

  std::string expect_text(const directive &d) { return expand(d.text, values, true); }

  // The checks that close a run: status, unread lines, temporaries left.
  void finish_run(int line) {
    if (!have_run) return;
    if (result.timed_out) fail(run_line, "timed out");
    if (result.term_signal != 0)
      fail(run_line, "ended by signal " + std::to_string(result.term_signal));
    else if (result.exit_code != expected_status)
      fail(line, "status " + std::to_string(result.exit_code) + ", expected " +
                     std::to_string(expected_status));
    for (stream_state *s : {&out, &err}) {
      if (s->unterminated) fail(run_line, std::string(s->name) + " does not end in a newline");
      if (!s->more && s->next < s->lines.size())
        fail(line, std::string(s->name) + " line " + std::to_string(s->next + 1) +
                       " not expected: " + s->lines[s->next]);
    }
    const strings left = tmp.list();
    if (!left.empty()) fail(run_line, "left in the temporary directory: " + joined(left));
    have_run = false;
  }

  void start_run(const directive &d) {
    strings words = split_words(d.text);
    if (words.empty()) throw std::runtime_error("run without a command");
    for (auto &w : words)
      if (w != "%vek") w = expand(w, values, false);
    std::remove(logs.file("log").c_str());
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
    out = {"stdout", lines_of(result.out), !result.out.empty() && result.out.back() != '\n'};
    err = {"stderr", lines_of(result.err), !result.err.empty() && result.err.back() != '\n'};
  }

  void expect_line(const directive &d, stream_state &s, bool anywhere_after) {
    const std::string expected = expect_text(d);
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
                       (anywhere_after ? "after line " + std::to_string(from) : "here") +
                       " matching: " + expected);
    s.next = s.lines.size(); // one report per stream and run
    s.more = true;
  }

  void check(const directive &d) {
    const std::string &k = d.keyword;
    if (k == "env") {
      if (!d.text.empty() && d.text[0] == '-') {
        env[d.text.substr(1)] = std::nullopt;
        return;
      }
      const size_t eq = d.text.find('=');
      if (eq == std::string::npos) throw std::runtime_error("env NAME=VALUE or env -NAME");
      env[d.text.substr(0, eq)] = expand(d.text.substr(eq + 1), values, false);
      return;
    }
    if (k == "stdin") {
      stdin_data = read_file(work.file(d.text));
      return;
    }
    if (k == "run") {
      finish_run(d.line);
      start_run(d);
      return;
    }
    if (!have_run) throw std::runtime_error(k + " before any run");
    if (k == "status") {
      expected_status = std::stoi(d.text);
    } else if (k == "err" || k == "err-after") {
      expect_line(d, err, k == "err-after");
    } else if (k == "out" || k == "out-after") {
      expect_line(d, out, k == "out-after");
    } else if (k == "err-more" || k == "out-more") {
      (k[0] == 'e' ? err : out).more = true;
    } else if (k == "files") {
      strings expected;
      for (const auto &w : split_words(d.text))
        expected.push_back(expand(w, values, false));
      std::sort(expected.begin(), expected.end());
      const strings actual = work.list();
      if (actual != expected)
        fail(d.line, "the working directory holds: " + joined(actual) +
                         "\n  expected: " + joined(expected));
    } else if (k == "calls") {
      const strings actual = vek_test::tool_names(vek_test::read_log(logs.file("log")));
      const strings expected = split_words(d.text);
      if (actual != expected)
        fail(d.line, "tools run: " + joined(actual) + "\n  expected: " + joined(expected));
    }
  }

  int run(const test_case &c) {
    for (const auto &[name, content] : c.files)
      work.write(name, content);
    int last = 0;
    for (const directive &d : c.directives) {
      last = d.line;
      try {
        check(d);
      } catch (const std::exception &e) {
        fail(d.line, e.what());
        return 1;
      }
    }
    finish_run(last);
    return failures == 0 ? 0 : 1;
  }
};

} // namespace
} // namespace vek_script

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: vek_script_runner CASE.test\n";
    return 2;
  }
  const std::string profile = vek_test::host_dos ? "dos" : "posix";
  vek_script::test_case c;
  try {
    c = vek_script::parse_case(vek_script::read_file(argv[1]), profile);
  } catch (const std::exception &e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  if (c.requires_profile && *c.requires_profile != profile) {
    std::cout << "skipped: the case needs the " << *c.requires_profile << " profile\n";
    return 77;
  }
  vek_script::runner r(argv[1]);
  const int status = r.run(c);
  if (status == 0) std::cout << "ok\n";
  return status;
}
