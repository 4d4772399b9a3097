#!/usr/bin/env bash
# The steps: -save-temps leaves the real .i, .s and .o of each input in the
# current directory (the .s is what lwasm assembles into that .o, the .i
# what cmoc compiles into it), and the lines `-###` prints, pasted into sh,
# make the same files as the run itself.
#
# usage: steps.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

sources() {
  mkdir -p inc
  printf '#define TWICE(x) ((x) * 2)\nint util_value(int v);\n' > inc/util.h
  printf '#include <cmoc.h>\n#include "util.h"\nint main(void) { printf("%%d\\n", util_value(TWICE(4))); return 9; }\n' > main.c
  printf '#include "util.h"\nint util_value(int v) { return TWICE(v) + 1; }\n' > util.c
}
lwasm_define() {
  case $1 in
  usim) echo -DUSIM ;;
  to) echo -DTHOMTO ;;
  mo) echo -DTHOMMO ;;
  esac
}

# ---- -save-temps ------------------------------------------------------------
for target in usim to mo; do
  note "-save-temps, $target"
  suffix=$(program_suffix "$target")
  fresh "save-$target"
  sources
  vok "$(vek_target "$target")" -save-temps -Iinc main.c util.c -o "prog.$suffix"
  # The link script may be saved too.
  same_text "files after -save-temps" "$(files_in . | grep -v '^cmoc\.link$')" "inc/util.h
main.c
main.i
main.o
main.s
prog.$suffix
util.c
util.i
util.o
util.s"
  mkdir ref
  (cd ref && ref "$(cmoc_target "$target")" -c -I../inc ../main.c ../util.c &&
    ref "$(cmoc_target "$target")" -o "ref.$suffix" main.o util.o)
  for b in main util; do
    same_bytes "$b.o" "$b.o" "ref/$b.o"
    ! grep -q '^#include' "$b.i" || fail "$b.i is not preprocessed"
    grep -q 'util_value' "$b.i" || fail "$b.i lacks the source's text"
    lwasm -fobj --pragma=forwardrefmax "$(lwasm_define "$target")" --output="ref/$b-from-s.o" "$b.s" ||
      fail "lwasm rejects the saved $b.s"
    same_bytes "$b.s assembled" "ref/$b-from-s.o" "ref/$b.o"
    (cd ref && ref "$(cmoc_target "$target")" -c -x c -o "$b-from-i.o" "../$b.i")
    same_bytes "$b.i compiled" "ref/$b-from-i.o" "ref/$b.o"
  done
  same_bytes "program" "prog.$suffix" "ref/ref.$suffix"
done
same_text "usim output" "$(usim "$work/save-usim/prog.srec")" 17

note "-save-temps -c"
fresh save-c
sources
vok -save-temps -Iinc -c util.c
same_text "files after -save-temps -c" "$(files_in .)" "inc/util.h
main.c
util.c
util.i
util.o
util.s"

# ---- -### pasted into sh ------------------------------------------------------
# Each case: the arguments. The run and the pasted lines start from the same
# files; they must end with the same files, byte for byte.
for args in "-musim,-Iinc,main.c,util.c,-o,prog.srec" "-mto,-Iinc,-c,main.c,util.c" \
  "-mmo,-Iinc,-S,util.c" "-S,-Iinc,util.c,-o,out.s" "-c,-Iinc,util.c,-o,obj.o" \
  "-E,-Iinc,util.c,-o,util.pp" "-musim,-Iinc,-save-temps,main.c,util.c,-o,saved.srec" \
  "-mmo,-Iinc,-flimit=7000,main.c,util.c,-o,limited.bin"; do
  IFS=',' read -r -a argv <<< "$args"
  note "-### ${argv[*]}"
  fresh run
  sources
  vok "${argv[@]}"
  fresh paste
  sources
  v -### "${argv[@]}"
  [ "$status" = 0 ] || fail "vek -### ${argv[*]}: status $status: $(cat "$work/err")"
  grep '^"' "$work/out" "$work/err" -h > "$work/lines.sh" || true
  [ -s "$work/lines.sh" ] || fail "-### ${argv[*]} printed no command:
$(cat "$work/out" "$work/err")"
  sh -e "$work/lines.sh" > "$work/paste.out" 2>&1 || fail "the lines of -### ${argv[*]} failed:
$(cat "$work/lines.sh")
$(cat "$work/paste.out")"
  rm -rf "${TMPDIR:?}"/* # what the pasted lines made there; not the run's business
  same_text "files made by the pasted lines of ${argv[*]}" "$(files_in "$work/paste")" \
    "$(files_in "$work/run")"
  for f in $(files_in "$work/run"); do
    same_bytes "$f from the pasted lines" "$work/paste/$f" "$work/run/$f"
  done
done
note ok
