#!/usr/bin/env bash
# make with -MMD -MP building a multi-file Thomson TO program: the program
# is byte for byte cmoc's own build; a no-op make does nothing; a touched
# header rebuilds exactly the objects of its dependants; a header removed
# together with its #include breaks nothing (-MP).
#
# usage: make.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

proj=$work/proj
gen_project "$proj"
cat > "$proj/Makefile" <<MAKE
CC = $vek -specs=$specs
CFLAGS = -mto -Iinc
OBJS = obj/main.o obj/gfx.o obj/snd.o obj/util.o
game.bin: \$(OBJS)
	\$(CC) \$(CFLAGS) -o \$@ \$(OBJS)
obj/%.o: src/%.c | obj
	\$(CC) \$(CFLAGS) -MMD -MP -c \$< -o \$@
obj:
	mkdir -p obj
-include \$(OBJS:.o=.d)
MAKE
# The sources the last make compiled, sorted, on one line.
compiled() { sed -n 's|.* -c src/\([a-z]*\)\.c -o .*|\1|p' "$work/make.out" | sort | tr '\n' ' ' | sed 's/ $//'; }
build() {
  make -C "$proj" > "$work/make.out" 2>&1 || fail "make failed:
$(cat "$work/make.out")"
  temps_left make
}

note "build"
build
same_text "sources compiled" "$(compiled)" "gfx main snd util"
project_reference "$proj" to "$work/ref.bin"
same_bytes "game.bin" "$proj/game.bin" "$work/ref.bin"
for b in main gfx snd util; do
  [ -f "$proj/obj/$b.d" ] || fail "no obj/$b.d"
  grep -q "^obj/$b.o:" "$proj/obj/$b.d" || fail "obj/$b.d names no obj/$b.o:
$(cat "$proj/obj/$b.d")"
done
grep -q 'inc/snd.h:' "$proj/obj/main.d" || fail "obj/main.d has no -MP target for inc/snd.h:
$(cat "$proj/obj/main.d")"

note "no-op make"
build
same_text "sources compiled by a no-op make" "$(compiled)" ""

for header in inc/common.h inc/gfx.h inc/snd.h src/local.h; do
  note "touch $header"
  touch_after "$proj/$header" "$proj"/obj/*.o "$proj/game.bin"
  build
  same_text "sources recompiled after touching $header" "$(compiled)" "$(dependants "$header")"
  build
  same_text "sources compiled after the rebuild" "$(compiled)" ""
done

note "a header and its #include removed (-MP)"
sed -i '/snd.h/d' "$proj/src/main.c"
printf 'int snd_beeps(int n);\n' > "$proj/src/main.h"
sed -i '1i #include "main.h"' "$proj/src/main.c"
rm "$proj/inc/snd.h"
sed -i 's|#include "snd.h"|int snd_beeps(int n);|' "$proj/src/snd.c"
build
same_text "sources recompiled after removing inc/snd.h" "$(compiled)" "main snd"
project_reference "$proj" to "$work/ref2.bin"
same_bytes "game.bin after the change" "$proj/game.bin" "$work/ref2.bin"
note ok
