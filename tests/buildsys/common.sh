# Shared by the build-system tests: the generated project, the stand-in
# log reader and the checks. Sourced by each test with four arguments:
#   VEK            the vek program under test
#   TOOLS          the stand-in tool directory (ends in '/')
#   SOURCE_DIR     the repository (for the toolchain file)
#   BUILD_DIR      vek's build tree (for `cmake --install`)
# Each test works in a directory of its own under /tmp, removed at exit.
set -euo pipefail

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
vek=$(absolute "$1")
tools=$(cd "$2" && pwd)/
source_dir=$(cd "$3" && pwd)
build_dir=$(cd "$4" && pwd)
name=$(basename "$0" .sh)

source "$source_dir/tests/buildsys/lib.sh"
make_work_dir "vek-buildsys-$name"

fail() {
  echo "FAIL ($name): $*" >&2
  exit 1
}
note() { echo "-- $name: $*"; }

# vek finds the stand-ins first; the tools do their real work.
export VEK_EXEC_PREFIX=$tools
unset VEK_STANDIN_OUTPUT VEK_STANDIN_EXIT VEK_STANDIN_SIGNAL VEK_STANDIN_SLEEP VEK_STANDIN_LOG
export PATH="$(dirname "$vek"):$PATH"

# A vek with DOS conventions (';' lists) names a program without a suffix
# NAME.exe; the Makefile names it so, or make would never find it made.
exe=
if "$vek" -print-search-dirs | grep -q '^programs: .*;'; then exe=.exe; fi

# ---- The generated project -----------------------------------------------
# src/f00.c ... src/fNN.c and src/main.c; headers in inc/ (base.h, mid.h
# which includes base.h, leaf0.h ... leaf4.h of which leaf3.h includes
# mid.h) and src/local.h (found beside its includer). Each source includes
# some of them, so every header has a different set of dependants.
n_sources=60
gen_project() {
  local dir=$1 i
  mkdir -p "$dir/src" "$dir/inc"
  printf '#define BASE 1\n' > "$dir/inc/base.h"
  printf '#include "base.h"\n#define MID (BASE + 1)\n' > "$dir/inc/mid.h"
  for i in 0 1 2 3 4; do
    if [ "$i" = 3 ]; then
      printf '#include "mid.h"\n#define LEAF%s MID\n' "$i" > "$dir/inc/leaf$i.h"
    else
      printf '#define LEAF%s %s\n' "$i" "$i" > "$dir/inc/leaf$i.h"
    fi
  done
  printf '#define LOCAL 7\n' > "$dir/src/local.h"
  for ((i = 0; i < n_sources; i++)); do
    local f
    f=$(printf '%s/src/f%02d.c' "$dir" "$i")
    {
      printf '#include "leaf%d.h"\n' $((i % 5))
      [ $((i % 3)) -eq 0 ] && printf '#include "mid.h"\n'
      [ $((i % 7)) -eq 0 ] && printf '#include "base.h"\n'
      [ $((i % 4)) -eq 0 ] && printf '#include "local.h"\n'
      printf 'int f%02d(void) { return %d; }\n' "$i" "$i"
    } > "$f"
  done
  printf '#include "mid.h"\nint main(void) { return MID; }\n' > "$dir/src/main.c"
}
# The generated project with the README's Makefile.
gen_make_project() {
  gen_project "$1"
  cp "$(dirname "$0")/Makefile.project" "$1/Makefile"
}

# The sources of `dir` that include `header` (a path below dir), directly
# or through other headers, as "src/NAME.c" lines, sorted. Read from the
# sources themselves: a "..." name is looked for beside its includer, then
# in inc/.
includes_of() {
  local dir=$1 file=$2 h
  sed -n 's/^#include "\(.*\)"$/\1/p' "$dir/$file" | while read -r h; do
    if [ -f "$dir/$(dirname "$file")/$h" ]; then
      echo "$(dirname "$file")/$h"
    else
      echo "inc/$h"
    fi
  done
}
includes_closure() {
  local dir=$1 file=$2 h
  includes_of "$dir" "$file" | while read -r h; do
    echo "$h"
    includes_closure "$dir" "$h"
  done
}
dependants_of() {
  local dir=$1 header=$2 f
  (cd "$dir" && for f in src/*.c; do
    local closure
    closure=$(includes_closure "$dir" "$f")
    if grep -qx "$header" <<< "$closure"; then echo "$f"; fi
  done) | sort
}


# ---- The stand-ins' log ----------------------------------------------------
# The inputs the preprocessor ran on, one per call, sorted: which sources
# were compiled.
preprocessed_in_log() {
  [ -f "$1" ] || return 0
  awk '$1 == "tool" { tool = $2; n = 0; next }
       $1 == "arg" && tool == "prep0" { a[n++] = substr($0, 5) }
       $1 == "end" && tool == "prep0" {
         for (i = 1; i < n; i++)
           if (a[i] ~ /\.c$/) { print a[i]; break }
       }' "$1" | sed "s|^$2/||" | sort
}
# How many times the tool ran.
calls_in_log() {
  [ -f "$1" ] || { echo 0; return; }
  awk -v t="$2" '$1 == "tool" && $2 == t { n++ } END { print n + 0 }' "$1"
}

# Sorted lists, compared with their difference shown.
same_list() {
  local what=$1 got=$2 want=$3
  if [ "$got" != "$want" ]; then
    fail "$what: got
$(diff <(echo "$want") <(echo "$got") | sed 's/^/    /')
(< expected, > got)"
  fi
}
