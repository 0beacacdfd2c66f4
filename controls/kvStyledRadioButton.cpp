/*
 * Builds a radio button from a thumb child for the round part and a caption the control handles
 * itself. A press on either ends in Activate: the thumb's arrives as a click event, the caption's
 * through MouseEvent. Being checked shows as an overlay image on the thumb, fetched again when the
 * enabled state changes. Both parts are placed from the shared style's box geometry.
 */
#include "controls/kvStyledRadioButton.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

std::u16string TRadioButtonStyle::GetMarkIconName(uint8_t) { return u"CheckOpt"; }

TStyledRadioButton::TStyledRadioButton(TDrawFrame* AFrame) : TFrameRadioButton(AFrame) {
  Style = GetCustomStyle<TRadioButtonStyle>(this, u"radiobtn");
  FocusHelper = GetFocusHelper ? GetFocusHelper(this) : nullptr;
  if (FocusHelper) FocusHelper->Subscribe(fc_Changed, this);
  Knob = NewChildControl<TStyledThumb>(this, Style);
  Knob->ClickMode = cm_OnPress;
  Knob->GetEvents()->Subscribe(fc_Click, this);
  // LayoutChanged and ConstrainSize read Style, and the layout places Knob, so this comes after
  // both are set.
  SetSize(Width, Height);
  LayoutChanged();
}

void TStyledRadioButton::Dispose() {
  // These are uncounted pointers; once null, the tests in the other methods skip the parts while
  // the base class tears down.
  FocusHelper = nullptr;
  Caption = nullptr;
  Knob = nullptr;
  inherited::Dispose();
}

TFrameCaption* TStyledRadioButton::GetCaptionControl() { return EnsureBoxCaption(this); }

void TStyledRadioButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  ConstrainBoxControlSize(Style, Caption, SizeToCaption, AWidth, AHeight);
}

void TStyledRadioButton::LayoutChanged() {
  const TPoint Size{Width, Height};
  if (Knob) Knob->SetBoundsRect(BoxRectFor(Style, Size, Mirrored));
  PlaceBoxCaption(Caption, Style, Size, Mirrored);
}

void TStyledRadioButton::CheckedChanged() {
  // A null image takes the dot away when the button is unchecked.
  if (Knob) Knob->SetOverlay(Checked ? RefPtr<TImage>(GetMarkImage(Style, cs_Checked, IsEnabled())) : nullptr);
  inherited::CheckedChanged();
}

void TStyledRadioButton::StateChanged() {
  inherited::StateChanged();
  // The dot follows the enabled state.
  if (Knob && Checked) Knob->SetOverlay(GetMarkImage(Style, cs_Checked, IsEnabled()));
}

void TStyledRadioButton::RootDisposing() {
  FocusHelper = nullptr;
  inherited::RootDisposing();
}

void TStyledRadioButton::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Knob && Sender == Knob && Code == fc_Click) {
    Activate();
    return;
  }
  if (!HandleBoxEvent(this, Sender, Code)) inherited::HandleEvent(Sender, Code, Data);
}

// Covers the caption alone, since the knob is a child with its own hit test; the gap between them
// does not count. Right and bottom edges are exclusive.
bool TStyledRadioButton::ContainsPoint(int32_t X, int32_t Y) {
  if (!Caption) return false;
  const TRect C = Caption->GetBoundsRect();
  return X >= C.Left && X < C.Right && Y >= C.Top && Y < C.Bottom;
}

void TStyledRadioButton::UnionUpdateRect(TRect& R) {
  if (Caption && Focused && FocusHelper && FocusHelper->FocusCuesVisible()) UnionRect(R, Caption->GetBoundsRect());
}

void TStyledRadioButton::MouseEvent(TMouseData* M) {
  inherited::MouseEvent(M);
  // A left press that comes while another button holds the capture is ignored.
  if (IsEnabled() && M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) Activate();
}

namespace {

RefPtr<TFrameRadioButton> CreateStyledRadioButton(TDrawFrame* Frame, const std::u16string* Caption) {
  RefPtr<TStyledRadioButton> B = New<TStyledRadioButton>(Frame);
  if (Caption) B->SetCaption(*Caption);
  return B;
}

}  // namespace

void Initialize_kvStyledRadioButton() { CreateRadioButtonHook = &CreateStyledRadioButton; }

}  // namespace app
