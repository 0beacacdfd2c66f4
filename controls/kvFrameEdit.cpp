/*
 * Draws a framed edit field around a child text editor and animates its frame and buttons.
 * TEditStyle turns a size and a kind into part rectangles and paints one picture for each part,
 * while TFrameEdit keeps the hover, press and focus state that decides how the parts look. Mouse,
 * focus and editor events change that state and start fades. While a fade runs, ticks invalidate
 * the field and Paint renders the next step before drawing. Layout has to be current before
 * pictures are rendered, because their sizes come from its rectangles.
 */
#include "controls/kvFrameEdit.h"

#include <algorithm>
#include <string>

#include "controls/kvControlStyles.h"
#include "controls/kvFrameControlStyles.h"
#include "raster/kvSvgUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

namespace {

double NowMs() { return static_cast<double>(StyledControlsClock()); }

int32_t RectWidth(const TRect& R) { return R.Right - R.Left; }
int32_t RectHeight(const TRect& R) { return R.Bottom - R.Top; }

bool PointIn(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }

std::u16string Decimal(int32_t V) {
  const std::string S = std::to_string(V);
  return std::u16string(S.begin(), S.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEditFade

bool TEditFade::Start(uint8_t ATarget, int32_t DurationMs) {
  // A fade already under way counts as changed even towards the same target, so it is timed anew
  // from its present value.
  const bool Changed = Active != 0 || ATarget != Target;
  if (Changed && DurationMs > 0) {
    const float V = Value();
    const double Dir = ATarget != 0 ? 1.0 : -1.0;
    const double Remaining = ATarget != 0 ? DurationMs * (1.0 - V) : DurationMs * double(V);
    if (Round32(Remaining) >= 1) {
      // The start is shifted so that Value() continues from V without a jump. Fading in over 50 ms
      // from 0.4, the start lies 20 ms back and the rate is 0.02, which gives 0.4 now and 1 after
      // 30 ms. Fading out over 30 ms from 0.4, the start lies 12 ms ahead and the negative rate
      // reaches 0 in 12 ms.
      FStart = NowMs() - DurationMs * Dir * V;
      Rate = static_cast<float>(Dir / DurationMs);
      Active = 1;
    } else {
      Active = 0;
    }
  } else {
    Active = 0;
  }
  // Stored last because Value() above still needs the old target to tell where the previous fade
  // stood.
  Target = ATarget;
  return Changed;
}

// Reading the value is also what ends a fade: Active is cleared here once the end is reached, so
// AnyFadeActive() stays true until somebody asks for the value.
float TEditFade::Value() {
  if (Active != 0) {
    const float V = static_cast<float>((NowMs() - FStart) * Rate);
    if (Target != 0 ? V < 1.0f : V > 0.0f) return std::clamp(V, 0.0f, 1.0f);
    Active = 0;
  }
  return Target != 0 ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// TEditStyle

TEditStyle::TEditStyle(TStyleItem* AItem, float AScale, bool Register) : TCustomStyle(AItem, AScale, Register) {
  Styles = New<TColorStyles>(Store, 0.0f);
}

void TEditStyle::Dispose() {
  Styles.Reset();
  inherited::Dispose();
}

TEditStyle* GetEditStyle(TFrameControl* Control) { return GetCustomStyle<TEditStyle>(Control, u"edit"); }

// Resets each part, fade times included, then places them. For a spin field of 100 x 24 the inner
// height is 20, so the buttons are 18 wide: the upper gets {80, 2, 98, 12}, the lower {80, 12, 98,
// 22}, and the text ends at 77 instead of 95. A kind above ek_Spin is laid out as a plain box.
void TEditStyle::LayoutParts(TEditLayout& L, int32_t W, int32_t H, uint8_t Kind) {
  L.PartCount = Kind <= ek_Spin ? Kind + 1 : 1;
  for (TEditPart& P : L.Parts) P = TEditPart();
  L.Parts[0].Rect = {0, 0, W, H};
  L.TextRect = {5, 4, W - 5, H - 4};
  L.InnerRect = {2, 2, W - 2, H - 2};
  if (L.PartCount < 2) return;
  const int32_t B = RectHeight(L.InnerRect) - 2;
  const TRect Area{std::max(L.InnerRect.Right - B, L.InnerRect.Left), 2, W - 2, H - 2};
  L.TextRect.Right -= B;
  L.InnerRect.Right -= B;
  if (L.PartCount == 2) {
    L.Parts[1].Rect = Area;
    return;
  }
  const int32_t Half = RectHeight(Area) / 2;
  L.Parts[2].Rect = {Area.Left, Area.Top, Area.Right, Area.Top + Half};
  L.Parts[1].Rect = {Area.Left, Area.Bottom - Half, Area.Right, Area.Bottom};
}

// Lays out a trial size and adds what the text rectangle lacks. The trial height already fits, so
// the button width, which depends on height alone, stays the same in the second layout. A 100 x 16
// text with a drop-down tries 110 x 24, gets 82 of width and so ends at 128 x 24.
TPoint TEditStyle::ContentToOuterSize(int32_t W, int32_t H, uint8_t Kind) {
  TEditLayout L;
  LayoutParts(L, W + 10, H + 8, Kind);
  const int32_t OW = W + 10 + (W - RectWidth(L.TextRect));
  const int32_t OH = H + 8 + (H - RectHeight(L.TextRect));
  LayoutParts(L, OW, OH, Kind);
  APP_ASSERT(RectWidth(L.TextRect) == W, u"Edit text width");
  return {OW, OH};
}

std::u16string TEditStyle::PartKey(int32_t W, int32_t H, int32_t FadeStep, bool Pressed, bool Enabled) {
  return u"DefEditTh:" + Decimal(W) + u"," + Decimal(H) + u"," + Decimal(FadeStep) + u"," + (Pressed ? u"T" : u"F") +
         (Enabled ? u"T" : u"F");
}

bool TEditStyle::RenderPart(RefPtr<TImage>& Image, int32_t Part, int32_t W, int32_t H, uint8_t, float Fade,
                            bool Pressed, bool Enabled) {
  // The fade is cut to 257 steps, so values that round to the same step give the same key and keep
  // the present picture.
  const int32_t A = std::clamp(Round32(Fade * 256.0f), 0, 256);
  const std::u16string Key = PartKey(W, H, A, Pressed, Enabled);
  if (Image && Image->Params.Name == Key) return false;
  const bool Had = Image != nullptr;
  Image.Reset();
  // Without a size or an ImageFromBitmap the part has no picture; losing an earlier one still
  // counts as a change.
  if (W <= 0 || H <= 0 || !ImageFromBitmap) return Had;
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(W, H, PixelFormatR8G8B8);
  const TRect All{0, 0, W, H};
  const TColorStyles& S = *Styles;
  const uint32_t Accent = Store ? Store->GetNamedColor(u"selfone", S.SelFone) : S.SelFone;
  auto Towards = [&](uint32_t C) { return A > 0 ? BlendColorA(C, Accent, A) : C; };
  if (Part == 0) {
    const uint32_t Frame = Enabled ? Towards(S.TextColor) : S.Shadow3D;
    Draw3DFrame(B.Get(), All, Frame, Frame, All);
    FillRectClipped(B.Get(), 1, 1, W - 1, H - 1, S.TextFone, All);
  } else {
    uint32_t TopLeft = S.Light3D, BottomRight = S.Light3D;
    if (Enabled) {
      // Pressing swaps the light and shadow edges, which makes the button look sunken.
      TopLeft = Towards(Pressed ? S.Shadow3D : S.Light3D);
      BottomRight = Towards(Pressed ? S.Light3D : S.Shadow3D);
    }
    Draw3DFrame(B.Get(), All, TopLeft, BottomRight, All);
    FillRectClipped(B.Get(), 1, 1, W - 1, H - 1, S.DefFone, All);
    const TRect R{2, 2, W - 2, H - 2};
    const int32_t RH = RectHeight(R);
    // N is the arrow's height less one. A button 18 wide and 20 high has RH 16 and N 4, so part 1
    // gets rows of 9, 7, 5, 3 and 1 pixels, pointing down, and part 2 the same rows reversed. When
    // RH is below 2, N is negative and no row is drawn.
    const int32_t N = std::min(std::max(RH / 4, 2), RH - 2);
    uint32_t C = FColorToColorA(S.TextFont.Color, 255);
    if (!Enabled) C = AverageColorA(C, S.DefFone);
    const int32_t Push = Pressed ? 1 : 0;
    const int32_t Y0 = (R.Top + R.Bottom - N) / 2 - (Part == 2 ? 1 : 0) + Push;
    for (int32_t K = 0; K <= N; ++K) {
      const int32_t RowW = Part == 1 ? 2 * (N - K) + 1 : 2 * K + 1;
      const int32_t X = (R.Left + R.Right - RowW) / 2 + Push;
      FillRectClipped(B.Get(), X, Y0 + K, X + RowW, Y0 + K + 1, C, R);
    }
  }
  Image = ImageFromBitmap(B, Key);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TFrameEdit

TFrameEdit::TFrameEdit(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  Style = GetEditStyle(this);
  if (TStyleState* S = Style->GetState(u"def"))
    Font = S->Font;
  else
    inherited::GetFontParams(Font);
  Editor = NewChildControl<TFrameEditText>(this);
  // These subscriptions bring the editor's text changes and pointer traffic to HandleEvent.
  Editor->GetEvents()->Subscribe(fc_Changed, this);
  Editor->GetEvents()->Subscribe(fc_MouseEvent, this);
  Editor->GetEvents()->Subscribe(fc_MouseLeave, this);
}

RefPtr<TFrameEdit> CreateFrameEdit(TDrawFrame* Frame) { return New<TFrameEdit>(Frame); }

void TFrameEdit::Dispose() {
  for (TPartState& P : Parts) P.Image.Reset();
  inherited::Dispose();
}

void TFrameEdit::SetText(const std::u16string& Text) {
  if (Editor) Editor->SetText(Text);
}

void TFrameEdit::SetKind(uint8_t AKind) {
  if (AKind == Kind) return;
  Kind = AKind;
  DoLayout();
}

bool TFrameEdit::AnyFadeActive() const {
  for (const TPartState& P : Parts)
    if (P.Fade.Active != 0) return true;
  return false;
}

void TFrameEdit::StartFade(int32_t Part, bool On) {
  TEditPart& L = Layout.Parts[Part];
  TEditFade& F = Parts[Part].Fade;
  if (!F.Start(On ? 1 : 0, On ? L.FadeInMs : L.FadeOutMs)) return;
  // A running fade only asks for a repaint, as Paint renders its steps; one that ended at once has
  // to be rendered here.
  if (F.Active != 0) {
    StartTicks();
    Invalidate();
  } else {
    RenderParts(true);
  }
}

// Brings each part's picture up to date with size, fade, press and enabled state. Paint passes
// false, so that rendering a fade step does not request another paint from inside the current one.
void TFrameEdit::RenderParts(bool DoInvalidate) {
  if (!Style) return;
  bool Changed = false;
  const bool Enabled = IsEnabled();
  for (int32_t I = 0; I < 3; ++I) {
    TPartState& P = Parts[I];
    if (I >= Layout.PartCount) {
      Changed = Changed || P.Image != nullptr;
      P.Image.Reset();
      continue;
    }
    const TRect& R = Layout.Parts[I].Rect;
    // A part looks pressed only while the pointer is over it; dragging off releases the look but
    // keeps PressedPart.
    const bool Pressed = I == PressedPart && I == HoverPart;
    Changed |= Style->RenderPart(P.Image, I, RectWidth(R), RectHeight(R), Kind, P.Fade.Value(), Pressed, Enabled);
  }
  if (Changed && DoInvalidate) Invalidate();
}

void TFrameEdit::DoLayout() {
  if (!Style) return;
  Style->LayoutParts(Layout, Width, Height, Kind);
  if (Editor) {
    Editor->SetBoundsRect(Layout.TextRect);
    // The editor's baseline is moved into the field's coordinates, so it must be read after the
    // editor has been placed.
    Baseline = Editor->Baseline + Editor->GetPosition().Y;
  }
  RenderParts(true);
}

void TFrameEdit::SetPressedPart(int32_t Part) {
  if (Part == PressedPart) return;
  PressedPart = Part;
  RenderParts(true);
}

void TFrameEdit::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Editor && Sender == Editor) {
    if (Code == fc_Changed) {
      Changed(Data);
    } else if (Code == fc_MouseEvent || Code == fc_MouseLeave) {
      EditHover = Code == fc_MouseEvent ? 1 : 0;
      // Over the editor the hovered part is the box. EditHover is kept apart from OverBox, and
      // IsHot() is true while either is set.
      HoverPart = Code == fc_MouseEvent ? 0 : -1;
      StartFade(0, IsHot());
    }
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameEdit::MouseEvent(TMouseData* M) {
  if (!IsEnabled()) {
    SetPressedPart(-1);
    return;
  }
  HoverPart = 0;
  for (int32_t I = 0; I < Layout.PartCount; ++I) {
    const bool Over = PointIn(Layout.Parts[I].Rect, M->Pos);
    // The box covers the whole field and is tested first, so a button under the pointer overrides
    // it. Outside the parts the result stays 0.
    if (Over) HoverPart = I;
    if (I == 0) {
      OverBox = Over ? 1 : 0;
      StartFade(0, IsHot());
    } else {
      StartFade(I, Over);
    }
  }
  for (int32_t I = Layout.PartCount; I < 3; ++I) Parts[I].Fade.Active = 0;
  // Drops a press whose release was not seen here: the left button is no longer held although a
  // part still counts as pressed.
  if (PressedPart >= 0 && (M->Shift & ss_Left) == 0 && M->Kind != TMouseKind::Down) SetPressedPart(-1);
  if (M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) {
    // Set before Click(), so that code reacting to the click can read which part was hit.
    PressedPart = HoverPart;
    RenderParts(true);
    Click();
  } else if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left) {
    SetPressedPart(-1);
  } else if (M->Kind == TMouseKind::Move && PressedPart >= 0) {
    // Moving on or off the pressed part changes its look, even though PressedPart stays the same.
    RenderParts(true);
  }
  inherited::MouseEvent(M);
}

void TFrameEdit::MouseLeave() {
  HoverPart = -1;
  OverBox = 0;
  StartFade(0, IsHot());
  for (int32_t I = 1; I < Layout.PartCount; ++I) StartFade(I, false);
  inherited::MouseLeave();
}

void TFrameEdit::FocusChanged() {
  // The field's focus is its editor's.
  if (Focused && Editor && !Editor->Focused) Editor->SetFocus();
  StartFade(0, IsHot());
  inherited::FocusChanged();
}

// Keeps the animation going: each tick asks for another and for a repaint, whose call to Value()
// finally ends the fade and with it the requests.
void TFrameEdit::DoTick() {
  if (AnyFadeActive()) {
    StartTicks();
    Invalidate();
  }
  inherited::DoTick();
}

// A disabled field makes its editor read-only. The children are told about the font because
// GetFontParams gives another colour when disabled, and the layout call renders the pictures again
// for the new state.
void TFrameEdit::StateChanged() {
  inherited::StateChanged();
  if (Editor) Editor->SetReadOnly(!IsEnabled());
  NotifyChildrenFontChanged();
  DoLayout();
}

void TFrameEdit::Paint(TDrawSurfaceEx* Canvas) {
  if (AnyFadeActive()) RenderParts(false);
  const TRect Clip{0, 0, Width, Height};
  for (int32_t I = 0; I < Layout.PartCount; ++I)
    if (Parts[I].Image) Canvas->DrawImage(Parts[I].Image.Get(), Clip, Layout.Parts[I].Rect.Left, Layout.Parts[I].Rect.Top);
}

int32_t TFrameEdit::HitTest(TMouseData* M) {
  // An unfocused field declines the wheel, so scrolling over it does not reach it.
  if (M->Kind == TMouseKind::Wheel && !Focused) return 0;
  return ContainsPoint(M->Pos.X, M->Pos.Y) ? 1 : 0;
}

void TFrameEdit::Resized() {
  DoLayout();
  inherited::Resized();
}

void TFrameEdit::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  inherited::ConstrainSize(AWidth, AHeight);
  if (AutoHeight) AHeight = GetHeightForWidth(AWidth);
}

void TFrameEdit::GetFontParams(TFontParams& FontParams) {
  FontParams = Font;
  if (!IsEnabled() && Style && Style->Styles) FontParams.Color = ColorAToFColor(Style->Styles->Shadow3D);
}

int32_t TFrameEdit::GetPreferredWidth() {
  if (!Style || !Editor) return Width;
  // The editor's present height is passed along because the width of the buttons follows from the
  // height.
  return Style->ContentToOuterSize(Editor->GetPreferredWidth(), Editor->Height, Kind).X;
}

int32_t TFrameEdit::GetHeightForWidth(int32_t AWidth) {
  if (!Style || !Editor) return Height;
  // Only the height is used, and LayoutParts makes that the editor's height plus 8 at each width:
  // 16 becomes 24.
  return Style->ContentToOuterSize(std::max(AWidth, 0), Editor->GetHeightForWidth(AWidth), Kind).Y;
}

}  // namespace app
