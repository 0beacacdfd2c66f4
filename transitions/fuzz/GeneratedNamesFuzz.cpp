// Resource names of generated textures come from show files: every "Shadow: ", "PresetedMask:"
// and "Button: " / "CustomBtn:" name parses, its canonical form parses back to itself, the masks
// and shadows of small parsed descriptions render, and masks of any accepted size render at the
// level a slide draws them at (work bounded by that level's size, not by the announced one).
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvByteString.h"
#include "foundation/kvIni.h"
#include "imaging/Imaging.h"
#include "imaging/SysBoxReduce.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "transitions/generators/ButtonGenerator2.h"
#include "transitions/generators/MaskGenerator.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app::fuzz {
namespace {

std::string Narrow(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R.push_back(C < 0x80 ? char(C) : '?');
  return R;
}

void FuzzShadow(const std::u16string& Name) {
  TShadowParams P;
  P.ParseResourceName(Name);
  const std::u16string Canonical = P.GetResourceName();
  TShadowParams Q;
  Q.ParseResourceName(Canonical);
  CheckSame(Narrow(Q.GetResourceName()), Narrow(Canonical), "a shadow name does not parse back to itself");
  // Only small shapes are rendered: the blur's cost grows with the size.
  const double W = double(P.SourceRect.Right) - P.SourceRect.Left + 2.0 * P.MarginX;
  const double H = double(P.SourceRect.Bottom) - P.SourceRect.Top + 2.0 * P.MarginY;
  if (W * H < 4096 && P.Size < 16) {
    P.SourceName = u"N\\A";
    (void)New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, TNamedImageSource{});
  }
}

void FuzzMask(const std::u16string& Name) {
  const TPresetMaskParams P = ParsePresetMaskName(Name);
  const std::u16string Canonical = FormatPresetMaskName(P);
  CheckSame(Narrow(FormatPresetMaskName(ParsePresetMaskName(Canonical))), Narrow(Canonical),
            "a mask name does not parse back to itself");
  if (int64_t(P.Width) * P.Height <= 4096) (void)New<TMaskGenerator>()->Generate(P);
  // At any size the program accepts, the mask as a slide gets it: the level it is drawn at,
  // made at that level's size (at most 4,096 pixels here), and the level halved from it.
  if (RefPtr<TImage> Image = CreatePresetMaskImage(P)) {
    const int32_t Level = LevelForArea({P.Width, P.Height}, 4096);
    Image->Store->GetBitmap(Level, nullptr, nullptr);
    Image->Store->GetBitmap(Level + 1, nullptr, nullptr);
  }
}

void FuzzButton(const std::u16string& Name) {
  TButtonResourceName N;
  ParseButtonResourceName(Name, N);
  const std::u16string Canonical = FormatButtonResourceName(N.ButtonName, N.State, N.Width, N.Hue, N.Saturation,
                                                            N.Lightness);
  TButtonResourceName M;
  ParseButtonResourceName(Canonical, M);
  CheckSame(Narrow(FormatButtonResourceName(M.ButtonName, M.State, M.Width, M.Hue, M.Saturation, M.Lightness)),
            Narrow(Canonical), "a button name does not parse back to itself");
  uint8_t State = 0;
  std::u16string Style;
  ParseCustomButtonName(Name, State, Style);
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
}

std::vector<TSeed> Seeds() {
  return {
      {"shadow.txt", BytesOf("Shadow: 0:0:20:10:2:2:255:3:0:8:255:255:0:0:N\\A")},
      {"gradient.txt", BytesOf("Shadow: 0:0:30:20:0:0:0:2.5:3:6:0:255:0:1:C:\\a:b.png")},
      {"mask.txt", BytesOf("PresetedMask:64:32:0:20:50:0:0:0:0")},
      {"noise.txt", BytesOf("PresetedMask: 40:30:5:10:2:0.25:0:1:0")},
      {"button.txt", BytesOf("Button: 1:300:0:0:0:CustomBtn:{\"None\": {}}")},
      {"custom.txt", BytesOf("CustomBtn:2:{\"Hot\": {\"Border\": {\"Radius\": 0.2}}}")},
      {"waves.txt", BytesOf("PresetedMask:48:48:3:0:2:10:30:1:3:extra")},
      {"large-ripples.txt", BytesOf("PresetedMask:8192:8192:4:0:5:0:0:0:0")},
      {"large-dome.txt", BytesOf("PresetedMask:16384:4096:2:30:0:0:0:0:0")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Name = Utf8ToUnicodeTolerant(
      TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size)));
  FuzzShadow(Name);
  FuzzMask(Name);
  FuzzButton(Name);
}

}  // namespace app::fuzz
