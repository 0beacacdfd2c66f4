#!/usr/bin/env bash
# sound-drain.sh BYTES_PER_SECOND
# Reads its standard input (the FIFO that ALSA's file plugin writes a virtual display's sound
# into) and throws it away no faster than BYTES_PER_SECOND, until SIGTERM. The writer blocks
# while the FIFO is full, so the sound device it feeds is held to real time: ALSA's null device
# alone takes samples several times faster than real time, and the player's clock follows the
# sound it plays.
#
# Time earns credit and each read spends it, as the end-to-end tests' sound capture does: a read
# waits until a tenth of a second is due and then takes all that is due, so what a busy machine
# delays (the start of each read and pause here) is made up at the next read. Credit is held to
# half a second: a longer wait for the writer (no player yet, a quiet stretch) is let go, so the
# device never gets further ahead of the clock than that.
#
# The input should be opened for reading and writing (`<>`): then it never ends, the writer may
# close and reopen the device, and a read with no writer waits instead of spinning. Its owner
# (tools/wine-env.sh) keeps the FIFO open too and starts another drain when this one ends.
set -uo pipefail
RATE=${1:?usage: sound-drain.sh BYTES_PER_SECOND}
STEP_US=100000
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
last=$now
credit=0
while :; do
  now_us
  credit=$((credit + now - last))
  last=$now
  [ "$credit" -le "$CREDIT_US" ] || credit=$CREDIT_US
  if [ "$credit" -ge "$STEP_US" ]; then
    bytes=$((credit * RATE / 1000000))
    head -c "$bytes" <&3 >/dev/null &
    wait $!
    credit=$((credit - bytes * 1000000 / RATE))
  else
    printf -v pause '0.%06d' $((STEP_US - credit))
    sleep "$pause" &
    wait $!
  fi
done
