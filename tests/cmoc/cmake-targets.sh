#!/usr/bin/env bash
# A plain CMakeLists.txt (a static library, an .asm source, an executable,
# C_STANDARD 99, a Debug build, configure checks, a test) built with Ninja
# and the installed toolchain file for each target, chosen by VEK_TARGET
# alone: every object is byte for byte what `cmoc -c` makes of its source,
# the program what cmoc's driver links from the same objects and library,
# the library is lwar's, the program is named as the target's loader wants
# it, no command draws a message, the checks see the target, and for usim
# the test runs under ctest. A build directory configured again for another
# target builds for that one.
#
# usage: cmake-targets.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

install_build "cmake --install"
[ -z "$dos" ] || export TOOLCHEST_ROOT=$prefix

proj=$work/proj
mkdir -p "$proj/lib"
cp "$here/programs/asm/mathops.asm" "$proj/"
# which.asm says which target it was assembled for.
cat > "$proj/which.asm" <<'ASM'
	SECTION	code
_which	EXPORT
_which
	IFDEF	THOMTO
	LDD	#1
	ENDC
	IFDEF	THOMMO
	LDD	#2
	ENDC
	IFDEF	USIM
	LDD	#3
	ENDC
	RTS
	ENDSECTION
ASM
printf 'int twice(int v) { return v * 2; }\n' > "$proj/lib/twice.c"
printf 'int twice(int v);\nint four(int v) { return twice(twice(v)); }\n' > "$proj/lib/four.c"
cat > "$proj/main.c" <<'C'
#include <cmoc.h>
int sum3(int a, int b, int c);
int twice_plus(int v);
int four(int v);
int which(void);
int main(void) {
  for (int i = 0; i < 1; i++) /* C99 */
    printf("sum3 %d twice_plus %d four %d which %d\n", sum3(1, 2, 3), twice_plus(20), four(5), which());
  return 0;
}
C
cat > "$proj/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(demo C ASM)
include(CheckIncludeFile)
include(CheckSymbolExists)
include(CheckCSourceCompiles)
check_include_file(cmoc.h HAVE_CMOC_H)
check_symbol_exists(printf cmoc.h HAVE_PRINTF)
check_c_source_compiles("#ifndef ${WANT_MACRO}\n#error not the target\n#endif\nint main(void) { return 0; }"
  TARGET_MACRO_SEEN)
check_c_source_compiles("int main(void) { return nosuch(; }" BROKEN_SOURCE_COMPILES)
foreach(v HAVE_CMOC_H HAVE_PRINTF TARGET_MACRO_SEEN)
  if(NOT ${v})
    message(FATAL_ERROR "check ${v} failed")
  endif()
endforeach()
if(BROKEN_SOURCE_COMPILES)
  message(FATAL_ERROR "a broken source passed check_c_source_compiles")
endif()
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
add_library(parts STATIC lib/twice.c lib/four.c)
add_executable(prog main.c mathops.asm which.asm)
target_link_libraries(prog PRIVATE parts)
enable_testing()
add_test(NAME prog COMMAND prog)
CMAKE
expected_output() { echo "sum3 6 twice_plus 41 four 20 which $1"; }

for target in to mo usim; do
  case $target in
  to) macro=THOMTO which=1 ;;
  mo) macro=THOMMO which=2 ;;
  usim) macro=USIM which=3 ;;
  esac
  suffix=.$(program_suffix "$target")
  build=$work/build-$target
  note "$target: configure"
  # CMAKE_C_FLAGS given, as a user would: the target must not depend on it.
  cmake -S "$proj" -B "$build" -G Ninja --toolchain "$toolchain" -DVEK_TARGET=$target \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O2 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DWANT_MACRO=$macro > "$work/configure.out" 2>&1 ||
    fail "configure for $target failed:
$(cat "$work/configure.out")"
  temps_left "configure $target"
  grep -q "^CMAKE_AR:FILEPATH=$tc/bin/lwar$" "$build/CMakeCache.txt" ||
    fail "$target: the archiver is not lwar: $(grep '^CMAKE_AR:' "$build/CMakeCache.txt")"

  note "$target: build"
  ninja -C "$build" -v > "$work/build.out" 2>&1 || fail "ninja for $target failed:
$(cat "$work/build.out")"
  temps_left "ninja $target"
  said=$(grep -v '^\[[0-9]*/[0-9]*\] ' "$work/build.out" | grep -v '^ninja: ' || true)
  [ -z "$said" ] || fail "$target: the build said:
$said"
  grep -q -- " -m$target " "$work/build.out" || fail "$target: no -m$target in the commands:
$(cat "$work/build.out")"
  ! grep -qE -- ' (-std=|-g )' "$work/build.out" || fail "$target: an option CMOC does not take:
$(cat "$work/build.out")"
  "$tc/bin/lwar" --list "$build/libparts.a" > "$work/members" 2>&1 ||
    fail "$target: libparts.a is no lwar archive: $(cat "$work/members")"
  [ -f "$build/prog$suffix" ] || fail "$target: no prog$suffix: $(ls "$build")"

  note "$target: cmoc's driver on the same sources and objects"
  objdir=$build/CMakeFiles
  ref_dir=$work/ref-$target
  mkdir -p "$ref_dir"
  cp "$proj"/main.c "$proj"/*.asm "$proj"/lib/*.c "$ref_dir/"
  for s in main.c mathops.asm which.asm twice.c four.c; do
    (cd "$ref_dir" && ref "$(cmoc_target "$target")" -O2 -c "$s")
    o=$(find "$objdir" -name "$s.o")
    same_bytes "object of $s ($target)" "$o" "$ref_dir/${s%.*}.o"
  done
  (cd "$ref_dir" && ref "$(cmoc_target "$target")" -o "ref$suffix" \
    "$objdir/prog.dir/main.c.o" "$objdir/prog.dir/mathops.asm.o" "$objdir/prog.dir/which.asm.o" \
    "$build/libparts.a")
  same_bytes "prog$suffix ($target)" "$build/prog$suffix" "$ref_dir/ref$suffix"

  if [ "$target" = usim ]; then
    note "usim: ctest"
    (cd "$build" && ctest --output-on-failure -V) > "$work/ctest.out" 2>&1 ||
      fail "ctest failed:
$(cat "$work/ctest.out")"
    grep -qF "$(expected_output 3)" "$work/ctest.out" || fail "ctest ran no usim program:
$(cat "$work/ctest.out")"
  fi
done

note "the TO build dir configured again for the MO"
cmake -S "$proj" -B "$work/build-to" -DVEK_TARGET=mo -DWANT_MACRO=THOMMO > "$work/configure.out" 2>&1 ||
  fail "configure again failed:
$(cat "$work/configure.out")"
ninja -C "$work/build-to" > "$work/build.out" 2>&1 || fail "ninja failed:
$(cat "$work/build.out")"
same_bytes "prog.bin rebuilt for the MO" "$work/build-to/prog.bin" "$work/build-mo/prog.bin"
note ok
