/*
 * Implements a panel with a fill, tiled image and caption, and a picture control with an affine
 * placement. Setters store the new value and invalidate, and painting later reads the stored
 * state. The panel keeps a ready text element for its caption, which is rebuilt when text, own
 * font or size changes and merely recoloured when the enabled state does. The picture control
 * keeps a draw state and a basis in step: painting and update bounds use the first, hit tests run
 * the point back through the second. A half-transparent copy of the picture is made for the
 * disabled look and kept until the picture changes.
 */
#include "controls/kvCommFrameControls.h"

#include <algorithm>
#include <cmath>

#include "controls/kvControlStylesUtils.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "text/kvTextElement.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

namespace {

uint32_t AlphaOf(uint32_t Color) { return Color >> 24; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFramePanel

TFramePanel::TFramePanel(TDrawFrame* AFrame, const std::u16string& AName) : TFrameControl(AFrame) {
  HitMode = ph_Hit;
  SetName(AName);
}

void TFramePanel::Dispose() {
  BackImage.Reset();
  CaptionElement.Reset();
  inherited::Dispose();
}

void TFramePanel::SetBackImage(RefPtr<TImage> Image) {
  if (Image == BackImage) return;
  // The area is invalidated while the old image is still set and again once the new one is in
  // place, so both states are covered.
  if (BackImage) Invalidate();
  BackImage = std::move(Image);
  Invalidate();
}

void TFramePanel::SetColor(uint32_t AColor) {
  if (BackImage || SameColorA(AColor, Color, false)) return;
  const uint32_t Old = Color;
  // The fill covers the same rectangle whatever its colour, so one invalidation is enough: here if
  // the old fill was visible, or below if only the new one is.
  if (AlphaOf(Old) != 0) Invalidate();
  Color = AColor;
  if (AlphaOf(Old) == 0 && AlphaOf(AColor) != 0) {
    // Text on the panel is smoothed against the new fill from now on.
    if (!OwnFontSet) NotifyChildrenFontChanged();
    Invalidate();
  }
}

void TFramePanel::SetClipChildren(bool Value) {
  ClipChildren = Value;
  if (!Frame) return;
  // The rectangle is set before clipping is switched on, so an outdated one does not take effect.
  // Resized keeps it current afterwards.
  if (Value) Frame->SetClipRect({0, 0, Width, Height});
  Frame->SetClipEnabled(Value);
}

void TFramePanel::SetCaption(const std::u16string& Text) {
  if (Caption.ToUnicodeStr() == Text) return;
  Caption.SetUnicode(Text);
  RebuildCaption();
}

void TFramePanel::SetOwnFont(const TFontParams& Font) {
  OwnFont = Font;
  OwnFontSet = true;
  NotifyChildrenFontChanged();
  RebuildCaption();
}

// The caption's box is added separately because text taller or wider than the panel reaches beyond
// its rectangle, and a panel without a fill has only the caption to report.
void TFramePanel::UnionUpdateRect(TRect& R) {
  if (BackImage || AlphaOf(Color) != 0) UnionRect(R, {0, 0, Width, Height});
  if (CaptionElement) {
    TRect Box;
    CaptionElement->GetLineBox(Box, {CaptionX, CaptionY});
    UnionRect(R, Box);
  }
}

void TFramePanel::Paint(TDrawSurfaceEx* Canvas) {
  const TRect All{0, 0, Width, Height};
  if (BackImage)
    Canvas->TileImage(All, BackImage.Get(), {0, 0});
  else if (AlphaOf(Color) != 0)
    Canvas->FillRect(All, Color);
  if (CaptionElement) Canvas->DrawTextElement(CaptionElement.Get(), {CaptionX, CaptionY}, All);
}

void TFramePanel::MouseEvent(TMouseData* MouseData) {
  const bool Press = MouseData->Kind == TMouseKind::Down && MouseData->Button == TMouseButton::Left;
  // The click is raised on the press, before the base class handles the event, and not while the
  // mouse is already captured.
  if (HitMode == ph_ClickOnPress && Press && !MouseData->Captured) Click();
  inherited::MouseEvent(MouseData);
}

// Only the text colour depends on the enabled state, so the existing element is recoloured and its
// position kept. With an own font GetFontParams returns the same colour in both states.
void TFramePanel::StateChanged() {
  if (!OwnFontSet) NotifyChildrenFontChanged();
  if (CaptionElement) {
    TFontParams F;
    GetFontParams(F);
    CaptionElement->FontParams.Color = F.Color;
  }
  Invalidate();
  inherited::StateChanged();
}

void TFramePanel::Resized() {
  inherited::Resized();
  if (ClipChildren && Frame) Frame->SetClipRect({0, 0, Width, Height});
  RebuildCaption();
}

// Invalidates before the old element goes and again after the new one is placed, since their boxes
// can differ. Without text or a frame the panel is left with no element, and the size queries then
// answer with the panel's own size.
void TFramePanel::RebuildCaption() {
  Invalidate();
  CaptionElement.Reset();
  if (Caption.IsEmpty() || !Frame) return;
  TFontParams F;
  GetFontParams(F);
  // An own font comes back from GetFontParams untouched, so the panel's colour is mixed into the
  // smoothing background here, in proportion to its alpha.
  if (!F.Transparent) F.BkColor = BlendFColor(F.BkColor, ColorAToFColor(Color), int32_t(AlphaOf(Color)));
  const std::u16string Text = Caption.ToUnicodeStr();
  CaptionElement = Frame->CreateTextElement(Text, 1, Length(Text), F, 0);
  if (!CaptionElement) return;
  const int32_t W = CaptionElement->GetWidth();
  TFontMetrics M;
  CaptionElement->GetMetrics(M);
  // In a panel 100 wide a 40-wide caption starts at 30 centred or 60 at the right. One 120 wide
  // would start at a negative position; the limit of 0 keeps its beginning visible.
  if (CaptionAlign == 2)
    CaptionX = std::max(0, Width - W);
  else if (CaptionAlign == 1)
    CaptionX = 0;
  else
    CaptionX = std::max(0, (Width - W) / 2);
  // Height 30 with a text height of 12 and an ascent of 9 puts the top at 9 and the baseline at
  // 18. The top may be negative in a panel lower than the text.
  CaptionY = (Height - M.Height) / 2;
  Baseline = CaptionY + M.Ascent;
  Invalidate();
}

void TFramePanel::GetFontParams(TFontParams& FontParams) {
  // An own font is taken as it is: neither the disabled colour nor the panel's fill is applied to
  // it.
  if (OwnFontSet) {
    FontParams = OwnFont;
    return;
  }
  inherited::GetFontParams(FontParams);
  if (!IsEnabled())
    if (TControlStyles* S = GetControlStyles()) FontParams.Color = ColorAToFColor(S->Shadow3D);
  if (AlphaOf(Color) != 0 && !FontParams.Transparent) FontParams.BkColor = ColorAToFColor(Color);
}

bool TFramePanel::ContainsPoint(int32_t X, int32_t Y) {
  return HitMode != ph_Transparent && inherited::ContainsPoint(X, Y);
}

int32_t TFramePanel::GetPreferredWidth() { return CaptionElement ? CaptionElement->GetWidth() : Width; }

// The width is ignored because the caption is a single line and does not wrap.
int32_t TFramePanel::GetHeightForWidth(int32_t) {
  if (!CaptionElement) return Height;
  TFontMetrics M;
  CaptionElement->GetMetrics(M);
  return M.Height;
}

// ---------------------------------------------------------------------------------------------
// TFrameImage

RefPtr<TImage> MakeDimmedImage(TImage* Image) {
  // ImageFromBitmap is tested like a pointer: until it is set there is no way to make an image,
  // and the result is null.
  if (!Image || !ImageFromBitmap) return nullptr;
  // The copy is drawn in the picture's place with the picture's geometry, so it has the
  // picture's size: a control's picture is one of the program's own (an icon, a drawn arrow),
  // bounded by its kind, and every picture is bounded by the texture limit.
  const TShownPixels Shown = ShownPixels(Image, NaturalSize({Image->Params.Width, Image->Params.Height}));
  TBitmap* Source = Shown.Bitmap.Get();
  if (!Source) return nullptr;
  // Works on a fresh copy, so the pixels of the shared picture stay as they are.
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(Source->Width, Source->Height, PixelFormatA8R8G8B8);
  B->CopyFrom(Source);
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    uint32_t* Row = B->Rows32(Y);
    // Colour bits are kept and alpha is halved rounding down: 255 becomes 127 and 1 becomes 0.
    for (int32_t X = 0; X < B->Width; ++X) Row[X] = (Row[X] & 0x00FFFFFFu) | (((Row[X] >> 24) >> 1) << 24);
  }
  return ImageFromBitmap(B, Image->Params.Name);
}

// HitAlpha 256 is above any pixel's alpha, so a new picture control lets the mouse through until a
// lower value is set.
TFrameImage::TFrameImage(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  HitAlpha = 256;
  InitDrawState(DrawState);
}

void TFrameImage::Dispose() {
  ClearDrawStateObject(DrawState);
  DimmedPicture.Reset();
  Picture.Reset();
  inherited::Dispose();
}

void TFrameImage::ResetPlacement() {
  ResetDrawStateAxes(DrawState);
  DrawState.Origin = {0, 0};
  Offset = {0, 0};
  BasisValid = false;
  Translated = false;
}

// A new picture drops the dimmed copy and the draw state's object, which belong to the old one. If
// the control is disabled the new copy is made at once; otherwise ShownPicture makes it when first
// needed. Passing the same picture again still applies SizeMode.
void TFrameImage::SetImage(RefPtr<TImage> APicture, uint8_t SizeMode) {
  if (APicture != Picture) {
    DimmedPicture.Reset();
    ClearDrawStateObject(DrawState);
    Picture = std::move(APicture);
    if (!IsEnabled() && DisabledLook != dl_Unchanged) DimmedPicture = MakeDimmedImage(Picture.Get());
  }
  if (SizeMode <= 1) ResetPlacement();
  if (SizeMode == 0) SetSize(Picture ? Picture->Params.Width : 0, Picture ? Picture->Params.Height : 0);
  Invalidate();
}

void TFrameImage::SetPlacement(const TFloatPoint& Origin, const TFloatPoint& AOffset, const TFloatPoint& AxisX,
                               const TFloatPoint& AxisY) {
  Offset = AOffset;
  SetDrawStateAxes(DrawState, AxisX, AxisY);
  // The kind was just derived from the axes. A plain translation needs only the origin, while
  // other axes need a basis that can be inverted for hit tests; BasisValid records whether Init
  // succeeded.
  if (DrawState.Kind != dk_Translate) {
    BasisValid = Basis.Init(Origin, {AxisX.X, AxisX.Y}, {AxisY.X, AxisY.Y});
  } else {
    Basis.Origin = Origin;
  }
  UpdateOrigin();
  Invalidate();
}

// Finds where the picture's corner lands. Origin (10, 20) with offset (3, 4) puts a plain
// translation at (7, 16); with other axes the offset is first run through the basis. Translated is
// set for every such basis, so that PictureBounds transforms the rectangle even when the corner is
// at (0, 0).
void TFrameImage::UpdateOrigin() {
  if (DrawState.Kind != dk_Translate) {
    DrawState.Origin = BasisValid ? Basis.PointAt(-Offset.X, -Offset.Y) : TFloatPoint{0, 0};
    Translated = true;
  } else {
    DrawState.Origin = {Basis.Origin.X - Offset.X, Basis.Origin.Y - Offset.Y};
    Translated = DrawState.Origin.X != 0 || DrawState.Origin.Y != 0;
  }
}

void TFrameImage::SetOpacity(float Opacity) {
  if (Opacity == DrawState.Opacity) return;
  DrawState.Opacity = Opacity;
  Invalidate();
}

void TFrameImage::SetBackColor(uint32_t AColor) {
  if (AColor == BackColor) return;
  BackColor = AColor;
  Invalidate();
}

// When the basis failed to initialise, the picture has empty bounds, is not painted and cannot be
// hit; the back colour still works.
bool TFrameImage::PlacementUsable() const { return DrawState.Kind == dk_Translate || BasisValid; }

TRect TFrameImage::PictureBounds() const {
  if (!Picture || !PlacementUsable()) return {};
  if (Translated) return TransformRectBounds(DrawState, Picture->Params.Width, Picture->Params.Height);
  return {0, 0, Picture->Params.Width, Picture->Params.Height};
}

void TFrameImage::UnionUpdateRect(TRect& R) {
  if (AlphaOf(BackColor) != 0) UnionRect(R, {0, 0, Width, Height});
  if (DrawState.Opacity > 0) UnionRect(R, PictureBounds());
}

// The dimmed copy is made on first use and reused. If it cannot be made the result is null, and
// Paint then shows the back colour alone.
TImage* TFrameImage::ShownPicture() {
  if (DisabledLook == dl_Unchanged || IsEnabled()) return Picture.Get();
  if (!DimmedPicture) DimmedPicture = MakeDimmedImage(Picture.Get());
  return DimmedPicture.Get();
}

void TFrameImage::Paint(TDrawSurfaceEx* Canvas) {
  const TRect All{0, 0, Width, Height};
  if (AlphaOf(BackColor) != 0) Canvas->FillRect(All, BackColor);
  if (!Picture || !PlacementUsable() || DrawState.Opacity <= 0) return;
  TImage* P = ShownPicture();
  if (!P) return;
  // An unmoved, fully opaque picture takes the plain draw call; any shift, other axes or partial
  // opacity goes through the draw state.
  if (DrawState.Kind == dk_Translate && !Translated && DrawState.Opacity >= 1) {
    Canvas->DrawImage(P, {0, 0, P->Params.Width, P->Params.Height}, 0, 0);
  } else {
    Canvas->DrawImageEx(P, TransformRectBounds(DrawState, P->Params.Width, P->Params.Height), DrawState);
  }
}

void TFrameImage::StateChanged() {
  inherited::StateChanged();
  if (DisabledLook != dl_Unchanged) Invalidate();
}

int32_t TFrameImage::PictureAlphaAt(int32_t X, int32_t Y) { return ImageAlphaAt(Picture.Get(), X, Y); }

// HitAlpha is a threshold from 1 to 255 once the two special cases are passed. A back colour at
// least that opaque makes the whole rectangle count; otherwise the picture's own pixel decides,
// even where the placement carries it outside the control.
bool TFrameImage::ContainsPoint(int32_t X, int32_t Y) {
  if (HitAlpha <= 0) return inherited::ContainsPoint(X, Y);
  if (HitAlpha >= 256) return false;
  if (int32_t(AlphaOf(BackColor)) >= HitAlpha && inherited::ContainsPoint(X, Y)) return true;
  if (!Picture) return false;
  TFloatPoint P{float(X), float(Y)};
  if (DrawState.Kind != dk_Translate) {
    if (!BasisValid) return false;
    // This reverses UpdateOrigin: the point becomes basis coordinates, and adding the offset gives
    // the picture's pixel.
    const TFloatPoint C = Basis.CoordsOf(P);
    P = {C.X + Offset.X, C.Y + Offset.Y};
  } else if (Translated) {
    // With the corner at (7, 16), the point (12, 20) falls on pixel (5, 4).
    P = {P.X - DrawState.Origin.X, P.Y - DrawState.Origin.Y};
  }
  const int32_t A = PictureAlphaAt(Round32(P.X), Round32(P.Y));
  // Opacity weakens the pixel before the comparison: alpha 200 at opacity 0.5 counts as 100 and
  // misses a threshold of 128. The alpha comes from Picture, not the dimmed copy, so disabling
  // does not change the hit area.
  return Round32(A * double(DrawState.Opacity)) >= HitAlpha;
}

}  // namespace app
