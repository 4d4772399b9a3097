# A disk vek-media writes lists in BASIC 512's DIR as `vek-media list`
# says: names, extensions, kinds, modes, sizes, and the free space (DSKF),
# read from the TO8's screen. The disk holds a program that returns at
# once (AUTO.BAT runs it), a program built by vek, data files of several
# sizes (none, one block, three), and a file added afterwards; the same
# disk as a SAP archive lists the same.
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
  "$vek_media" list "$disk" > listing
  n=$(($(wc -l < listing) - 1))
  [ "$n" = 6 ] || fail "$disk: vek-media lists $n files, not 6"
  # CLS puts "OK" on row 0 and what is typed next on row 1 (the glyphs'
  # reference); DIR's header is row 5, its files from row 7 on.
  emu "$disk" TO8 1800 "dir-${disk#*.}" 350 "B~~~~~~~~~~~~~~~~~~~~CLS
$alphabet
DIR
~~~~~~~~"
  python3 "$screen_text" "$work/dir-${disk#*.}.png" 1 "$alphabet" > screen
  same_text "$disk: the files DIR lists" "$(sed -n "8,$((7 + n))p" screen)" \
    "$(head -n "$n" listing | cut -c1-19 | sed 's/ *$//')"
  same_text "$disk: the line after them" "$(sed -n "$((8 + n))p" screen)" OK
  free=$(tail -n 1 listing | awk '{ print $1 }')
  same_text "$disk: DSKF" "$(sed -n 6p screen | awk '{ print $NF }')" "$free"
  note "$disk: DIR lists what vek-media lists ($n files, $free KB free)"
done
