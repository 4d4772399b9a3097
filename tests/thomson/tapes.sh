# Each tape vek writes equals byte for byte what the machine's own SAVEM
# writes for the same bytes. The machine loads the program from the tape
# vek made (LOADM, not run), then SAVEMs it after it on the same tape, and
# then SAVEMs its first bytes as a file of exactly one full block (244
# bytes of program on an MO tape, 245 on a TO tape, the block's limit). The
# tape must then be vek's tape twice and vek-media's tape of that block.
source "$(dirname "$0")/common.sh"

fresh tapes
write_game game.c
# octal BYTE: the byte whose value is BYTE, for printf.
octal() { printf '\\%03o' "$1"; }
#      target model full-block at keys-before-LOADM loading-device
cases=("mo MO5 244 150 - " "to TO8 245 350 B~~~~~~~~~~ CASS:")
for c in "${cases[@]}"; do
  read -r target model full at before device <<< "$c"
  [ "$before" = - ] && before=
  vok -B "$media_dir" "-m$target" game.c -o game.k7
  vok "-m$target" game.c -o game.bin
  # game.bin is one block, then the end block: its address and length.
  read -r length address <<< "$(od -An -tu1 -j1 -N4 game.bin |
    awk '{ print $1 * 256 + $2, $3 * 256 + $4 }')"
  [ "$(stat -c %s game.bin)" = $((length + 10)) ] || fail "-m$target: game.bin is not one block"
  # The first $full bytes of the program, as a BIN that runs from its start.
  hi=$(octal $((address / 256)))
  {
    printf "\\000\\000$(octal "$full")$hi\\000"
    tail -c +6 game.bin | head -c "$full"
    printf "\\377\\000\\000$hi\\000"
  } > full.bin
  "$vek_media" write "--$target" --name full -o full.k7 full.bin
  cp game.k7 saved.k7
  emu saved.k7 "$model" 4000 "saved-$target" "$at" \
    "${before}LOADM\"$device\"
~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~SAVEM\"${device}GAME\",$address,$((address + length - 1)),$address
~~~~~~~~~~~~~~~~~~~~SAVEM\"${device}FULL\",$address,$((address + full - 1)),$address
~~~~~~~~"
  cat game.k7 game.k7 full.k7 > want.k7
  cmp -s saved.k7 want.k7 || fail "-m$target: the tape the $model saved differs from vek's:
$("$vek_media" list saved.k7 2>&1)
$(cmp saved.k7 want.k7 2>&1)"
  note "-m$target: the $model's SAVEM wrote vek's tape byte for byte"
done
