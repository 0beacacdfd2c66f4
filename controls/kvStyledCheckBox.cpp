/*
 * Lays out, draws and drives a check box with an optional caption beside it. The free functions
 * compute the box and caption rectangles from a style and a control size, mirrored when the box is
 * on the right, and the control uses them for sizing, painting and hit tests, so these agree.
 * Mouse events keep HotPart and Pressed, and a release over any part toggles the state. The style
 * holds sizes already scaled, with the mark images it has fetched.
 */
#include "controls/kvStyledCheckBox.h"

#include <algorithm>

namespace app {

using kvDrawFrameUtils::TMouseData;

TCheckBoxStyle::TCheckBoxStyle(TStyleItem* AItem, float AScale, bool Register) : TCustomStyle(AItem, AScale, Register) {
  // At scale 1.2 the box is 16 pixels (15.6 rounded) and the gap 7; users of these values must not
  // scale them again.
  const int32_t B = Round32(13 * double(Scale));
  BoxRect = {0, 0, B, B};
  Gap = Round32(6 * double(Scale));
}

void TCheckBoxStyle::Dispose() {
  for (RefPtr<TImage>& I : MarkImages) I.Reset();
  inherited::Dispose();
}

std::u16string TCheckBoxStyle::GetMarkIconName(uint8_t CheckState) {
  if (CheckState == cs_Grayed) return u"CheckNet";
  if (CheckState == cs_Checked) return u"Check";
  return u"CheckBox";
}

TImage* GetMarkImage(TCheckBoxStyle* Style, uint8_t CheckState, bool Enabled) {
  // The state is checked first because it becomes an array index: disabled images sit at
  // CheckState, enabled ones three places further. A slot is filled at first use, and one still
  // empty is asked for again.
  if (CheckState > cs_Checked || !Style->Store) return nullptr;
  RefPtr<TImage>& I = Style->MarkImages[size_t((Enabled ? 3 : 0) + CheckState)];
  if (!I)
    I = Style->Store->GetIcon(Style->GetMarkIconName(CheckState), Style->BoxRect.Right - Style->BoxRect.Left,
                              Style->BoxRect.Bottom - Style->BoxRect.Top, Style->Store->GetShade(Enabled ? 1.0f : 0.5f),
                              0);
  return I.Get();
}

TRect BoxRectFor(const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight) {
  TRect R = Style->BoxRect;
  // A box from 0 to 16 in a control 100 wide moves to 84 to 100.
  if (BoxOnRight) R = {Size.X - Style->BoxRect.Right, R.Top, Size.X - Style->BoxRect.Left, R.Bottom};
  return R;
}

TRect CaptionRectFor(const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight, int32_t CaptionWidth) {
  const TRect B = BoxRectFor(Style, Size, BoxOnRight);
  if (!BoxOnRight) {
    const int32_t L = B.Right + Style->Gap;
    // With a box of 16, a gap of 7, a width of 100 and a caption of 60, the caption runs from 23
    // to 83, or from 17 to 77 with the box on the right. A caption of 200 is cut to 23 to 100, or
    // 0 to 77.
    return {L, B.Top, std::min(Size.X, L + CaptionWidth), B.Bottom};
  }
  const int32_t R = B.Left - Style->Gap;
  return {std::max(0, R - CaptionWidth), B.Top, R, B.Bottom};
}

void ConstrainBoxControlSize(const TCheckBoxStyle* Style, TFrameCaption* Caption, bool SizeToCaption,
                             int32_t& AWidth, int32_t& AHeight) {
  // The height asked for is ignored: the box decides it. Sized to a caption of 60, the width is 60
  // + 7 + 16 = 83 at scale 1.2.
  AHeight = Style->BoxRect.Bottom - Style->BoxRect.Top;
  if (SizeToCaption) AWidth = (Caption ? Caption->GetPreferredWidth() : 0) + Style->Gap + Style->BoxRect.Right;
  AWidth = std::max(AWidth, 0);
}

void PlaceBoxCaption(TFrameCaption* Caption, const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight) {
  if (!Caption) return;
  const TRect R = CaptionRectFor(Style, Size, BoxOnRight, Caption->GetPreferredWidth());
  Caption->SetPosition(R.Left, R.Top);
  Caption->SetSize(R.Right - R.Left, R.Bottom - R.Top);
}

namespace {

// Right and bottom edges are outside, so touching rectangles never both hold a point.
bool Holds(const TRect& R, int32_t X, int32_t Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

}  // namespace

// ---------------------------------------------------------------------------------------------

TStyledCheckBox::TStyledCheckBox(TDrawFrame* AFrame) : TFrameCheckBox(AFrame) {
  Style = GetCustomStyle<TCheckBoxStyle>(this, u"checkbox");
  FocusHelper = GetFocusHelper ? GetFocusHelper(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(fc_Changed, this);
  SetSize(Width, Height);
}

void TStyledCheckBox::Dispose() {
  FocusHelper = nullptr;
  Caption = nullptr;
  inherited::Dispose();
}

TFrameCaption* TStyledCheckBox::GetCaptionControl() { return EnsureBoxCaption(this); }

void TStyledCheckBox::LayoutChanged() { PlaceBoxCaption(Caption, Style, {Width, Height}, Mirrored); }

void TStyledCheckBox::CheckStateChanged() {
  Invalidate();
  inherited::CheckStateChanged();
}

void TStyledCheckBox::RootDisposing() {
  FocusHelper = nullptr;
  inherited::RootDisposing();
}

void TStyledCheckBox::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (!HandleBoxEvent(this, Sender, Code)) inherited::HandleEvent(Sender, Code, Data);
}

void TStyledCheckBox::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  ConstrainBoxControlSize(Style, Caption, SizeToCaption, AWidth, AHeight);
}

int32_t TStyledCheckBox::HitPart(int32_t X, int32_t Y) {
  const TRect B = BoxRectFor(Style, {Width, Height}, Mirrored);
  if (Holds(B, X, Y)) return ch_Box;
  if (!Caption) return ch_None;
  const TRect C = Caption->GetBoundsRect();
  if (Holds(C, X, Y)) return ch_Caption;
  // The smaller right edge and the larger left edge bound the gap on either side: box 0 to 16 and
  // caption 23 to 83 give 16 to 23, and mirrored, 84 to 100 and 17 to 77 give 77 to 84. Its height
  // spans both parts.
  const TRect Between{std::min(B.Right, C.Right), std::min(B.Top, C.Top), std::max(B.Left, C.Left),
                      std::max(B.Bottom, C.Bottom)};
  return Holds(Between, X, Y) ? ch_Gap : ch_None;
}

int32_t TStyledCheckBox::HitTest(TMouseData* MouseData) {
  if (!AcceptsWheel && MouseData->Kind == TMouseKind::Wheel) return 0;
  return HitPart(MouseData->Pos.X, MouseData->Pos.Y);
}

bool TStyledCheckBox::ContainsPoint(int32_t X, int32_t Y) { return HitPart(X, Y) != ch_None; }

void TStyledCheckBox::UnionUpdateRect(TRect& R) {
  UnionRect(R, BoxRectFor(Style, {Width, Height}, Mirrored));
  // The caption's area counts only while focus cues show.
  if (Caption && Focused && FocusHelper && FocusHelper->FocusCuesVisible()) UnionRect(R, Caption->GetBoundsRect());
}

void TStyledCheckBox::Paint(TDrawSurfaceEx* Canvas) {
  const TRect B = BoxRectFor(Style, {Width, Height}, Mirrored);
  // The empty box goes first, so the mark of the current state lies over it.
  for (uint8_t State : {cs_Unchecked, CheckState}) {
    TImage* I = GetMarkImage(Style, State, IsEnabled());
    if (!I) continue;
    // Centres the image: 12 pixels wide in a box of 16, it starts 2 pixels in.
    const int32_t X = B.Left + (B.Right - B.Left - I->Params.Width) / 2;
    const int32_t Y = B.Top + (B.Bottom - B.Top - I->Params.Height) / 2;
    Canvas->DrawImage(I, {X, Y, X + I->Params.Width, Y + I->Params.Height}, X, Y);
  }
}

void TStyledCheckBox::MouseEvent(TMouseData* M) {
  inherited::MouseEvent(M);
  if (!IsEnabled() || M->Kind == TMouseKind::Wheel) return;
  // HotPart is brought up to date before the buttons are looked at, so the release below is judged
  // by where the pointer is now.
  const uint8_t Hit = uint8_t(HitPart(M->Pos.X, M->Pos.Y));
  if (Hit != HotPart) {
    HotPart = Hit;
    Invalidate();
  }
  if (M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) {
    Pressed = true;
    if (GetFocusable()) SetFocus();
  } else if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left && Pressed) {
    // Cleared before Toggle, so code that Toggle runs finds the press already over.
    Pressed = false;
    if (HotPart != ch_None) Toggle();
  }
}

void TStyledCheckBox::MouseLeave() {
  HotPart = ch_None;
  inherited::MouseLeave();
}

namespace {

RefPtr<TFrameCheckBox> CreateStyledCheckBox(TDrawFrame* Frame, const std::u16string* Caption) {
  RefPtr<TStyledCheckBox> B = New<TStyledCheckBox>(Frame);
  if (Caption) B->SetCaption(*Caption);
  return B;
}

}  // namespace

// Must run before the hook is first used to make a check box.
void Initialize_kvStyledCheckBox() { CreateCheckBoxHook = &CreateStyledCheckBox; }

}  // namespace app
