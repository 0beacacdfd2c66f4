// SVG path data from style sheets: any text parses without fault, stops at a position inside it
// (or just past its end), and leaves a path the painter accepts whole, filled and stroked.
#include <string>

#include "controls/kvVectorIcons.h"
#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// The first byte chooses chained or plain relative coordinates; the rest is the path text.
constexpr size_t MaxPoints = 4000;  // longer paths only repeat what shorter ones test, slowly

// Every path of the built-in sheet's icons.
std::vector<std::string> IconPaths() {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TStringStream> S = New<TStringStream>(BuiltInStyleSheet());
  IniLoadFromStream(F.Get(), S.Get());
  std::vector<std::string> R;
  TIniSection* Icons = F->FindSection(u"icons");
  for (TIniObject* I = Icons ? Icons->FirstObject() : nullptr; I; I = Icons->NextObject(I))
    for (TIniObject* L = I->FirstObject(); L; L = I->NextObject(L)) R.push_back(IniGetBytes(L->FindKey(u"path")).ToString());
  return R;
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  int N = 0;
  for (const std::string& P : IconPaths()) R.push_back({"icon" + std::to_string(N++) + ".txt", BytesOf("\x01" + P)});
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
