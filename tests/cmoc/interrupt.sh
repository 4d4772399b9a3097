#!/usr/bin/env bash
# An interrupt while a tool runs, as a terminal's ^C or a kill of the job
# sends it (to the whole process group): vek ends by that signal, and
# leaves no temporary, no private directory and nothing in the current
# directory but what the user had there.
#
# usage: interrupt.sh VEK SOURCE_DIR BUILD_DIR TOOLCHAIN
source "$(dirname "$0")/common.sh"

# Each case: the tool that stalls, the signal, vek's arguments.
cases=(
  cpp INT "-musim,x.c,y.s,-o,prog.srec"
  cmoc INT "-musim,x.c,y.s,-o,prog.srec"
  lwasm TERM "-mto,-c,x.c,y.s"
  lwlink HUP "-mmo,x.c,y.s,-o,prog.bin"
  cmoc TERM "-musim,-save-temps,x.c,y.s,-o,prog.srec"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  tool=${cases[i]} sig=${cases[i + 1]}
  IFS=',' read -r -a args <<< "${cases[i + 2]}"
  what="SIG$sig while $tool runs (vek ${args[*]})"
  note "$what"
  rm -rf "$work/chain" "$work/dir" "$work/stalled"
  wrapped_chain "$work/chain" "stall=$tool"
  mkdir "$work/dir"
  cd "$work/dir"
  printf 'int main(void) { return 0; }\n' > x.c
  printf '* my own\n\tSECTION code\n\tENDSECTION\n' > y.s
  printf '* my own x.s\n' > x.s
  # With job control the job is a process group of its own, and its
  # SIGINT is not ignored as a non-interactive shell's background job's is.
  set -m
  with_chain "$work/chain/bin" /usr/bin:/bin "$vek" -specs="$specs" "${args[@]}" \
    > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  set +m
  for ((t = 0; t < 300; t++)); do
    [ ! -f "$work/stalled" ] || break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  [ -f "$work/stalled" ] || fail "$what: $tool never ran: $(cat "$work/err")"
  pgid=$(ps -o pgid= -p "$pid" | tr -d ' ')
  [ "$pgid" = "$pid" ] || fail "$what: vek is not its own process group ($pgid)"
  kill -s "$sig" -- "-$pgid"
  status=0
  wait "$pid" || status=$?
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || fail "$what: status $status, not $want: $(cat "$work/err")"
  # The stalled tool went with the group.
  for ((t = 0; t < 100; t++)); do
    pgrep -g "$pgid" > /dev/null || break
    sleep 0.05
  done
  ! pgrep -g "$pgid" > /dev/null || fail "$what: processes left in the group"
  temps_left "$what"
  case ${args[*]} in
  *-save-temps*)
    # What the steps before the signal saved may stay; no program.
    [ ! -e prog.srec ] || fail "$what: a program was left" ;;
  *)
    same_text "files after $what" "$(files_in .)" "x.c
x.s
y.s"
    same_text "x.s after $what" "$(cat x.s)" "* my own x.s" ;;
  esac
done
note ok
