#!/usr/bin/env bash
# Install test: configure a fresh build whose install root and install
# prefix are one temporary tree T, build vek and the stand-in tool, install,
# put stand-in tools and start files into T's own search directories, and
# compile and link a C file with T/bin/vek and no -B. The stand-in log shows
# which programs ran and which start files the link received.
#
# usage: install_test.sh SOURCE_DIR CXX_COMPILER HOST_CONVENTIONS
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE_DIR CXX_COMPILER HOST_CONVENTIONS" >&2
  exit 2
fi
src=$1
cxx=$2
conventions=$3 # posix or dos, as the build under test
case $conventions in
dos) exe=.exe ;;
*) exe= ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/vek-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

root=$work/root   # install root and install prefix
build=$work/build
proj=$work/proj   # where the compilation runs
tmp=$work/tmp     # TMPDIR of the compilation
log=$work/standin.log
mkdir -p "$proj" "$tmp"

# fail MESSAGE [FILE...]: report, show the end of each FILE, stop.
fail() {
  echo "install test: $1" >&2
  shift
  for f in "$@"; do
    if [ -s "$f" ]; then
      echo "--- $f" >&2
      tail -n 60 "$f" >&2
    fi
  done
  exit 1
}

# The same compiler pair as the build under test; CMake picks the C compiler
# itself when no sibling is found.
cmake_args=(-DCMAKE_CXX_COMPILER="$cxx")
case $cxx in
*clang++*) cc=${cxx/clang++/clang} ;;
*g++*) cc=${cxx/g++/gcc} ;;
*) cc= ;;
esac
if [ -n "$cc" ] && command -v "$cc" > /dev/null; then
  cmake_args+=(-DCMAKE_C_COMPILER="$cc")
fi
if command -v ninja > /dev/null; then
  cmake_args+=(-G Ninja)
fi

# ---- Configure, build, install -------------------------------------------
unset DESTDIR
cmake -S "$src" -B "$build" "${cmake_args[@]}" \
  -DVEK_INSTALL_ROOT="$root" -DCMAKE_INSTALL_PREFIX="$root" -DVEK_HOST_CONVENTIONS="$conventions" \
  -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF -DVEK_BUILD_FUZZ=OFF \
  > "$work/configure.out" 2>&1 || fail "configure failed" "$work/configure.out"
cmake --build "$build" --target vek vek-media vek-standin --parallel \
  > "$work/build.out" 2>&1 || fail "build failed" "$work/build.out"
cmake --install "$build" > "$work/install.out" 2>&1 || fail "cmake --install failed" "$work/install.out"

vek=$root/bin/vek
[ -x "$vek" ] || fail "$vek not installed"
[ -f "$root/share/man/man1/vek.1" ] || fail "$root/share/man/man1/vek.1 not installed"
cmp -s "$src/doc/vek.1" "$root/share/man/man1/vek.1" || fail "installed man page differs from doc/vek.1"
[ -x "$root/bin/vek-media" ] || fail "$root/bin/vek-media not installed beside vek"
cmp -s "$src/doc/vek-media.1" "$root/share/man/man1/vek-media.1" ||
  fail "installed man page differs from doc/vek-media.1"

# The compilation sees none of the variables that move vek's search.
unset VEK_EXEC_PREFIX COMPILER_PATH LIBRARY_PATH LPATH TOOLCHEST_ROOT VEK_ROOT TMP TEMP
export TMPDIR=$tmp

machine=$("$vek" -dumpmachine)
version=$("$vek" -dumpversion)
exec_dir=$root/lib/vek-lib/ # standard_exec_prefix
full=$exec_dir$machine/$version/
just=$exec_dir$machine/
tool_bin=$root/$machine/bin/ # the tool directory
tool_lib=$root/$machine/lib/

dirs=$("$vek" -print-search-dirs) || fail "-print-search-dirs failed"
[ "$(head -n 1 <<< "$dirs")" = "install: $full" ] ||
  fail "-print-search-dirs does not name the installed tree: $dirs"

# ---- Populate the installed tree -----------------------------------------
# Each kind of standard directory gets something, so that every one of them
# is shown to derive from the install root: the programs directory with and
# without the version (tried for programs only), the tool directories (the
# programs there come after /usr/lib/vek/, so they are used only where that
# directory does not exist on this machine), the start-file directory and the
# machine specs file.
standin=$build/toolchain/bin/vek-standin
[ -x "$standin" ] || fail "no stand-in at $standin"
[ -d "$full" ] || fail "$full not installed"
mkdir -p "$tool_bin" "$tool_lib"
if [ -e /usr/lib/vek ]; then
  ldwrap_dir=$full
else
  ldwrap_dir=$tool_bin
fi
for tool in prep0 tarn1 tarn1plus tarn1obj tarn1chill fcomp jcomp ratfor ld; do
  cp "$standin" "$full$tool"
