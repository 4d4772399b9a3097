# Sourced by the build-system tests (tests/buildsys, tests/cmoc), which
# define fail().

# Touches FILE until its time stamp is later than those of the FILES given
# after it (on a file system with coarse time stamps, a header touched just
# after a build could otherwise look as old as the objects).
touch_after() {
  local file=$1 newest tries=0
  shift
  newest=$(stat -c '%.9Y' "$@" | sort -g | tail -1)
  while :; do
    touch "$file"
    if awk -v a="$(stat -c '%.9Y' "$file")" -v b="$newest" 'BEGIN { exit !(a > b) }'; then
      return 0
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || fail "cannot make $file newer than the build"
    sleep 0.1
  done
}
