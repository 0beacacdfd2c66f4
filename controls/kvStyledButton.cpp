/*
 * Draws and drives a push button from the images and sizes of its style section. Mouse, key, focus
 * and enabled changes end in UpdateState, which looks up the state StateName picks, drops the old
 * picture and lays the caption out; Paint builds the new picture when next asked. Sizes come from
 * a TButtonStyle kept with the style item, unscaled and multiplied by the scale at use. A second
 * view, HitView, gives the shape that mouse tests go by.
 */
#include "controls/kvStyledButton.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvByteStringLists.h"
#include "foundation/kvIni.h"
#include "foundation/kvLists.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

namespace {

TIniItem* StyleKey(TStyleItem* Item, std::u16string_view Name) {
  return Item && Item->Section ? Item->Section->FindKey(Name) : nullptr;
}

// Raises (bit 0) or lowers (bit 1) Value to Preferred.
int32_t ApplySizeMode(int32_t Value, int32_t Preferred, uint8_t Mode) {
  // With Preferred 85, mode 1 turns 60 into 85 and leaves 100; mode 2 turns 100 into 85 and leaves
  // 60; mode 3 gives 85 for both, and mode 0 changes nothing.
  if ((Mode & 1) && Value < Preferred) Value = Preferred;
  if ((Mode & 2) && Value > Preferred) Value = Preferred;
  return Value;
}

}  // namespace

TFloatRect ReadContentMargins(TStyleItem* Item) {
  TCommaList L;
  IniGetCommaList(StyleKey(Item, u"content_marg"), L, ',');
  // A damaged sheet must not push sizes beyond what integer layout can hold; what is not a
  // number ("0e648") keeps the default.
  auto Get = [&L](int32_t I) {
    // NaN is tested first because std::clamp needs ordered values. Otherwise -3 becomes 0 and 500
    // becomes 128.
    const double V = L.GetFloat(I, 5);
    return float(std::isnan(V) ? 5.0 : std::clamp(V, 0.0, double(MaxStyleMargin)));
  };
  return {Get(0), Get(1), Get(2), Get(3)};
}

int32_t ReadStyleSize(TStyleItem* Item, std::u16string_view Key, int32_t Default) {
  // The clamp covers Default as well as the sheet's value.
  return std::clamp(IniGetInteger(StyleKey(Item, Key), Default), 0, MaxStyleSize);
}

TButtonStyle::TButtonStyle(TStyleItem* AItem) : Item(AItem) {
  DefWidth = ReadStyleSize(AItem, u"def_w", 85);
  Margins = ReadContentMargins(AItem);
}

TButtonStyle* GetButtonStyle(TFrameControl* Control) {
  TControlStyles* CS = Control->GetControlStyles();
  APP_ASSERT(CS != nullptr, u"No control styles");
  TStyleItem* Item = CS->GetStyleItem(u"btn");
  if (!Item->Styles) Item->Styles = New<TList>();
  int32_t I = -1;
  // The style is made once and then found again in the item's list. Detach keeps the new object
  // alive past this function; callers get a plain pointer they must not release.
  if (Item->Styles->FindInstanceOf<TButtonStyle>(I)) return static_cast<TButtonStyle*>(Item->Styles->Get(I));
  RefPtr<TButtonStyle> S = New<TButtonStyle>(Item);
  Item->Styles->Add(S.Get());
  return S.Detach();
}

// ---------------------------------------------------------------------------------------------

