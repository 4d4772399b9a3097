#!/usr/bin/env bash
# Installs as a Thomson developer would, with only the tool chain's bin/
# (and /usr/bin, /bin for clang and sh) on PATH:
#   - vek configured for CMOC (the CMOC specs as the machine specs):
#     `vek hello.c -o hello.bin` is byte for byte `cmoc --thomto`'s
#     build, the same for -mmo and `cmoc --thommo`, and
#     `vek -musim hello.c -o hello.srec && usim hello.srec` prints what the
#     program prints;
#   - the standard install: the same with -specs=cmoc.specs;
#   - in both, vek-media installed beside vek writes `-o hello.fd`, whose
#     HELLO.BIN is cmoc's.
#   - the toolchain file of each, with VEK_TARGET=mo, passes -specs= to
#     the second only.
# vek is configured and built anew for each, with the compilers of the build
# under test (VEK_C_COMPILER, VEK_CXX_COMPILER) and its host profile.
#
# usage: install.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

cmake_args=(-DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF
  -DVEK_BUILD_FUZZ=OFF "-DVEK_HOST_CONVENTIONS=${VEK_HOST_CONVENTIONS:-posix}")
[ -z "${VEK_C_COMPILER:-}" ] || cmake_args+=("-DCMAKE_C_COMPILER=$VEK_C_COMPILER")
[ -z "${VEK_CXX_COMPILER:-}" ] || cmake_args+=("-DCMAKE_CXX_COMPILER=$VEK_CXX_COMPILER")
generator=()
if command -v ninja > /dev/null; then generator=(-G Ninja); fi
cmake_args+=("${generator[@]}")

# install NAME CMAKE-OPTION...: vek configured with the options, built and
# installed into $work/NAME (its install root and prefix).
install_vek() {
  local root=$work/$1
  shift
  note "configure, build and install $(basename "$root")"
  cmake -S "$source_dir" -B "$work/build-$(basename "$root")" "${cmake_args[@]}" \
    -DVEK_INSTALL_ROOT="$root" -DCMAKE_INSTALL_PREFIX="$root" "$@" > "$work/configure.out" 2>&1 ||
    fail "configure failed:
$(cat "$work/configure.out")"
  cmake --build "$work/build-$(basename "$root")" --target vek vek-media --parallel 4 > "$work/build.out" 2>&1 ||
    fail "build failed:
$(tail -40 "$work/build.out")"
  cmake --install "$work/build-$(basename "$root")" > "$work/install.out" 2>&1 ||
    fail "install failed:
$(cat "$work/install.out")"
}
install_vek cmoc-install -DVEK_MACHINE_SPECS=cmoc
install_vek standard-install

hello() {
  printf '#include <cmoc.h>\nint main(void) { printf("hello, %%s %%d\\n", "thomson", 6809); return 0; }\n' > hello.c
}
# must_show VEK [-specs=...]: the three commands of the issue, in a fresh
# directory.
must_show() {
  local vek_prog=$1 dir
  shift
  dir=$work/run-$(basename "$(dirname "$(dirname "$vek_prog")")")
  mkdir -p "$dir"
  cd "$dir"
  hello
  note "$vek_prog $* hello.c -o hello.bin"
  status=0
  "$vek_prog" "$@" hello.c -o hello.bin > "$work/out" 2> "$work/err" || status=$?
  [ "$status" = 0 ] || fail "$vek_prog $* hello.c -o hello.bin: status $status:
$(cat "$work/err")"
  temps_left "$vek_prog" "$@"
  ref --thomto -o ref.bin hello.c
  same_bytes "hello.bin" hello.bin ref.bin
  "$vek_prog" "$@" -mmo hello.c -o hello-mo.bin 2> "$work/err" || fail "-mmo: $(cat "$work/err")"
  ref --thommo -o ref-mo.bin hello.c
  same_bytes "hello-mo.bin" hello-mo.bin ref-mo.bin
  note "$vek_prog $* -musim hello.c -o hello.srec && usim hello.srec"
  out=$("$vek_prog" "$@" -musim hello.c -o hello.srec 2> "$work/err" && usim hello.srec) ||
    fail "-musim and usim: $(cat "$work/err")"
  same_text "usim hello.srec" "$out" "hello, thomson 6809"
  temps_left "$vek_prog" "$@"
  note "$vek_prog $* hello.c -o hello.fd, with vek-media from beside vek"
  "$vek_prog" "$@" -B "$(dirname "$vek_prog")/" hello.c -o hello.fd 2> "$work/err" ||
    fail "-o hello.fd: $(cat "$work/err")"
  "$(dirname "$vek_prog")/vek-media" extract hello.fd HELLO -o hello-fd.bin
  same_bytes "hello.fd's HELLO.BIN" hello-fd.bin ref.bin
  temps_left "$vek_prog" "$@"
}
must_show "$work/cmoc-install/bin/vek"
must_show "$work/standard-install/bin/vek" -specs=cmoc.specs

# The toolchain file sees that a vek configured for CMOC needs no -specs=.
note "the toolchain file of each install, VEK_TARGET=mo"
for inst in cmoc-install:-mmo "standard-install:-specs=cmoc.specs;-mmo"; do
  dir=$work/cmake-${inst%%:*}
  mkdir -p "$dir/src"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(p C)\n' > "$dir/src/CMakeLists.txt"
  cmake -S "$dir/src" -B "$dir/build" "${generator[@]}" --toolchain "$work/${inst%%:*}/share/vek/vek-toolchain.cmake" \
    -DVEK_TARGET=mo > "$work/configure.out" 2>&1 || fail "configure with ${inst%%:*}:
$(cat "$work/configure.out")"
  got=$(sed -n 's/^VEK_TARGET_FLAGS:INTERNAL=//p' "$dir/build/CMakeCache.txt")
  same_text "what ${inst%%:*}'s vek is given for VEK_TARGET=mo" "$got" "${inst#*:}"
done
note ok
