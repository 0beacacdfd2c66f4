#!/usr/bin/env bash
# The layering check (tools/test.sh runs it first; it takes well under a second):
#  1. a library's own code includes headers only of itself and of the libraries it links,
#     directly or through them: the DEPS and WIN_LIBS of each folder's app_library() in its
#     CMakeLists.txt. A header of a library above it fails the check. Its bench/ and fuzz/ files
#     keep to the same layers and may also include testsupport's own headers, but not those of
#     the libraries testsupport links above it: a benchmark or fuzz target belongs to the layer
#     it measures. Its tests/ are not held to layers: its test program links its TEST_DEPS,
#     which may sit above it.
#  2. portable code (every file outside a win/ or dx11/ folder and the Windows program's own
#     player/program/) includes no header from a win/ or dx11/ folder.
#  3. no two libraries link each other, directly or through others.
# Prints each offending include as FILE:LINE: INCLUDE (why) and exits 1 when there is one.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# One line per library: NAME FOLDER DEP... (the project's libraries among DEPS and WIN_LIBS).
libraries() {
  local cm dir line
  for cm in */CMakeLists.txt */*/CMakeLists.txt; do
    line=$(grep -h '^app_library(' "$cm" || true)
    [ -n "$line" ] || continue
    dir=$(dirname "$cm")
    echo "$line" | sed -e 's/^app_library(//' -e 's/)$//' | awk -v dir="$dir" '{
      out = $1 " " dir; keep = 0
      for (i = 2; i <= NF; i++) {
        if ($i == "DEPS" || $i == "WIN_LIBS") { keep = 1; continue }
        if ($i ~ /^[A-Z_]+$/) { keep = 0; continue }
        if (keep && $i !~ /::/) out = out " " $i
      }
      print out
    }'
  done
}

SOURCES=$(find . -path ./build -prune -o -path ./.git -prune -o -path ./tools -prune -o \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.hlsli' \) -print | sed 's|^\./||' | sort)

{ libraries; echo "--"; echo "$SOURCES"; } | awk '
  function libof(path,   best, bl, f) {
    best = ""; bl = 0
    for (f in folder) if (index(path, f "/") == 1 && length(f) > bl) { best = folder[f]; bl = length(f) }
    return best
  }
  function reach(lib, from,   n, parts, i) {
    n = split(deps[from], parts, " ")
    for (i = 1; i <= n; i++)
      if (!((lib, parts[i]) in allowed)) { allowed[lib, parts[i]] = 1; reach(lib, parts[i]) }
  }
  BEGIN { section = 0; bad = 0 }
  $0 == "--" { section = 1
    for (l in deps) { allowed[l, l] = 1; reach(l, l) }
    for (a in deps) for (b in deps)
      if (a < b && ((a, b) in allowed) && ((b, a) in allowed)) {
        printf "%s and %s link each other: the libraries must form layers\n", a, b; bad = 1
      }
    next }
  section == 0 { folder[$2] = $1; d = ""; for (i = 3; i <= NF; i++) d = d " " $i; deps[$1] = d; next }
  {
    file = $0; lib = libof(file)
    if (lib == "") next
    testcode = file ~ /(^|\/)tests\//
    toolcode = file ~ /(^|\/)(bench|fuzz)\//
    portable = file !~ /(^|\/)(win|dx11)\// && file !~ /^player\/program\//
    n = 0
    while ((getline line < file) > 0) {
      n++
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      inc = line; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
      if (index(inc, "/") == 0) continue
      if (portable && inc ~ /(^|\/)(win|dx11)\//) {
        printf "%s:%d: %s (portable code includes a Windows-facing header)\n", file, n, inc; bad = 1
      }
      il = libof(inc)
      if (testcode || il == "" || ((lib, il) in allowed)) continue
      if (!toolcode) {
        printf "%s:%d: %s (%s does not link %s: a library above it)\n", file, n, inc, lib, il; bad = 1
      } else if (il != "testsupport") {
        printf "%s:%d: %s (a bench or fuzz file of %s includes %s: a library above it)\n", file, n, inc, lib, il
        bad = 1
      }
    }
    close(file)
  }
  END { exit bad }
'
