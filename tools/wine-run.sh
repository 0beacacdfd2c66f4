#!/usr/bin/env bash
# The emulator through which ctest runs the Windows programs: wine with the environment that
# tools/wine-env.sh prepared.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${QOR_WINE_HOME:-}" ]; then
  echo "wine-run.sh: run the Windows tests through tools/wine-env.sh (e.g. tools/wine-env.sh ctest ...)" >&2
  exit 127
fi
export WINEDEBUG=${WINEDEBUG:--all}
HOME="$QOR_WINE_HOME" exec wine "$@"
