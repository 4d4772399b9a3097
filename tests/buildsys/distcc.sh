#!/usr/bin/env bash
# distcc: three distccd servers on 127.0.0.1, each on a free port of its
# own, loopback only, stopped at the end by their pids. `make -j12
# CC="distcc vek"` spreads the compiles over all three (each server's log
# shows jobs), and the objects and the program are byte for byte those of a
# local build.
#
# distcc preprocesses on the client (vek -E, with the dependency options, so
# the .d files are written here) and sends the preprocessed text; a server
# runs `vek ... -c FILE.i -o FILE.o` on it. distccd runs only compilers it is
# allowed to: here DISTCC_CMDLIST names a file that lists the full path of
# the servers' vek (a copy, see below), and the server runs that vek for a
# client's "vek". (On a server set up once for all users, the masquerade
# link /usr/lib/distcc/vek -> ../../bin/distcc with vek on distccd's PATH
# does the same.) distcc preprocesses without the -o: the dependency file's
# target is given with -MT.
source "$(dirname "$0")/common.sh"

export DISTCC_DIR=$work/distcc-client
mkdir -p "$DISTCC_DIR"
export DISTCC_FALLBACK=0 DISTCC_SKIP_LOCAL_RETRY=1
unset DISTCC_HOSTS DISTCC_POTENTIAL_HOSTS DISTCC_VERBOSE DISTCC_LOG

# Started by root, distccd gives up root for an unprivileged user (it
# cannot be kept as root): that user writes the logs and the servers'
# temporary files, and runs vek and the stand-ins. The checkout may lie
# under a directory that user cannot enter (a home of mode 0700, a
# mktemp -d), so the servers run copies of vek and the stand-ins kept in
# the work directory, which is under /tmp and open to every user.
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$work"; fi
served=$work/served
mkdir -p "$served/bin"
cp "$vek" "$served/bin/"
cp -R "${tools%/}" "$served/tools"
chmod -R a+rX "$served"
server_vek=$served/bin/$(basename "$vek")
server_tools=$served/tools/

cmdlist=$work/distcc-commands
echo "$server_vek" > "$cmdlist"

port_free() { ! (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }

# Starts server N on the first free port from `next_port` on; sets
# pid_N, port_N.
next_port=$((20000 + ($$ * 7) % 30000))
pids=()
start_server() {
  local n=$1 tries=0 port pid
  while :; do
    port=$next_port
    next_port=$((next_port + 1))
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "no free port for distccd $n"
    port_free "$port" || continue
    mkdir -p "$work/server$n"
    : > "$work/server$n.log"
    if [ "$(id -u)" -eq 0 ]; then chmod 1777 "$work/server$n" && chmod 666 "$work/server$n.log"; fi
    # A process group of its own, which its preforked children share.
    DISTCC_CMDLIST=$cmdlist DISTCC_CMDLIST_NUMWORDS=1 TMPDIR=$work/server$n \
      VEK_EXEC_PREFIX=$server_tools \
      setsid distccd --daemon --no-detach --listen 127.0.0.1 --allow 127.0.0.1 --port "$port" \
      --jobs 4 --log-file "$work/server$n.log" --log-level info &
    pid=$!
    pids+=("$pid")
    # Listening, or gone (the port taken meanwhile: try the next one).
    local waited=0
    while kill -0 "$pid" 2> /dev/null && port_free "$port"; do
      sleep 0.05
      waited=$((waited + 1))
      [ "$waited" -le 200 ] || fail "distccd $n does not listen on $port"
    done
    if kill -0 "$pid" 2> /dev/null; then
      eval "pid_$n=$pid port_$n=$port"
      return
    fi
    wait "$pid" || true
  done
}
# Each server and its children: the group whose id is the server's pid.
stop_servers() {
  local pid tries
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2> /dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2> /dev/null || true
    tries=0
    while kill -0 -- "-$pid" 2> /dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.05
      tries=$((tries + 1))
    done
    kill -KILL -- "-$pid" 2> /dev/null || true
  done
}
cleanup_steps+=(stop_servers)

for n in 1 2 3; do start_server "$n"; done
note "servers on ports $port_1 $port_2 $port_3 (pids $pid_1 $pid_2 $pid_3)"
export DISTCC_HOSTS="127.0.0.1:$port_1/4 127.0.0.1:$port_2/4 127.0.0.1:$port_3/4"

local_build=$work/local
dist_build=$work/dist
gen_make_project "$local_build"
gen_make_project "$dist_build"

note "local build"
make -C "$local_build" --no-print-directory -j8 EXE="$exe" > "$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "local make failed"; }

note "make -j12 CC=\"distcc vek\""
make -C "$dist_build" --no-print-directory -j12 EXE="$exe" CC="distcc vek" \
  DEPFLAGS='-MMD -MP -MF obj/$*.d -MT $@' > "$work/make.out" 2>&1 ||
  { cat "$work/make.out"; for n in 1 2 3; do cat "$work/server$n.log"; done; fail "distcc make failed"; }

total=0
for n in 1 2 3; do
  jobs=$(grep -c 'COMPILE_OK' "$work/server$n.log" || true)
  note "server $n: $jobs jobs"
  [ "$jobs" -gt 0 ] || { cat "$work/server$n.log"; fail "server $n ran no job"; }
  total=$((total + jobs))
done
[ "$total" = $((n_sources + 1)) ] || fail "$total compiles on the servers, not $((n_sources + 1))"

for f in $(cd "$local_build" && ls obj/*.o obj/*.d) "game$exe"; do
  cmp -s "$local_build/$f" "$dist_build/$f" || fail "$f differs from the local build"
done
note "ok"
