#!/usr/bin/env bash
# play.sh [PLAYER ARGUMENTS...]
# Builds the player and the sample show's generator (the Windows build), encodes the show's clip
# with Debian's ffmpeg, makes the sample show (testsupport/SampleShow: every picture, text,
# button, transition and sound in it made by code) appended to a copy of the player, and plays
# it under Wine with the given arguments (for example "-slide 4"):
# - on the user's display, with the user's sound, when $DISPLAY is set and reachable; the show
#   plays until it is closed (Esc);
# - otherwise on a virtual display of 1280 x 720 with a sound device held to real time (so that
#   the show keeps its own pace), until PLAY_SECONDS seconds (default 12) after its first frame
#   was drawn; then a screenshot is written and its path printed. A player that draws no frame
#   within PLAY_START_LIMIT seconds (default 120), or ends first, is reported as such.
# The show is build/windows/sample/SampleShow.exe; it can be copied to Windows and run there.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
OUT="$ROOT/build/windows/sample"
# What the show is made from is made outside the show's folder, so that the show plays as a user
# gets it: with nothing beside it.
WORK="$ROOT/build/windows/sample-work"
PLAYER_TARGET=qorplayer

. tools/first-frame.sh

# Runs inside tools/wine-env.sh: makes the show, then plays it.
if [ "${1:-}" = --inner ]; then
  shift
  mode=$1 player=$2 generator=$3
  shift 3
  win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
  tools/wine-run.sh "$generator" "$(win "$player")" "$(win "$OUT/SampleShow.exe")" "$(win "$WORK/clip.mp4")"
  if [ "$mode" = display ]; then
    tools/wine-run.sh "$OUT/SampleShow.exe" "$@"
    exit 0
  fi
  shot="$OUT/screenshot.png" log="$OUT/SampleShow.log"
  start_limit=${PLAY_START_LIMIT:-120}
  rm -f "$shot" "$log"
  # What this run starts, stopped and waited for on every way out (the player is also ended with
  # the rest of Wine by tools/wine-env.sh).
  started=()
  stop_started() {
    local p
    for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
  }
  # Takes a process that has been waited for off the list.
  forget() {
    local p kept=()
    for p in "${started[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
    started=("${kept[@]}")
  }
  trap stop_started EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # "-filelog": the player writes its log beside the show, and that log says when the first
  # frame was drawn.
  tools/wine-run.sh "$OUT/SampleShow.exe" -filelog "$@" >"$OUT/play.log" 2>&1 &
  pid=$!
  started+=("$pid")
  launched=$SECONDS
  if wait_for_first_frame "$log" "$pid" "$start_limit"; then
    echo "The show's first frame was drawn $((SECONDS - launched)) s after the start; the screenshot follows in ${PLAY_SECONDS:-12} s"
  else
    rc=$?
    if [ "$rc" = 1 ]; then
      wait "$pid" && code=0 || code=$?
      forget "$pid"
      echo "play.sh: the player ended (exit code $code) before it drew a frame of the show" >&2
    else
      echo "play.sh: the player drew no frame of the show within $start_limit s (PLAY_START_LIMIT)" >&2
    fi
    import -window root "$shot" 2>/dev/null && echo "play.sh: the screen as it was then: $shot" >&2
    echo "play.sh: the player's log: $log; its output: $OUT/play.log" >&2
    exit 1
  fi
  sleep "${PLAY_SECONDS:-12}" &
  timer=$!
  started+=("$timer")
  ended=""
  wait -n -p ended "$pid" "$timer" && code=0 || code=$?
  forget "$ended"
  if [ "$ended" = "$pid" ]; then
    echo "play.sh: the player ended (exit code $code) before the screenshot; its log: $log; its output: $OUT/play.log" >&2
    exit 1
  fi
  import -window root "$shot"
  echo "screenshot: $shot"
  exit 0
fi

. tools/cache-dir.sh
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

bash tools/deps.sh
cmake --preset windows -DAPP_DEPS_CACHE="$QOR_CACHE" >/dev/null
if ! cmake --build build/windows -j "$JOBS" --target "$PLAYER_TARGET" sampleshow; then
  echo "play.sh: the player ($PLAYER_TARGET) or the show generator did not build" >&2
  exit 1
fi
player=$(find build/windows -name "$PLAYER_TARGET.exe" -type f -printf '%T@ %p\n' | sort -nr | head -n 1 | cut -d' ' -f2-)
generator=$(find build/windows -name sampleshow.exe -type f | head -n 1)
[ -n "$player" ] && [ -n "$generator" ] || { echo "play.sh: built programs not found" >&2; exit 1; }

mkdir -p "$OUT" "$WORK"
rm -f "$OUT/clip.mp4"  # left there by earlier versions of this script
# The clip: four seconds of a zoom into the Mandelbrot set, H.264 at 25 frames a second.
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "mandelbrot=size=640x360:rate=25" -t 4 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$WORK/clip.mp4"

if [ -n "${DISPLAY:-}" ] && timeout 5 xwd -root -silent >/dev/null 2>&1; then
  echo "Playing on $DISPLAY (Esc ends the show)"
  QOR_KEEP_DISPLAY=1 QOR_USER_SOUND=1 tools/wine-env.sh "$0" --inner display "$ROOT/$player" "$ROOT/$generator" "$@"
else
  echo "No display: playing on a virtual one; a screenshot ${PLAY_SECONDS:-12} s after the show's first frame"
  env -u DISPLAY QOR_PACED_SOUND=1 tools/wine-env.sh "$0" --inner virtual "$ROOT/$player" "$ROOT/$generator" "$@"
fi
