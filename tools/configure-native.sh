#!/usr/bin/env bash
# Configures the native build (tools/test.sh and tools/fuzz.sh call it). A native build folder
# made while the native build still used the system's GCC is made afresh: CMake cannot switch
# the compiler of a configured folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
. tools/cache-dir.sh
if [ -f build/native/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build/native/CMakeCache.txt; then
  echo "the native build folder was made with another compiler: configuring it afresh"
  rm -rf build/native
fi
cmake --preset native -DAPP_DEPS_CACHE="$QOR_CACHE" >/dev/null
