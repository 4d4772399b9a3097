#!/usr/bin/env bash
# Outputs the tools cannot write whole: lwasm and lwlink exit 0 when their
# file system is full or will not take the file, and cmoc and mv leave a
# partial file behind. Each run on small tmpfs mounts (a private mount
# namespace, as root): status 1, a message naming the file, nothing partial
# left (an old program included), TMPDIR left empty; where every output
# could be written whole, the run succeeds with them byte for byte.
#
# usage: writes.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
if [ "${VEK_WRITES_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -m true 2> /dev/null; then
    [ "${CI:-}" != true ] || {
      echo "FAIL (writes): needs root and unshare -m for its tmpfs mounts; CI=true needs it" >&2
      exit 1
    }
    echo "skipped: needs root and unshare -m for its tmpfs mounts"
    exit 77
  fi
  VEK_WRITES_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/common.sh"

expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1:
$(cat "$work/err")"
}
# tmpfs DIR SIZE [OPTIONS]: a tmpfs of SIZE mounted on DIR (made).
tmpfs() {
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2${3:+,$3}" tmpfs "$1" || fail "mount tmpfs on $1"
  cleanup_steps+=("cd /" "umount '$1'")
}
# fill DIR BYTES: a file DIR/.fill takes all but about BYTES of its space.
fill() {
  local avail
  avail=$(df -B1 --output=avail "$1" | tail -1)
  head -c $((avail - $2)) /dev/zero > "$1/.fill" 2> /dev/null || true
}
# 500 small functions: a 600 KB .s, a 64 KB object.
big_c() {
  local i
  for ((i = 1; i <= 500; i++)); do
    printf 'int f%d(int a, int b) { int c = a * %d + b; if (c > 10) c -= a; return c + %d; }\n' \
      "$i" "$i" "$i"
  done > "$1"
  printf 'int main(void) { return f1(1, 2); }\n' >> "$1"
}

fresh src
big_c big.c
printf 'int main(void) { return 0; }\n' > small.c
src=$work/src
# The reference object and programs, written where there is room.
vok -musim -c big.c -o ref.o
vok -musim big.c -o ref.srec

note "-c big.c in a full 64 KiB file system"
tmpfs "$work/full" 64k
cd "$work/full"
big_c big.c
v -musim -c big.c
expect_status 1 "-c big.c in a full file system"
err_has "big.o: incomplete LWOBJ16 object"
same_text "files after -c in a full file system" "$(files_in .)" "big.c"
rm -f big.c

note "-save-temps -c: cmoc cannot write its .s in a full file system"
tmpfs "$work/full2" 128k
cd "$work/full2"
big_c big.c
v -musim -save-temps -c big.c
expect_status 1 "-save-temps -c big.c in a full file system"
err_has "failed to write output assembly file ./big.s"
same_text "files after -save-temps -c in a full file system" "$(files_in .)" "big.c
big.i"

note "-S into a full file system: the move of cmoc's .s cut short"
tmpfs "$work/full3" 64k
cd "$src"
v -musim -S big.c -o "$work/full3/big.s"
expect_status 1 "-S -o into a full file system"
err_has "$work/full3/big.s"
same_text "files after -S -o into a full file system" "$(files_in "$work/full3")" ""
cd "$work/full3"
v -musim -S "$src/big.c"
expect_status 1 "-S in a full directory"
err_has "big.s"
same_text "files after -S in a full directory" "$(files_in .)" ""

note "TMPDIR nearly full"
tmpfs "$work/tmpfs" 640k
cd "$src"
saved_tmpdir=$TMPDIR
export TMPDIR=$work/tmpfs/t
mkdir -p "$TMPDIR"
# Room for cmoc's .s but not for an object beside it: the object does not
# go there, so the run works.
fill "$work/tmpfs" $((620 * 1024))
vok -musim -c big.c -o out.o
same_bytes "-c -o with TMPDIR nearly full" out.o ref.o
rm -f out.o "$work/tmpfs/.fill"
# No room for the .s: cmoc says so.
fill "$work/tmpfs" $((300 * 1024))
v -musim -c big.c -o out.o
expect_status 1 "-c -o with no room in TMPDIR"
err_has "failed to write output assembly file"
[ ! -e out.o ] || fail "-c -o with no room in TMPDIR left out.o"
export TMPDIR=$saved_tmpdir

