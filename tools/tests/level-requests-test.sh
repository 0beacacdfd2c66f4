#!/usr/bin/env bash
# The level-request check (tools/check-level-requests.sh) against a planted tree: each way of
# asking a store for a level by number is caught, declarations, prose, tests and the listed
# exceptions are not; and the real tree passes.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CHECK="$ROOT/tools/check-level-requests.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/level-requests-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$ROOT/tools/tests/expect.sh"

mkdir -p "$WORK/show/objects" "$WORK/show/tests" "$WORK/player/fuzz" "$WORK/imaging" "$WORK/render3d"
cat >"$WORK/show/objects/Planted.cpp" <<'CPP'
// Image->GetBitmap() in a comment is no call, nor "Store->GetBitmap(0, nullptr, nullptr)" in a string.
TBitmap* TPlanted::GetBitmap(int32_t Level);
RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
void Planted(TImage* Image, TBitmapStore* Store, TSysBitmapStore* Sys) {
  TBitmap* A = Image->GetBitmap();                                   // planted 1
  TBitmap* B = Image->Store->GetBitmap(0, nullptr, nullptr);         // planted 2
  RefPtr<TSysBitmap> C = StoreLevelWindow(Store, 2, TRect{0, 0, 8, 8});  // planted 3
  RefPtr<TSysBitmap> D = Sys->GetLevelWindow(0, TRect{0, 0, 8, 8});  // planted 4
  TMipLevel Rec;
  Store->GetMipLevel(Rec, 0, nullptr, nullptr);                      // planted 5
  Sys->LoadLevel(Rec, 0);                                            // planted 6
  auto E = Image ? Image->Store
                       ->GetBitmap(1, nullptr, nullptr) : nullptr;   // planted 7
  return app::StoreLevelWindow(Store, 0, TRect{});                   // planted 8
}
CPP
cat >"$WORK/show/tests/PlantedTest.cpp" <<'CPP'
TBitmap* A = Image->GetBitmap();
CPP
cat >"$WORK/player/fuzz/PlantedFuzz.cpp" <<'CPP'
TBitmap* A = Image->Store->GetBitmap(0, nullptr, nullptr);
CPP
cat >"$WORK/imaging/SysImage.cpp" <<'CPP'
TBitmap* L0 = GetBitmap(0, nullptr, nullptr);
CPP
cat >"$WORK/render3d/Dev3DTexStore.cpp" <<'CPP'
  TBitmap* Level = Store->GetBitmap(Key.MipLevel, Upload, &TSysBitmap::Class);
  TBitmap* Other = Store->GetBitmap(0, Upload, &TSysBitmap::Class);
CPP

out=$(bash "$CHECK" "$WORK" 2>/dev/null)
rc=$?
echo "$out"
expect "the check fails on planted calls" 1 "$rc"
for n in 1 2 3 4 5 6 7 8; do
  expect "planted call $n is caught" 1 "$(grep -c "planted $n\$" <<<"$out")"
done
expect "a listed exception passes, another call in its file does not" "render3d/Dev3DTexStore.cpp:2" \
  "$(grep -o '^render3d/[^:]*:[0-9]*' <<<"$out" | tr '\n' ' ' | sed 's/ $//')"
expect "comments, strings, declarations, tests, fuzz and the store itself pass" 9 "$(wc -l <<<"$out")"

bash "$CHECK" "$ROOT" >/dev/null 2>&1
expect "the product's own code passes" 0 $?

[ "$failures" = 0 ]
