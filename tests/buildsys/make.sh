#!/usr/bin/env bash
# make with vek's dependency files: a parallel build, a second make that
# does nothing, and a touched header that rebuilds exactly the objects of
# the sources that include it (directly or through another header), then
# relinks.
source "$(dirname "$0")/common.sh"

# The README shows this Makefile as it is.
readme_make=$(awk '/^```make$/ { on = 1; next } /^```$/ { on = 0 } on' "$source_dir/README.md")
[ "$readme_make" = "$(cat "$(dirname "$0")/Makefile.project")" ] ||
  fail "README.md's Makefile is not tests/buildsys/Makefile.project"

proj=$work/proj
gen_make_project "$proj"
log=$work/log
mk() { make -C "$proj" --no-print-directory EXE="$exe" "$@"; }

note "make -j8"
VEK_STANDIN_LOG=$log mk -j8 > "$work/out1" 2>&1 || { cat "$work/out1"; fail "make -j8 failed"; }
all=$( (cd "$proj" && ls src/*.c) | sort)
same_list "sources compiled by the first build" "$(preprocessed_in_log "$log" "$proj")" "$all"
[ -f "$proj/game$exe" ] || fail "no game$exe"
[ "$(calls_in_log "$log" ldwrap)" = 1 ] || fail "the program was not linked once"
grep -qx 'obj/f03.o: src/f03.c \\' "$proj/obj/f03.d" || fail "obj/f03.d names no obj/f03.o: $(cat "$proj/obj/f03.d")"

note "second make"
mk -q || fail "make -q: something is out of date after a full build"
rm -f "$log"
VEK_STANDIN_LOG=$log mk > "$work/out2" 2>&1 || fail "second make failed"
[ ! -s "$log" ] || fail "the second make ran tools: $(cat "$work/out2")"

for header in inc/mid.h inc/base.h src/local.h inc/leaf2.h; do
  note "touch $header"
  want=$(dependants_of "$proj" "$header")
  [ -n "$want" ] || fail "no source includes $header (generator)"
  touch_after "$proj/$header" "$proj"/obj/*.o "$proj/game$exe"
  rm -f "$log"
  VEK_STANDIN_LOG=$log mk -j8 > "$work/out3" 2>&1 || { cat "$work/out3"; fail "make after touching $header failed"; }
  same_list "sources recompiled after touching $header" "$(preprocessed_in_log "$log" "$proj")" "$want"
  [ "$(calls_in_log "$log" ldwrap)" = 1 ] || fail "not relinked after touching $header"
  mk -q || fail "out of date after the rebuild for $header"
done

# A header removed from the tree with the source that used it: -MP's empty
# rules keep make going.
note "remove a header and its only user"
sed -i '/#include "local.h"/d' "$proj"/src/*.c
rm "$proj/src/local.h"
mk -j8 > "$work/out4" 2>&1 || { cat "$work/out4"; fail "make after removing src/local.h failed"; }
note "ok"
