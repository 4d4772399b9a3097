#!/usr/bin/env bash
# The link's checks, which lwlink does not make: a symbol defined in two
# modules, a program that passes -flimit=X (CMOC's --limit), and lwlink's
# messages naming the user's files; and a check of a compile's output. Each refused link: CMOC's words where
# its driver has them, status 1, no program left (an old one included), no
# temporary left; what CMOC's driver links is linked byte for byte alike.
#
# usage: checks.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1:
$(cat "$work/err")"
}
# err_is TEXT: vek's standard error is exactly TEXT (and nothing is on
# its standard output).
err_is() {
  same_text "messages of vek" "$(cat "$work/err")" "$1"
  [ ! -s "$work/out" ] || fail "vek wrote on its standard output: $(cat "$work/out")"
}

# ---- A symbol defined twice --------------------------------------------------
dup_sources() {
  printf 'int twice = 1;\n' > d1.c
  printf 'int twice = 2;\nint main(void) { return twice; }\n' > d2.c
  printf 'int twice = 3;\n' > d3.c
  printf '\tSECTION code\n_bar\tEXPORT\n_bar\tRTS\n\tENDSECTION\n' > b1.asm
  cp b1.asm b2.asm
  # Not C symbols: CMOC's driver links these, and so does vek.
  printf '\tSECTION code\nfoo\tEXPORT\nfoo\tRTS\n\tENDSECTION\n' > a1.asm
  cp a1.asm a2.asm
}
# Each case: the inputs (split on ','), and vek's message ("" for a link
# that must succeed, byte for byte as cmoc's).
cases=(
  "d1.c,d2.c" "linkcheck: multiple definitions of symbol _twice in modules d1.o, d2.o"
  "d2.c,d1.c,d3.c" "linkcheck: multiple definitions of symbol _twice in modules d2.o, d1.o, d3.o"
  "d2.c,b1.asm,b2.asm" "linkcheck: multiple definitions of symbol _bar in modules b1.o, b2.o"
  "obj/d1.o,d2.c" "linkcheck: multiple definitions of symbol _twice in modules obj/d1.o, d2.o"
  "d2.c,a1.asm,a2.asm" ""
)
for target in usim to mo; do
  suffix=$(program_suffix "$target")
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS=',' read -r -a inputs <<< "${cases[i]}"
    note "$target: ${inputs[*]}"
    fresh "dup-$target"
    dup_sources
    mkdir obj
    vok "$(vek_target "$target")" -c d1.c -o obj/d1.o
    echo old > "prog.$suffix"
    v "$(vek_target "$target")" "${inputs[@]}" -o "prog.$suffix"
    if [ -n "${cases[i + 1]}" ]; then
      expect_status 1 "${inputs[*]}"
      err_is "${cases[i + 1]}"
      [ ! -e "prog.$suffix" ] || fail "${inputs[*]}: a program was left"
    else
      expect_status 0 "${inputs[*]}"
      ref "$(cmoc_target "$target")" -o "ref.$suffix" "${inputs[@]}"
      same_bytes "${inputs[*]}" "prog.$suffix" "ref.$suffix"
    fi
  done
done

note "static functions and variables of the same name in two files"
fresh statics
printf 'static int count = 1;\nstatic int f(void) { return count; }\nint g1(void) { return f(); }\n' > s1.c
printf 'static int count = 2;\nstatic int f(void) { return count; }\nint g1(void);\nint main(void) { return f() + g1(); }\n' > s2.c
for target in usim to; do
  suffix=$(program_suffix "$target")
  # lwlink warns that the C library resolves nothing here; CMOC's driver
  # does not show that, nor does vek.
  vok "$(vek_target "$target")" s1.c s2.c -o "s.$suffix"
  ref "$(cmoc_target "$target")" -o "ref.$suffix" s1.c s2.c
  same_bytes "statics ($target)" "s.$suffix" "ref.$suffix"
done