TStyledButton::TStyledButton(TDrawFrame* AFrame) : TFrameButton(AFrame) {
  // Set before SetSize, because the sizing methods below dereference Style.
  Style = GetButtonStyle(this);
  FocusHelper = GetFocusHelper ? GetFocusHelper(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(fc_Changed, this);
  SetSize(Width, Height);
}

void TStyledButton::Dispose() {
  FocusHelper = nullptr;  // the handler's own clean-up ends the subscription
  HitView.Reset();
  View.Reset();
  State = nullptr;
  inherited::Dispose();
}

TPoint TStyledButton::MarginSums() {
  TControlStyles* CS = GetControlStyles();
  const double S = CS ? CS->ScaleFactorX : 1, T = CS ? CS->ScaleFactorY : 1;
  const TFloatRect& M = Style->Margins;
  return {Round32((M.Left + M.Right) * S), Round32((M.Top + M.Bottom) * T)};
}

TRect TStyledButton::ContentRect(int32_t W, int32_t H) {
  TControlStyles* CS = GetControlStyles();
  const double S = CS ? CS->ScaleFactorX : 1, T = CS ? CS->ScaleFactorY : 1;
  const TPoint Sums = MarginSums();
  const int32_t L = Round32(Style->Margins.Left * S), Top = Round32(Style->Margins.Top * T);
  // The right and bottom edges come from the rounded sums, so the content is exactly W minus
  // MarginSums wide. Margins of 3 and 3 at scale 1.2 sum to 7 and the left one rounds to 4: for W
  // 100 the content runs from 4 to 97, 93 wide.
  return {L, Top, W - Sums.X + L, H - Sums.Y + Top};
}

TPoint TStyledButton::GetDefaultSize() {
  TControlStyles* CS = GetControlStyles();
  const double S = CS ? CS->ScaleFactorX : 1, T = CS ? CS->ScaleFactorY : 1;
  // Measured once, at the current scale, and divided by it: 20 pixels at 1.25 are kept as 16,
  // which gives 32 at scale 2. Without a frame it stays 0 and is tried again on the next call.
  if (Style->LineHeight == 0 && Frame) {
    TStyleState* Def = Style->Item->GetState(u"def", float(T));
    TFontMetrics M;
    Frame->GetFontMetrics(M, Def ? Def->Font : TFontParams());
    Style->LineHeight = M.Height / T;
  }
  return {Round32(Style->DefWidth * S), Round32(T * Style->LineHeight) + MarginSums().Y};
}

void TStyledButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  inherited::ConstrainSize(AWidth, AHeight);
  const TPoint Def = GetDefaultSize();
  const TPoint Sums = MarginSums();
  // Bit 2 (value 4) takes the size from the caption before the default is applied. With a default
  // of 85 and margins of 10 in all, mode 5 makes a caption of 60 give 85 and one of 90 give 100.
  // The width is settled first because the caption's height depends on it.
  if ((WidthMode & 4) && CaptionControl) AWidth = CaptionControl->GetPreferredWidth() + Sums.X;
  AWidth = ApplySizeMode(AWidth, Def.X, WidthMode);
  if ((HeightMode & 4) && CaptionControl) AHeight = CaptionControl->GetHeightForWidth(AWidth - Sums.X) + Sums.Y;
  AHeight = ApplySizeMode(AHeight, Def.Y, HeightMode);
}

int32_t TStyledButton::GetPreferredWidth() {
  const int32_t W = (CaptionControl ? CaptionControl->GetPreferredWidth() : 0) + MarginSums().X;
  return ApplySizeMode(W, GetDefaultSize().X, WidthMode);
}

int32_t TStyledButton::GetHeightForWidth(int32_t AWidth) {
  const TPoint Def = GetDefaultSize();
  // With both bits set the result is the default whatever the caption needs, so measuring it is
  // skipped.
  if ((HeightMode & 3) == 3) return Def.Y;
  const TPoint Sums = MarginSums();
  const int32_t H = (CaptionControl ? CaptionControl->GetHeightForWidth(AWidth - Sums.X) : 0) + Sums.Y;
  return ApplySizeMode(H, Def.Y, HeightMode);
}

void TStyledButton::LayoutCaption() {
  if (!CaptionControl) return;
  const TRect R = ContentRect(Width, Height);
  CaptionControl->SetSize(R.Right - R.Left, R.Bottom - R.Top);
  CaptionControl->SetPosition(R.Left, R.Top);
  // The caption's baseline is moved into the button's coordinates; -1 means there is none.
  Baseline = CaptionControl->Baseline >= 0 ? CaptionControl->Baseline + R.Top : -1;
}

const char16_t* TStyledButton::StateName() const {
  if (!IsEnabled()) return u"disabled";
  // The order of the tests is the priority. A mouse press dragged off the button falls through to
  // "hot" and shows "down" again on return, while a key press ignores the pointer.
  if (Down || KeyPressed || (MousePressed && Hover)) return u"down";
  if (Hover || MousePressed) return u"hot";
  if ((Focused && FocusHelper && FocusHelper->FocusCuesVisible()) || ShowsAsDefault()) return u"focused";
  return u"def";
}

void TStyledButton::UpdateState() {
  TControlStyles* CS = GetControlStyles();
  TStyleState* S = Style->Item->GetState(StateName(), float(CS ? CS->ScaleFactorX : 1));
  const TPoint Size{Width, Height};
  // Size is compared too, because a view is built for one size and the caption is placed by it.
  if (S == State && Size == LastSize) return;
  State = S;
  LastSize = Size;
  View.Reset();
  LayoutCaption();
  Invalidate();
}

void TStyledButton::CaptionChanged() {
  inherited::CaptionChanged();
  // The caption is laid out here explicitly, since UpdateState skips the layout when neither state
  // nor size has changed.
  SetSize(Width, Height);
  LayoutCaption();
}

