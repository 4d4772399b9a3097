// Interrupt soak: runs vek again and again on a few inputs against stand-in
// tools that sleep for random short times, and at a random moment sends
// SIGINT, SIGTERM or SIGHUP to its process group, as a terminal does. After
// every round: no temporary file is left in the round's own TMPDIR, no
// output of an input whose compilation was cut short is left, and vek ended
// by that very signal -- or, when it was done before the signal came, with
// status 0 and every output in place. An object vek is not bound to have
// deleted (written by a tool the same signal killed) may be cut short, never
// anything but a beginning of what that tool writes; no program is left by a
// link the signal cut short, and one that is left is whole. An output that
// must be gone may be left empty by a tool the signal met inside the open of
// that output, after vek had removed the name.
// In the posix profile some rounds run with -pipe: the tools of an input then run as one
// pipeline, all started at once, doing their real work (each reads what the
// one before wrote), and their outputs are compared with those of a round
// that ran to its end.
//
// Usage: vek_interrupt_soak [ROUNDS [SEED]]   (default 100 rounds, random seed)
// Prints one line per failed round, then "N passed, M failed"; the exit
// status is 1 when a round failed.

#include "harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using vek_test::scoped_temp_dir;
using strings = std::vector<std::string>;
using clock_type = std::chrono::steady_clock;

// The linked program, named as the host profile names programs.
const std::string prog_name = "prog" + vek_test::exe_suffix;

// One input: its file, the tools that compile it in turn, and the object
// file that -c leaves in the working directory.
struct input {
  const char *file;
  strings tools;
  const char *object;
};
const input inputs[] = {
    {"a.c", {"prep0", "tarn1", "as"}, "a.o"},
    {"b.c", {"prep0", "tarn1", "as"}, "b.o"},
    {"c.s", {"as"}, "c.o"},
};
const int signals[] = {SIGINT, SIGTERM, SIGHUP};

struct round_plan {
  bool link; // link a program instead of -c
  bool pipe; // -pipe
  int sig;
  // How long the tools sleep after writing their output (MIN-MAX
  // milliseconds): the assembler and the link wrapper, whose outputs are the
  // ones an interrupt must remove, and the others.
  int as_min, as_max, other_min, other_max;
  std::chrono::microseconds delay; // from the start to the signal
};

struct round_result {
  bool passed = true;
  bool signalled = false; // the signal was sent (vek had not ended yet)
  bool interrupted = false;
  bool tool_slept = false; // the signal surely came while the last tool slept
  bool open_raced = false; // an empty output was left by a tool killed in its open
  std::string why;
  void fail(const std::string &what) {
    if (passed) why = what;
    passed = false;
  }
};

std::string sleep_rule(const round_plan &p) {
  const std::string writer = std::to_string(p.as_min) + "-" + std::to_string(p.as_max);
  return "as=" + writer + ",ldwrap=" + writer + ",*=" + std::to_string(p.other_min) + "-" +
         std::to_string(p.other_max);
}

std::string describe(const round_plan &p) {
  std::ostringstream s;
  s << (p.link ? "link" : "-c") << (p.pipe ? " -pipe" : "") << ", " << ::strsignal(p.sig)
    << " after " << std::fixed << std::setprecision(1) << p.delay.count() / 1000.0
    << " ms, sleeping " << sleep_rule(p);
  return s.str();
}

strings expected_tools(bool link) {
  strings all;
  for (const auto &in : inputs)
    all.insert(all.end(), in.tools.begin(), in.tools.end());
  if (link) all.push_back("ldwrap");
  return all;
}

