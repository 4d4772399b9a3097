#!/usr/bin/env bash
# What goes wrong: a source cmoc rejects among good ones, an undefined
# symbol at the link, a missing tool or data directory, an unknown target,
# a language CMOC does not compile, an -o in a directory that does not
# exist. Each: a clear message, status 1, nothing of the failing step left,
# nothing of the user's touched, no temporary left.
#
# usage: failures.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

good() { printf '#include <cmoc.h>\nint %s(void) { return %s; }\n' "$2" "$3" > "$1"; }
# expect_status N WHAT
expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1:
$(cat "$work/err")"
}

# ---- A syntax error in one of three inputs ---------------------------------
note "syntax error in the second of three inputs, -c"
fresh syntax
good one.c one 1
printf 'int broken(void) {\n  return 1 +;\n}\n' > bad.c
good three.c three 3
v -musim -c one.c bad.c three.c
expect_status 1 "a syntax error"
err_has "bad.c:2: error: syntax error"
same_text "files after -c with one bad input" "$(files_in .)" "bad.c
one.c
one.o
three.c
three.o"

note "the same, linked"
fresh syntax-link
good one.c main 0
printf 'int broken(void) {\n  return 1 +;\n}\n' > bad.c
good three.c three 3
v -musim one.c bad.c three.c -o prog.srec
expect_status 1 "a syntax error before the link"
err_has "bad.c:2: error: syntax error"
same_text "files after a failed build" "$(files_in .)" "bad.c
one.c
three.c"

# ---- An undefined symbol ---------------------------------------------------
note "undefined symbol at the link"
fresh undefined
printf 'void missing_fn(void);\nint main(void) { missing_fn(); return 0; }\n' > und.c
for target in usim to mo; do
  v "$(vek_target "$target")" und.c -o "prog.$(program_suffix "$target")"
  expect_status 1 "an undefined symbol ($target)"
  grep -Eq 'External symbol _missing_fn not found in (.*/)?und\.o:code' "$work/err" ||
    fail "lwlink's message does not name _missing_fn in und.o:
$(cat "$work/err")"
  ! grep -Eq 'cc[A-Za-z0-9]{6}\.o' "$work/err" || fail "the message names a temporary object:
$(cat "$work/err")"
  same_text "files after a failed link ($target)" "$(files_in .)" "und.c"
done

# ---- Unknown target, other languages ----------------------------------------
note "unknown target and languages CMOC does not compile"
fresh lang
good x.c main 0
wrapped_chain "$work/chain"
# Each case: the arguments (one word, split on ','), and a text the
# message must hold (case ignored).
cases=(
  "-mfoo,x.c" "foo"
  "-mfoo,-c,x.c" "foo"
  "y.cc" "c++"
  "-c,y.cpp" "c++"
  "-x,c++,-c,x.c" "c++"
  "-c,y.m" "objective-c"
  "-c,y.f" "fortran"
)
printf 'int main() { return 0; }\n' > y.cc
cp y.cc y.cpp
cp y.cc y.m
printf '      END\n' > y.f
before=$(files_in .)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  IFS=',' read -r -a args <<< "${cases[i]}"
  chain_bin=$work/chain/bin chain_sys=/usr/bin:/bin v "${args[@]}"
  expect_status 1 "vek ${args[*]}"
  grep -qiF -- "${cases[i + 1]}" "$work/err" || fail "vek ${args[*]}: the message does not name '${cases[i + 1]}':
$(cat "$work/err")"
  same_text "tools run by vek ${args[*]}" "$(tools_run)" ""
  same_text "files after vek ${args[*]}" "$(files_in .)" "$before"
done

# ---- Missing tools and data directory ---------------------------------------
# Each case: the wrapped chain's option, the arguments, what the message
# must name (what is missing, and how to point vek there). vek says so
# before it runs any tool.
note "missing tool or data directory"
cases=(
  "omit=cmoc" "-c,x.c" "cmoc" "PATH"
  "omit=lwasm" "-c,x.c" "lwasm" "PATH"
  "omit=lwasm" "-c,y.s" "lwasm" "PATH"
  "omit=lwlink" "x.c,-o,x.bin" "lwlink" "PATH"
  "omit=cpp" "-c,x.c" "cpp" "PATH"
  "nodata" "-c,x.c" "data directory" "PKGDATADIR"
  "nodata" "x.c,-o,x.bin" "data directory" "PKGDATADIR"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  fresh missing
  good x.c main 0
  printf '\tSECTION code\n\tENDSECTION\n' > y.s
  rm -rf "$work/chain"
  wrapped_chain "$work/chain" "${cases[i]}"
  IFS=',' read -r -a args <<< "${cases[i + 1]}"
  # The chain alone: the system has a cpp of its own in /usr/bin.
  chain_bin=$work/chain/bin chain_sys= v "${args[@]}"
  what="vek ${args[*]} with ${cases[i]}"
  expect_status 1 "$what"
  err_has "${cases[i + 2]}"
  err_has "${cases[i + 3]}"
  ! grep -qx 'vek: installation problem, cannot exec.*' "$work/err" ||
    fail "$what: a bare installation problem: $(cat "$work/err")"
  same_text "tools run by $what" "$(tools_run)" ""
  same_text "files after $what" "$(files_in .)" "x.c
y.s"
done

# The data directory named by the environment, in place of the missing one.
note "data directory from PKGDATADIR"
fresh pkgdatadir
good x.c main 0
rm -rf "$work/chain"
wrapped_chain "$work/chain" nodata
chain_bin=$work/chain/bin chain_sys=/usr/bin:/bin PKGDATADIR=$data v -mto x.c -o x.bin
expect_status 0 "PKGDATADIR naming the data directory"
ref --thomto -o ref.bin x.c
same_bytes "with PKGDATADIR" x.bin ref.bin
tools_run > /dev/null

# ---- -o in a directory that does not exist ----------------------------------
note "-o in a missing directory"
for args in "-musim,x.c,-o,nodir/x.srec" "-c,x.c,-o,nodir/x.o" "-S,x.c,-o,nodir/x.s" \
  "-E,x.c,-o,nodir/x.i"; do
  fresh nodir
  good x.c main 0
  IFS=',' read -r -a argv <<< "$args"
  v "${argv[@]}"
  expect_status 1 "vek ${argv[*]}"
  err_has "nodir/x."
  same_text "files after vek ${argv[*]}" "$(files_in .)" "x.c"
done
note ok