done
cp "$standin" "${just}as"
cp "$standin" "${ldwrap_dir}ldwrap"
: > "${full}crt0.o"
: > "${full}lcrt0.o"
: > "${tool_lib}crtn.o"
printf '*tarn1:\n+ -minstalled-specs\n' > "${just}specs"

# ---- Compile and link -----------------------------------------------------
fail_run() { fail "$1" "$work/vek.out" "$log"; }
# Fixed outputs: the check below tells which tool wrote the program.
export VEK_STANDIN_OUTPUT=fixed
printf 'int main(void) { return 0; }\n' > "$proj/hello.c"

# compile_and_link TREE: TREE/bin/vek compiles and links hello.c with no -B
# and no variable; the programs, start files and specs file all come from
# TREE's directories.
compile_and_link() {
  local tree=$1
  local full=$tree/lib/vek-lib/$machine/$version/ just=$tree/lib/vek-lib/$machine/
  local tool_lib=$tree/$machine/lib/ ldwrap_dir
  if [ -e /usr/lib/vek ]; then
    ldwrap_dir=$full
  else
    ldwrap_dir=$tree/$machine/bin/
  fi
  rm -f "$log" "$proj/hello$exe"
  local status=0
  (cd "$proj" && VEK_STANDIN_LOG=$log "$tree/bin/vek" hello.c -o hello > "$work/vek.out" 2> "$work/vek.err") ||
    status=$?
  cat "$work/vek.err" >> "$work/vek.out"
  [ "$status" -eq 0 ] || fail_run "$tree/bin/vek hello.c -o hello exited with status $status"
  [ -s "$work/vek.err" ] && fail_run "vek wrote to standard error"
  [ -f "$proj/hello$exe" ] || fail_run "no hello$exe"
  grep -qx 'ldwrap output' "$proj/hello$exe" || fail_run "hello$exe was not written by ldwrap"

  # Tool and full program name of every call, in order.
  local ran expected
  ran=$(awk '$1 == "tool" { tool = $2; n = 0 }
             $1 == "arg" && n++ == 0 { print tool, substr($0, 5) }' "$log")
  expected="prep0 ${full}prep0
tarn1 ${full}tarn1
as ${just}as
ldwrap ${ldwrap_dir}ldwrap"
  [ "$ran" = "$expected" ] || fail_run "programs run:
$ran
expected:
$expected"

  args_of tarn1 | grep -qx -- -minstalled-specs ||
    fail_run "the machine specs file ${just}specs was not read"
  local link_args compiler_path
  link_args=$(args_of ldwrap)
  grep -qx -- "${full}crt0.o" <<< "$link_args" || fail_run "crt0.o not taken from the tree: $link_args"
  grep -qx -- "${tool_lib}crtn.o" <<< "$link_args" || fail_run "crtn.o not taken from the tree: $link_args"
  compiler_path=$(awk '$1 == "tool" { on = ($2 == "ldwrap") }
                       on && $1 == "env" && $2 == "COMPILER_PATH" { print $3 }' "$log")
  case $compiler_path in
  "$full"*) ;;
  *) fail_run "COMPILER_PATH of the link does not start with $full: $compiler_path" ;;
  esac

  [ -z "$(ls -A "$tmp")" ] || fail_run "temporary files left: $(ls -A "$tmp")"
}

# The arguments of one call (the first of that tool), one per line.
args_of() {
  awk -v want="$1" '$1 == "tool" { on = ($2 == want && !seen); if (on) seen = 1 }
                    on && $1 == "arg" { print substr($0, 5) }' "$log"
}

compile_and_link "$root"
echo "install test: installed vek in $root compiled and linked hello.c"

# ---- The tree moved elsewhere ---------------------------------------------
# On posix vek finds the tree beside its own executable, so the moved tree
# works as it is. On dos the configured directories stay the ones searched.
moved=$work/moved/tree
mkdir -p "$work/moved"
mv "$root" "$moved"
if [ "$conventions" = dos ]; then
  dirs=$("$moved/bin/vek" -print-search-dirs) || fail "-print-search-dirs of the moved tree failed"
  [ "$(head -n 1 <<< "$dirs")" = "install: $full" ] ||
    fail "dos: the moved vek does not name the configured tree: $dirs"
  echo "install test: dos vek moved to $moved still names $root"
else
  dirs=$("$moved/bin/vek" -print-search-dirs) || fail "-print-search-dirs of the moved tree failed"
  [ "$(head -n 1 <<< "$dirs")" = "install: $moved/lib/vek-lib/$machine/$version/" ] ||
    fail "-print-search-dirs does not name the moved tree: $dirs"
  compile_and_link "$moved"
  echo "install test: the tree moved to $moved compiled and linked hello.c"
fi
