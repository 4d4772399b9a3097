// Shared pieces of the compile, link, failure and signal tests: a sandbox
// (working directory, TMPDIR and tool log kept apart, so that a leftover
// temporary shows up as a non-empty TMPDIR) and the argument vectors the
// built-in C specs give when no other switch is present.
#pragma once

#include "harness.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek_test::core {

using strings = std::vector<std::string>;
using env_map = std::map<std::string, std::optional<std::string>>;

// The stand-in tool chain directory (ends in '/').
inline const std::string &tools() {
  static const std::string dir = toolchain_dir();
  return dir;
}

struct sandbox {
  scoped_temp_dir work; // the driver's current directory
  scoped_temp_dir tmp;  // TMPDIR
  scoped_temp_dir logs; // the stand-ins' log and ready file

  sandbox() { work.write("x.c", "int x;\n"); }

  std::string log() const { return logs.file("log"); }

  run_options options(const env_map &extra = {}) const {
    run_options o{.cwd = work.path(), .env = {{"TMPDIR", tmp.path()}, {"VEK_STANDIN_LOG", log()}}};
    for (const auto &[k, v] : extra)
      o.env[k] = v;
    return o;
  }

  // vek -B <tools> ARGS...
  run_result run(const strings &args, const env_map &extra = {}) const {
    return run_raw(with_tools(args), extra);
  }
  run_result run_raw(const strings &args, const env_map &extra = {}) const {
    return run_vek(args, options(extra));
  }
  static strings with_tools(const strings &args) {
    strings all = {"-B", tools()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  std::vector<invocation> calls() const { return read_log(log()); }
  strings names() const { return tool_names(calls()); }
};

// "<dir>/cc" + six of [a-zA-Z0-9] + suffix.
inline bool is_temp_name(const std::string &name, const std::string &dir,
                         const std::string &suffix) {
  const std::string head = dir + "/cc";
  if (name.size() != head.size() + 6 + suffix.size()) return false;
  if (name.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 6; i++)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return name.compare(head.size() + 6, std::string::npos, suffix) == 0;
}

inline strings operator+(strings a, const strings &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What "@c"'s first piece gives ahead of the input with only -B <dir>: the
// -B include directory through %I, the version macros (%v1, %v2 of "1.0.0"),
// then %p and %P of "-Dmc6809 -DMC6809".
inline strings prep0_head(const std::string &dir = tools()) {
  return {dir + "prep0",        "-lang-c",   "-isystem", dir + "include", "-D__ORBC__=1",
          "-D__ORBC_MINOR__=0", "-Dmc6809",  "-DMC6809", "-D__mc6809__",  "-D__MC6809__",
          "-D__mc6809",         "-D__MC6809"};
}

// tarn1 <in> %1 -quiet -dumpbase <base>.c, then whatever follows.
inline strings tarn1_head(const std::string &in, const std::string &dumpbase,
                          const std::string &dir = tools()) {
  return {dir + "tarn1", in, "-fno-builtin", "-quiet", "-dumpbase", dumpbase};
}

// The link spec with no switches: %(linker) %l [-o...] %S %D %o %G %L %G %E.
inline strings link_argv(const std::string &linker, const strings &out_opts, const strings &dirs,
                         const strings &objects, const std::string &dir = tools()) {
  return strings{dir + linker, "-t"} + out_opts + strings{dir + "crt0.o"} + dirs + objects +
         strings{"-lvek", "-lc", "-lvek", dir + "crtn.o"};
}

inline strings sorted(strings v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline bool is_dir(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The one standard library directory not under the install root (and so not
// moved by TOOLCHEST_ROOT): %D names it only if this host happens to have it.
inline strings usr_lib_vek_dirs() {
  const std::string d = "/usr/lib/vek/thomson/1.0.0";
  return is_dir(d) ? strings{"-L" + d} : strings{};
}

} // namespace vek_test::core
