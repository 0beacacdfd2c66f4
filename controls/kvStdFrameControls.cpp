/*
 * Holds the shared behaviour of buttons, check boxes, radio buttons, speed buttons and scroll
 * bars: their state, keys and notifications. The setters return early when nothing changes, store
 * the new value and only then call the virtual that reacts to it. Push buttons under one root
 * share a TButtonHelper, kept among the root's tags, which knows the default, cancel and focused
 * button and receives the keys left unhandled. Controls remember that root and let go of the
 * helper when the root is disposed. Initialize_kvStdFrameControls must run before captions are
 * created, since they copy the text filter then.
 */
#include "controls/kvStdFrameControls.h"

#include <utility>

#include "foundation/kvLists.h"
#include "foundation/kxExceptions.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;

constinit TCaptionTextFilter CaptionTextFilter = nullptr;
constinit TGetFocusHelperHook GetFocusHelper = nullptr;

// Drops each marker and keeps the unit after it: "&File" gives "File", "A && B" gives "A & B", and
// a lone ampersand at the end disappears.
std::u16string RemoveAmpersands(const std::u16string& Text) {
  std::u16string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == u'&') {
      // The unit that moves into the ampersand's place is kept, whatever it is.
      if (++I >= Text.size()) break;
    }
    R.push_back(Text[I]);
  }
  return R;
}

namespace {

// Each root has one helper, made on first use. Detach gives up the reference without releasing it,
// so the helper stays alive as a tag of the root.
TFocusHelper* FocusHelperOfRoot(TFrameControl* Control) {
  TFrameControl* Root = Control->GetRoot();
  if (TFocusHelper* H = Root->FindTag<TFocusHelper>()) return H;
  RefPtr<TFocusHelper> H = New<TFocusHelper>(Root);
  Root->GetTags()->Add(H.Get());
  return H.Detach();
}

}  // namespace

void Initialize_kvStdFrameControls() {
  CaptionTextFilter = &RemoveAmpersands;
  GetFocusHelper = &FocusHelperOfRoot;
}

TFrameCaption* NewControlCaption(TFrameControl* Owner) {
  TFrameCaption* C = NewChildControl<TFrameCaption>(Owner, std::u16string());
  C->TextFilter = CaptionTextFilter;
  C->SetAlignment(ca_Center);
  return C;
}

// ---------------------------------------------------------------------------------------------
// TButtonHelper

void TButtonHelper::SetDefaultButton(TFrameButton* Button) {
  if (Button == DefaultButton) return;
  // Exchanged before either button is told, so that ShowsAsDefault already answers for the new
  // state inside DefaultChanged.
  TFrameButton* Old = std::exchange(DefaultButton, Button);
  if (Old) Old->DefaultChanged();
  if (Button) Button->DefaultChanged();
}

void TButtonHelper::SetFocusedButton(TFrameButton* Button) {
  if (Button == FocusedButton) return;
  TFrameButton* Old = std::exchange(FocusedButton, Button);
  if (Old) Old->Invalidate();
  if (Button) Button->DefaultChanged();
  // The default button looks default only while no other button holds the focus.
  if (DefaultButton && DefaultButton != Button) DefaultButton->DefaultChanged();
}

// Called while the button is being disposed, so the fields are cleared directly and the button
// gets no further notification.
void TButtonHelper::Forget(TFrameButton* Button) {
  if (FocusedButton == Button) FocusedButton = nullptr;
  if (CancelButton == Button) CancelButton = nullptr;
  if (DefaultButton == Button) DefaultButton = nullptr;
}

