#!/usr/bin/env bash
# wine-env.sh COMMAND [ARGS...]
# Runs COMMAND with a ready Wine: a prefix made once and cached (as a template, copied for each
# run so that parallel runs never share a wineserver), a virtual display on a free X display
# number, an ALSA null device in the HOME Wine runs with, and a persistent wineserver.  The
# emulator wrapper tools/wine-run.sh, which CMake hands to ctest, reads the environment set here.
# Everything started here is stopped on every exit path.
#
# QOR_PACED_SOUND=1 (a show played for a person on the virtual display) makes the sound device
# take samples at real time instead: see below. QOR_SOUND_DRAIN names the program that paces it
# (default: tools/sound-drain.sh, given the bytes per second).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/cache-dir.sh"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

log() { printf '[wine-env] %s\n' "$*" >&2; }

WINE_VERSION=$(wine --version 2>/dev/null || echo unknown)
TEMPLATE="$QOR_CACHE/wineprefix-$(printf %s "$WINE_VERSION" | tr -c "A-Za-z0-9._-" "_")"

make_template() {
  [ -f "$TEMPLATE/.complete" ] && return 0
  log "creating the Wine prefix template (once)"
  rm -rf "$TEMPLATE"
  mkdir -p "$TEMPLATE"
  WINEPREFIX="$TEMPLATE" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$TEMPLATE" wineserver -w || true
  [ -f "$TEMPLATE/system.reg" ] || { log "wineboot failed"; exit 1; }
  touch "$TEMPLATE/.complete"
}

# Settings of the template; a new value here is applied to templates made before it.
TEMPLATE_SETTINGS=2
apply_settings() {
  [ -f "$TEMPLATE/.settings-$TEMPLATE_SETTINGS" ] && return 0
  log "applying settings to the Wine prefix template"
  # Xvfb runs no window manager: Wine places, sizes and maximises windows itself instead of
  # asking a manager that never answers (and waiting for it).
  WINEPREFIX="$TEMPLATE" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1 || { log "could not write the template's settings"; exit 1; }
  # A program that crashes gets Wine's debugger, which would show its crash dialog on the
  # virtual display and wait for a click that never comes: the test would hang until ctest's
  # time-out. Without the dialog the debugger prints the backtrace and the program ends.
  WINEPREFIX="$TEMPLATE" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 || { log "could not write the template's settings"; exit 1; }
  WINEPREFIX="$TEMPLATE" wineserver -w || true
  touch "$TEMPLATE/.settings-$TEMPLATE_SETTINGS"
}

# The paced sound device's drain (QOR_PACED_SOUND). Readers of the FIFO, in the order they are
# tried: the paced drain, then a plain reader that takes samples as fast as they come (the device
# goes on without pacing), then none: the FIFO's path is pointed at /dev/null for the opens to
# come and this shell lets its end go, so that a writer that still has the FIFO open gets an
# error instead of waiting. A reader that ends within DRAIN_QUICK_END seconds of its start
# DRAIN_TRIES times in a row cannot be kept, and the next one takes its place; one that ends
# later is started again.
DRAIN_QUICK_END=2
DRAIN_TRIES=3
drain_level=0
drain_quick_ends=0
drain_started=0
start_sound_drain() {
  if [ "$drain_level" = 0 ]; then
    "${QOR_SOUND_DRAIN:-$HERE/sound-drain.sh}" 96000 <&"$sound_fd" {sound_fd}<&- &
  else
    cat <&"$sound_fd" >/dev/null {sound_fd}<&- &
  fi
  DRAIN_PID=$!
  drain_started=$SECONDS
}
replace_sound_drain() {
  if [ $((SECONDS - drain_started)) -lt "$DRAIN_QUICK_END" ]; then
    drain_quick_ends=$((drain_quick_ends + 1))
  else
    drain_quick_ends=0
  fi
  if [ "$drain_quick_ends" -ge "$DRAIN_TRIES" ]; then
    drain_level=$((drain_level + 1))
    drain_quick_ends=0
  fi
  case $drain_level in
    0) log "the sound drain ended: starting another" ;;
    1) log "no sound drain stays up: the sound device goes on without pacing" ;;
    *)
      log "no reader of the sound FIFO stays up: the sound device writes to /dev/null"
      DRAIN_PID=""
      ln -s /dev/null "$SOUND_FIFO.null" && mv -fT "$SOUND_FIFO.null" "$SOUND_FIFO" || true
      exec {sound_fd}<&-
      return 0
      ;;
  esac
  start_sound_drain
}
# Runs the command beside the drain (this shell's stdin handed on, which a command started in
# the background would not get otherwise) and replaces every drain that ends before it.
keep_sound_drained() {
  local stdin_fd ended rc
  exec {stdin_fd}<&0
  "$@" <&"$stdin_fd" {stdin_fd}<&- {sound_fd}<&- &
  COMMAND_PID=$!
  exec {stdin_fd}<&-
  while :; do
    ended=""
    if [ -n "$DRAIN_PID" ]; then
      wait -n -p ended "$COMMAND_PID" "$DRAIN_PID" && rc=0 || rc=$?
    else
      wait -n -p ended "$COMMAND_PID" && rc=0 || rc=$?
    fi
    if [ "$ended" = "$COMMAND_PID" ]; then
      COMMAND_PID=""
      return "$rc"
    fi
    [ "$ended" = "$DRAIN_PID" ] && replace_sound_drain
  done
}

