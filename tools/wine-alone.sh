#!/usr/bin/env bash
# wine-alone.sh PROGRAM [ARGS...]
# Runs a Windows program under Wine in an environment of its own: its own virtual display, Wine
# prefix, wineserver and sound HOME, even when called from inside tools/wine-env.sh. The
# end-to-end tests need it: they take screenshots of the whole display and set the sound device,
# which other tests running beside them in the shared environment would disturb.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec env -u WINEPREFIX -u QOR_WINE_HOME -u QOR_KEEP_DISPLAY -u DISPLAY \
  "$HERE/wine-env.sh" "$HERE/wine-run.sh" "$@"
