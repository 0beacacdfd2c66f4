/*
 * Builds the option-list properties that wrap a live control and maps each value to and from what
 * that control shows. The edit property goes through EditValue, which reads and writes the field's
 * own text. The drop-down fills Items from text split at '|' and finds its index by looking for
 * the caption among them, so the caption shown, not a stored number, decides the value.
 */
#include "controls/kvFrameOptionsProps.h"

#include <utility>

#include "controls/kvFrameCaptionUtils.h"
#include "controls/kvStyledControls.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

namespace {

// Accepts one to nine decimal digits, so R stays at or below 999,999,999 and cannot overflow; "12"
// runs 1, then 1 * 10 + 2 = 12. V is left untouched on failure.
bool ParseIndex(const std::u16string& S, int32_t& V) {
  if (S.empty() || S.size() > 9) return false;
  int32_t R = 0;
  for (char16_t C : S) {
    if (C < u'0' || C > u'9') return false;
    R = R * 10 + (C - u'0');
  }
  V = R;
  return true;
}

std::u16string Decimal(int32_t V) {
  const std::string S = std::to_string(V);
  return std::u16string(S.begin(), S.end());
}

void EditValue(std::u16string& Value, TFrameControl* Control, const std::u16string& NewValue, bool Write) {
  auto* E = dynamic_cast<TFrameEdit*>(Control);
  if (!E) {
    Value.clear();
    return;
  }
  // An equal text is not set again. The value is read back after the write, so the caller gets
  // what the field holds, not what was asked for.
  if (Write && E->GetText() != NewValue) E->SetText(NewValue);
  Value = E->GetText();
}

}  // namespace

TOptionsProp* CreateCaptionProp(TDrawFrame* Frame) {
  TOptionsProp* P = New<TOptionsProp>(Frame).Detach();
  TFrameCaption* C = NewChildControl<TFrameCaption>(P, std::u16string());
  THyperlinkHelper* H = GetHyperlinkHelper(C);
  if (TControlStyles* S = C->GetControlStyles()) H->SetNormalFont(S->TextFont);
  P->SetControls(C, C);
  return P;
}

TOptionsProp* CreateEditProp(TDrawFrame* Frame) {
  auto* P = New<kvFrameOptionsProps::TOptionsPropProxy>(Frame).Detach();
  TFrameEdit* E = NewChildControl<TFrameEdit>(P);
  P->ValueProc = &EditValue;
  P->SetControls(E, nullptr);
  return P;
}

TOptionsProp* CreateDropDownProp(TDrawFrame* Frame) { return New<TComboProp>(Frame).Detach(); }

TFrameEdit* EditOfProp(TOptionsProp* Prop) { return Prop ? dynamic_cast<TFrameEdit*>(Prop->Control) : nullptr; }

// ---------------------------------------------------------------------------------------------
// TComboProp

TComboProp::TComboProp(TDrawFrame* AFrame) : TOptionsProp(AFrame) {
  APP_ASSERT(CreateButtonHook != nullptr, u"No button creator");
  Button = CreateButtonHook(CreateChildFrame(), nullptr).Detach();
  Button->SetWidthMode(0);
  TFrameCaption* C = Button->GetCaptionControl();
  C->SetAlignment(2);
  Popup = GetComboHelper(nullptr, Button, true);
  SetControls(Button, C);
}

int32_t TComboProp::ShownIndex() {
  const std::u16string Shown = CaptionControl ? CaptionControl->Caption : std::u16string();
  int32_t Found = -1;
  for (int32_t I = 0; I < Length(Items); ++I)
    if (Items[static_cast<size_t>(I)] == Shown) Found = I;
  return Found;
}

void TComboProp::ShowItem(int32_t I) {
  if (CaptionControl && I >= 0 && I < Length(Items)) CaptionControl->SetCaption(Items[static_cast<size_t>(I)]);
}

void TComboProp::AccessValue(std::u16string& Value, const std::u16string& NewValue, bool Write) {
  int32_t I = 0;
  // An index outside the choices leaves the choice shown as it is.
  if (Write && ParseIndex(NewValue, I)) ShowItem(I);
  const int32_t Shown = ShownIndex();
  Value = Shown >= 0 ? Decimal(Shown) : std::u16string();
}

void TComboProp::GetDataText(std::u16string& Text) {
  Text.clear();
  for (size_t I = 0; I < Items.size(); ++I) {
    if (I > 0) Text += u'|';
    Text += Items[I];
  }
}

void TComboProp::SetDataText(const std::u16string& Text) {
  Items.clear();
  size_t Start = 0;
  // "A||B" gives "A", an empty choice and "B", and a bar at the end gives a last empty choice. The
  // Text.empty() test makes an empty text give no choices instead of one empty one.
  while (Start <= Text.size() && !Text.empty()) {
    const size_t Bar = Text.find(u'|', Start);
    Items.push_back(Text.substr(Start, Bar == std::u16string::npos ? std::u16string::npos : Bar - Start));
    if (Bar == std::u16string::npos) break;
    Start = Bar + 1;
  }
  if (Popup) Popup->Items = Items;
  ShowItem(0);
  Arrange();
}

}  // namespace app
