#!/usr/bin/env bash
# CMake with Ninja and vek's installed toolchain file, the CMOC specs found
# by name in the install: a multi-file Thomson TO program, byte for byte
# cmoc's own build; a no-op rebuild; a touched header rebuilds exactly the
# objects of its dependants.
#
# usage: cmake.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

install_build "cmake --install"
[ -f "$toolchain" ] || fail "no $toolchain"
# A DOS-convention vek finds an install moved from its build's root through
# TOOLCHEST_ROOT.
[ -z "$dos" ] || export TOOLCHEST_ROOT=$prefix

proj=$work/proj
gen_project "$proj"
cat > "$proj/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(game C)
add_executable(game src/main.c src/gfx.c src/snd.c src/util.c)
target_include_directories(game PRIVATE inc)
set_target_properties(game PROPERTIES SUFFIX ".bin")
CMAKE

build=$work/build
note "configure"
cmake -S "$proj" -B "$build" -G Ninja --toolchain "$toolchain" \
  "-DCMAKE_C_FLAGS=-specs=cmoc.specs -mto" > "$work/configure.out" 2>&1 ||
  fail "configure failed:
$(cat "$work/configure.out")"
temps_left "cmake configure"
# The sources the last ninja compiled, sorted, on one line.
compiled() {
  sed -n 's|.*Building C object .*/src/\([a-z]*\)\.c\.o.*|\1|p' "$work/build.out" | sort | tr '\n' ' ' |
    sed 's/ $//'
}
build() {
  ninja -C "$build" > "$work/build.out" 2>&1 || fail "ninja failed:
$(cat "$work/build.out")"
  temps_left ninja
}

note "build"
build
same_text "sources compiled" "$(compiled)" "gfx main snd util"
project_reference "$proj" to "$work/ref.bin"
same_bytes "game.bin" "$build/game.bin" "$work/ref.bin"

note "no-op rebuild"
build
same_text "sources compiled by a no-op build" "$(compiled)" ""

for header in inc/common.h inc/gfx.h inc/snd.h src/local.h; do
  note "touch $header"
  mapfile -t objects < <(find "$build" -name "*.o")
  touch_after "$proj/$header" "${objects[@]}" "$build/game.bin"
  build
  same_text "sources recompiled after touching $header" "$(compiled)" "$(dependants "$header")"
  build
  same_text "sources compiled after the rebuild" "$(compiled)" ""
done
note ok
