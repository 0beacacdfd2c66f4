#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer under AddressSanitizer and UBSan: the native build,
# which makes them from the same library objects as its tests) and runs them.
#
#   tools/fuzz.sh                      every target for FUZZ_SECONDS (default 5) each: the CI run
#   tools/fuzz.sh IniFuzz 600          one target for 600 seconds
#   tools/fuzz.sh IniFuzz 0            one target until it finds something or is stopped
#   tools/fuzz.sh --list               the targets
#
# Each run starts from the target's seeds (written afresh by the target itself from the
# program's writers and the tests' fixture makers) and from what earlier runs found, kept in
# build/fuzz/corpus/<target>. A target fed show data also mutates with the words of show data
# (keys, sections, value words, name prefixes: the dictionary it asks for itself, which its
# program passes to libFuzzer as -dict; testsupport/fuzzing/FuzzTarget.h, UseDictionary). A
# finding is written to build/fuzz/findings/<target>/ with the input that caused it; replay it
# with build/native/fuzzers/<target> <file>. The exit status is non-zero when any target found
# something. More libFuzzer options can be passed in FUZZ_ARGS.
# Targets run FUZZ_PARALLEL at a time (default: one per core), each on one core.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
. tools/cache-dir.sh
. tools/phases.sh

JOBS=${JOBS:-$(nproc)}
SECONDS_EACH=${FUZZ_SECONDS:-5}
PARALLEL=${FUZZ_PARALLEL:-$(nproc)}
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

# Several runs may start at once (one per target): they build one after the other. After
# tools/test.sh this only checks that everything is built.
phase "fuzz: build"
mkdir -p build
(
  flock 9
  bash tools/configure-native.sh
  cmake --build build/native -j "$JOBS" --target fuzzers
) 9>build/.fuzz-build-lock

FUZZERS=build/native/fuzzers
OUT=build/fuzz
mapfile -t ALL < <(find "$FUZZERS" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)
if [ "${1:-}" = --list ]; then phases_end >/dev/null; printf '%s\n' "${ALL[@]}"; exit 0; fi
if [ $# -ge 1 ]; then
  TARGETS=("$1")
  [ -x "$FUZZERS/$1" ] || { echo "no fuzz target $1 (tools/fuzz.sh --list)" >&2; exit 2; }
  [ $# -ge 2 ] && SECONDS_EACH=$2
else
  TARGETS=("${ALL[@]}")
fi

# Findings are the fuzzers' own reports: sanitizers stop at the first error, leaks count.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its output in $OUT/<target>.log, its verdict in $OUT/<target>.result (the first
# line "ok" or "finding", then what to print).
run_target() {
  local T=$1 seeds="$OUT/seeds/$1" corpus="$OUT/corpus/$1" findings="$OUT/findings/$1"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$findings"
  "$FUZZERS/$T" --write-seeds="$seeds" 2>/dev/null
  # One input may take 10 s at most: more is a finding of its own. So is memory beyond the
  # target's ceilings, which each target sets itself (testsupport/fuzzing/FuzzTarget.h, the
  # README's Fuzzing section): one allocation, and the resident size; 2 GB each for a target
  # without ceilings of its own.
  # shellcheck disable=SC2086
  if "$FUZZERS/$T" -max_total_time="$SECONDS_EACH" -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$findings/" ${FUZZ_ARGS:-} "$corpus" "$seeds" \
       > "$OUT/$T.log" 2>&1; then
    # The last status line: executions, coverage (edges), features, corpus entries and size; the
    # peak memory, the ceilings and the dictionary the target asked for.
    { echo ok; grep -E '^#[0-9]+' "$OUT/$T.log" | tail -n 1
      grep -E '^stat::peak_rss_mb|^memory ceilings|^dictionary the target|^Dictionary:' "$OUT/$T.log" || true; } \
      > "$OUT/$T.result"
  else
    { echo finding; echo "!!! $T found a fault; its input is in $findings/"; grep -v '^#' "$OUT/$T.log" | tail -n 40; } \
      > "$OUT/$T.result"
  fi
}

phase "fuzz: ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $PARALLEL at a time"
mkdir -p "$OUT"
running=0
for T in "${TARGETS[@]}"; do
  rm -f "$OUT/$T.result"
  run_target "$T" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

status=0
for T in "${TARGETS[@]}"; do
  echo "=== fuzz $T: ${SECONDS_EACH} s"
  if [ ! -f "$OUT/$T.result" ]; then
    status=1; echo "!!! $T did not run"; continue
  fi
  [ "$(head -n 1 "$OUT/$T.result")" = ok ] || status=1
  tail -n +2 "$OUT/$T.result"
done
phases_end
exit $status
