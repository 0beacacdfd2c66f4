#!/usr/bin/env bash
# sound-drain.sh BYTES_PER_SECOND
# Reads its standard input (the FIFO that ALSA's file plugin writes a virtual display's sound
# into) and throws it away no faster than BYTES_PER_SECOND, a tenth of a second at a time, until
# SIGTERM. The writer blocks while the FIFO is full, so the sound device it feeds is held to real
# time: ALSA's null device alone takes samples several times faster than real time, and the
# player's clock follows the sound it plays. A step that comes late (this script's own start of
# a read or a pause on a busy machine, or a writer that was quiet) is made up by reading sooner,
# up to half a second: more than that (no player yet, a long quiet stretch) is let go, so the
# device never gets further ahead of the clock than that.
#
# The input should be opened for reading and writing (`<>`): then it never ends, the writer may
# close and reopen the device, and a read with no writer waits instead of spinning.
set -uo pipefail
RATE=${1:?usage: sound-drain.sh BYTES_PER_SECOND}
STEP=$((RATE / 10))
PERIOD_US=100000
CREDIT_US=500000

# The reads and pauses run as children waited for with `wait`, which a signal interrupts (a
# foreground child would hold off the trap until it ended, and a read can wait for ever).
exec 3<&0 </dev/null
stop() {
  # `jobs -p` also knows a child forked just before the signal, before its id was kept.
  local running
  running=$(jobs -p)
  [ -z "$running" ] || kill $running 2>/dev/null
  wait
  exit 0
}
trap stop TERM INT HUP

now_us() { now=${EPOCHREALTIME//[!0-9]/}; }
now_us
due=$now
while :; do
  head -c "$STEP" <&3 >/dev/null &
  wait $!
  now_us
  due=$((due + PERIOD_US))
  [ "$due" -ge $((now - CREDIT_US)) ] || due=$((now - CREDIT_US))
  [ "$due" -gt "$now" ] || continue
  printf -v pause '%d.%06d' $(((due - now) / 1000000)) $(((due - now) % 1000000))
  sleep "$pause" &
  wait $!
done