note "a link onto a full file system, over an old program"
tmpfs "$work/full4" 64k
cd "$src"
for target in usim to mo; do
  suffix=$(program_suffix "$target")
  rm -f "$work/full4/.fill"
  vok "$(vek_target "$target")" small.c -o "$work/full4/big.$suffix"
  fill "$work/full4" 8192
  v "$(vek_target "$target")" big.c -o "$work/full4/big.$suffix"
  expect_status 1 "a link onto a full file system ($target)"
  err_has "full4/big.$suffix: incomplete"
  same_text "files after a link onto a full file system ($target)" "$(files_in "$work/full4")" ".fill"
done
# A raw program (lwlink's --format=raw) has no structure: as long as the
# map says.
rm -f "$work/full4/.fill"
vok -mto small.c -Wl,--format=raw -o "$work/full4/big.raw"
fill "$work/full4" 8192
v -mto big.c -Wl,--format=raw -o "$work/full4/big.raw"
expect_status 1 "a raw program onto a full file system"
err_has "full4/big.raw: incomplete raw program"
same_text "files after a raw link onto a full file system" "$(files_in "$work/full4")" ".fill"

note "-save-temps: the link script into a full file system"
vok -musim -c small.c -o small.o
tmpfs "$work/full6" 64k
cd "$work/full6"
fill "$work/full6" 0
v -musim -save-temps "$src/small.o" -o "$src/script.srec"
expect_status 1 "the link script into a full file system"
err_has "cmoc.link: cannot write the link script: No space left on device"
same_text "files after the link script into a full file system" "$(files_in "$work/full6")" ".fill"
[ ! -e "$src/script.srec" ] || fail "a link whose script was cut short left its program"
cd "$src"

note "a dependency file into a full file system: cpp's file goes"
tmpfs "$work/full5" 64k
cd "$src"
printf '#include <cmoc.h>\n#include <assert.h>\n#include <setjmp.h>\nint main(void) { return 0; }\n' > deps.c
for mp in "" -MP; do
  fill "$work/full5" 40
  v -musim -MD $mp -MF "$work/full5/deps.d" -c deps.c -o deps.o
  # cpp says so (without the name), but leaves the file it began.
  expect_status 1 "-MD $mp into a full file system"
  err_has "No space left on device"
  same_text "files after -MD $mp into a full file system" "$(files_in "$work/full5")" ".fill"
  [ ! -e deps.o ] || fail "-MD $mp into a full file system left deps.o"
  rm -f "$work/full5/.fill"
  vok -musim -MD $mp -MF "$work/full5/deps.d" -c deps.c -o deps.o
  rm -f "$work/full5/deps.d" deps.o
done

note "lwasm and lwlink into a read-only file system"
tmpfs "$work/ro" 64k ro
cd "$src"
cases=(
  "-c,small.c,-o,$work/ro/small.o" "$work/ro/small.o: no LWOBJ16 object was written"
  "small.c,-o,$work/ro/small.srec" "Cannot open output file $work/ro/small.srec"
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  IFS=',' read -r -a argv <<< "${cases[i]}"
  v -musim "${argv[@]}"
  expect_status 1 "vek ${argv[*]}"
  err_has "${cases[i + 1]}"
done
cd "$work/ro"
v -musim -c "$src/small.c"
expect_status 1 "-c in a read-only directory"
err_has "small.o: no LWOBJ16 object was written"
same_text "files in the read-only file system" "$(files_in "$work/ro")" ""
cd "$work" # out of the mounts, which the clean-up unmounts
note ok
