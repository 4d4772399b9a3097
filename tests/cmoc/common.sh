# Shared by the tests on the real 6809 tool chain (CMOC and LWTools).
# Sourced by each test with four arguments, then the test's own:
#   VEK         the vek program under test
#   SOURCE_DIR  the repository (the specs file, the toolchain file)
#   BUILD_DIR   vek's build tree (for `cmake --install`)
#   TOOLCHAIN   the tool chain's directory (bin/, share/cmoc/); the
#               environment's VEK_TOOLCHAIN_6809 wins over it
# Where the tool chain is absent the test is skipped (status 77), except
# with CI=true, where that is a failure. Each test works in a directory of
# its own, removed at exit (kept with KEEP=1), with TMPDIR pointed at an
# empty directory inside it that every vek run must leave empty.
set -euo pipefail

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
vek=$(absolute "$1")
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
tc=${VEK_TOOLCHAIN_6809:-$4}
shift 4
name=$(basename "$0" .sh)
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL ($name): $*" >&2
  exit 1
}
note() { echo "-- $name: $*"; }

missing=
for f in bin/cmoc bin/lwasm bin/lwlink bin/lwar bin/usim bin/cpp; do
  [ -x "$tc/$f" ] || missing="$missing $f"
done
[ -f "$tc/share/cmoc/include/cmoc.h" ] || missing="$missing share/cmoc/include/cmoc.h"
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    fail "no 6809 tool chain at $tc (missing:$missing); CI=true needs it (set VEK_TOOLCHAIN_6809)"
  fi
  echo "skipped: no 6809 tool chain at $tc (missing:$missing; set VEK_TOOLCHAIN_6809)"
  exit 77
fi
tc=$(cd "$tc" && pwd)
data=$tc/share/cmoc
# VEK_CMOC_SPECS: another specs file to run the tests with.
specs=${VEK_CMOC_SPECS:-$source_dir/examples/specs/cmoc.specs}

source "$source_dir/tests/buildsys/lib.sh"
make_work_dir "vek-cmoc-$name"

# The tools come from the tool chain only, the system's programs (clang for
# cpp, sh) from /usr/bin and /bin, vek's linkcheck from the build tree. vek
# finds CMOC's data directory beside bin/cmoc; only cmoc's own driver is
# told it (PKGDATADIR, in `ref`).
linkcheck_dir=$build_dir/linkcheck
export PATH="$tc/bin:$linkcheck_dir:/usr/bin:/bin"
unset PKGDATADIR VEK_EXEC_PREFIX COMPILER_PATH LIBRARY_PATH LPATH VEK_ROOT TOOLCHEST_ROOT TMP TEMP
export LC_ALL=C
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
# A vek with DOS conventions reads its lists (PATH too) split at ';': it is
# given the tool chain through COMPILER_PATH, which holds one directory.
dos=
if "$vek" -print-search-dirs | grep -q '^programs: .*;'; then
  dos=1
  export COMPILER_PATH="$tc/bin/;$linkcheck_dir/"
fi
# with_chain BIN SYSTEM-PATH COMMAND...: COMMAND with the tools of BIN and
# linkcheck (and the system's programs of SYSTEM-PATH, which may be empty)
# on its PATH, and for a DOS vek in its COMPILER_PATH.
with_chain() {
  local bin=$1 sys=$2
  shift 2
  if [ -n "$dos" ]; then
    PATH=$bin:$linkcheck_dir${sys:+:$sys} COMPILER_PATH="$bin/;$linkcheck_dir/" "$@"
  else
    PATH=$bin:$linkcheck_dir${sys:+:$sys} "$@"
  fi
}

# vek's target switch for a target name, and cmoc's.
vek_target() { echo "-m$1"; }
cmoc_target() {
  case $1 in
  usim) echo --usim ;;
  to) echo --thomto ;;
  mo) echo --thommo ;;
  *) fail "no such target $1" ;;
  esac
}
# The output suffix of a target's program.
program_suffix() { if [ "$1" = usim ]; then echo srec; else echo bin; fi; }

# temps_left: fails when a vek run left anything in TMPDIR.
temps_left() {
  local left
  left=$(cd "$TMPDIR" && find . -mindepth 1 | sort)
  [ -z "$left" ] || fail "temporaries left in TMPDIR after '$*':
$left"
}

