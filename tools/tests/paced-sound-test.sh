#!/usr/bin/env bash
# tools/wine-env.sh's paced sound device (QOR_PACED_SOUND=1): six seconds of sound written to
# its default ALSA device take at least four (ALSA's null device alone takes them at once; what
# the FIFO and the device's buffer hold may go ahead of the clock), and the drain that paces it
# has ended when wine-env.sh has. Only a lower bound of time is checked: a busy machine can make
# the writing slower, never faster.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/paced-sound-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export WORK

# Run inside wine-env.sh: notes the drain (the process that holds the sound FIFO open, with the
# start time that tells it from a later process of the same id), then writes six seconds of a
# tone to the default device and notes how long that took.
inner() {
  local fifo p fd start
  fifo=$(dirname "$QOR_WINE_HOME")/sound.fifo
  [ -p "$fifo" ] || { echo "no sound FIFO at $fifo"; return 1; }
  for p in /proc/[0-9]*; do
    grep -q sound-drain "$p/cmdline" 2>/dev/null || continue
    for fd in "$p"/fd/*; do
      if [ "$(readlink "$fd" 2>/dev/null)" = "$fifo" ]; then
        echo "${p#/proc/} $(cut -d' ' -f22 "$p/stat")" >"$WORK/drain"
        break
      fi
    done
  done
  start=${EPOCHREALTIME//[!0-9]/}
  HOME="$QOR_WINE_HOME" ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i sine=frequency=440:duration=6 \
    -f alsa default || return 1
  echo $(((${EPOCHREALTIME//[!0-9]/} - start) / 1000)) >"$WORK/ms"
}
export -f inner

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# In an environment of its own, as tools/wine-alone.sh gives.
if env -u WINEPREFIX -u QOR_WINE_HOME -u QOR_KEEP_DISPLAY -u DISPLAY QOR_PACED_SOUND=1 \
  "$ROOT/tools/wine-env.sh" bash -c inner; then
  ms=$(cat "$WORK/ms")
  echo "six seconds of sound took $ms ms"
  [ "$ms" -ge 4000 ] || fail "six seconds of sound went to the device in $ms ms"
else
  fail "the tone could not be written to the paced device"
fi
if [ ! -s "$WORK/drain" ]; then
  fail "no drain held the sound FIFO"
else
  read -r pid started <"$WORK/drain"
  if [ -r "/proc/$pid/stat" ] && [ "$(cut -d' ' -f22 "/proc/$pid/stat" 2>/dev/null)" = "$started" ]; then
    fail "the drain (process $pid) still runs after wine-env.sh ended"
  fi
fi

[ "$failures" = 0 ] && echo "ok"
