// SVG path data (style sheets' icons, the built-in pictures of the image loaders): any text
// parses without fault, stops at a position inside it (or just past its end), and leaves a path
// the painter accepts whole, filled and stroked. The style sheets' own icons are fuzzed in their
// place, with the built-in sheet as a seed, by the controls' StyleSheetFuzz.
#include <string>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvIni.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// The first byte chooses chained or plain relative coordinates; the rest is the path text.
constexpr size_t MaxPoints = 4000;  // longer paths only repeat what shorter ones test, slowly

// Icon outlines as the style sheets write them, read with chained relative coordinates: spaced
// commands, chains of "l" and "c", a second sub-path cut out of the first.
constexpr const char* ChainedForms[] = {
    "m 0,0 l 6,5 l -6,5 l 0,-10",
    "m0,0 l12,0 l0,12 l-12,0 l0,-12 m2,2 l0,8 l8,0 l0,-8 l-8,0",
    "m 9,6 c 0,2 -2,1.5 -1.5,0 c -2,0 -1.5,-1.5 0,-2 c 0,-2 1.5,-1.5 2,0 c 2,0 1.5,1.5 0,2",
    "M2,6 L5,9 L11,3 L11,5.5 L5,11.5 L2,8.5",
};

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  int N = 0;
  for (const char* P : ChainedForms) R.push_back({"icon" + std::to_string(N++) + ".txt", BytesOf(std::string("\x01") + P)});
  const char* Forms[] = {"M0,0 Q1,1 2,0 T4,0 t2,0", "M0,0 C0,1 2,1 2,0 S4,-1 4,0 s1,1 2,0", "m1,1 2,2 h3 v-4 H0 V9 z m1,0 l1e1,-.5E1",
                         "M0,0 L1,1 Z L2,2", "M1-2,3", "M0,0 A1,1 0 0 1 2,2"};
  for (const char* P : Forms) R.push_back({"form" + std::to_string(N++) + ".txt", BytesOf(std::string("\x00", 1) + P)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  if (Size == 0) return;
  const int32_t Chained = Data[0] & 1;
  const std::u16string Text = Utf8ToUnicodeTolerant(
      TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1)));
  TPath P;
  const int32_t Stop = ParseSvgPath(Text, P, Chained);
  Check(Stop == 0 || (Stop >= 1 && Stop <= Length(Text) + 1), "the stop position lies outside the text");
  Check(P.Count >= 0 && P.Count <= static_cast<int32_t>(P.Points.size()), "the point count exceeds the storage");
  if (P.Count > 0) Check(P.Points[0].Kind == pk_MoveTo, "a path that does not start with a move");
  if (static_cast<size_t>(P.Count) > MaxPoints) return;

  static TRasterHelper* H = New<TRasterHelper>().Detach();
  H->BeginPaint(24, 24, 0);
  H->Color = 0xFF336699u;
  const bool Filled = H->DrawPath(P, (Data[0] & 2) != 0);
  const bool Stroked = H->StrokePath(P, 1.5f, (Data[0] & 4) != 0);
  RefPtr<TDirectBitmap> B = H->EndPaint();
  Check(Filled && Stroked, "the painter refused a path the parser made");
}

}  // namespace app::fuzz
