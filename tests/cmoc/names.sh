#!/usr/bin/env bash
# Output names: file names with blanks and inputs in other directories, a
# user's own x.s beside x.c, two inputs of one base name in one run, and
# two vek runs compiling one source in one directory at once. Each result
# byte for byte what cmoc's own driver builds; no temporary left.
#
# usage: names.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

# ---- Blanks and other directories ---------------------------------------
note "blanks in names, inputs in other directories"
fresh blanks
mkdir -p "my src" "out dir" lib
printf '#include <cmoc.h>\nint helper(void);\nint main(void) { printf("hi %%d\\n", helper()); return 5; }\n' \
  > "my src/hello world.c"
printf 'int helper(void) { return 17; }\n' > lib/helper.c
vok -musim "my src/hello world.c" lib/helper.c -o "out dir/hello world.srec"
run_status=0
out=$(usim "out dir/hello world.srec") || run_status=$?
same_text "usim output" "$out" "hi 17"
same_text "usim status" "$run_status" 5
# -c writes each object in the current directory, named after its input.
vok -musim -c "my src/hello world.c" lib/helper.c
same_text "objects of -c" "$(files_in . | grep '\.o$')" "hello world.o
helper.o"
# cmoc's own driver hands its preprocessor a name with blanks unquoted: its
# reference is built from a copy without them.
mkdir ref
cp "my src/hello world.c" ref/hello_world.c
(cd ref && ref --usim -c hello_world.c && ref --usim -c ../lib/helper.c &&
  ref --usim -o hello_world.srec hello_world.o helper.o)
same_bytes "object with blanks" "hello world.o" ref/hello_world.o
same_bytes "object from another directory" helper.o ref/helper.o
same_bytes "program with blanks" "out dir/hello world.srec" ref/hello_world.srec
same_text "files left" "$(files_in . | grep -v '^ref/')" "hello world.o
helper.o
lib/helper.c
my src/hello world.c
out dir/hello world.srec"

# ---- The user's own files beside the source -----------------------------
# Each case: vek's arguments; the user's x.s and x.i must survive them.
note "x.s and x.i beside x.c survive"
for args in "-c,x.c" "-musim,x.c,-o,x.srec" "-c,x.c,-o,other.o" "-mmo,-c,x.c"; do
  fresh own
  printf '#include <cmoc.h>\nint main(void) { printf("x\\n"); return 0; }\n' > x.c
  printf '* my own assembly\n' > x.s
  printf '/* my own preprocessed text */\n' > x.i
  IFS=',' read -r -a argv <<< "$args"
  vok "${argv[@]}"
  same_text "x.s after vek ${argv[*]}" "$(cat x.s)" "* my own assembly"
  same_text "x.i after vek ${argv[*]}" "$(cat x.i)" "/* my own preprocessed text */"
done

# -save-temps would keep x.s and x.i over the user's inputs: refused.
note "-save-temps over an input"
for other in x.s x.i; do
  fresh kept
  printf 'int main(void) { return 0; }\n' > x.c
  printf '* my own assembly\n' > x.s
  printf '/* my own preprocessed text */\n' > x.i
  v -save-temps -c x.c "$other"
  same_text "status of -save-temps -c x.c $other" "$status" 1
  err_has "input file \`$other' is the same as file \`$other' kept by -save-temps for \`x.c'"
  same_text "x.s after -save-temps -c x.c $other" "$(cat x.s)" "* my own assembly"
  same_text "x.i after -save-temps -c x.c $other" "$(cat x.i)" "/* my own preprocessed text */"
  same_text "files left" "$(files_in .)" "x.c
x.i
x.s"
done

# ---- Names the tools would take for something else ---------------------
note "names beginning with '-', a directory as -o"
fresh dash
mkdir sub dir sub2
printf '#include <cmoc.h>\nint main(void) { printf("dash\\n"); return 3; }\n' > ./-dash.c
cp ./-dash.c sub/-lead.c
cp ./-dash.c plain.c
printf 'mine\n' > dir/plain.o
(mkdir ref && cd ref && ref --usim -o plain.srec ../plain.c && ref --usim -c ../plain.c)
vok -musim -c ./-dash.c sub/-lead.c
same_bytes "object of ./-dash.c" ./-dash.o ref/plain.o
same_bytes "object of sub/-lead.c" ./-lead.o ref/plain.o
vok -musim -S ./-dash.c
# (The assembly names its source.)
grep -q '^_main' ./-dash.s || fail "-S ./-dash.c: no assembly of main in ./-dash.s"
vok -musim ./-dash.c -o -prog.srec
same_bytes "program -prog.srec" ./-prog.srec ref/plain.srec
same_text "usim -prog.srec" "$(usim ./-prog.srec || true)" "dash"
vok -musim ./-dash.c
same_bytes "program named after ./-dash.c" ./-dash.srec ref/plain.srec
vok -musim --deps -c ./-dash.c
same_text "./-dash.c's dependencies" "$(cat ./-dash.d)" "./-dash.o -dash.d : ./-dash.c"
# -o names a file, never a directory to move into or an option of mv.
vok -musim -c plain.c -o --target-directory=sub2
same_bytes "object named --target-directory=sub2" ./--target-directory=sub2 ref/plain.o
for args in "-c plain.c -o dir" "-S plain.c -o dir"; do
  read -r -a argv <<< "$args"
  v -musim "${argv[@]}"
  same_text "status of vek $args" "$status" 1
  err_has "dir"
  same_text "dir after vek $args" "$(files_in dir)" "plain.o"
  same_text "dir/plain.o after vek $args" "$(cat dir/plain.o)" "mine"
