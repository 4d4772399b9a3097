#!/usr/bin/env bash
# CMOC's own options as a CMOC Makefile passes them (--thommo, --srec,
# --org=...), vek's -m targets, switches given twice (the last one
# counts), and the program's name without -o: each program byte for byte
# what cmoc's own driver builds, with no message. CMOC's options vek
# cannot honour are refused (status 1, nothing built).
#
# usage: targets.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

mkdir "$work/p"
cd "$work/p"
cat > prog.c <<'EOF'
#include <cmoc.h>
static const char *name(int k) {
  switch (k) {
  case 1: return "one";
  case 2: return "two";
  default: return "many";
  }
}
int main(void) {
  int i, total = 0;
  for (i = 1; i <= 3; ++i) {
    total += i;
    printf("%s ", name(i));
  }
  printf("%d\n", total);
  return total;
}
EOF
mkdir idir

# Each case: vek's switches, cmoc's (',' between them) and the program's
# suffix. With the same switches on both sides, vek takes what cmoc takes.
cases=(
  "--thomto" "--thomto" bin
  "--thommo" "--thommo" bin
  "--usim" "--usim" srec
  # The last target counts, in either spelling; -mmo -musim is usim.
  "-mmo,-mto" "--thomto" bin
  "-mto,-mmo" "--thommo" bin
  "-mmo,-musim" "--usim" srec
  "--thommo,-mto" "--thomto" bin
  "-musim,--thommo" "--thommo" bin
  # Formats: the last of --srec and --raw.
  "--thomto,--srec" "--thomto,--srec" srec
  "--thommo,--raw" "--thommo,--raw" raw
  "--usim,--raw,--srec" "--usim,--srec" srec
  # Switches with one value take the last.
  "-musim,-forg=4000,-forg=5C00" "--usim,--org=5C00" srec
  "--thomto,--org=3000,--org=4000" "--thomto,--org=4000" bin
  "-mto,-fdata=6000,-fdata=7000" "--thomto,--data=7000" bin
  "-musim,-fstack-space=100,-fstack-space=600" "--usim,--stack-space=600" srec
  "-musim,-fswitch=jump,-fswitch=ifelse" "--usim,--switch=ifelse" srec
  "-musim,-O0,-O2" "--usim,-O2" srec
  "-musim,-O2,-O0" "--usim,-O0" srec
  # CMOC's options as CMOC spells them.
  "--usim,--org=3000,--data=7000,--check-null,--check-stack,--no-relocate,--stack-space=512,--switch=jump"
  "--usim,--org=3000,--data=7000,--check-null,--check-stack,--no-relocate,--stack-space=512,--switch=jump" srec
  "--thomto,--mc6839" "--thomto,--mc6839" bin
  "--thommo,--mc6839" "--thommo,--mc6839" bin
  "--usim,--mc6839" "--usim,--mc6839" srec
  "--usim,--no-peephole,--allow-undef-func,--add-os9-stack-space=10" "--usim,--no-peephole,--allow-undef-func,--add-os9-stack-space=10" srec
  "--usim,-Wshadow,-Wpass-const-for-func-pointer,-Werror" "--usim,-Wshadow,-Wpass-const-for-func-pointer,-Werror" srec
  "--usim,-fomit-frame-pointer,-O1" "--usim,-fomit-frame-pointer,-O1" srec
  "--usim,--lwasm=$tc/bin/lwasm,--lwlink=$tc/bin/lwlink" "--usim,--lwasm=$tc/bin/lwasm,--lwlink=$tc/bin/lwlink" srec
  "--usim,--intdir=idir" "--usim,--intdir=idir" srec
  "--thomto,-nodefaultlibs,--mc6839,-lcmoc-std-tht" "--thomto,-nodefaultlibs,--mc6839" bin
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  IFS=',' read -r -a vargs <<< "${cases[i]}"
  IFS=',' read -r -a cargs <<< "${cases[i + 1]}"
  suffix=${cases[i + 2]}
  note "${vargs[*]}"
  rm -f vek.* ref.*
  # lwlink's own note that a library resolves nothing (--mc6839's, for a
  # program without floating point) is its, not vek's: the only message let be.
  v "${vargs[@]}" prog.c -o "vek.$suffix"
  [ "$status" = 0 ] || fail "vek ${vargs[*]} exited with $status:
$(cat "$work/err")"
  ! grep -v 'Warning: library -lcmoc-float-mc6839 (2) does not resolve any symbols' "$work/err" |
    grep -q . || fail "vek ${vargs[*]} said:
$(cat "$work/err")"
  # cmoc takes its options before the inputs and -l after them.
  lib=()
  if [ "${vargs[-1]}" = -lcmoc-std-tht ]; then lib=(-lcmoc-std-tht); fi
  ref "${cargs[@]}" -o "ref.$suffix" prog.c "${lib[@]}"
  same_bytes "vek ${vargs[*]}" "vek.$suffix" "ref.$suffix"
  if [ "${cargs[0]}" = --usim ]; then
    same_text "usim output with ${vargs[*]}" "$(usim vek.srec || true)" "one two many 6"
  fi
done
same_text "idir after --intdir=idir" "$(ls idir)" ""

# ---- The program's name without -o: CMOC's ---------------------------------
# The first input's base name (an object's too), in the current directory,
# with the format's suffix; usim reads a .srec.
note "default program names"
printf 'int helper(void) { return 4; }\n' > helper.c
mkdir -p sub
printf '#include <cmoc.h>\nint helper(void);\nint main(void) { printf("%%d\\n", helper()); return 0; }\n' \
  > sub/main.c
ref --usim -c helper.c
cp helper.o helper-ref.o
# Each case: vek's arguments, cmoc's, the program made.
names=(
  "--usim prog.c" "--usim prog.c" prog.srec
  "-musim prog.c" "--usim prog.c" prog.srec
  "--thomto prog.c" "--thomto prog.c" prog.bin
  "-mmo prog.c" "--thommo prog.c" prog.bin
  "prog.c" "--thomto prog.c" prog.bin
  "--thomto --raw prog.c" "--thomto --raw prog.c" prog.raw
  "--thommo --srec prog.c" "--thommo --srec prog.c" prog.srec
  "--usim sub/main.c helper.c" "--usim sub/main.c helper.c" main.srec
  "--usim helper.o sub/main.c" "--usim helper.o sub/main.c" helper.srec
)
for ((i = 0; i < ${#names[@]}; i += 3)); do
  read -r -a args <<< "${names[i]}"
  read -r -a cargs <<< "${names[i + 1]}"
  want=${names[i + 2]}
  note "vek ${args[*]}"
  rm -rf v r
  mkdir v r
  for d in v r; do
    cp helper-ref.o $d/helper.o
    ln -s ../prog.c ../helper.c ../sub $d/
  done
  (cd v && vok "${args[@]}")
  (cd r && ref "${cargs[@]}")
  same_text "programs of vek ${args[*]}" "$(cd v && ls ./*.bin ./*.srec ./*.raw 2>/dev/null)" "./$want"
  same_bytes "vek ${args[*]}" "v/$want" "r/$want"
done
same_text "usim reads the default name" "$(cd v && usim helper.srec)" "4"

# ---- Refused --------------------------------------------------------------
# Each case: the switches (',' between them) and a part of the message.
refused=(
  "--coco" "CMOC's targets other than --thomto, --thommo and --usim are not supported"
  "--dragon" "CMOC's targets other than"
  "--os9" "CMOC's targets other than"
  "--vectrex" "CMOC's targets other than"
  "--void-target" "CMOC's targets other than"
  "--native-float" "-fnative-float (CMOC's --native-float) is for the CoCo and the Dragon"
  "--intermediate" "use -save-temps"
  "-i" "use -save-temps"
  "--intdir=nosuch" "-fintdir=DIR (CMOC's --intdir) names no directory"
  "--intdir=idir,-save-temps" "-fintdir= cannot be used with -save-temps"
  "--wfo" "CMOC's debugging options"
  "-h" "use --help"
  "-shared" "-shared is not supported with CMOC"
  "-fsanitize=address" "Run-time checks other than CMOC's are not supported"
  "-fstack-protector" "use -fcheck-null (--check-null) or -fcheck-stack (--check-stack)"
  "-ftrapv" "Run-time checks other than CMOC's"
  "-r" "-r is not supported with CMOC"
  "-mfoo" "unknown target \`-mfoo'"
  "--function-stack=100" "--function-stack only supported with OS-9"
  "--switch=other" "Invalid argument for option --switch"
)
for ((i = 0; i < ${#refused[@]}; i += 2)); do
  IFS=',' read -r -a args <<< "${refused[i]}"
  note "refused: ${args[*]}"
  rm -f prog.bin prog.o
  v "${args[@]}" prog.c
  [ "$status" = 1 ] || fail "vek ${args[*]}: status $status, not 1:
$(cat "$work/err")"
  err_has "${refused[i + 1]}"
  [ ! -e prog.bin ] && [ ! -e prog.o ] || fail "vek ${args[*]} was refused but built something"
done
note ok
