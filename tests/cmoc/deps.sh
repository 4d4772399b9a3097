#!/usr/bin/env bash
# Dependency files: CMOC's --deps and --deps-only write what cmoc's own
# driver writes, where it writes it; -MMD costs no second preprocessor run
# and, like -MM, leaves CMOC's own headers out; the objects stay byte for
# byte cmoc's.
#
# usage: deps.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

# x.c includes CMOC's header and one of its own.
sources() {
  printf '#include <cmoc.h>\n#include "h.h"\nint main(void) { printf("%%d\\n", H); return 0; }\n' > x.c
  printf '#define H 7\n' > h.h
  mkdir -p obj
}

# ---- --deps and --deps-only: cmoc's files ---------------------------------
# Each case: the arguments, the same for both drivers (',' between them).
cases=(
  "--usim,-c,--deps,x.c"
  "--thomto,-c,--deps,-o,obj/y.o,x.c"
  "--thommo,-c,--deps=x.dep,x.c"
  "--usim,--deps,-o,p.srec,x.c"
  "--usim,--deps-only,x.c"
  "--usim,-c,--deps-only=bar.dep,-o,q.o,x.c"
)
for args in "${cases[@]}"; do
  IFS=',' read -r -a argv <<< "$args"
  note "${argv[*]}"
  fresh "v"
  sources
  vok "${argv[@]}"
  fresh "r"
  sources
  ref "${argv[@]}"
  same_text "files of vek ${argv[*]}" "$(files_in "$work/v")" "$(files_in "$work/r")"
  for f in $(files_in "$work/r"); do
    same_bytes "$f of vek ${argv[*]}" "$work/v/$f" "$work/r/$f"
  done
done

# ---- -MMD: one preprocessor run, CMOC's headers left out -------------------
# The tools each run starts, through a wrapped tool chain (cmoc's own
# preprocessor run is the "cpp" after "cmoc").
chain_bin=$work/chain/bin chain_sys=/usr/bin:/bin
wrapped_chain "$work/chain"
fresh mmd
sources
ref --usim -c -o ref.o x.c
# Each case: vek's arguments (',' between them), the tools run, the
# dependency file and its text.
mmd_cases=(
  "-musim,-MMD,-c,x.c" "cmoc cpp lwasm" x.d "x.o: x.c ./h.h"
  "-musim,-MMD,-c,x.c,-o,obj/x.o" "cmoc cpp lwasm" obj/x.d "obj/x.o: x.c ./h.h"
  "-musim,-MMD,-MP,-MF,deps.txt,-c,x.c" "cmoc cpp lwasm" deps.txt "x.o: x.c ./h.h

./h.h:"
  "-musim,-MMD,-MT,all,-c,x.c" "cmoc cpp lwasm" x.d "all: x.c ./h.h"
  "-musim,--deps,-c,x.c" "cmoc cpp lwasm" x.d "x.o x.d : x.c ./h.h"
)
for ((i = 0; i < ${#mmd_cases[@]}; i += 4)); do
  IFS=',' read -r -a argv <<< "${mmd_cases[i]}"
  note "${argv[*]}"
  rm -rf x.o x.d deps.txt obj/*
  tools_run > /dev/null
  vok "${argv[@]}"
  same_text "tools run by vek ${argv[*]}" "$(tools_run)" "${mmd_cases[i + 1]}"
  same_text "${mmd_cases[i + 2]}" "$(cat "${mmd_cases[i + 2]}")" "${mmd_cases[i + 3]}"
  obj=x.o
  [ -f x.o ] || obj=obj/x.o
  same_bytes "object of vek ${argv[*]}" "$obj" ref.o
done

# Where vek runs the preprocessor itself (-MD, -MM, a name cmoc's shell
# would split), its headers are system headers: -MD lists them, -MM and
# -MMD do not, and the object is the same.
note "vek's preprocessor"
rm -f x.o x.d
vok -musim -MD -c x.c
grep -q 'cmoc.h' x.d || fail "-MD leaves out CMOC's headers: $(cat x.d)"
same_bytes "object of -MD" x.o ref.o
vok -musim -MM x.c
same_text "-MM" "$(cat "$work/out")" "x.o: x.c h.h"
cp x.c "a b.c"
rm -f x.o
vok -musim -MMD -c "a b.c"
same_text "a b.d" "$(cat "a b.d")" "a\\ b.o: a\\ b.c h.h"
same_bytes "object of a b.c" "a b.o" ref.o
note ok
