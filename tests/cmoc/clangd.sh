#!/usr/bin/env bash
# clangd (Debian's clangd 14) on a CMOC source, as a user runs it: vek
# installed with CMOC's specs as its machine specs, a CMake build with
# VEK_TARGET=to that writes compile_commands.json, the .clangd of
# examples/editor, and `clangd --check --query-driver=vek`. clangd must
# report nothing: it sees CMOC's declarations and the target's macros
# (THOMTO, _CMOC_VERSION_) through what vek prints for -E -v, and -Werror
# makes every warning one it reports. vek's -dM -E gives the same macros.
#
# usage: clangd.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

install_build "cmake --install, CMOC's specs as the machine specs"
# What -DVEK_MACHINE_SPECS=cmoc installs. A DOS-convention vek reads that
# file from its configured root only: it gets the same file as the specs
# file of its library path, which TOOLCHEST_ROOT moves to the install.
if [ -z "$dos" ]; then
  cp "$specs" "$prefix/lib/vek-lib/thomson/specs"
else
  cp "$specs" "$prefix/lib/vek-lib/thomson/1.0.0/specs"
  export TOOLCHEST_ROOT=$prefix
fi
installed=$prefix/bin/vek
[ -x "$installed" ] || installed=$prefix/bin/vek.exe

note "-dM -E"
macros=$("$installed" -dM -E -x c - < /dev/null) || fail "vek -dM -E failed"
for m in "THOMTO 1" "_CMOC_VERSION_ 1086"; do
  grep -qx "#define $m" <<< "$macros" || fail "-dM -E lacks $m:
$macros"
done
! grep -q '__GNUC__' <<< "$macros" || fail "-dM -E defines __GNUC__:
$macros"
temps_left "vek -dM -E"

proj=$work/proj
mkdir -p "$proj"
cp "$source_dir/examples/editor/.clangd" "$proj/"
cat > "$proj/game.c" <<'C'
#include <cmoc.h>
#include <coco.h>
#if !defined(THOMTO) || _CMOC_VERSION_ < 1000
#error not CMOC for the Thomson TO
#endif
static int scale(int n) {
  asm {
    ldd n
    aslb
    rola
    std n
  }
  return n;
}
int main(void) {
  char buf[8];
  size_t len;
  sprintf(buf, "%d", scale(THOMTO));
  len = strlen(buf);
  printf("%s %u\n", buf, len);
  return (int) len;
}
C
cat > "$proj/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(game C)
add_executable(game game.c)
CMAKE
note "configure (compile_commands.json)"
cmake -S "$proj" -B "$proj/build" -G Ninja --toolchain "$toolchain" \
  -DVEK_TARGET=to -DCMAKE_C_FLAGS=-Werror -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  > "$work/configure.out" 2>&1 || fail "configure failed:
$(cat "$work/configure.out")"
ln -s build/compile_commands.json "$proj/compile_commands.json"
ninja -C "$proj/build" > "$work/build.out" 2>&1 || fail "the source does not build:
$(cat "$work/build.out")"

note "clangd --check"
status=0
(cd "$proj" && clangd --check=game.c --query-driver="$installed" --enable-config) \
  > "$work/clangd.out" 2>&1 || status=$?
temps_left clangd
grep -q 'System include extraction\|System includes extractor: successfully' "$work/clangd.out" ||
  fail "clangd did not query vek:
$(cat "$work/clangd.out")"
diagnostics=$(grep -E '^[EW]\[[0-9:.]*\] \[' "$work/clangd.out" || true)
[ -z "$diagnostics" ] || fail "clangd reported:
$diagnostics"
grep -qF "cmoc-editor/THOMTO" "$work/clangd.out" || fail "vek gave clangd no editors' cmoc.h:
$(cat "$work/clangd.out")"
[ "$status" = 0 ] || fail "clangd --check exited with $status:
$(tail -20 "$work/clangd.out")"
note ok
