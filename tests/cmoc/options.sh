#!/usr/bin/env bash
# Switches: CMOC's own options under their -f names and the -O levels build
# byte for byte what cmoc builds with the option it stands for; -T names
# lwlink's script; a switch the tools cannot honour is refused or warned
# about, never handed to a tool where it means something else.
#
# usage: options.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

mkdir "$work/p"
cd "$work/p"
cat > prog.c <<'EOF'
#include <cmoc.h>
static const char *name(int k) {
  switch (k) {
  case 1: return "one";
  case 2: return "two";
  case 3: return "three";
  case 4: return "four";
  case 5: return "five";
  default: return "many";
  }
}
int total;
int main(void) {
  int i, *p = &total;
  for (i = 1; i <= 6; ++i) {
    *p += i;
    printf("%s ", name(i));
  }
  printf("%d\n", total);
  return total;
}
EOF
want_out="one two three four five many 21"

# Each case: vek's switches and cmoc's, one word each (split on ',').
cases=(
  "-O0" "-O0"
  "-O1" "-O1"
  "-O2" "-O2"
  "-forg=3000" "--org=3000"
  "-fdata=6000" "--data=6000"
  "-forg=3000,-fdata=7000" "--org=3000,--data=7000"
  "-fcheck-null" "--check-null"
  "-fcheck-stack" "--check-stack"
  "-fno-relocate" "--no-relocate"
  "-fstack-space=512" "--stack-space=512"
  "-fswitch=ifelse" "--switch=ifelse"
  "-fswitch=jump" "--switch=jump"
)
for target in usim to mo; do
  suffix=$(program_suffix "$target")
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS=',' read -r -a vargs <<< "${cases[i]}"
    IFS=',' read -r -a cargs <<< "${cases[i + 1]}"
    note "${vargs[*]} ($target)"
    vok "$(vek_target "$target")" "${vargs[@]}" prog.c -o "vek.$suffix"
    ref "$(cmoc_target "$target")" "${cargs[@]}" -o "ref.$suffix" prog.c
    same_bytes "vek ${vargs[*]} ($target)" "vek.$suffix" "ref.$suffix"
    if [ "$target" = usim ]; then
      run_status=0
      out=$(usim vek.srec) || run_status=$?
      same_text "usim output with ${vargs[*]}" "$out" "$want_out"
      same_text "usim status with ${vargs[*]}" "$run_status" 21
    fi
  done
done

# -T: lwlink runs with the user's script, here cmoc's own for --org=4000.
note "-T SCRIPT"
mkdir keep
PKGDATADIR=$data cmoc --usim --org=4000 -i --intdir=keep -o ref-org.srec prog.c > /dev/null 2>&1 ||
  fail "cmoc -i failed"
script=$(find keep . -maxdepth 1 -name '*.link' | head -1)
[ -n "$script" ] || fail "cmoc -i kept no link script: $(ls keep .)"
cp "$script" my.link
vok -musim -T my.link prog.c -o vek-t.srec
same_bytes "-T my.link" vek-t.srec ref-org.srec
rm -rf keep ./*.link ./*.map

# Switches with another meaning to lwlink (strip, relocatable output,
# trace): refused, or warned about with the program built as without them.
vok -musim prog.c -o plain.srec
for sw in -s -r -t; do
  note "$sw"
  rm -f sw.srec
  v -musim "$sw" prog.c -o sw.srec
  grep -qF -- "$sw" "$work/err" || fail "vek $sw: no message names it (status $status):
$(cat "$work/out" "$work/err")"
  if [ "$status" = 0 ]; then
    same_bytes "program built with $sw" sw.srec plain.srec
  else
    [ "$status" = 1 ] || fail "vek $sw: status $status"
    [ ! -e sw.srec ] || fail "vek $sw failed but left sw.srec"
  fi
done
note ok