# v ARGS...: vek with the CMOC specs; its standard output and error go to
# $work/out and $work/err, its status to $status. TMPDIR must be empty after
# it. Never fails by itself. vek runs with_chain $chain_bin and $chain_sys
# where chain_bin is set.
v() {
  status=0
  if [ -n "${chain_bin:-}" ]; then
    with_chain "$chain_bin" "${chain_sys:-}" "$vek" -specs="$specs" "$@" > "$work/out" 2> "$work/err" ||
      status=$?
  else
    "$vek" -specs="$specs" "$@" > "$work/out" 2> "$work/err" || status=$?
  fi
  temps_left vek "$@"
}
# vok ARGS...: v, which must succeed and say nothing on standard error.
vok() {
  v "$@"
  [ "$status" = 0 ] || fail "vek $* exited with $status:
$(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "vek $* said:
$(cat "$work/err")"
}
# ref ARGS...: cmoc's own driver, which must succeed.
ref() {
  PKGDATADIR=$data cmoc "$@" > "$work/ref.out" 2>&1 ||
    fail "cmoc $* failed:
$(cat "$work/ref.out")"
}

# same_bytes WHAT GOT WANT: the two files are byte for byte the same.
same_bytes() {
  [ -f "$2" ] || fail "$1: $2 was not made"
  [ -f "$3" ] || fail "$1: reference $3 was not made"
  cmp -s "$2" "$3" || fail "$1: $2 differs from cmoc's $3:
$(cmp "$2" "$3" 2>&1 | head -3)"
}
# same_text WHAT GOT WANT: texts (not files) equal, difference shown.
same_text() {
  [ "$2" = "$3" ] || fail "$1:
$(diff <(echo "$3") <(echo "$2") | sed 's/^/    /')
(< expected, > got)"
}
# err_has TEXT: what vek and its tools said (on either stream) holds TEXT
# (a fixed string); cmoc writes its messages on standard output.
err_has() {
  cat "$work/out" "$work/err" | grep -qF -- "$1" || fail "vek's messages lack '$1':
$(cat "$work/out" "$work/err")"
}
# fresh NAME: an empty directory $work/NAME, made current.
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cd "$work/$1"
}
# files_in DIR: the files below DIR, sorted, one per line.
files_in() { (cd "$1" && find . -mindepth 1 -type f | sed 's|^\./||' | sort); }

# wrapped_chain DIR [OPTION...]: a copy of the tool chain in DIR whose
# programs are scripts that append their name to $work/tools.log and run
# the real one. Options:
#   omit=TOOL      leave TOOL out
#   nodata         no share/cmoc (the data directory) beside bin/
#   stall=TOOL     TOOL writes $work/stalled and sleeps before it runs
wrapped_chain() {
  local dir=$1 omit= nodata= stall= opt tool
  shift
  for opt in "$@"; do
    case $opt in
    omit=*) omit=${opt#omit=} ;;
    nodata) nodata=1 ;;
    stall=*) stall=${opt#stall=} ;;
    *) fail "wrapped_chain: $opt" ;;
    esac
  done
  mkdir -p "$dir/bin"
  for tool in cmoc cpp lwasm lwlink lwar usim; do
    [ "$tool" != "$omit" ] || continue
    {
      echo '#!/bin/sh'
      echo "echo $tool >> '$work/tools.log'"
      [ "$tool" != "$stall" ] || echo ": > '$work/stalled'; sleep 30"
      echo "exec '$tc/bin/$tool' \"\$@\""
    } > "$dir/bin/$tool"
    chmod +x "$dir/bin/$tool"
  done
  [ -n "$nodata" ] || ln -s "$tc/share" "$dir/share"
}
# tools_run: the tools the wrapped chain ran since the last call, on one
# line, and the log emptied.
tools_run() {
  if [ -f "$work/tools.log" ]; then
    tr '\n' ' ' < "$work/tools.log" | sed 's/ $//'
    rm -f "$work/tools.log"
  fi
}

# ---- A multi-file Thomson project, for the build systems ------------------
# src/main.c, gfx.c, snd.c, util.c; headers inc/common.h (which
# inc/gfx.h includes), inc/gfx.h, inc/snd.h and src/local.h (found beside
# its includer). dependants HEADER gives the sources that include it.
project_sources=(src/main.c src/gfx.c src/snd.c src/util.c)
gen_project() {
  local dir=$1
  mkdir -p "$dir/src" "$dir/inc"
  printf '#ifndef COMMON_H\n#define COMMON_H\n#define SCREEN_W 320\n#endif\n' > "$dir/inc/common.h"
  printf '#include "common.h"\nint gfx_width(void);\n' > "$dir/inc/gfx.h"
  printf 'int snd_beeps(int n);\n' > "$dir/inc/snd.h"
  printf '#define GFX_SCALE 2\n' > "$dir/src/local.h"
  printf '#include "gfx.h"\n#include "snd.h"\nint main(void) { return gfx_width() / SCREEN_W + snd_beeps(3); }\n' \
    > "$dir/src/main.c"
  printf '#include "gfx.h"\n#include "local.h"\nint gfx_width(void) { return SCREEN_W * GFX_SCALE; }\n' \
    > "$dir/src/gfx.c"
  printf '#include "snd.h"\nint snd_beeps(int n) { return n * 2; }\n' > "$dir/src/snd.c"
  printf '#include "common.h"\nint util_half(void) { return SCREEN_W / 2; }\n' > "$dir/src/util.c"
}
dependants() {
  case $1 in
  inc/common.h) echo "gfx main util" ;;
  inc/gfx.h) echo "gfx main" ;;
  inc/snd.h) echo "main snd" ;;
  src/local.h) echo "gfx" ;;
  esac
}
# The project's program as cmoc's own driver builds it for TARGET into OUT.
project_reference() {
  local dir=$1 target=$2 out=$3
  (cd "$dir" && ref "$(cmoc_target "$target")" -Iinc -o "$out" "${project_sources[@]}")
}

# install_build NOTE: vek's build tree installed into $work/prefix ($prefix),
# its toolchain file $toolchain.
install_build() {
  prefix=$work/prefix
  toolchain=$prefix/share/vek/vek-toolchain.cmake
  note "$1"
  cmake --install "$build_dir" --prefix "$prefix" > "$work/install.out" 2>&1 ||
    fail "cmake --install failed:
$(cat "$work/install.out")"
}
