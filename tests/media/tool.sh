# vek-media's command line, against the built program: what it refuses
# (before anything is written: no medium, an old one left as it was, no
# temporary file beside it), what it writes and reads back, and a medium
# that is a symbolic link.
#   tool.sh VEK-MEDIA
set -euo pipefail
media=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/vek-media-tool-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL (tool): $*" >&2
  exit 1
}

# bin ADDRESS LENGTH: a BIN of one block of LENGTH bytes at ADDRESS (hex).
bin() {
  local a=$((16#$1)) n=$2
  printf "$(printf '\\000\\%03o\\%03o\\%03o\\%03o' $((n / 256)) $((n % 256)) $((a / 256)) $((a % 256)))"
  head -c "$n" /dev/zero | tr '\0' '\071'
  printf "$(printf '\\377\\000\\000\\%03o\\%03o' $((a / 256)) $((a % 256)))"
}
bin A000 300 > game.bin
bin 2800 300 > mo.bin
bin A000 16641 > big_to.bin # 0xA000 + 0x4101: past 0xDFFF
bin 2800 30977 > big_mo.bin # 0x2800 + 0x7901: past 0x9FFF
printf 'hello\n' > text.bin
head -c 330000 /dev/zero > huge.dat
mkdir many
for i in $(seq 1 111); do : > "many/d$i.dat"; done

# refuses MESSAGE ARGS...: vek-media write ARGS fails saying MESSAGE, and
# leaves old.fd, old.k7 and old.sap as they were and nothing else.
refuses() {
  local want=$1
  shift
  for m in fd k7 sap; do printf 'old %s\n' "$m" > "old.$m"; done
  local status=0
  "$media" "$@" > out 2> err || status=$?
  [ "$status" = 1 ] || fail "vek-media $*: status $status, not 1"
  grep -qF -- "$want" err || fail "vek-media $*: said '$(cat err)', not '$want'"
  for m in fd k7 sap; do
    [ "$(cat "old.$m")" = "old $m" ] || fail "vek-media $*: old.$m was changed"
  done
  local left
  left=$(find . -maxdepth 1 -name '*.tmp*')
  [ -z "$left" ] || fail "vek-media $*: left $left"
}
refuses "text.bin: not a Thomson machine-code (BIN) file: byte 0 begins no block" \
  write -o old.fd text.bin
refuses "old.k7: OLD.BIN: the program does not fit in the memory of the TO machines: it loads 0xA000-0xE100" \
  write -o old.k7 big_to.bin
refuses "the RAM for programs is 0x2100-0x9FFF" write --mo -o old.k7 big_mo.bin
refuses "the program does not fit in the memory of the MO machines" write --mo -o old.sap game.bin
refuses "old.fd: HUGE.DAT: does not fit on the disk: it needs 324 KB, 314 KB are free" \
  write -o old.fd game.bin --data huge.dat
refuses "the disk's catalogue is full (112 files)" \
  write -o old.sap game.bin $(printf -- '--data many/d%s.dat ' $(seq 1 111))
refuses "\`my game' cannot be a file name on a Thomson" write --name "my game" -o old.k7 game.bin
refuses "\`old-1' cannot be a file name" write -o old-1.fd game.bin
refuses "x.dsk: the suffix names no medium (.k7, .fd or .sap)" write -o x.dsk game.bin
cp game.bin x.bin
refuses "X.BIN: two files of that name on one medium" write --name x -o old.k7 game.bin x.bin
refuses "nothing.bin: No such file or directory" write -o old.k7 nothing.bin
refuses "unknown option --frobnicate" write --frobnicate -o old.k7 game.bin
refuses "old.k7: files are added to a disk (.fd or .sap) only" add old.k7 game.bin
refuses "old.fd: not a disk image (7 bytes, not 327680)" add old.fd game.bin
[ ! -e old-1.fd ] && [ ! -e x.dsk ] || fail "a refused medium was written"

# A medium that is a symbolic link is refused; the link and what it names
# stay. A missing directory, or a directory in the medium's place, fail
# with nothing left.
echo target > target.fd
ln -s target.fd link.fd
refuses "link.fd: a symbolic link: not replaced" write -o link.fd game.bin
[ -L link.fd ] && [ "$(cat target.fd)" = target ] || fail "the link or its target changed"
refuses "no/such/dir/g.fd: No such file or directory" write -o no/such/dir/g.fd game.bin
mkdir dir.fd
refuses "dir.fd: Is a directory" write -o dir.fd game.bin
[ -z "$(ls -A dir.fd)" ] || fail "something was written into dir.fd"

# A write cut short (a file-size limit of 100 blocks: the disk image is
# 640) fails and leaves the old medium and no temporary file.
for m in fd k7; do printf 'old %s\n' "$m" > "old.$m"; done
status=0
(ulimit -f 100 && exec "$media" write -o old.fd game.bin) 2> err || status=$?
[ "$status" = 1 ] && grep -qF "vek-media: old.fd: File too large" err ||
  fail "a write past the file-size limit: status $status, $(cat err)"
[ "$(cat old.fd)" = "old fd" ] && [ -z "$(find . -maxdepth 1 -name '*.tmp*')" ] ||
  fail "a write past the file-size limit left $(ls)"

# A program low in the RAM is written, with a warning.
bin 7000 16 > low.bin
"$media" write -o low.k7 low.bin 2> err || fail "low.bin: $(cat err)"
[ "$(cat err)" = "vek-media: warning: low.k7: LOW.BIN loads from 0x7000, below 0x8000, where a TO8's BASIC 512 and its disk system keep data of their own: it may not start there" ] ||
  fail "low.bin: said $(cat err)"

# Written, listed, extracted: the bytes come back; -oFILE joined as vek
# gives it; the listing's columns.
"$media" write --mo -omo.k7 mo.bin
"$media" write -o game.k7 game.bin --data text.bin
"$media" write -o game.fd game.bin --data text.bin
"$media" write --no-auto -o game.sap game.bin
[ "$("$media" list mo.k7)" = "MO       BIN M B -   310 bytes" ] || fail "list mo.k7: $("$media" list mo.k7)"
[ "$("$media" list game.fd)" = "GAME     BIN M B 2   310 bytes
TEXT     BIN D B 2   6 bytes
AUTO     BAT B A 2   21 bytes
310 KB free" ] || fail "list game.fd: $("$media" list game.fd)"
[ "$(stat -c %s game.sap)" = 335426 ] || fail "game.sap is $(stat -c %s game.sap) bytes"
for m in game.k7 game.fd game.sap; do
  rm -f game.bin.out
  "$media" extract "$m" game -o game.bin.out
  cmp -s game.bin game.bin.out || fail "extract $m GAME gave other bytes"
done
"$media" extract game.fd text.bin && cmp -s text.bin text.bin || fail "extract TEXT.BIN"
(cd many && "$media" extract ../mo.k7 MO && cmp -s mo.bin ../mo.bin) || fail "extract to mo.bin"
refuses "game.sap: no file NOPE on it" extract game.sap nope
[ "$("$media" list game.sap)" = "GAME     BIN M B 2   310 bytes
314 KB free" ] || fail "list game.sap: $("$media" list game.sap)"

# add: into a disk or an archive, the files there kept; a refusal leaves
# the disk as it was.
"$media" add --data game.sap text.bin
"$media" add --mo --name second game.fd mo.bin
[ "$("$media" list game.sap | awk '{ print $1 }' | tr '\n' ' ')" = "GAME TEXT 312 " ] || fail "add to game.sap: $("$media" list game.sap)"
[ "$("$media" list game.fd | awk '{ print $1 }' | tr '\n' ' ')" = "GAME TEXT AUTO SECOND 308 " ] ||
  fail "add to game.fd: $("$media" list game.fd)"
cp game.fd before.fd
status=0
"$media" add game.fd game.bin 2> err || status=$?
[ "$status" = 1 ] && grep -qF "game.fd: GAME.BIN: the disk already has a file of that name" err ||
  fail "add of a second GAME.BIN: status $status, $(cat err)"
cmp -s game.fd before.fd || fail "a refused add changed game.fd"
# A damaged archive is read as such.
printf '\001' | dd of=game.sap bs=1 seek=5000 conv=notrunc status=none
status=0
"$media" list game.sap 2> err || status=$?
[ "$status" = 1 ] && grep -qF "game.sap: the SAP archive's track 1 sector 3 fails its check" err ||
  fail "a damaged game.sap: status $status, $(cat err)"
echo "tool: all checks passed"