// When the file was last written, as a time of the system clock; none when
// it cannot be examined.
std::optional<std::chrono::system_clock::time_point> modified(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#if defined(__APPLE__)
  const struct timespec &t = st.st_mtimespec;
#else
  const struct timespec &t = st.st_mtim;
#endif
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

std::string join(const strings &v) {
  std::string r;
  for (const auto &s : v)
    r += (r.empty() ? "" : " ") + s;
  return r;
}

// The tools that logged a call, against the order of the inputs: without
// -pipe exactly a beginning of all of them; with it, the members of one
// input's pipeline in any order among themselves.
bool in_order(const strings &ran, const round_plan &plan) {
  const strings all = expected_tools(plan.link);
  if (ran.size() > all.size()) return false;
  if (!plan.pipe) return std::equal(ran.begin(), ran.end(), all.begin());
  std::vector<strings> groups;
  for (const auto &in : inputs)
    groups.push_back(in.tools);
  if (plan.link) groups.push_back({"ldwrap"});
  size_t at = 0;
  for (const strings &group : groups) {
    if (at == ran.size()) break;
    size_t n = std::min(group.size(), ran.size() - at);
    strings got(ran.begin() + at, ran.begin() + at + n), want = group;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    if (!std::includes(want.begin(), want.end(), got.begin(), got.end())) return false;
    at += n;
  }
  return true;
}

// What each output holds after a -pipe round that ran to its end, by
// (link, file name): the tools do their real work there.
std::map<std::pair<bool, std::string>, std::string> pipe_outputs;

round_result run_round(const round_plan &plan, std::chrono::microseconds *took) {
  scoped_temp_dir work, tmp, logs;
  for (const auto &in : inputs)
    work.write(in.file, "int x;\n");

  strings args = {"-B", vek_test::toolchain_dir()};
  if (plan.pipe) args.push_back("-pipe");
  if (!plan.link) args.push_back("-c");
  for (const auto &in : inputs)
    args.push_back(in.file);
  if (plan.link) args.insert(args.end(), {"-o", "prog"});

  vek_test::run_options opts{.cwd = work.path(),
                             .env = {{"TMPDIR", tmp.path()},
                                     {"VEK_STANDIN_LOG", logs.file("log")},
                                     {"VEK_STANDIN_SLEEP", sleep_rule(plan)}},
                             .timeout_ms = 30000};
  // Under -pipe the tools read what the one before wrote: a tool that read
  // nothing could end before the one writing to it, which would then die of
  // the broken pipe.
  if (plan.pipe) opts.env["VEK_STANDIN_OUTPUT"] = std::nullopt;

  round_result res;
  std::chrono::system_clock::time_point sent;
  auto start = clock_type::now();
  vek_test::async_run proc = vek_test::start_vek(args, opts);
  if (plan.delay.count() > 0) {
    std::this_thread::sleep_until(start + plan.delay);
    // Looks (without waiting) whether vek has ended meanwhile.
    vek_test::wait_for_file(proc, logs.file("never-made"), 0);
    if (!proc.ended) {
      vek_test::signal_group(proc, plan.sig);
      sent = std::chrono::system_clock::now();
      res.signalled = true;
    }
  }
  vek_test::run_result r = vek_test::finish(proc);
  *took = std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start);

  if (r.timed_out) {
    res.fail("vek did not end within 30 s");
    return res;
  }
  if (!r.err.empty()) res.fail("unexpected message: " + r.err.substr(0, r.err.find('\n')));
  strings left = tmp.list();
  if (!left.empty()) res.fail("temporary file left: " + join(left));

  strings ran;
  try {
    ran = vek_test::tool_names(vek_test::read_log(logs.file("log")));
  } catch (const std::exception &e) {
    res.fail(std::string("tool log: ") + e.what());
    return res;
  }
  const strings all = expected_tools(plan.link);
  if (!in_order(ran, plan)) res.fail("tools ran out of order: " + join(ran));

  // What may be in the working directory besides the inputs.
  strings required, allowed;
  if (r.term_signal == 0 && r.exit_code == 0) {
    if (ran.size() != all.size()) res.fail("finished, but not every tool ran: " + join(ran));
    if (plan.link)
      required.push_back(prog_name);
    else
      for (const auto &in : inputs)
        required.push_back(in.object);
  } else if (r.term_signal == plan.sig && res.signalled) {
    res.interrupted = true;
    // Every tool appends to the log when it starts, then sleeps at least
    // its MIN: a signal sent before that much time had passed since the
    // log was last written found the last tool asleep, and killed it there.
    // (File times may lag behind the clock, never run ahead of it.)
    auto last_start = modified(logs.file("log"));
    bool writer = !ran.empty() && (ran.back() == "as" || ran.back() == "ldwrap");
    int slept_at_least = writer ? plan.as_min : plan.other_min;
    // (The members of a pipeline log their start together: which of them
    // slept when the signal came cannot be told.)
    res.tool_slept =
        !plan.pipe && last_start && sent < *last_start + std::chrono::milliseconds(slept_at_least);
    size_t n = ran.size(), done = 0;
    if (plan.link) {
      // The objects are temporaries. The program is removed when the signal
      // came while ldwrap ran; it stays, whole, when ldwrap had finished
      // before it.
      if (n == all.size() && !res.tool_slept) allowed.push_back(prog_name);
    } else {
      for (const auto &in : inputs) {
        done += in.tools.size();
        if (n > done)
          required.push_back(in.object); // a later input began: this one was finished
        else if (n == done && !res.tool_slept)
          allowed.push_back(in.object); // its assembler ran last: gone unless vek had moved on
      }
    }
  } else {
    std::string end = r.term_signal ? std::string("ended by ") + ::strsignal(r.term_signal)
                                    : "exit status " + std::to_string(r.exit_code);
    res.fail(end + (res.signalled ? "" : " (no signal sent)"));
    return res;
  }

  strings expected_work;
  for (const auto &in : inputs)
    expected_work.push_back(in.file);
  expected_work.insert(expected_work.end(), required.begin(), required.end());
  for (const auto &name : allowed)
    if (work.exists(name)) expected_work.push_back(name);
  strings raced;
  // A tool the signal met inside the open of its output is killed as that
  // open returns, which may be just after vek removed the name: an empty file
  // is left, never one that holds anything. (A vek that removed nothing
  // would leave the whole output, which the tools write before they sleep.)
  if (res.interrupted)
    for (const auto &name : work.list())
      if (std::find(expected_work.begin(), expected_work.end(), name) == expected_work.end() &&
          !std::any_of(std::begin(inputs), std::end(inputs),
                       [&name](const input &in) { return name == in.file; }) &&
          work.read(name).empty()) {
        expected_work.push_back(name);
        raced.push_back(name);
        res.open_raced = true;
      }
  std::sort(expected_work.begin(), expected_work.end());
  strings present = work.list();
  if (present != expected_work)
    res.fail("working directory holds " + join(present) + ", expected " + join(expected_work));
  for (const auto &name : present) {
    bool is_input = std::any_of(std::begin(inputs), std::end(inputs),
                                [&name](const input &in) { return name == in.file; });
    if (is_input || std::find(raced.begin(), raced.end(), name) != raced.end()) continue;
    std::string want = name == prog_name ? "ldwrap output\n" : "as output\n";
    std::string got = work.read(name);
    if (plan.pipe) {
      // The first round that ran to its end says what a whole output holds.
      auto key = std::make_pair(plan.link, name);
      if (!pipe_outputs.count(key) && r.exit_code == 0 && r.term_signal == 0)
        pipe_outputs[key] = got;
      want = pipe_outputs.count(key) ? pipe_outputs[key] : got;
    }
    // An object vek is not bound to have may come from a tool the signal
    // killed while it wrote: it may be cut short there, but holds nothing
    // else. A program that is there at all is whole: vek removes one that a
    // link cut short.
    bool optional =
        name != prog_name && std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    if (optional ? got.size() > want.size() || want.compare(0, got.size(), got) != 0 : got != want)
      res.fail(name + " is incomplete");
  }
  return res;
}

} // namespace

