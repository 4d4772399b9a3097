#!/usr/bin/env bash
# One program of programs/ for one target (usim, to or mo), built by vek
# and by cmoc's own driver from the same sources and options: the objects
# of its library and the program are byte for byte the same; under usim
# the program prints programs/NAME/expected.out and exits with
# programs/NAME/expected.status.
#
# A program's optional `recipe` (bash) sets:
#   sources      the inputs of the link command (default: main.c)
#   flags        options given to both drivers
#   vek_flags    options given to vek only (ones that change nothing)
#   lib, lib_sources, libs
#                a library LIB made with lwar from the objects of
#                LIB_SOURCES (compiled with -c), and the link's -L/-l
# A .S source is preprocessed by clang for cmoc's build, which takes no .S.
#
# usage: programs.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN PROGRAM TARGET
source "$(dirname "$0")/common.sh"
program=$1
target=$2
name="$name $program $target"
suffix=$(program_suffix "$target")
from=$here/programs/$program
[ -f "$from/main.c" ] || fail "no program $from"

sources=(main.c)
flags=()
vek_flags=()
lib=
lib_sources=()
libs=()
if [ -f "$from/recipe" ]; then
  # shellcheck disable=SC1091
  source "$from/recipe"
fi
objects=("${lib_sources[@]/%.c/.o}")

mkdir -p "$work/vek" "$work/ref"
cp -R "$from/." "$work/vek/"
cp -R "$from/." "$work/ref/"

note "vek $(vek_target "$target")"
cd "$work/vek"
if [ -n "$lib" ]; then
  vok "$(vek_target "$target")" -c "${flags[@]}" "${vek_flags[@]}" "${lib_sources[@]}"
  lwar --create "$lib" "${objects[@]}"
fi
vok "$(vek_target "$target")" "${flags[@]}" "${vek_flags[@]}" "${sources[@]}" "${libs[@]}" \
  -o "prog.$suffix"

note "cmoc $(cmoc_target "$target")"
cd "$work/ref"
if [ -n "$lib" ]; then
  for s in "${lib_sources[@]}"; do
    ref "$(cmoc_target "$target")" -c "${flags[@]}" "$s"
  done
  lwar --create "$lib" "${objects[@]}"
fi
ref_sources=()
for s in "${sources[@]}"; do
  case $s in
  *.S)
    cpp -P -x assembler-with-cpp "${flags[@]}" "$s" -o "${s%.S}.s"
    ref_sources+=("${s%.S}.s")
    ;;
  *) ref_sources+=("$s") ;;
  esac
done
ref "$(cmoc_target "$target")" "${flags[@]}" -o "ref.$suffix" "${ref_sources[@]}" "${libs[@]}"

for o in "${objects[@]}"; do
  same_bytes "object $o" "$work/vek/$o" "$work/ref/$o"
done
same_bytes "program" "$work/vek/prog.$suffix" "$work/ref/ref.$suffix"

if [ "$target" = usim ]; then
  note "usim"
  run_status=0
  usim "$work/vek/prog.srec" > "$work/run.out" 2>&1 < /dev/null || run_status=$?
  same_text "usim output" "$(cat "$work/run.out")" "$(cat "$from/expected.out")"
  same_text "exit status" "$run_status" "$(cat "$from/expected.status")"
fi
note ok