done
same_text "files left" "$(files_in . | grep -v '^ref/')" "--target-directory=sub2
-dash.c
-dash.d
-dash.o
-dash.s
-dash.srec
-lead.o
-prog.srec
dir/plain.o
plain.c
sub/-lead.c"

# ---- a/x.c and b/x.c in one run -----------------------------------------
note "a/x.c b/x.c in one run"
fresh samebase
mkdir a b
printf 'int from_a(void) { return 10; }\n' > a/x.c
printf 'int from_b(void) { return 20; }\n' > b/x.c
printf '#include <cmoc.h>\nint from_a(void);\nint from_b(void);\nint main(void) { printf("%%d %%d\\n", from_a(), from_b()); return 0; }\n' > main.c
for target in usim to; do
  suffix=$(program_suffix "$target")
  vok "$(vek_target "$target")" a/x.c b/x.c main.c -o "prog.$suffix"
  mkdir -p "ref-$target/a" "ref-$target/b"
  (cd "ref-$target/a" && ref "$(cmoc_target "$target")" -c ../../a/x.c)
  (cd "ref-$target/b" && ref "$(cmoc_target "$target")" -c ../../b/x.c)
  (cd "ref-$target" && ref "$(cmoc_target "$target")" -o "ref.$suffix" a/x.o b/x.o ../main.c)
  same_bytes "a/x.c b/x.c ($target)" "prog.$suffix" "ref-$target/ref.$suffix"
done
same_text "usim output" "$(usim prog.srec)" "10 20"

# ---- Two runs at once in one directory ----------------------------------
# Two builds of one source with different macros, started together, several
# times over: each object must be its own build's, byte for byte.
note "two vek runs at once on one source"
fresh concurrent
{
  printf '#include <cmoc.h>\n'
  for i in $(seq 1 60); do
    printf 'int f%d(int v) { return v * %d + WHICH; }\n' "$i" "$i"
  done
  printf 'int main(void) { printf("%%d\\n", f1(WHICH)); return WHICH; }\n'
} > same.c
mkdir ref
for which in 1 2; do
  (cd ref && ref --usim -c -DWHICH=$which -o "same$which.o" ../same.c)
  (cd ref && ref --usim -DWHICH=$which -o "same$which.srec" ../same.c)
done
for round in $(seq 1 10); do
  rm -f same1.* same2.* ./*.s ./*.i
  s1=0 s2=0
  "$vek" -specs="$specs" -musim -c -DWHICH=1 same.c -o same1.o 2> err1 & p1=$!
  "$vek" -specs="$specs" -musim -c -DWHICH=2 same.c -o same2.o 2> err2 & p2=$!
  wait "$p1" || s1=$?
  wait "$p2" || s2=$?
  [ "$s1$s2" = 00 ] || fail "round $round: statuses $s1 and $s2: $(cat err1 err2)"
  same_bytes "round $round, first run" same1.o ref/same1.o
  same_bytes "round $round, second run" same2.o ref/same2.o
  "$vek" -specs="$specs" -musim -DWHICH=1 same.c -o same1.srec 2> err1 & p1=$!
  "$vek" -specs="$specs" -musim -DWHICH=2 same.c -o same2.srec 2> err2 & p2=$!
  wait "$p1" || s1=$?
  wait "$p2" || s2=$?
  [ "$s1$s2" = 00 ] || fail "round $round, linked: statuses $s1 and $s2: $(cat err1 err2)"
  same_bytes "round $round, first program" same1.srec ref/same1.srec
  same_bytes "round $round, second program" same2.srec ref/same2.srec
  temps_left "round $round"
done
same_text "files left" "$(files_in . | grep -v '^ref/')" "err1
err2
same.c
same1.o
same1.srec
same2.o
same2.srec"
note ok