int main(int argc, char **argv) {
  long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
  unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::random_device{}();
  if (rounds <= 0) {
    std::cerr << "usage: " << argv[0] << " [ROUNDS [SEED]]\n";
    return 2;
  }
  std::cout << "interrupt-soak: " << rounds << " rounds, seed " << seed << std::endl;
  std::mt19937_64 rng(seed);
  auto uniform = [&rng](long lo, long hi) {
    return std::uniform_int_distribution<long>(lo, hi)(rng);
  };

  // How long an uninterrupted run takes, for each kind: the signal then
  // comes anywhere from the start to a little after the usual end.
  std::chrono::microseconds usual[2];
  long passed = 0, failed = 0;
  for (int link = 0; link < 2; link++) {
    for (int pipe = 0; pipe < (vek_test::host_dos ? 1 : 2); pipe++) {
      round_plan plan{link != 0, pipe != 0, SIGTERM, 5, 40, 0, 20, std::chrono::microseconds(0)};
      std::chrono::microseconds took;
      round_result res = run_round(plan, &took);
      if (!pipe) usual[link] = took;
      if (!res.passed) {
        std::cout << "calibration (" << describe(plan) << "): " << res.why << std::endl;
        failed++;
      }
    }
  }

  long interrupted = 0, in_sleep = 0, finished_first = 0, open_raced = 0;
  for (long i = 0; i < rounds; i++) {
    round_plan plan;
    plan.link = uniform(0, 1) == 1;
    plan.pipe = !vek_test::host_dos && uniform(0, 1) == 1;
    plan.sig = signals[uniform(0, 2)];
    plan.as_min = static_cast<int>(uniform(5, 30));
    plan.as_max = plan.as_min + static_cast<int>(uniform(0, 20));
    plan.other_min = static_cast<int>(uniform(0, 10));
    plan.other_max = plan.other_min + static_cast<int>(uniform(0, 20));
    plan.delay = std::chrono::microseconds(uniform(1, usual[plan.link].count() * 6 / 5));
    std::chrono::microseconds took;
    round_result res = run_round(plan, &took);
    if (res.passed) {
      passed++;
      (res.interrupted ? interrupted : finished_first)++;
      in_sleep += res.tool_slept;
      open_raced += res.open_raced;
    } else {
      failed++;
      std::cout << "round " << i + 1 << " (" << describe(plan) << "): " << res.why << std::endl;
    }
  }
  std::cout << "interrupt-soak: " << interrupted << " interrupted (" << in_sleep
            << " surely while a tool slept, " << open_raced
            << " leaving the empty output of a tool killed in its open), " << finished_first
            << " finished before the signal\n"
            << passed << " passed, " << failed << " failed" << std::endl;
  return failed ? 1 : 0;
}
