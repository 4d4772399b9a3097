#!/usr/bin/env bash
# -o GAME.k7, GAME.fd or GAME.sap: vek links the BIN in the work directory
# and vek-media puts it on the medium; the medium holds byte for byte the
# BIN cmoc's own driver makes. What cannot go on a medium is refused with
# no medium left (a failed link removes what -o names, but never a link)
# and no temporary left; .bin links as it always did.
#
# usage: media.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN VEK-MEDIA
vek_media_arg=$5
set -- "$1" "$2" "$3" "$4"
source "$(dirname "$0")/common.sh"
vek_media=$(absolute "$vek_media_arg")
media_dir=$(dirname "$vek_media")/

expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1:
$(cat "$work/err")"
}
game() { printf '#include <cmoc.h>\nint main(void) { printf("%%d\\n", 6 * 7); return 0; }\n' > game.c; }

note "each medium holds cmoc's BIN"
fresh media
game
for c in "to fd" "to sap" "to k7" "mo k7" "mo fd"; do
  read -r target medium <<< "$c"
  vok -B "$media_dir" "-m$target" game.c -o "game.$medium"
  ref "--thom$target" -o ref.bin game.c
  rm -f game.bin
  "$vek_media" extract "game.$medium" GAME.BIN -o game.bin
  same_bytes "-m$target -o game.$medium" game.bin ref.bin
  same_text "files after -m$target -o game.$medium" "$(files_in . | grep -v '^ref')" \
    "$(printf 'game.%s\n' "$medium" bin c | sort)"
  rm "game.$medium" game.bin
done

note "-fmedia-name= names the program; -ogame.k7 joined; -save-temps; GAME.SAP"
vok -B "$media_dir" -mmo -fmedia-name=hello game.c -ogame.k7
same_text "the tape's file" "$("$vek_media" list game.k7 | cut -c1-12)" "HELLO    BIN"
vok -B "$media_dir" -save-temps game.c -o kept.fd
same_text "the disk's files" "$("$vek_media" list kept.fd | head -n 2 | cut -c1-12)" "KEPT     BIN
AUTO     BAT"
[ -f cmoc.bin ] || fail "-save-temps keeps no cmoc.bin"
vok -B "$media_dir" game.c -o UPPER.SAP
same_text "UPPER.SAP's files" "$("$vek_media" list UPPER.SAP | head -n 1 | cut -c1-12)" "UPPER    BIN"

note ".bin links as it always did: no vek-media (none is on the program path)"
v -### game.c -o game.bin
expect_status 0 "-### -o game.bin"
! grep -q vek-media "$work/err" || fail "-o game.bin runs vek-media"
grep -q 'lwlink" "--format=decb" "-o" "game.bin"' "$work/err" ||
  fail "lwlink does not write game.bin: $(cat "$work/err")"

note "refusals leave no medium"
fresh refusals
game
# A failed link removes the program -o names, a medium too; a link is
# left alone, and vek-media never writes through one.
printf 'old\n' > old.fd
printf 'target\n' > target.k7
ln -s target.k7 link.k7
# A program from 0xDF00 runs past the TO machines' RAM.
v -B "$media_dir" -forg=DF00 game.c -o old.fd
expect_status 1 "a program past 0xDFFF"
err_has "the program does not fit in the memory of the TO machines: it loads 0xDF00-"
v -B "$media_dir" game.c -o link.k7
expect_status 1 "-o a symbolic link"
err_has "vek-media: link.k7: a symbolic link: not replaced"
[ -L link.k7 ] && [ "$(cat target.k7)" = target ] || fail "the link or its target changed"
v -B "$media_dir" game.c -o my-game.fd
expect_status 1 "a name the machines cannot take"
err_has "vek-media: \`my-game' cannot be a file name on a Thomson"
v -B "$media_dir" -musim game.c -o old.sap
expect_status 1 "-musim -o old.sap"
err_has "tapes and disks (.k7, .fd, .sap) are for the Thomson targets, -mto and -mmo"
same_text "files after the refusals" "$(files_in .)" "game.c
target.k7"

note "vek-media missing: said before lwlink runs"
wrapped_chain "$work/chain"
chain_bin=$work/chain/bin chain_sys=/usr/bin:/bin v game.c -o game.k7
expect_status 1 "no vek-media"
err_has "vek-media not found: put the directory of vek-media (installed beside vek) on PATH, or name it with -B DIR/ or COMPILER_PATH"
same_text "the tools run without vek-media" "$(tools_run)" "cmoc cpp lwasm"
same_text "files without vek-media" "$(files_in .)" "game.c
target.k7"