void TButtonHelper::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  auto* K = dynamic_cast<TKeyboardData*>(Data);
  if (Code != fc_UnhandledKey || !K || K->Kind != kk_Down) {
    inherited::HandleEvent(Sender, Code, Data);
    return;
  }
  if (K->Key == VK_Return) {
    // The focused button takes Enter ahead of the default one. If it is disabled the key stays
    // unhandled; it doesn't pass on to the default button.
    TFrameButton* Target = FocusedButton ? FocusedButton : DefaultButton;
    if (Target && Target->IsEnabled()) {
      // Set before the click, whose handler may close the form; the key data isn't touched
      // afterwards.
      K->Handled = true;
      Target->Click();
    }
  } else if (K->Key == VK_Escape) {
    // Left unhandled: the form may close on Esc as well.
    if (CancelButton && CancelButton->IsEnabled()) CancelButton->Click();
  }
}

// ---------------------------------------------------------------------------------------------
// TStdControl

TStdControl::TStdControl(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  HelpersRoot = GetRoot();
  // The root is looked up once, here. A control that is its own root doesn't listen to itself.
  if (HelpersRoot != this) HelpersRoot->GetEvents()->Subscribe(fc_Disposing, this);
}

void TStdControl::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Disposing && HelpersRoot && Sender == HelpersRoot && HelpersRoot != this) {
    // Cleared before RootDisposing, so the override already finds no root to use.
    HelpersRoot = nullptr;
    RootDisposing();
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

// ---------------------------------------------------------------------------------------------
// TFrameButton

TFrameButton::TFrameButton(TDrawFrame* AFrame) : TStdControl(AFrame) {
  Focusable = true;
  TFrameControl* Root = HelpersRoot;
  // The first button under a root creates the helper and subscribes it to the root's unhandled
  // keys; later buttons find it by its tag.
  Helper = Root->FindTag<TButtonHelper>();
  if (!Helper) {
    RefPtr<TButtonHelper> H = New<TButtonHelper>();
    Root->GetEvents()->Subscribe(fc_UnhandledKey, H.Get());
    Root->GetTags()->Add(H.Get());
    Helper = H.Detach();
  }
}

void TFrameButton::Dispose() {
  // The helper may outlive the button and points to it in up to three fields, so it has to forget
  // the button before the rest is taken down.
  if (Helper) Helper->Forget(this);
  Helper = nullptr;
  CaptionControl = nullptr;
  inherited::Dispose();
}

void TFrameButton::RootDisposing() {
  // The helper belongs to the root that is going, so it is dropped without a call to Forget.
  Helper = nullptr;
  inherited::RootDisposing();
}

// The caption is made on first request. CaptionChanged is called once by hand for the new caption;
// later changes arrive through HandleEvent.
TFrameCaption* TFrameButton::GetCaptionControl() {
  if (!CaptionControl) {
    CaptionControl = NewControlCaption(this);
    CaptionControl->GetEvents()->Subscribe(fc_Changed, this);
    CaptionChanged();
  }
  return CaptionControl;
}

void TFrameButton::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Sender == CaptionControl && CaptionControl) {
    if (Code == fc_Changed) CaptionChanged();
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

// Switching off clears only this button's own claim; another button that is the default keeps it.
void TFrameButton::SetDefault(bool Value) {
  if (!Helper) return;
  if (Value)
    Helper->SetDefaultButton(this);
  else if (Helper->DefaultButton == this)
    Helper->SetDefaultButton(nullptr);
}

void TFrameButton::SetCancel(bool Value) {
  if (!Helper) return;
  if (Value)
    Helper->SetCancelButton(this);
  else if (Helper->CancelButton == this)
    Helper->SetCancelButton(nullptr);
}

bool TFrameButton::IsDefault() const { return Helper && Helper->DefaultButton == this; }

// With OK as the default and the focus on Cancel, Cancel looks default and OK doesn't. This is the
// same order in which Enter picks its target.
bool TFrameButton::ShowsAsDefault() const {
  if (!Helper) return false;
  return Helper->FocusedButton == this || (!Helper->FocusedButton && Helper->DefaultButton == this);
}

void TFrameButton::SetDown(bool Value) {
  if (Value == Down) return;
  Down = Value;
  DownChanged();
}

void TFrameButton::SetWidthMode(uint8_t Mode) {
  if (Mode == WidthMode) return;
  WidthMode = Mode;
  Changed(nullptr);
}

void TFrameButton::SetHeightMode(uint8_t Mode) {
  if (Mode == HeightMode) return;
  HeightMode = Mode;
  Changed(nullptr);
}

void TFrameButton::FocusChanged() {
  if (Helper) {
    if (Focused)
      Helper->SetFocusedButton(this);
    else if (Helper->FocusedButton == this)
      Helper->SetFocusedButton(nullptr);
  }
  inherited::FocusChanged();
}

// ---------------------------------------------------------------------------------------------
// TFrameScrollBar

TFrameScrollBar::TFrameScrollBar(TDrawFrame* AFrame, uint8_t AKind) : TFrameControl(AFrame), Kind(AKind) {
  AcceptsWheel = false;
}

void TFrameScrollBar::SetSmallStep(float Value) {
  if (Value == SmallStep) return;
  SmallStep = Value;
  Changed(nullptr);
}

void TFrameScrollBar::SetLargeStep(float Value) {
  if (Value == LargeStep) return;
  LargeStep = Value;
  Changed(nullptr);
}

void TFrameScrollBar::SetValues(float APosition, float APageSize, bool Notify) {
  // A NaN from a caller's division counts as the start.
  auto Clamp = [](float V) { return V > 0 ? (V < 1 ? V : 1.0f) : 0.0f; };
  APosition = Clamp(APosition);
  APageSize = Clamp(APageSize);
  // Compared after clamping, so a second value beyond the range is no change. Notify holds back
  // only Changed; ValuesChanged runs either way.
  if (APosition == Position && APageSize == PageSize) return;
  Position = APosition;
  PageSize = APageSize;
  ValuesChanged();
  if (Notify) Changed(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TFrameCheckBox

TFrameCheckBox::TFrameCheckBox(TDrawFrame* AFrame) : TStdControl(AFrame) { Focusable = true; }

void TFrameCheckBox::Toggle() {
  if (!AutoToggle) return;
  uint8_t Next;
  // With GrayedFirst the cycle is unchecked, grayed, checked; otherwise unchecked, checked,
  // grayed. Where grayed isn't allowed but is set, the click leads to checked with GrayedFirst and
  // to unchecked without it.
  if (AllowGrayed && GrayedFirst)
    Next = CheckState == cs_Unchecked ? cs_Grayed : CheckState == cs_Grayed ? cs_Checked : cs_Unchecked;
  else if (AllowGrayed)
    Next = CheckState == cs_Unchecked ? cs_Checked : CheckState == cs_Grayed ? cs_Unchecked : cs_Grayed;
  else
    Next = CheckState == cs_Unchecked || (CheckState == cs_Grayed && GrayedFirst) ? cs_Checked : cs_Unchecked;
  // The state changes before Click, so click handlers read the new one.
  SetCheckState(Next);
  Click();
}

void TFrameCheckBox::SetCheckState(uint8_t State) {
  if (State == CheckState) return;
  CheckState = State;
  CheckStateChanged();
}

void TFrameCheckBox::StateChanged() {
  // GetFontParams picks the colour by the enabled state, so children that draw with this font must
  // fetch it again.
  NotifyChildrenFontChanged();
  Invalidate();
  inherited::StateChanged();
}

void TFrameCheckBox::Resized() {
  LayoutChanged();
  inherited::Resized();
}

void TFrameCheckBox::FocusChanged() {
  Invalidate();
  inherited::FocusChanged();
}

void TFrameCheckBox::KeyEvent(TKeyboardData* Data) {
  if (IsEnabled() && Data->Kind == kk_Down && Data->Key == VK_Space) {
    // The base still gets the key, already marked as handled.
    Data->Handled = true;
    Toggle();
  }
  inherited::KeyEvent(Data);
}

void TFrameCheckBox::GetFontParams(TFontParams& FontParams) {
  inherited::GetFontParams(FontParams);
  if (!IsEnabled())
    if (TControlStyles* S = GetControlStyles()) FontParams.Color = ColorAToFColor(S->Shadow3D);
}

// ---------------------------------------------------------------------------------------------
// TFrameRadioButton

TFrameRadioButton::TFrameRadioButton(TDrawFrame* AFrame) : TStdControl(AFrame) { Focusable = true; }

void TFrameRadioButton::SetChecked(bool Value) {
  if (Value == Checked) return;
  // Stored before the siblings are visited. Each of them gets SetChecked(false), which never
  // visits siblings itself, so the recursion is one level deep. The group is the radio buttons
  // directly under the same parent.
  Checked = Value;
  if (Parent) {
    if (Value) {
      for (int32_t I = 0; I < Parent->ChildCount(); ++I)
        if (auto* R = dynamic_cast<TFrameRadioButton*>(Parent->GetChild(I)); R && R != this) R->SetChecked(false);
    } else if (Parent->FocusedChild == this) {
      // A button that is unchecked while it is the parent's focused child gives that place up,
      // since becoming the active child is what checks a button.
      Parent->SetFocusedChild(nullptr);
    }
  }
  CheckedChanged();
}

void TFrameRadioButton::Activate() {
  // Nothing is checked here directly: that happens in ActiveChildChanged once the focus makes this
  // the active child.
  SetFocus();
  Click();
}

void TFrameRadioButton::StateChanged() {
  NotifyChildrenFontChanged();
  Invalidate();
  inherited::StateChanged();
}

void TFrameRadioButton::Resized() {
  LayoutChanged();
  inherited::Resized();
}

void TFrameRadioButton::ActiveChildChanged(bool Active) {
  inherited::ActiveChildChanged(Active);
  if (Active) SetChecked(true);
  Invalidate();
}

uint32_t TFrameRadioButton::GetNavigationKind() { return Checked ? 3 : 2; }

void TFrameRadioButton::GetFontParams(TFontParams& FontParams) {
  inherited::GetFontParams(FontParams);
  if (!IsEnabled())
    if (TControlStyles* S = GetControlStyles()) FontParams.Color = ColorAToFColor(S->Shadow3D);
}

// ---------------------------------------------------------------------------------------------
// TFrameSpeedButton

TFrameSpeedButton::TFrameSpeedButton(TDrawFrame* AFrame) : TStdControl(AFrame) { SetFlat(true); }

void TFrameSpeedButton::SetDown(bool Value) {
  if (Value == Down) return;
  Down = Value;
  DownChanged();
}

namespace {

// Shared by the four setters below, so that OptionsChanged runs once per real change and after the
// field is stored.
void SetOption(TFrameSpeedButton* Button, bool& Option, bool Value) {
  if (Option == Value) return;
  Option = Value;
  Button->OptionsChanged();
}

}  // namespace

void TFrameSpeedButton::SetDropDown(bool Value) { SetOption(this, DropDown, Value); }
void TFrameSpeedButton::SetToggle(bool Value) { SetOption(this, Toggle, Value); }
void TFrameSpeedButton::SetAutoWidth(bool Value) { SetOption(this, AutoWidth, Value); }
void TFrameSpeedButton::SetAutoHeight(bool Value) { SetOption(this, AutoHeight, Value); }

void TFrameSpeedButton::Press() {
  // Down flips before the click, so handlers see the new state. With DropDown set, Toggle has no
  // effect here.
  if (!DropDown && Toggle) SetDown(!Down);
  Click();
}

void TFrameSpeedButton::Click() {
  // ClickPart tells handlers which part was clicked and holds only during the click; the guard
  // resets it even if a handler throws.
  ClickPart = sp_Main;
  ScopeExit Clear([this] { ClickPart = sp_None; });
  inherited::Click();
}

void TFrameSpeedButton::DropDownClick() {
  ClickPart = sp_DropDown;
  ScopeExit Clear([this] { ClickPart = sp_None; });
  // Fired directly, because Click would set ClickPart to sp_Main and handlers couldn't tell the
  // two parts apart.
  FireEvent(fc_Click, nullptr);
}

}  // namespace app