# Runs serialise the creation of the template only.
mkdir -p "$QOR_CACHE"
exec 9>"$QOR_CACHE/wineprefix.lock"
flock 9
make_template
apply_settings
flock -u 9
exec 9>&-

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qor-wine.XXXXXX")
XVFB_PID=""
DRAIN_PID=""
COMMAND_PID=""
cleanup() {
  local rc=$?
  # The command, when it runs beside the drain's keeper (below) and this shell was stopped.
  if [ -n "$COMMAND_PID" ]; then
    kill "$COMMAND_PID" >/dev/null 2>&1 || true
    wait "$COMMAND_PID" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  fi
  # After the programs that write the sound: with no reader, their next write would fail.
  if [ -n "$DRAIN_PID" ]; then
    kill "$DRAIN_PID" >/dev/null 2>&1 || true
    wait "$DRAIN_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" >/dev/null 2>&1 || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$RUN_DIR"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export WINEPREFIX="$RUN_DIR/prefix"
cp -a "$TEMPLATE" "$WINEPREFIX"

# sound_fd: this shell's end of the sound FIFO (paced sound, below), /dev/null otherwise, so that
# every process started here closes it alike: none but the drain is to hold the FIFO.
exec {sound_fd}</dev/null

# The HOME that Wine runs with: ALSA's default device is a null sink, so DirectSound works
# without a sound card and the samples that reach the device can be counted. QOR_USER_SOUND
# (a show played for a person) keeps the user's HOME and so the user's sound set-up.
if [ -n "${QOR_USER_SOUND:-}" ]; then
  export QOR_WINE_HOME="$HOME"
else
  export QOR_WINE_HOME="$RUN_DIR/home"
  mkdir -p "$QOR_WINE_HOME"
  if [ -n "${QOR_PACED_SOUND:-}" ]; then
    # ALSA's null device alone takes samples several times faster than real time, and the
    # player's clock follows its sound: a show would run that much faster. Here the default
    # device converts to 16-bit mono 48 kHz and writes into a FIFO (ALSA's file plugin over the
    # null device) that tools/sound-drain.sh reads at 96,000 bytes a second, as the end-to-end
    # tests' sound capture does. The drain can end (killed, crashed) while Wine writes: then
    # ALSA's next open of the FIFO would wait for a reader for ever, and its writes would wait
    # once the FIFO is full. So this shell keeps the FIFO open for reading and writing for the
    # whole run (an open for writing finds a reader at once), and keeps a drain on it:
    # keep_sound_drained, below, starts a new one when one ends.
    SOUND_FIFO="$RUN_DIR/sound.fifo"
    mkfifo "$SOUND_FIFO"
    exec {sound_fd}<&-
    exec {sound_fd}<>"$SOUND_FIFO"
    start_sound_drain
    cat > "$QOR_WINE_HOME/.asoundrc" <<ASOUND
pcm.!default {
  type plug
  slave { pcm "qorpaced" format S16_LE channels 1 rate 48000 }
}
pcm.qorpaced {
  type file
  slave.pcm "null"
  file "$SOUND_FIFO"
  format "raw"
}
ctl.!default { type hw card 0 }
ASOUND
  else
    cat > "$QOR_WINE_HOME/.asoundrc" <<'ASOUND'
pcm.!default { type null }
ctl.!default { type hw card 0 }
ASOUND
  fi
fi

if [ -z "${QOR_KEEP_DISPLAY:-}" ]; then
  for n in $(seq 90 189); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >"$RUN_DIR/xvfb.log" 2>&1 {sound_fd}<&- &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
    XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || { log "no free X display for Xvfb"; exit 1; }
fi

HOME="$QOR_WINE_HOME" wineserver -p {sound_fd}<&-
# Start Wine's own services now, detached from our output: started later by the first test they
# would inherit ctest's output pipe and keep it open, so ctest would wait for them for ever.
HOME="$QOR_WINE_HOME" wine cmd /c exit 0 </dev/null >/dev/null 2>&1 {sound_fd}<&- || true
if [ -n "$DRAIN_PID" ]; then
  keep_sound_drained "$@"
else
  "$@" {sound_fd}<&-
fi
