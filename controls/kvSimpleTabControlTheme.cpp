/*
 * Supplies the measures of a tab control and paints its page frame, scroll arrows and tabs with
 * plain fills in the style colours. The rectangle methods share one tab height, taken from the
 * font, except for the page rectangle, which uses fixed scaled margins. GetStateName packs a tab's
 * flags into letters, and the painters look those letters up again. Each Draw method wraps the
 * bitmap of its Paint method into an image; a size that can't be painted gives a null bitmap and
 * so a null image.
 */
#include "controls/kvSimpleTabControlTheme.h"

#include <algorithm>

#include "controls/kvDrawFrames.h"
#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "text/kvTextElement.h"

namespace app {

namespace {

// Unscaled pixels.
constexpr int32_t TextInsetX = 7;
constexpr int32_t TextInsetY = 2;
constexpr int32_t SelectedLift = 2;
constexpr int32_t TabHeightWithoutDevice = 22;
constexpr int32_t ArrowInset = 2;
constexpr int32_t TabRowHeight = 22;
constexpr int32_t PageMargin = 6;
constexpr int32_t PageMarginUnderTabs = 4;

constexpr uint32_t OpaqueBlack = 0xFF000000u;

// Forces full alpha and keeps the colour: 0x00C0C0C0 becomes 0xFFC0C0C0.
uint32_t Opaque(uint32_t Color) { return Color | 0xFF000000u; }

bool HasState(const std::u16string& State, char16_t Letter) { return State.find(Letter) != std::u16string::npos; }

// Returns null for an empty or oversized bitmap; the Paint methods check for it before drawing.
RefPtr<TDirectBitmap> NewBitmap(TPoint Size) {
  if (Size.X <= 0 || Size.Y <= 0 || !IsPaintSizeValid(Size.X, Size.Y)) return nullptr;
  return New<TDirectBitmap>(Size.X, Size.Y, PixelFormatA8R8G8B8);
}

// ImageFromBitmap is a hook that may not be set, in which case there is no image.
RefPtr<TImage> ToImage(RefPtr<TDirectBitmap> B) {
  if (!B || !ImageFromBitmap) return nullptr;
  return ImageFromBitmap(B, std::u16string());
}

}  // namespace

void Initialize_kvSimpleTabControlTheme() { TabControlThemeClass = ControlThemeClassOf<TSimpleTabControlTheme>(); }

uint8_t TSimpleTabControlTheme::GetDefaultAlign(TFrameTabControl*) { return ta_Left; }

void TSimpleTabControlTheme::GetFontParams(TFontParams& Font) { Font = Styles->Font; }

// The height comes from the font's metrics plus the inset above and below, so a font height of 16
// gives 20. Without a frame or a text element the scaled fixed height stands in.
int32_t TSimpleTabControlTheme::GetTabHeight(TDrawFrame* Frame) {
  RefPtr<TTextElement> E;
  if (Frame) {
    TFontParams Font;
    GetFontParams(Font);
    E = Frame->CreateTextElement(u"Wg", 1, 2, Font, 0);
  }
  if (!E) return Scaled(TabHeightWithoutDevice);
  TFontMetrics M;
  E->GetMetrics(M);
  return M.Height + 2 * TextInsetY;
}

TRect TSimpleTabControlTheme::GetTextInset(TPoint TabSize) {
  return {Scaled(TextInsetX), TextInsetY, TabSize.X - Scaled(TextInsetX), TabSize.Y};
}

// Lifts a selected tab's text by the same two pixels by which PaintTab moves the bitmap up; change
// both together.
TPoint TSimpleTabControlTheme::GetStateOffset(uint8_t Flags) {
  return (Flags & tsf_Selected) ? TPoint{0, -SelectedLift} : TPoint{0, 0};
}

// With unscaled margins, a 200 by 100 control has its page at {6, 26, 194, 94} with the tabs on
// top and {6, 4, 194, 72} with them at the bottom.
TRect TSimpleTabControlTheme::GetPageRect(TPoint Size, uint8_t TabPosition) {
  TRect R{0, 0, Size.X, Size.Y};
  if (TabPosition == tp_Bottom)
    R.Bottom -= Scaled(TabRowHeight);
  else
    R.Top += Scaled(TabRowHeight);
  R.Top += Scaled(PageMarginUnderTabs);
  R.Left += Scaled(PageMargin);
  R.Right -= Scaled(PageMargin);
  R.Bottom -= Scaled(PageMargin);
  return R;
}

TRect TSimpleTabControlTheme::GetHeaderRect(TDrawFrame* Frame, TPoint Size, bool WithArrows, uint8_t TabPosition) {
  const int32_t H = GetTabHeight(Frame) + 2;
  TRect R{0, 0, Size.X, Size.Y};
  if (TabPosition == tp_Bottom)
    R.Top = R.Bottom - H;
  else
    R.Bottom = R.Top + H;
  // Leaves room for two square arrows as sized in GetArrowRect: a tab height of 20 makes H 22,
  // each arrow 20 and the header 40 narrower.
  if (WithArrows) R.Right -= 2 * (H - ArrowInset);
  return R;
}

TRect TSimpleTabControlTheme::GetArrowRect(TDrawFrame* Frame, TPoint Size, int32_t Which, uint8_t TabPosition) {
  // Asked for without arrows, since only the header's top and height are needed here.
  const TRect Header = GetHeaderRect(Frame, Size, false, TabPosition);
  const int32_t S = Header.Height() - ArrowInset;
  // Arrow 0 sits at the far right and the other one to its left. In a width of 200 with S = 20
  // they cover 180 to 200 and 160 to 180.
  const int32_t Right = Size.X - (Which == 0 ? 0 : S);
  return {Right - S, Header.Top, Right, Header.Top + S};
}

// The counterpart of GetTextInset: a tab of this width leaves exactly TextWidth between its side
// insets.
int32_t TSimpleTabControlTheme::GetTabWidth(int32_t TextWidth) { return TextWidth + 2 * Scaled(TextInsetX); }

// The letters always come in the order b, s, h, so equal flags give equal names. PaintTab looks
// only for the s.
std::u16string TSimpleTabControlTheme::GetStateName(uint8_t Flags, uint8_t TabPosition) {
  std::u16string Name;
  if (TabPosition == tp_Bottom) Name += u'b';
  if (Flags & tsf_Selected) Name += u's';
  if (Flags & tsf_Hover) Name += u'h';
  return Name;
}

RefPtr<TDirectBitmap> TSimpleTabControlTheme::PaintHeader(int32_t HeaderHeight, TPoint Size) {
  RefPtr<TDirectBitmap> B = NewBitmap(Size);
  if (!B) return nullptr;
  const TRect All{0, 0, Size.X, Size.Y};
  // The frame starts below the header, and the strip above it isn't filled. A negative height
  // counts as none.
  const int32_t T = std::max(HeaderHeight, 0);
  Draw3DFrame(B.Get(), {0, T, Size.X, Size.Y}, Opaque(Styles->HiLight3D), Opaque(Styles->DefColor), All);
  Draw3DFrame(B.Get(), {1, T + 1, Size.X - 1, Size.Y - 1}, Opaque(Styles->Light3D), Opaque(Styles->Shadow3D), All);
  B->FillRect({2, T + 2, Size.X - 2, Size.Y - 2}, Opaque(Styles->DefFone));
  return B;
}

RefPtr<TImage> TSimpleTabControlTheme::DrawHeader(const std::u16string&, int32_t HeaderHeight, TPoint Size,
                                                  TPoint& Offset) {
  Offset = {0, 0};
  return ToImage(PaintHeader(HeaderHeight, Size));
}

RefPtr<TDirectBitmap> TSimpleTabControlTheme::PaintArrow(const std::u16string& State, uint8_t Direction, TPoint Size) {
  RefPtr<TDirectBitmap> B = NewBitmap(Size);
  if (!B) return nullptr;
  const uint32_t Fill = Opaque(Styles->DefFone);
  const bool Sunken = HasState(State, u's');
  if (Sunken)
    DrawBevelFrame(B.Get(), Opaque(Styles->Shadow3D), Opaque(Styles->DkShadow3D), Opaque(Styles->HiLight3D), Fill, Fill);
  else
    DrawBevelFrame(B.Get(), Fill, Opaque(Styles->HiLight3D), Opaque(Styles->DkShadow3D), Opaque(Styles->Shadow3D), Fill);
  const int32_t W = Size.X;
  // For a width of 20 the arrow starts at X = 8, Y = 5. A pressed button shifts it to 9, 6 so that
  // it moves with the sunken face, and the arrow towards the start goes one pixel further left.
  int32_t X = W / 2 - W / 8, Y = W / 4;
  if (Sunken) ++X, ++Y;
  if (Direction == ad_TowardStart) --X;
  DrawArrowShape(B.Get(), X, Y, Size.Y / 2, OpaqueBlack, Direction == ad_TowardEnd);
  return B;
}

RefPtr<TImage> TSimpleTabControlTheme::DrawArrow(const std::u16string& State, uint8_t Direction, TPoint Size) {
  return ToImage(PaintArrow(State, Direction, Size));
}

RefPtr<TDirectBitmap> TSimpleTabControlTheme::PaintTab(const std::u16string& State, uint8_t EdgeShape,
                                                       uint8_t ClipFlags, TPoint Size, TPoint& Offset) {
  const bool Selected = HasState(State, u's');
  // A selected tab stands out by two pixels at its sides and top, and its foot merges with the
  // page below; at the header's left edge it keeps to its own left side.
  TPoint BitmapSize = Size;
  // A selected tab of 60 by 20 gets a 64 by 24 bitmap drawn at -2, -2. First at the edge it stays
  // 60 wide with no sideways offset.
  Offset = {0, 0};
  if (Selected) {
    BitmapSize = {EdgeShape == es_FirstAtEdge ? Size.X : Size.X + 4, Size.Y + 4};
    Offset = {EdgeShape == es_FirstAtEdge ? 0 : -2, -2};
  }
  RefPtr<TDirectBitmap> B = NewBitmap(BitmapSize);
  if (!B) return nullptr;
  const int32_t Wb = B->Width, Hb = B->Height;
  // The side lines of a selected tab stop two rows above the foot, while the middle fill runs down
  // to Hb.
  const int32_t T = 0, Bottom = Selected ? Hb - 2 : Hb;
  const uint32_t Fill = Opaque(Styles->DefFone), HiLight = Opaque(Styles->HiLight3D);
  // X0 and W span what the sides leave over. At a width of 60 both sides give X0 = 2 and W = 56;
  // cutting the left side gives 0 and 58.
  int32_t X0 = 0, W = Wb;
  if (!(ClipFlags & cf_CutLeft)) {
    // The line starts two rows down and a single pixel steps in at the top, which leaves the
    // corner itself unpainted and looks rounded.
    B->FillRect({0, T + 2, 1, Bottom}, HiLight);
    B->FillRect({1, T + 1, 2, T + 2}, HiLight);
    B->FillRect({1, T + 2, 2, Bottom}, Fill);
    X0 = 2;
    W -= 2;
  }
  if (!(ClipFlags & cf_CutRight)) {
    const uint32_t Frame = Opaque(Styles->DefColor);
    B->FillRect({Wb - 1, T + 2, Wb, Bottom}, Frame);
    B->FillRect({Wb - 2, T + 1, Wb - 1, T + 2}, Frame);
    B->FillRect({Wb - 2, T + 2, Wb - 1, Bottom}, Opaque(Styles->DkShadow3D));
    W -= 2;
  }
  B->FillRect({X0, T, X0 + W, T + 1}, HiLight);
  B->FillRect({X0, T + 1, X0 + W, Hb}, Fill);
  return B;
}

RefPtr<TImage> TSimpleTabControlTheme::DrawTab(const std::u16string& State, uint8_t EdgeShape, uint8_t ClipFlags,
                                               TPoint Size, TPoint& Offset) {
  return ToImage(PaintTab(State, EdgeShape, ClipFlags, Size, Offset));
}

}  // namespace app
