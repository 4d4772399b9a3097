#!/usr/bin/env bash
# CMake with Ninja and vek's toolchain file, as installed: configure (the
# compiler identified, a C standard requested), build, a no-op rebuild, a
# touched header that rebuilds exactly the objects of the sources that
# include it, and compile_commands.json.
source "$(dirname "$0")/common.sh"

prefix=$work/prefix
note "cmake --install (vek and its toolchain file)"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.out" 2>&1 ||
  { cat "$work/install.out"; fail "cmake --install failed"; }
toolchain=$prefix/share/vek/vek-toolchain.cmake
[ -f "$toolchain" ] || fail "no $toolchain"

proj=$work/proj
gen_project "$proj"
cat > "$proj/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(game C)
file(GLOB parts src/f*.c)
add_library(parts STATIC ${parts})
target_include_directories(parts PUBLIC inc)
target_compile_features(parts PUBLIC c_std_99)
add_executable(game src/main.c)
target_link_libraries(game PRIVATE parts)
set_property(TARGET game PROPERTY C_STANDARD 90)
if(NOT CMAKE_C_COMPILER_ID STREQUAL "Vek")
  message(FATAL_ERROR "compiler identified as '${CMAKE_C_COMPILER_ID}'")
endif()
CMAKE

build=$work/build
log=$work/log
note "configure"
# The installed vek, found beside the toolchain file.
cmake -S "$proj" -B "$build" -G Ninja --toolchain "$toolchain" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$work/configure.out" 2>&1 ||
  { cat "$work/configure.out"; fail "configure failed"; }
grep -qx "VEK_EXECUTABLE:FILEPATH=$prefix/bin/vek" "$build/CMakeCache.txt" ||
  fail "the compiler is not the installed vek: $(grep '^VEK_EXECUTABLE' "$build/CMakeCache.txt")"

note "build"
VEK_STANDIN_LOG=$log ninja -C "$build" > "$work/build.out" 2>&1 ||
  { cat "$work/build.out"; fail "build failed"; }
all=$( (cd "$proj" && ls src/*.c) | sort)
same_list "sources compiled" "$(preprocessed_in_log "$log" "$proj")" "$all"
[ -f "$build/game$exe" ] || fail "no game$exe"
grep -q -- '-std=c99' "$build/build.ninja" || fail "c_std_99 gave no -std=c99"
[ -s "$build/compile_commands.json" ] || fail "no compile_commands.json"
n=$(grep -c '"file":' "$build/compile_commands.json")
[ "$n" = $((n_sources + 1)) ] || fail "compile_commands.json has $n entries"
grep -q "\"command\": \"$prefix/bin/vek .*-c $proj/src/f07.c\"" "$build/compile_commands.json" ||
  fail "compile_commands.json: no command for src/f07.c"

note "no-op rebuild"
out=$(ninja -C "$build" -n)
grep -q 'ninja: no work to do' <<< "$out" || fail "ninja -n after a build: $out"

for header in inc/mid.h src/local.h inc/leaf3.h; do
  note "touch $header"
  want=$(dependants_of "$proj" "$header")
  touch_after "$proj/$header" $(find "$build" -name '*.o') "$build/game$exe"
  rm -f "$log"
  VEK_STANDIN_LOG=$log ninja -C "$build" > "$work/build.out" 2>&1 ||
    { cat "$work/build.out"; fail "build after touching $header failed"; }
  same_list "sources recompiled after touching $header" "$(preprocessed_in_log "$log" "$proj")" "$want"
  out=$(ninja -C "$build" -n)
  grep -q 'ninja: no work to do' <<< "$out" || fail "not up to date after $header: $out"
done
note "ok"
