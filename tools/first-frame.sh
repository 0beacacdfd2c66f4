# Sourced by tools/play.sh (and its test): waiting for the first frame a player draws, told by
# the player's file log ("-filelog").

# The line the player's file log ("-filelog") gets when the show's first frame is drawn; the
# end-to-end tests and the first-frame benchmark wait for it too (player/tests/e2e).
FIRST_FRAME_LINE="First frame drawn"

# wait_for_first_frame LOG PID LIMIT: follows the player's log LOG as it grows until the first
# frame's line comes (0), the player PID ends first (1) or LIMIT seconds pass (2).
wait_for_first_frame() {
  local log=$1 pid=$2 limit=$3 line fd follower left rc=2
  local end=$((SECONDS + limit))
  # tail -F waits for the file to appear and for each new line; --pid ends it with the player.
  exec {fd}< <(exec tail -n +1 -F --pid="$pid" "$log" 2>/dev/null)
  follower=$!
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
  kill "$follower" 2>/dev/null || true
  wait "$follower" 2>/dev/null || true
  exec {fd}<&-
  return $rc
}