void TStyledButton::DefaultChanged() { UpdateState(); }

void TStyledButton::DownChanged() { UpdateState(); }

void TStyledButton::SetWidthMode(uint8_t Mode) {
  inherited::SetWidthMode(Mode);
  SetSize(Width, Height);
}

void TStyledButton::SetHeightMode(uint8_t Mode) {
  inherited::SetHeightMode(Mode);
  SetSize(Width, Height);
}

void TStyledButton::RootDisposing() {
  FocusHelper = nullptr;
  inherited::RootDisposing();
}

void TStyledButton::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (FocusHelper && Sender == FocusHelper->Owner && Code == fc_Changed) {
    UpdateState();
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TStyledButton::UpdateStyle() {
  SetSize(Width, Height);
  UpdateState();
  inherited::UpdateStyle();
}

void TStyledButton::UnionUpdateRect(TRect& R) { UnionRect(R, {0, 0, Width, Height}); }

void TStyledButton::Paint(TDrawSurfaceEx* Canvas) {
  if (!View) ReplaceStateView(State, View, Width, Height);
  if (View) View->Draw(Canvas, 0, 0, View->Rect);
}

void TStyledButton::MouseEvent(TMouseData* M) {
  inherited::MouseEvent(M);
  if (!IsEnabled() || M->Kind == TMouseKind::Wheel) return;
  const bool WasHover = Hover, WasPressed = MousePressed;
  // Hover follows the shape in HitView, not the bounding rectangle; without a HitView it stays
  // false.
  Hover = HitView && HitView->HitTest(M->Pos.X, M->Pos.Y);
  if (M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) {
    if (Hover) {
      MousePressed = true;
      if (GetFocusable()) SetFocus();
    }
  } else if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left && MousePressed) {
    MousePressed = false;
    // The released look is set before Click, and no member is touched after it, so whatever Click
    // sets off sees a finished state.
    UpdateState();
    if (Hover) Click();
    return;
  }
  if (Hover != WasHover || MousePressed != WasPressed) UpdateState();
}

void TStyledButton::MouseLeave() {
  inherited::MouseLeave();
  // MousePressed is kept, so a release that still arrives here ends the press.
  if (!Hover) return;
  Hover = false;
  UpdateState();
}

void TStyledButton::StateChanged() {
  inherited::StateChanged();
  // The children's font depends on IsEnabled through GetFontParams.
  NotifyChildrenFontChanged();
  UpdateState();
}

void TStyledButton::Resized() {
  TControlStyles* CS = GetControlStyles();
  // HitView is rebuilt at once, unlike View, because mouse tests need it before any painting.
  ReplaceStateView(Style->Item->GetState(u"hittest", float(CS ? CS->ScaleFactorX : 1)), HitView, Width, Height);
  UpdateState();
  inherited::Resized();
}

void TStyledButton::FocusChanged() {
  if (!Focused) {
    // Losing the focus cancels a press: a later release of mouse or space finds the flag cleared
    // and does not click.
    MousePressed = false;
    KeyPressed = false;
  }
  inherited::FocusChanged();
  UpdateState();
}

void TStyledButton::KeyEvent(TKeyboardData* Data) {
  inherited::KeyEvent(Data);
  if (!IsEnabled() || Data->Handled || Data->Key != VK_Space) return;
  // Space clicks on release, and only if its press was seen here. Repeated down events change
  // nothing more, as UpdateState finds the same state.
  if (Data->Kind == kk_Down) {
    Data->Handled = true;
    KeyPressed = true;
    UpdateState();
  } else if (Data->Kind == kk_Up && KeyPressed) {
    Data->Handled = true;
    KeyPressed = false;
    UpdateState();
    Click();
  }
}

void TStyledButton::GetFontParams(TFontParams& FontParams) {
  inherited::GetFontParams(FontParams);
  if (!IsEnabled())
    if (TControlStyles* S = GetControlStyles()) FontParams.Color = ColorAToFColor(S->Shadow3D);
}

bool TStyledButton::ContainsPoint(int32_t X, int32_t Y) { return HitView && HitView->HitTest(X, Y); }

namespace {

RefPtr<TFrameButton> CreateStyledButton(TDrawFrame* Frame, const std::u16string* Caption) {
  RefPtr<TStyledButton> B = New<TStyledButton>(Frame);
  if (Caption) B->SetCaption(*Caption);
  return B;
}

}  // namespace

void Initialize_kvStyledButton() { CreateButtonHook = &CreateStyledButton; }

}  // namespace app
