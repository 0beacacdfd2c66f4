#!/usr/bin/env bash
# wine-tool.sh PROGRAM.exe [ARGS...]
# Runs a Windows program of the build (such as the shader compiler) under Wine: in the
# environment of tools/wine-env.sh when the build already runs inside one, else in one of its
# own, without a virtual display (build tools open no window).
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -n "${WINEPREFIX:-}" ] && [ -n "${QOR_WINE_HOME:-}" ]; then
  exec "$HERE/wine-run.sh" "$@"
fi
QOR_KEEP_DISPLAY=1 exec "$HERE/wine-env.sh" "$HERE/wine-run.sh" "$@"
