# Programs built by vek from C start from each medium on the emulated
# machines: an MO5 tape (the autostart types LOADM"",,R), a TO8 tape
# (BASIC 512, then LOADM"CASS:",,R), and a TO8 disk and its SAP archive,
# where only BASIC 512's key is pressed and AUTO.BAT runs the program.
source "$(dirname "$0")/common.sh"

fresh run
write_game game.c
#      target medium model frames [at keys, then Return] (none: the autostart's)
cases=(
  "mo k7 MO5 2000"
  "to k7 TO8 3000 350 B~~~~~~~~~~LOADM\"CASS:\",,R"
  "to fd TO8 1500"
  "to sap TO8 1500"
)
for c in "${cases[@]}"; do
  read -r target medium model frames at keys <<< "$c"
  shot=$target-$medium
  vok -B "$media_dir" "-m$target" game.c -o "game.$medium"
  [ -f "game.$medium" ] || fail "-m$target -o game.$medium made no medium"
  same_text "$shot: the medium's catalogue" "$("$vek_media" list "game.$medium" | grep -v 'KB free' | cut -c1-14)" \
    "$([ "$medium" = k7 ] && echo "GAME     BIN M" || printf 'GAME     BIN M\nAUTO     BAT B')"
  if [ -n "${at:-}" ]; then
    emu "game.$medium" "$model" "$frames" "$shot" "$at" "$keys"$'\n'
  else
    emu "game.$medium" "$model" "$frames" "$shot"
  fi
  ran "$shot" "$game_result"
  note "$shot: ran on the $model"
done
# The BIN itself is what it was: the same bytes as cmoc's own driver makes.
vok -mto game.c -o game.bin
ref --thomto -o ref.bin game.c
same_bytes "-o game.bin" game.bin ref.bin
