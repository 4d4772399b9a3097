// "%M{SWITCH:SUFFIXES:YES:NO}", the escape that lets a spec choose by the
// suffix of a switch's argument: the CMOC specs link into a BIN and write
// a tape or disk when -o names a .k7, .fd or .sap file.
#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "lang/internal.h"

namespace vek {

// The end of the first ':' of [p, end) outside braces, or end.
static const char *next_part(const char *p, const char *end) {
  for (int depth = 0; p < end && (*p != ':' || depth > 0); p++)
    depth += *p == '{' ? 1 : *p == '}' ? -1 : 0;
  return p;
}

// "%M{SWITCH:SUFFIXES:YES:NO}": interprets YES when the argument of the
// last switch that begins with SWITCH ("-SWITCH ARG" or "-SWITCHARG") ends in one of the
// blank-separated SUFFIXES, else NO (also without such a switch).
int do_suffix_test(spec_run &run, const char *name, int name_len, const char *rest) {
  const char *end = rest + std::strlen(rest);
  const char *suffixes_end = next_part(rest, end);
  const char *yes = suffixes_end < end ? suffixes_end + 1 : end;
  const char *yes_end = next_part(yes, end);
  const char *no = yes_end < end ? yes_end + 1 : end;
  const char *arg = nullptr;
  for (int i = 0; i < run.cl.n_switches; i++) {
    const struct switchstr &sw = run.cl.switches[i];
    if (std::strncmp(sw.part1, name, name_len) != 0) continue;
    if (sw.part1[name_len])
      arg = sw.part1 + name_len;
    else if (sw.args && sw.args[0])
      arg = sw.args[0];
  }
  bool match = false;
  const size_t arg_len = arg ? std::strlen(arg) : 0;
  for (const char *q = rest; arg && q < suffixes_end && !match;) {
    while (q < suffixes_end && *q == ' ')
      q++;
    const char *e = q;
    while (e < suffixes_end && *e != ' ')
      e++;
    const size_t n = static_cast<size_t>(e - q);
    match = n > 0 && arg_len >= n && std::strncmp(arg + arg_len - n, q, n) == 0;
    q = e;
  }
  const std::string body = match ? std::string(yes, yes_end) : std::string(no, end);
  return body.empty() ? 0 : do_spec_1(run, body.c_str(), 0, nullptr);
}

} // namespace vek
