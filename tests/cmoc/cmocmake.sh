#!/usr/bin/env bash
# A Makefile written for cmoc's own driver (options before the inputs,
# --thomto or --thommo, --deps) built once with CC=cmoc and once with
# CC=vek: the same programs and objects byte for byte, the same .d files,
# nothing on standard error, and the same objects rebuilt after a header
# is touched.
#
# usage: cmocmake.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

write_makefile() {
  cat > "$1/Makefile" <<'MAKE'
CC = cmoc
TARGET = --thomto
CFLAGS = -Iinc --deps
OBJS = obj/main.o obj/gfx.o obj/snd.o obj/util.o
game.bin: $(OBJS)
	$(CC) $(TARGET) -o $@ $(OBJS)
obj/%.o: src/%.c | obj
	$(CC) -c $(TARGET) $(CFLAGS) -o $@ $<
obj:
	mkdir -p obj
-include $(OBJS:.o=.d)
MAKE
}

# build DIR CC TARGET: make in DIR; its standard error must stay empty.
build() {
  local dir=$1 cc=$2 target=$3
  if [ "$cc" = cmoc ]; then
    PKGDATADIR=$data make -C "$dir" CC=cmoc TARGET="$target" > "$work/make.out" 2> "$work/make.err" ||
      fail "make with cmoc failed: $(cat "$work/make.out" "$work/make.err")"
  else
    make -C "$dir" CC="$cc" TARGET="$target" > "$work/make.out" 2> "$work/make.err" ||
      fail "make with vek failed: $(cat "$work/make.out" "$work/make.err")"
  fi
  [ ! -s "$work/make.err" ] || fail "make with $cc said on standard error:
$(cat "$work/make.err")"
  temps_left make
}
# The sources the last make compiled, sorted, on one line.
compiled() { sed -n 's|.* -o obj/[a-z]*\.o src/\([a-z]*\)\.c$|\1|p' "$work/make.out" | sort | tr '\n' ' ' | sed 's/ $//'; }

for target in --thomto --thommo; do
  note "$target"
  rm -rf "$work/cmoc" "$work/vek"
  for side in cmoc vek; do
    gen_project "$work/$side"
    write_makefile "$work/$side"
  done
  build "$work/cmoc" cmoc "$target"
  build "$work/vek" "$vek -specs=$specs" "$target"
  same_text "sources compiled" "$(compiled)" "gfx main snd util"
  same_text "files made" "$(files_in "$work/vek")" "$(files_in "$work/cmoc")"
  for f in game.bin obj/main.o obj/gfx.o obj/snd.o obj/util.o obj/main.d obj/gfx.d obj/snd.d obj/util.d; do
    same_bytes "$f ($target)" "$work/vek/$f" "$work/cmoc/$f"
  done
  for header in inc/common.h inc/gfx.h inc/snd.h src/local.h; do
    for side in cmoc vek; do
      touch_after "$work/$side/$header" "$work/$side"/obj/*.o "$work/$side/game.bin"
      if [ "$side" = cmoc ]; then build "$work/cmoc" cmoc "$target"; else build "$work/vek" "$vek -specs=$specs" "$target"; fi
      same_text "sources $side recompiled after touching $header" "$(compiled)" "$(dependants "$header")"
    done
    same_bytes "game.bin after touching $header ($target)" "$work/vek/game.bin" "$work/cmoc/game.bin"
  done
done
note ok
