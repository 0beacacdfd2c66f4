#!/usr/bin/env bash
# The wait for a player's first frame (tools/first-frame.sh), against stand-in players: a process
# that runs on while its log is written by this test, and one that ends without the line.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/tools/first-frame.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/first-frame-test.XXXXXX")
players=()
finish() {
  local p
  for p in "${players[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${players[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap finish EXIT
. "$ROOT/tools/tests/expect.sh"
# A player that runs until this test ends it.
running_player() { sleep 600 & players+=($!); player=$!; }

# The line comes after the wait began, into a log that did not exist then; lines before it do
# not count.
log="$WORK/one.log"
running_player
wait_for_first_frame "$log" "$player" 60 &
waiter=$!
printf '\xEF\xBB\xBF[0] Start: application made\r\n' >>"$log"
printf '[812] First frame drawn\r\n' >>"$log"
wait "$waiter"
expect "the first frame's line ends the wait" 0 $?

# The player ends without drawing.
log="$WORK/two.log"
printf '[0] Start: application made\r\n' >"$log"
( printf '[5] Unhandled exception\r\n' >>"$log" ) &
player=$!
players+=("$player")
wait_for_first_frame "$log" "$player" 60
expect "a player that ended without a frame is told apart" 1 $?

# The player runs on without drawing: the limit ends the wait.
log="$WORK/three.log"
printf '[0] Start: application made\r\n' >"$log"
running_player
wait_for_first_frame "$log" "$player" 1
expect "the limit ends the wait for a player that draws nothing" 2 $?

[ "$failures" = 0 ]