# ---- -flimit=X ---------------------------------------------------------------
note "-flimit"
fresh limit
printf '#include <cmoc.h>\nint main(void) { printf("%%d\\n", 42); return 0; }\n' > p.c
for target in usim to mo; do
  suffix=$(program_suffix "$target")
  # Where the program ends, as CMOC's own driver reports it past a limit.
  PKGDATADIR=$data cmoc "$(cmoc_target "$target")" --limit=1 -o "ref.$suffix" p.c > "$work/ref.out" 2>&1 || true
  end=$(sed -n 's/.*program_end exceeds it at \$\([0-9a-f]*\).*/\1/p' "$work/ref.out" | tr a-f A-F)
  [ -n "$end" ] || fail "cmoc --limit=1 did not say where the program ends: $(cat "$work/ref.out")"
  below=$(printf '%04X' $((0x$end - 1)))
  echo old > "p.$suffix"
  v "$(vek_target "$target")" "-flimit=$below" p.c -o "p.$suffix"
  expect_status 1 "-flimit=$below ($target)"
  err_is "linkcheck: the program ends at \$$end, past the limit \$$below (-flimit=$below)"
  [ ! -e "p.$suffix" ] || fail "-flimit=$below ($target): a program was left"
  # At the limit itself the program is CMOC's; the last -flimit counts.
  vok "$(vek_target "$target")" -flimit=1 "-flimit=$end" p.c -o "p.$suffix"
  ref "$(cmoc_target "$target")" "--limit=$end" -o "ref.$suffix" p.c
  same_bytes "-flimit=$end ($target)" "p.$suffix" "ref.$suffix"
done
for bad in zz 10000 ""; do
  v -musim "-flimit=$bad" p.c -o bad.srec
  expect_status 1 "-flimit=$bad"
  err_is "linkcheck: -flimit=$bad: the limit must be an address in hexadecimal (0 to FFFF)"
  [ ! -e bad.srec ] || fail "-flimit=$bad: a program was left"
done

# ---- lwlink's messages -------------------------------------------------------
note "an undefined symbol, named in the user's file"
fresh undefined
printf 'void missing_fn(void);\nint main(void) { missing_fn(); return 0; }\n' > und.c
mkdir sub
cp und.c sub/und2.c
for inputs in "und.c" "sub/und2.c"; do
  v -musim "$inputs" -o u.srec
  expect_status 1 "an undefined symbol in $inputs"
  base=$(basename "$inputs" .c)
  err_is "lwlink: External symbol _missing_fn not found in $base.o:code
lwlink: External symbol _missing_fn not found in $base.o:code
lwlink: Incomplete reference at $base.o:code+01"
  same_text "files after a failed link" "$(files_in .)" "sub/und2.c
und.c"
done
# An object the user names keeps the user's name.
vok -musim -c und.c -o sub/u.o
v -musim sub/u.o -o u.srec
expect_status 1 "an undefined symbol in sub/u.o"
err_has "lwlink: External symbol _missing_fn not found in sub/u.o:code"

note "a raw program, checked by its length"
fresh raw
printf 'int twice = 2;\nint main(void) { return twice; }\n' > r.c
vok -mto -forg=3000 -fdata=C000 r.c -Wl,--format=raw -o r.raw
ref --thomto --raw --org=3000 --data=C000 -o ref.raw r.c
same_bytes "a raw program" r.raw ref.raw

note "-MF given twice: cpp writes the last, which is the one checked"
fresh twice-mf
printf 'int main(void) { return 0; }\n' > m.c
vok -musim -MD -MF a.d -MF b.d -c m.c
same_text "files after -MF twice" "$(files_in .)" "b.d
m.c
m.o"

note "the user's own map"
fresh map
printf 'int main(void) { return 0; }\n' > m.c
vok -musim m.c -o m.srec -Wl,--map=m.map
grep -qx 'Symbol: _main (m.o) = [0-9A-F]*' m.map || fail "the map does not name m.o:
$(head -40 m.map)"
ref --usim -o ref.srec m.c
same_bytes "with a map" m.srec ref.srec
note ok
