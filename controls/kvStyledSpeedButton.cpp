/*
 * Shows a button whose look is picked from named states of a style section, with an optional
 * drop-down strip at its right end. Mouse, enabled, flat and latch changes go to UpdateState,
 * which asks StateName for the matching state and discards View when the state differs; Paint then
 * builds View again. A second view, HitView, gives the shape that mouse positions are tested
 * against. Both views are made for one size, so Resized drops them. Sizes, margins and drop-down
 * icons live in TSpeedButtonStyle, whose pointer must be set before the button is sized or tested.
 */
#include "controls/kvStyledSpeedButton.h"

#include <algorithm>

#include "controls/kvStyledButton.h"
#include "foundation/kvIni.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

TSpeedButtonStyle::TSpeedButtonStyle(TStyleItem* AItem, float AScale, bool Register)
    : TCustomStyle(AItem, AScale, Register) {
  // The product is taken in double and rounded once, so the default 32 at a scale of 1.25 becomes
  // 40 and a drop width of 16 becomes 20.
  auto Read = [&](std::u16string_view Key, int32_t Default) {
    return Round32(ReadStyleSize(Item, Key, Default) * double(Scale));
  };
  DefWidth = Read(u"def_w", 32);
  DefHeight = Read(u"def_h", 32);
  DropWidth = Read(u"drop_w", 16);
  const TFloatRect M = ReadContentMargins(Item);
  Margins = {float(Round32(Scale * M.Left)), float(Round32(Scale * M.Top)), float(Round32(Scale * M.Right)),
             float(Round32(Scale * M.Bottom))};
}

void TSpeedButtonStyle::Dispose() {
  for (RefPtr<TImage>& I : DropIcons) I.Reset();
  inherited::Dispose();
}

TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* Control) {
  return GetCustomStyle<TSpeedButtonStyle>(Control, u"spdbtn");
}

TImage* GetDropIcon(TSpeedButtonStyle* Style, int32_t Index) {
  if (Index < 0 || Index > 1 || !Style->Store) return nullptr;
  RefPtr<TImage>& I = Style->DropIcons[size_t(Index)];
  // Made at the default height, not the height of the button that asked, so the one cached icon
  // serves buttons of different heights. A null result is not remembered: the next call asks
  // again.
  if (!I)
    I = Style->Store->GetIcon(Index == 0 ? u"DropDown" : u"DropDownSep", Style->DropWidth, Style->DefHeight,
                              Style->Store->GetShade(1), 0);
  return I.Get();
}

// ---------------------------------------------------------------------------------------------

TStyledSpeedButton::TStyledSpeedButton(TDrawFrame* AFrame) : TFrameSpeedButton(AFrame) {
  Style = GetSpeedButtonStyle(this);
  // Made at its default size, like the push button.
  SetSize(Width, Height);
  UpdateState();
}

void TStyledSpeedButton::Dispose() {
  HitView.Reset();
  View.Reset();
  State = nullptr;
  Caption = nullptr;
  inherited::Dispose();
}

TFrameCaption* TStyledSpeedButton::GetCaptionControl() {
  if (!Caption) {
    Caption = NewControlCaption(this);
    for (int32_t Code : {fc_Changed, fc_ChildAdded, fc_ChildRemoved}) Caption->GetEvents()->Subscribe(Code, this);
    // Asking for the present size again lets the auto-sizing in ConstrainSize count the caption;
    // LayoutCaption follows because the size may come out unchanged.
    SetSize(Width, Height);
    LayoutCaption();
  }
  return Caption;
}

void TStyledSpeedButton::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Caption && Sender == Caption) {
    if (Code == fc_Changed || Code == fc_ChildAdded || Code == fc_ChildRemoved) {
      SetSize(Width, Height);
      LayoutCaption();
    }
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

TRect TStyledSpeedButton::ContentRect(int32_t W, int32_t H) {
  const TFloatRect& M = Style->Margins;
  const int32_t L = Round32(M.Left), T = Round32(M.Top);
  // For a 100 by 32 button with margins of 4 at the sides and 2 above and below and a drop part of
  // 16, the result is {4, 2, 80, 30}.
  return {L, T, W - Round32(M.Left + M.Right) - (DropDown ? Style->DropWidth : 0) + L, H - Round32(M.Top + M.Bottom) + T};
}

void TStyledSpeedButton::LayoutCaption() {
  if (!Caption) return;
  const TRect R = ContentRect(Width, Height);
  Caption->SetSize(R.Right - R.Left, R.Bottom - R.Top);
  Caption->SetPosition(R.Left, R.Top);
  Baseline = Caption->Baseline >= 0 ? Caption->Baseline + R.Top : -1;
}

void TStyledSpeedButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (!FixedSize) {
    const int32_t Drop = DropDown ? Style->DropWidth : 0;
    if ((AutoWidth || AutoHeight) && Caption) {
      const TFloatRect& M = Style->Margins;
      const int32_t W = Caption->GetPreferredWidth();
      // Measured at the preferred width even when AutoWidth is off. A caption 70 wide with side
      // margins of 4 and a drop part of 16 asks for 94; the minimum below would be 48 for a
      // default width of 32.
      const int32_t H = Caption->GetHeightForWidth(W);
      if (AutoWidth) AWidth = W + Round32(M.Left + M.Right) + Drop;
      if (AutoHeight) AHeight = H + Round32(M.Top + M.Bottom);
    }
    AWidth = std::max(AWidth, Style->DefWidth + Drop);
    AHeight = std::max(AHeight, Style->DefHeight);
  }
  inherited::ConstrainSize(AWidth, AHeight);
}

