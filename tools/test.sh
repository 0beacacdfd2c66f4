#!/usr/bin/env bash
# The whole test run: installs what is missing, builds both configurations and runs every test,
# the native one (clang, AddressSanitizer and UBSan; the fuzz programs are built there too, from
# the same library objects) and the Windows one under Wine. Prints the time of each phase.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
. tools/cache-dir.sh
. tools/phases.sh

JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
CTEST_TIMEOUT=${CTEST_TIMEOUT:-900}

# Which library may include which, and that product code asks for pictures by the size they are
# shown at, before anything is built: a second or less.
phase "layering and level-request checks"
bash tools/check-layers.sh
bash tools/check-level-requests.sh

phase "Debian packages"
bash tools/deps.sh --packages

# The Windows libraries are cross-built while the native build runs (it needs none of them), so
# that their one-threaded steps overlap its compiling. This script owns that job: it waits for
# it below, and stops it if the run ends first.
mkdir -p build
DEPS_LOG=build/deps.log
bash tools/deps.sh --windows >"$DEPS_LOG" 2>&1 &
DEPS_PID=$!
kill_tree() { local child; for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done; kill "$1" 2>/dev/null || true; }
stop_deps() { if [ -n "${DEPS_PID:-}" ]; then kill_tree "$DEPS_PID"; wait "$DEPS_PID" 2>/dev/null || true; fi; }
trap stop_deps EXIT

status=0

phase "native: configure and build"
bash tools/configure-native.sh
cmake --build build/native -j "$JOBS"

phase "Windows libraries (what the native build did not overlap)"
deps_status=0
wait "$DEPS_PID" || deps_status=$?
DEPS_PID=""
cat "$DEPS_LOG"
[ "$deps_status" = 0 ] || { echo "the Windows libraries did not build" >&2; exit 1; }

phase "windows: configure and build"
cmake --preset windows -DAPP_DEPS_CACHE="$QOR_CACHE" >/dev/null
cmake --build build/windows -j "$JOBS"

# The Windows test programs run one at a time: they share one display and one mouse pointer, and
# a window or a pointer move of one program disturbs what another checks. The native tests, which
# touch neither, run beside them on the other cores; their report follows.
phase "tests: native (AddressSanitizer, UBSan) beside Windows (under Wine, one program at a time)"
NATIVE_LOG=build/native-tests.log
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --test-dir build/native --output-on-failure --timeout "$CTEST_TIMEOUT" -j "$JOBS" >"$NATIVE_LOG" 2>&1 &
NATIVE_PID=$!
echo "--- Windows tests"
tools/wine-env.sh ctest --test-dir build/windows --output-on-failure --timeout "$CTEST_TIMEOUT" -j 1 || status=1
wait "$NATIVE_PID" || status=1
echo "--- native tests"
cat "$NATIVE_LOG"
phases_end

exit $status
