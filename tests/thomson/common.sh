# Shared by the tests on the emulated Thomson machines. Sourced by each
# test with six arguments:
#   VEK, SOURCE_DIR, BUILD_DIR, TOOLCHAIN  as for tests/cmoc/common.sh
#   EMULATOR    the emulator's directory (bin/retro-run, lib/); the
#               environment's VEK_THOMSON_EMULATOR wins over it
#   VEK_MEDIA   the vek-media program under test
# Where the emulator (or the tool chain, or python3 for reading screens) is
# absent the test is skipped (status 77), except with CI=true, where that
# is a failure.
emulator=${VEK_THOMSON_EMULATOR:-$5}
vek_media_arg=$6
set -- "$1" "$2" "$3" "$4"
missing=
for f in bin/retro-run lib/theodore_libretro.so; do
  [ -e "$emulator/$f" ] || missing="$missing $f"
done
command -v python3 > /dev/null 2>&1 || missing="$missing python3"
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL ($(basename "$0" .sh)): no Thomson emulator at $emulator (missing:$missing); CI=true needs it (set VEK_THOMSON_EMULATOR)" >&2
    exit 1
  fi
  echo "skipped: no Thomson emulator at $emulator (missing:$missing; set VEK_THOMSON_EMULATOR)"
  exit 77
fi
source "$(dirname "$0")/../cmoc/common.sh"
emulator=$(cd "$emulator" && pwd)
core=$emulator/lib/theodore_libretro.so
vek_media=$(absolute "$vek_media_arg")
# vek finds vek-media along its program path, as an installed vek finds it
# beside itself.
media_dir=$(dirname "$vek_media")/
screen_text=$here/screen-text.py

# emu MEDIUM MODEL FRAMES NAME [AT KEYS]: runs the machine with the medium
# (the core's autostart unless keys are given), leaving $work/NAME.png and
# $work/NAME.ram. The tape or disk is writable.
emu() {
  local medium=$1 model=$2 frames=$3 shot=$4
  shift 4
  if [ $# -gt 0 ]; then
    RETRO_WRITABLE=1 RETRO_NO_AUTORUN=1 "$emulator/bin/retro-run" "$core" "$medium" "$model" \
      "$frames" "$work/$shot.png" "$work/$shot.ram" "$@" > "$work/emu.out" 2>&1 ||
      fail "retro-run $medium $model failed: $(cat "$work/emu.out")"
  else
    "$emulator/bin/retro-run" "$core" "$medium" "$model" "$frames" "$work/$shot.png" \
      "$work/$shot.ram" > "$work/emu.out" 2>&1 ||
      fail "retro-run $medium $model failed: $(cat "$work/emu.out")"
  fi
}

# ran NAME TEXT: the machine's RAM at the end of run NAME holds TEXT.
ran() {
  grep -qaF -- "$2" "$work/$1.ram" || fail "$1: the program did not run: no '$2' in its RAM (screen: $work/$1.png)"
}

# A program that proves it ran: it computes 10! and leaves the text in RAM.
write_game() {
  cat > "$1" <<'EOC'
#include <cmoc.h>
char result[32];
int main(void) {
  unsigned long v = 1;
  for (unsigned char i = 1; i <= 10; i++) v *= i;
  sprintf(result, "RESULT=%lu;", v);
  printf("%s\n", result);
  for (;;) {}
  return 0;
}
EOC
}
game_result='RESULT=3628800;'
