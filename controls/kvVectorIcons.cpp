// Vector icons and the built-in style sheet; see kvVectorIcons.h.
#include "controls/kvVectorIcons.h"

#include <algorithm>
#include <cmath>

#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvIni.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"

namespace app {

namespace {

// Two comma-separated floats; an item that is missing or no number keeps the default's field.
TFloatPoint ReadFloatPairOr(const TIniItem* Item, TFloatPoint Default) {
  TCommaList List;
  IniGetCommaList(Item, List, ',');
  // The two fields fall back separately: "5" with the default {1, 1} gives {5, 1}.
  return {static_cast<float>(List.GetFloat(0, Default.X)), static_cast<float>(List.GetFloat(1, Default.Y))};
}

}  // namespace

// One rasterizer serves every Render call of this icon, so each call has to leave it out of
// painting mode.
TVectorIcon::TVectorIcon() { Raster = New<TRasterHelper>(); }

void TVectorIcon::Dispose() {
  Layers.clear();
  Raster.Reset();
  inherited::Dispose();
}

// Layers is a pool that grows but does not shrink between loads; LayerCount says how many of its
// entries belong to the current icon. The pool keeps ownership of the returned layer. A reused
// layer still holds the previous icon's pen, colour, position and scale, since only its path is
// emptied here, so Load must assign all of them.
TIconLayer* TVectorIcon::TakeLayer() {
  if (LayerCount >= static_cast<int32_t>(Layers.size())) {
    RefPtr<TIconLayer> L = New<TIconLayer>();
    L->Index = static_cast<int32_t>(Layers.size());
    Layers.push_back(std::move(L));
  }
  // The slot at the old LayerCount is handed out and counted in one step, which is why Load can
  // give it back by a plain decrement.
  TIconLayer* L = Layers[static_cast<size_t>(LayerCount++)].Get();
  APP_ASSERT(LayerCount <= static_cast<int32_t>(Layers.size()));
  L->Path.Count = 0;
  return L;
}

// Returns true when at least one layer has a usable path. After false LayerCount is 0, which makes
// Render return null, even though Size and ColorText may still hold values of an earlier icon when
// Block is null.
bool TVectorIcon::Load(TIniObject* Block) {
  for (RefPtr<TIconLayer>& L : Layers) L->Path.Count = 0;
  LayerCount = 0;
  if (!Block) return false;
  Size = ReadFloatPairOr(Block->FindKey(u"size"), {1, 1});
  ColorText = IniGetString(Block->FindKey(u"color"));
  // Render divides by both sizes, so neither may be zero or negative. The negated form also turns
  // away NaN, which a plain "<= 0" test would let through.
  if (!(Size.X > 0 && Size.Y > 0)) return false;
  for (TIniObject* O = Block->FirstObject(); O; O = Block->NextObject(O)) {
    if (O->Value.ToString() != "vl") continue;
    const std::u16string PathText = IniGetString(O->FindKey(u"path"));
    if (PathText.empty()) continue;
    TIconLayer* L = TakeLayer();
    if (ParseSvgPath(PathText, L->Path, 1) != 0) {
      // The next TakeLayer returns this same slot and empties whatever the failed parse left in
      // its path.
      --LayerCount;  // the layer goes back to the pool
      continue;
    }
    L->Pen = static_cast<float>(IniGetFloat(O->FindKey(u"pen"), 1));
    L->ColorText = IniGetString(O->FindKey(u"color"));
    L->Pos = ReadFloatPairOr(O->FindKey(u"pos"), {0, 0});
    L->Scale = ReadFloatPairOr(O->FindKey(u"scale"), {1, 1});
  }
  return LayerCount > 0;
}

// When ColorProc is set it decides alone, and the text is not tried as a plain colour afterwards.
uint32_t TVectorIcon::ResolveColor(const std::u16string& Text, uint32_t Default) {
  if (ColorProc) return ColorProc(Text, Default);
  return StrToColorDef(TByteString::FromUnicode(Text), Default);
}

// The rasterizer's transform callback. It reads the scale and offset fields that Render sets for
// each layer, so those must be in place before DrawPath.
TFloatPoint TVectorIcon::Straight(TRasterHelper*, const TFloatPoint& P) {
  return {P.X * ScaleX + OffsetX, P.Y * ScaleY + OffsetY};
}

// Swaps the axes: the icon's Y becomes the bitmap's X. Scale and offset stay with the source axis,
// so Render can compute them the same way for both transforms.
TFloatPoint TVectorIcon::Turned(TRasterHelper*, const TFloatPoint& P) {
  return {P.Y * ScaleY + OffsetY, P.X * ScaleX + OffsetX};
}

// Fits the icon into Width by Height with its proportions kept, before turning it. An icon of 5 by
// 9 asked for at 10 by 10 gets E = 1.11 and a bitmap of 6 by 10, or 10 by 6 after a quarter turn.
RefPtr<TImage> TVectorIcon::Render(int32_t Width, int32_t Height, uint32_t DefaultColor, int32_t Angle) {
  // A positive LayerCount also means that Load accepted Size, so the divisions below have nonzero
  // divisors.
  if (LayerCount <= 0) return nullptr;
  const double E = std::min(Width / static_cast<double>(Size.X), Height / static_cast<double>(Size.Y));
  const int32_t PW = Round32(Size.X * E);
  const int32_t PH = Round32(Size.Y * E);
  // A design size far from the requested one fits into no bitmap: no icon rather than a failure.
  if (!IsPaintSizeValid(PW, PH)) return nullptr;
  int32_t OX = Trunc32((PW - Size.X * E) * 0.5);
  int32_t OY = Trunc32((PH - Size.Y * E) * 0.5);
  // Whole quarter turns, counted from -360 degrees; angles beyond that wrap round.
  const int32_t Q = static_cast<int32_t>((((int64_t(Angle) + 360) / 90) % 4 + 4) % 4);

  // Keeps the colour bits of the icon's own colour and zeroes the top byte.
  const uint32_t Background = ResolveColor(ColorText, DefaultColor) & 0x00FFFFFFu;
  if (Q == 0 || Q == 2) {
    Raster->BeginPaint(PW, PH, Background);
    Raster->TransformProc = BindMethod<&TVectorIcon::Straight>(this);
  } else {
    Raster->BeginPaint(PH, PW, Background);
    Raster->TransformProc = BindMethod<&TVectorIcon::Turned>(this);
  }
  // Ends the painting if a colour lookup or DrawPath throws; otherwise the shared rasterizer would
  // still be painting at the next Render. On the normal path EndPaint below has already run.
  ScopeExit Close([this] {
    if (Raster->IsPainting()) Raster->EndPaint();
  });
  double SX = E, SY = E;
  // A negative scale mirrors an axis, and the offset moves to the far edge to bring the result
  // back into the bitmap. With Q = 1 at E = 1, the tip (5, 4.5) of a 5 by 9 right arrow lands at
  // (9 - 4.5, 5), so it points down: a clockwise quarter turn.
  if (Q == 2 || Q == 3) {
    SX = -E;
    OX = PW - OX;
  }
  if (Q == 1 || Q == 2) {
    SY = -E;
    OY = PH - OY;
  }
  for (int32_t I = 0; I < LayerCount; ++I) {
    const TIconLayer* L = Layers[static_cast<size_t>(I)].Get();
    // The layer's scale applies to its path but not to its position. With E = 2, scale 3 and
    // position 4, a path coordinate of 1 lands at 1 * 6 + 8 = 14.
    ScaleX = static_cast<float>(L->Scale.X * SX);
    ScaleY = static_cast<float>(L->Scale.Y * SY);
    OffsetX = static_cast<float>(L->Pos.X * SX + OX);
    OffsetY = static_cast<float>(L->Pos.Y * SY + OY);
    // The fallback is the caller's DefaultColor, not the icon's ColorText.
    Raster->Color = ResolveColor(L->ColorText, DefaultColor);
    Raster->DrawPath(L->Path, false);
  }
  RefPtr<TDirectBitmap> B = Raster->EndPaint();
  return ImageFromBitmap(B, std::u16string());
}

// ---------------------------------------------------------------------------------------------
// The built-in style sheet

namespace {

// The text must not contain a closing parenthesis directly followed by a double quote, which would
// end the raw literal. TVectorIcon::Load reads the "vi" objects under [icons] and takes only their
// "vl" children as layers.
const char* const BuiltInSheetText = R"(; Style sheet of the drawn controls.
; Colours are "#RRGGBB" (optionally a comma and an alpha), a shade between the scheme's "min" (0)
; and "max" (1), or the name of a colour role of the scheme. Sizes are pixels at 96 DPI.

[lightcolors]
min = #F0F0F0
max = #101010
selfone = #1080C0
selcolor = #F0F0F0
3DLight = 0.8
3DHiLight = 0.7
3DShadow = 0.4
3DDkShadow = 0.3
ScrollDef = 0.18
ScrollHot = 0.4

[darkcolors]
min = #383838
max = #F0F0F0
selfone = #0078d7
selcolor = #F0F0F0
3DLight = 0.8
3DHiLight = 0.7
3DShadow = 0.4
3DDkShadow = 0.3
ScrollDef = 0.3
ScrollHot = 0.5

[icons]
; Scroll-bar arrow, pointing right; the scroll bar turns it.
object Arrow: vi
  size = 5,9
  color =
  object layer1: vl
    path = m 0,0 l 5,4.5 l -5,4.5 l 0,-9
    color =
    pen =
    pos = 0,0
    scale = 1,1
  end
end
; A square outline one unit wide: the outer square clockwise, the inner one the other way.
object CheckBox: vi
  size = 13,13
  object layer1: vl
    path = m0,0 l13,0 l0,13 l-13,0 l0,-13 m1,1 l0,11 l11,0 l0,-11 l-11,0
  end
end
object Check: vi
  size = 13,13
  object layer1: vl
    path = M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5
  end
end
; The third state of a check box.
object CheckNet: vi
  size = 13,13
  object layer1: vl
    path = m 3,3 l 7,0 l 0,7 l -7,0 l 0,-7
  end
end
; The radio dot: four cubic quarter arcs of radius 3.5 around the centre.
object CheckOpt: vi
  size = 13,13
  object layer1: vl
    path = m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0 c -1.932,0 -1.568,-1.568 0,-1.932 c 0,-1.932 1.568,-1.568 1.932,0 c 1.932,0 1.568,1.569 0,1.932
  end
end
object DropDownSep: vi
  size = 16,21
  object layer1: vl
    path = m 0,0 l 0,21 l 1,0 l 0,-21 l -1,0
    pos = 0,0
    scale = 1,1
    color = 0.4
  end
end
object DropDown: vi
  size = 16,21
  object layer1: vl
    path = m 4,9 l 3.5,4 l 3.5,-4 l -7,0
    pos = 0,0
    scale = 1,1
  end
end

; States every control falls back to.
[default]
object def
  fone = 0
  color = 1
  frame = 1
  round = 2
end
object hot
  fone = 0.2
  color = selfone
  frame = 2
  round = 3
  ani_t = 500,300
end
object focused
  color = selfone
  frame = 2
  round = 3
end
object down
  fone = 0.3
  color = 1
  frame = 0
  round = 3
  offs = 1
end
object disabled
  fone = 0.2
  color = 0.5
  frame = 1
  round = 2
end
; Tool tips.
object info
  fone = #FFFFE0
  color = #101010
  typ = box
end
; Dialog background.
object dlg
  fone = -0.05
  color = 1
end

[edit]

[txt]
object def
  fone = -0.1
  color = 1
  framecolor = 0.8
end
object sel
  fone = selfone
  color = selcolor
end

[btn]
def_w = 85
content_marg = 10,6,10,6

[spdbtn]
def_w = 29
def_h = 27
drop_w = 16
content_marg = 10,6,10,6

[scroll]
object disabled
  fone = 0
  color = 0
  frame = 0
  round = 2
end
object press
  fone = 0.6
  color = 0
  frame = 0
  round = 2
end
object def
  fone = ScrollDef
  color = 0
  frame = 0
  round = 2
  ani_t = 500,300
end
object hot
  fone = ScrollHot
  color = 0
  frame = 0
  round = 2
  ani_t = 500,300
end
object down
  fone = 0.6
  color = 0
  frame = 0
  round = 2
  ani_t = 500,300
end

[checkbox]
object def
  frame = 1.5
end

[radiobtn]
press = radiobtn.hot
object def
  fone = 0
  frame = 1.2
  round = 100
end
object hot
  fone = 0
  color = selfone
  frame = 1.4
  round = 100
end
object down
  fone = 0.2
  frame = 0
  round = 100
end

; Buttons in the manner of the system's light theme.
[light_btn]
def_w = 85
content_marg = 10,6,10,6
object def
  fone = #E1E1E1
  color = #ADADAD
  frame = 1
  round = 0
end
object hot
  fone = #E5F1FB
  color = #0078D7
  frame = 1
  round = 0
  ani_t = 500,300
end
object focused
  fone = #E1E1E1
  color = #0078D7
  frame = 2
  round = 0
end
object down
  fone = #CCE4F7
  color = #005499
  frame = 1
  round = 0
  offs = 1
end
object disabled
  fone = #CDCDCD
  color = #C0C0C0
  frame = 1
  round = 0
end

[light_spdbtn]
def_w = 29
def_h = 27
drop_w = 16
content_marg = 10,6,10,6
def = light_btn.def
hot = light_btn.hot
focused = light_btn.focused
down = light_btn.down
disabled = light_btn.disabled
)";

}  // namespace

// Built once, on the first call; later calls return a reference to the same string.
const std::string& BuiltInStyleSheet() {
  static const std::string Text = [] {
    std::string S;
    for (const char* P = BuiltInSheetText; *P; ++P) {
      // A raw literal has bare line feeds, so each gets a carriage return in front.
      if (*P == '\n') S.push_back('\r');
      S.push_back(*P);
    }
    return S;
  }();
  return Text;
}

}  // namespace app
