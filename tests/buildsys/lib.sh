# Sourced by the build-system tests (tests/buildsys, tests/cmoc), which
# define fail().

# Makes the test's scratch directory $work (/tmp/PREFIX-XXXXXX), removed at
# exit unless KEEP is set, after the commands queued in cleanup_steps.
make_work_dir() {
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  cleanup_steps=()
  trap cleanup EXIT
  trap 'exit 130' INT TERM HUP
}

cleanup() {
  local status=$?
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
  exit "$status"
}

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
