# Sourced by tools/play.sh (and its test): waiting for the first frame a player draws, told by
# the player's file log ("-filelog").

# The line the player's file log ("-filelog") gets when the show's first frame is drawn; the
# end-to-end tests and the first-frame benchmark wait for it too (player/tests/e2e).
FIRST_FRAME_LINE="First frame drawn"

# wait_for_first_frame LOG PID LIMIT: follows the player's log LOG as it grows until the first
# frame's line comes (0), the player PID ends first (1) or LIMIT seconds pass (2).
# The follower is an ordinary background job of this shell, read through a FIFO, so that the
# wait at the end is for it alone; it is killed so that it cannot outlive the wait.
wait_for_first_frame() {
  local log=$1 pid=$2 limit=$3 line fd hold follower dir left rc=2
  local end=$((SECONDS + limit))
  dir=$(mktemp -d "${TMPDIR:-/tmp}/first-frame.XXXXXX") || return 2
  mkfifo "$dir/lines" || { rm -rf "$dir"; return 2; }
  # The writing end is opened here (opening it for reading and writing does not block) and
  # handed to the follower, which then holds the only one: its end is the FIFO's end.
  exec {hold}<>"$dir/lines"
  # tail -F waits for the file to appear and for each new line; --pid ends it with the player.
  tail -n +1 -F --pid="$pid" "$log" >&"$hold" 2>/dev/null {hold}>&- &
  follower=$!
  exec {fd}<"$dir/lines"
  exec {hold}>&-
  rm -rf "$dir"
  while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
    if IFS= read -r -t "$left" -u "$fd" line; then
      case $line in *"$FIRST_FRAME_LINE"*) rc=0; break ;; esac
    elif [ $? -gt 128 ]; then
      break
    else
      rc=1
      break
    fi
  done
  exec {fd}<&-
  # SIGKILL: a SIGTERM that reaches the follower before it has become tail is taken by the
  # shell's own handling in the child and lost, and tail would then run on as long as the player.
  kill -KILL "$follower" 2>/dev/null || true
  wait "$follower" 2>/dev/null || true
  return $rc
}
