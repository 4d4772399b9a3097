#!/usr/bin/env bash
# ccache in front of vek: a cold build, then a clean build that is all cache
# hits, then, one source changed, a clean build with exactly one miss; the
# objects and the program are byte for byte those of a build without ccache.
#
# ccache takes vek as a compiler of its "other" kind, which it treats like
# the usual Unix compilers (-c, -o, -E, -MD/-MF/-MT/-MQ, -I, -D); nothing to
# configure. Its direct mode reads the line markers of vek -E's output to
# learn the headers. CCACHE_COMPILERCHECK=content: vek is known by its
# contents, not its time stamp.
source "$(dirname "$0")/common.sh"

export CCACHE_DIR=$work/ccache
export CCACHE_CONFIGPATH=$work/ccache.conf # none of the machine's settings
: > "$CCACHE_CONFIGPATH"
export CCACHE_COMPILERCHECK=content
export CCACHE_NOHASHDIR=1
unset CCACHE_DISABLE CCACHE_PREFIX CCACHE_BASEDIR CCACHE_RECACHE CCACHE_READONLY CCACHE_NODIRECT
ccache -C > /dev/null 2>&1 || true

plain=$work/plain
cached=$work/cached
gen_make_project "$plain"
gen_make_project "$cached"

build() { # DIR MAKE-ARGS...
  local dir=$1
  shift
  make -C "$dir" --no-print-directory -j8 EXE="$exe" "$@" > "$work/make.out" 2>&1 ||
    { cat "$work/make.out"; fail "make in $dir failed"; }
}
# Both trees built again from clean, the cached one through ccache with its
# counters zeroed first.
clean_builds() {
  make -C "$plain" --no-print-directory EXE="$exe" clean > /dev/null
  build "$plain"
  make -C "$cached" --no-print-directory EXE="$exe" clean > /dev/null
  ccache -z > /dev/null
  build "$cached" CC="ccache vek"
}
# hits misses, from ccache's counters
stats() {
  ccache --print-stats | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }'
}
same_build() { # what
  local f
  for f in $(cd "$plain" && ls obj/*.o) "game$exe"; do
    cmp -s "$plain/$f" "$cached/$f" || fail "$1: $f differs from the build without ccache"
  done
  cmp -s "$plain/obj/f11.d" "$cached/obj/f11.d" || fail "$1: obj/f11.d differs"
}

note "build without ccache"
build "$plain"

note "cold build"
ccache -z > /dev/null
build "$cached" CC="ccache vek"
[ "$(stats)" = "0 $((n_sources + 1))" ] || fail "cold build: hits and misses $(stats)"
same_build "cold build"

note "clean build: all hits"
clean_builds
[ "$(stats)" = "$((n_sources + 1)) 0" ] || fail "second clean build: hits and misses $(stats)"
same_build "second clean build"

note "one source changed: one miss"
for dir in "$plain" "$cached"; do
  printf 'int changed(void) { return 1; }\n' >> "$dir/src/f17.c"
done
clean_builds
[ "$(stats)" = "$n_sources 1" ] || fail "after changing src/f17.c: hits and misses $(stats)"
same_build "after changing src/f17.c"

note "one header changed: its dependants miss"
want=$(dependants_of "$cached" inc/leaf4.h | wc -l)
for dir in "$plain" "$cached"; do
  printf '#define LEAF4_MORE 1\n' >> "$dir/inc/leaf4.h"
done
clean_builds
[ "$(stats)" = "$((n_sources + 1 - want)) $want" ] ||
  fail "after changing inc/leaf4.h ($want dependants): hits and misses $(stats)"
same_build "after changing inc/leaf4.h"
note "ok"
