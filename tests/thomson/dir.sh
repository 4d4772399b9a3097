# A disk vek-media writes lists in BASIC 512's DIR as `vek-media list`
# says: names, extensions, kinds, modes, sizes, and the free space (DSKF),
# read from the TO8's screen. The disk holds a program that returns at
# once (AUTO.BAT runs it), a program built by vek, data files of several
# sizes (none, one block, three), and a file added afterwards; then BASIC
# itself saves a file on it (SAVEM), which vek-media lists and extracts
# too. The same disk as a SAP archive does the same.
source "$(dirname "$0")/common.sh"

fresh dir
write_game game.c
vok -mto game.c -o game.bin
printf '\000\000\001\240\000\071\377\000\000\240\000' > rts.bin # RTS at 0xA000
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "%c", 65 + i % 26 }' > level1.dat
: > empty.dat
printf 'notes\n' > notes.txt
"$vek_media" write --name title -o list.fd rts.bin game.bin --data level1.dat --data empty.dat
"$vek_media" add --data list.fd notes.txt
"$vek_media" write --name title -o list.sap rts.bin game.bin --data level1.dat --data empty.dat
"$vek_media" add --data list.sap notes.txt

alphabet=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
for disk in list.fd list.sap; do
  n=$(($("$vek_media" list "$disk" | wc -l) - 1))
  [ "$n" = 6 ] || fail "$disk: vek-media lists $n files, not 6"
  # 1000 bytes from 0x6100. Then CLS puts "OK" on row 0 and what is typed
  # next on row 1 (the glyphs' reference); DIR's header is row 5, its
  # files from row 7 on.
  emu "$disk" TO8 2500 "dir-${disk#*.}" 350 "B~~~~~~~~~~~~~~~~~~~~SAVEM\"SAVED\",24832,25831,24832
~~~~~~~~~~~~~~~~~~~~CLS
$alphabet
DIR
~~~~~~~~"
  "$vek_media" list "$disk" > listing
  n=$(($(wc -l < listing) - 1))
  same_text "$disk: the file BASIC saved" "$(sed -n 7p listing)" "SAVED    BIN M B 2   1010 bytes"
  rm -f saved.bin
  "$vek_media" extract "$disk" SAVED
  same_text "$disk: SAVED.BIN's block and end" "$(od -An -tx1 -N5 saved.bin) $(tail -c 5 saved.bin | od -An -tx1)" \
    " 00 03 e8 61 00  ff 00 00 61 00"
  python3 "$screen_text" "$work/dir-${disk#*.}.png" 1 "$alphabet" > screen
  # (DIR shows the date of BASIC's file further right.)
  same_text "$disk: the files DIR lists" "$(sed -n "8,$((7 + n))p" screen | cut -c1-19 | sed 's/ *$//')" \
    "$(head -n "$n" listing | cut -c1-19 | sed 's/ *$//')"
  same_text "$disk: the line after them" "$(sed -n "$((8 + n))p" screen)" OK
  free=$(tail -n 1 listing | awk '{ print $1 }')
  same_text "$disk: DSKF" "$(sed -n 6p screen | awk '{ print $NF }')" "$free"
  note "$disk: DIR lists what vek-media lists ($n files, $free KB free), BASIC's SAVED.BIN too"
done
