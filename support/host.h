// The host's file-name conventions, by the profile chosen when vek is
// configured (sys::host_dos): what a program file is called, how a list of
// directories is written, which characters separate directories and which
// names are absolute. The rest of the driver asks here and never tests the
// profile itself.
#pragma once

#include "support/platform.h"

namespace vek::sys {

// Appended to a program's name when it is searched, and to an output name
// without a suffix: ".exe" on dos, nothing on posix.
inline constexpr const char *exe_suffix = host_dos ? ".exe" : "";

// Between the directories of COMPILER_PATH, LIBRARY_PATH, LPATH and of the
// lists vek prints and exports.
inline constexpr char path_list_separator = host_dos ? ';' : ':';

// '/' everywhere; on dos '\\' as well.
constexpr bool is_dir_separator(char c) {
  return c == '/' || (host_dos && c == '\\');
}

// posix: a leading '/'. dos: a leading separator, or a character, ':' and a
// separator (c:/x).
constexpr bool is_absolute_name(const char *name) {
  if (is_dir_separator(name[0])) return true;
  return host_dos && name[0] != '\0' && name[1] == ':' && is_dir_separator(name[2]);
}

// Turns the alternative separators of `text` into '/' in place ('\\' on
// dos; nothing to do on posix, where '\\' belongs to the name).
inline void use_written_separator(char *text) {
  if (!host_dos) return;
  for (char *p = text; *p; p++)
    if (*p == '\\') *p = '/';
}

// Whether the host runs the members of a pipeline at once, each one's
// standard output feeding the next one's input (posix). Where it does not
// (dos), vek looks up only the first program of a line and refuses a line
// with a pipe, "-pipe not supported", before anything is shown or started.
inline constexpr bool runs_pipelines = !host_dos;

// Whether vek looks for its installed tree beside its own executable when
// VEK_EXEC_PREFIX is not set (posix only).
inline constexpr bool finds_tree_beside_executable = !host_dos;

// The real path of the running program (symbolic links resolved), as a new
// text owned by the caller, or null when the host cannot tell.
char *executable_path();

} // namespace vek::sys
