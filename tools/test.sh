#!/usr/bin/env bash
# The whole test run: installs what is missing, builds both configurations and runs every test,
# the native one under the sanitizers and the Windows one under Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
. tools/cache-dir.sh

JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
CTEST_TIMEOUT=${CTEST_TIMEOUT:-900}

bash tools/deps.sh

status=0

echo "=== native: configure and build"
cmake --preset native -DAPP_DEPS_CACHE="$QOR_CACHE" >/dev/null
cmake --build build/native -j "$JOBS"
echo "=== native: tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --test-dir build/native --output-on-failure --timeout "$CTEST_TIMEOUT" -j "$JOBS" || status=1

echo "=== windows: configure and build"
cmake --preset windows -DAPP_DEPS_CACHE="$QOR_CACHE" >/dev/null
cmake --build build/windows -j "$JOBS"
echo "=== windows: tests under Wine"
tools/wine-env.sh ctest --test-dir build/windows --output-on-failure --timeout "$CTEST_TIMEOUT" -j 2 || status=1

exit $status