const char16_t* TStyledSpeedButton::StateName() const {
  if (!IsEnabled()) return Flat ? nullptr : u"disabled";
  // A press dragged off the button falls through to "hot", where a release does not click. A
  // latched button stays "down" wherever the mouse is.
  if (Down || (Pressed && Hover)) return u"down";
  if (Hover || Pressed) return u"hot";
  return Flat ? nullptr : u"def";
}

void TStyledSpeedButton::UpdateState() {
  const char16_t* Name = StateName();
  TStyleState* S = Name ? Style->GetState(Name) : nullptr;
  if (S == State) return;
  State = S;
  View.Reset();
  LayoutCaption();
  Invalidate();
}

void TStyledSpeedButton::SetFixedSize(bool Value) {
  inherited::SetFixedSize(Value);
  SetSize(Width, Height);
}

void TStyledSpeedButton::SetFlat(bool Value) {
  inherited::SetFlat(Value);
  if (Style) UpdateState();
}

void TStyledSpeedButton::DownChanged() {
  UpdateState();
  inherited::DownChanged();
}

void TStyledSpeedButton::OptionsChanged() {
  inherited::OptionsChanged();
  SetSize(Width, Height);
  LayoutCaption();
  Invalidate();
}

TStageView* TStyledSpeedButton::GetHitView() {
  if (!HitView) Style->ReplaceView(HitView, u"hittest", Width, Height);
  return HitView.Get();
}

int32_t TStyledSpeedButton::HitPart(int32_t X, int32_t Y) {
  TStageView* V = GetHitView();
  if (!V || !V->HitTest(X, Y)) return 0;
  return DropDown && X >= Width - Style->DropWidth ? sp_DropDown : sp_Main;
}

int32_t TStyledSpeedButton::HitTest(TMouseData* MouseData) {
  if (!AcceptsWheel && MouseData->Kind == TMouseKind::Wheel) return 0;
  return HitPart(MouseData->Pos.X, MouseData->Pos.Y);
}

bool TStyledSpeedButton::ContainsPoint(int32_t X, int32_t Y) { return HitPart(X, Y) != 0; }

TRect TStyledSpeedButton::DropIconRect(TImage* Icon) const {
  const int32_t X = (Style->DropWidth - Icon->Params.Width) / 2 + Width - Style->DropWidth;
  const int32_t Y = (Height - Icon->Params.Height) / 2;
  return {X, Y, X + Icon->Params.Width, Y + Icon->Params.Height};
}

void TStyledSpeedButton::UnionUpdateRect(TRect& R) {
  if (State) UnionRect(R, {0, 0, Width, Height});
  if (DropDown)
    if (TImage* I = GetDropIcon(Style, 0)) UnionRect(R, DropIconRect(I));
}

void TStyledSpeedButton::Paint(TDrawSurfaceEx* Canvas) {
  if (State && !View) ReplaceStateView(State, View, Width, Height);
  if (View) View->Draw(Canvas, 0, 0, View->Rect);
  if (!DropDown) return;
  for (int32_t I = 0; I < (Hover ? 2 : 1); ++I)
    if (TImage* Icon = GetDropIcon(Style, I)) {
      const TRect R = DropIconRect(Icon);
      Canvas->DrawImage(Icon, R, R.Left, R.Top);
    }
}

void TStyledSpeedButton::MouseEvent(TMouseData* M) {
  inherited::MouseEvent(M);
  if (!IsEnabled() || M->Kind == TMouseKind::Wheel) return;
  const bool WasHover = Hover, WasPressed = Pressed;
  TStageView* V = GetHitView();
  Hover = V && V->HitTest(M->Pos.X, M->Pos.Y);
  if (M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) {
    if (HitPart(M->Pos.X, M->Pos.Y) == sp_DropDown) {
      // The drop-down part acts on the press and does not set Pressed, so the matching release
      // does not also call Press.
      DropDownClick();
    } else if (Hover) {
      Pressed = true;
      if (GetFocusable()) SetFocus();
    }
  } else if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left && Pressed) {
    // Cleared and redrawn before Press, so whatever the click starts finds the button released; a
    // release outside has Hover false and does not click.
    Pressed = false;
    UpdateState();
    if (Hover) Press();
  }
  if (Hover != WasHover || Pressed != WasPressed) {
    UpdateState();
    // UpdateState skips the repaint when the state is the same, as on a latched button, yet Paint
    // draws the second drop-down icon by Hover, so the repaint is asked for here.
    Invalidate();
  }
}

void TStyledSpeedButton::MouseLeave() {
  inherited::MouseLeave();
  if (!Hover) return;
  Hover = false;
  UpdateState();
  Invalidate();
}

void TStyledSpeedButton::StateChanged() {
  inherited::StateChanged();
  // GetFontParams gives another colour while the button is disabled, so the children are told that
  // their font changed.
  NotifyChildrenFontChanged();
  UpdateState();
}

void TStyledSpeedButton::Resized() {
  HitView.Reset();
  View.Reset();
  LayoutCaption();
  Invalidate();
  inherited::Resized();
}

void TStyledSpeedButton::GetFontParams(TFontParams& FontParams) {
  inherited::GetFontParams(FontParams);
  if (!IsEnabled())
    if (TControlStyles* S = GetControlStyles()) FontParams.Color = ColorAToFColor(S->Shadow3D);
}

namespace {

RefPtr<TFrameSpeedButton> CreateStyledSpeedButton(TDrawFrame* Frame, const std::u16string* Text) {
  RefPtr<TStyledSpeedButton> B = New<TStyledSpeedButton>(Frame);
  if (Text) B->SetCaption(*Text);
  return B;
}

}  // namespace

void Initialize_kvStyledSpeedButton() { CreateSpeedButtonHook = &CreateStyledSpeedButton; }

}  // namespace app
