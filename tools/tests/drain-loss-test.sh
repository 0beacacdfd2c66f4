#!/usr/bin/env bash
# drain-loss-test.sh SOUNDPROBE.exe
# tools/wine-env.sh's paced sound device (QOR_PACED_SOUND=1) when its drain is gone: a program
# that opens the device as the player does (SOUNDPROBE, tools/soundprobe) must still open it,
# play and end, and the device must stay paced:
# - the drain killed before the program opens the device;
# - the drain killed while the program plays;
# - a drain that cannot be started at all (QOR_SOUND_DRAIN names one that ends at once): the
#   device goes on without pacing.
# Each program run is bounded (PROBE_LIMIT seconds, default 90) so that a program that waits for
# ever on the device fails the test instead of hanging it.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PROBE=${1:?usage: drain-loss-test.sh SOUNDPROBE.exe}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/drain-loss-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export ROOT PROBE WORK
export PROBE_LIMIT=${PROBE_LIMIT:-90} PROBE_SECONDS=6

# Run inside wine-env.sh. One pass over the processes is one `find` (a busy machine makes a
# process per entry far too slow for a program that plays a few seconds).
# The open ends of FIFO: /proc/PID/fd/N, one a line.
fifo_ends() { find /proc -mindepth 3 -maxdepth 3 -path '/proc/[0-9]*/fd/*' -lname "$1" 2>/dev/null; }
# The drain's processes: the script that reads the FIFO, and its children (the read or pause it
# waits for, which hold the FIFO too).
drain_pids() {
  local fifo=$1 end pid
  for end in $(fifo_ends "$fifo"); do
    pid=${end#/proc/}
    pid=${pid%%/*}
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "tools/sound-drain.sh" || continue
    echo "$pid"
    awk -v parent="$pid" '$4 == parent { print $1 }' /proc/[0-9]*/stat 2>/dev/null
  done | sort -u
}
# Kills the drain; false when there was none.
kill_drain() {
  local pids
  pids=$(drain_pids "$1")
  [ -n "$pids" ] || return 1
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
  return 0
}
# Waits (at most LIMIT seconds) until a process has the FIFO open for writing only (the drains
# and wine-env.sh hold it for reading and writing): the device is open.
wait_for_writer() {
  local fifo=$1 limit=$2 end stop flags
  stop=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$stop" ]; do
    for end in $(fifo_ends "$fifo"); do
      flags=$(awk '/^flags:/ { print $2 }' "${end/\/fd\//\/fdinfo\/}" 2>/dev/null)
      [ $((8#${flags:-0} & 3)) = 1 ] && return 0
    done
    sleep 0.1
  done
  return 1
}
# Runs the probe, bounded; writes its output and exit code to $WORK/NAME.out and NAME.rc.
probe() {
  local name=$1
  timeout -s KILL "$PROBE_LIMIT" "$ROOT/tools/wine-run.sh" "$PROBE" "$PROBE_SECONDS" >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.rc"
}
inner_paced() {
  local fifo pid
  fifo=$(dirname "$QOR_WINE_HOME")/sound.fifo
  kill_drain "$fifo" || echo "no drain to kill" >"$WORK/before.problem"
  probe before
  probe during &
  pid=$!
  if wait_for_writer "$fifo" "$PROBE_LIMIT"; then
    kill_drain "$fifo" || echo "no drain to kill" >"$WORK/during.problem"
  else
    echo "the probe never opened the sound device" >"$WORK/during.problem"
  fi
  wait "$pid"
}
inner_no_drain() { probe nodrain; }
export -f fifo_ends drain_pids kill_drain wait_for_writer probe inner_paced inner_no_drain

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# check NAME PACED: the probe ended in time, played, and (PACED) no faster than real time.
check() {
  local name=$1 paced=$2 rc played elapsed
  [ ! -s "$WORK/$name.problem" ] || fail "$name: $(cat "$WORK/$name.problem")"
  rc=$(cat "$WORK/$name.rc" 2>/dev/null || echo none)
  if [ "$rc" = 137 ]; then
    fail "$name: the probe did not end within $PROBE_LIMIT s"
    return
  fi
  echo "$name: $(cat "$WORK/$name.out" 2>/dev/null)"
  [ "$rc" = 0 ] || { fail "$name: the probe ended with $rc: $(tail -n 3 "$WORK/$name.err" 2>/dev/null)"; return; }
  read -r _ played _ _ elapsed _ <"$WORK/$name.out"
  # The device's own pace is about four times real time; what the FIFO and the device's buffers
  # hold may go ahead of the clock by a second or so.
  if [ "$paced" = paced ] && [ "$played" -gt $((elapsed + 1500)) ]; then
    fail "$name: the device played $played ms in $elapsed ms: not paced"
  fi
}

# In environments of their own, as tools/wine-alone.sh gives.
alone() { env -u WINEPREFIX -u QOR_WINE_HOME -u QOR_KEEP_DISPLAY -u DISPLAY QOR_PACED_SOUND=1 "$@"; }
alone "$ROOT/tools/wine-env.sh" bash -c inner_paced
check before paced
check during paced
alone QOR_SOUND_DRAIN=false "$ROOT/tools/wine-env.sh" bash -c inner_no_drain
check nodrain unpaced

[ "$failures" = 0 ] && echo "ok"
