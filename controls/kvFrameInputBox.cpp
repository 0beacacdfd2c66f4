/*
 * Asks the user for one value in a modal box and hands it back only on confirmation.
 * FrameInputQuery creates the box on its own form services, CreateInputBox fills it and fits the
 * window to its content, and Execute preloads the value, shows the form and reads the result.
 * While the form runs, HandleEvent turns button clicks into the close result that Execute tests.
 * The editor is either an edit field or a drop-down, and GetValue and SetValue hide that
 * difference.
 */
#include "controls/kvFrameInputBox.h"

#include <algorithm>
#include <utility>

#include "controls/kvFrameOptionsProps.h"
#include "foundation/kvLocal.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

void TInputBoxFrame::Dispose() {
  ListAnchor.Reset();
  OnChange = {};
  inherited::Dispose();
}

void TInputBoxFrame::BuildContent(const std::u16string& Prompt, const std::u16string* Items,
                                  const std::u16string& OkCaption, const std::u16string& CancelCaption, bool Password) {
  OptionsList = NewFormComponent<TFrameOptionsList>(this, false, true, true);
  OptionsList->Margins = {ScaleX(15), ScaleY(15), ScaleX(15), ScaleY(15)};
  ListAnchor = AnchorControl(this, OptionsList, ae_Left | ae_Top | ae_Right | ae_Bottom);
  ListAnchor->ClearDistances();
  ListAnchor->Apply();
  OptionsList->GetLineFormat(0)->Clear();
  OptionsList->LastLine()->AddProp(&CreateCaptionProp, &Prompt, nullptr);
  TOptionsLine* Line = OptionsList->AddLine(0);
  // Items decides the kind of editor: a list gives a drop-down, null gives an edit field. Password
  // matters only for the edit field.
  if (Items) {
    Editor = Line->AddProp(&CreateDropDownProp, Items, nullptr);
  } else {
    Editor = Line->AddProp(&CreateEditProp, nullptr, nullptr);
    if (TFrameEdit* E = EditField()) {
      E->SetFocus();
      if (Password) E->Editor->SetPasswordChar(InputBoxPasswordChar);
      E->Editor->GetEvents()->Subscribe(fc_Changed, this);
    }
  }
  if (OptionsList->Panel) OptionsList->Panel->GetEvents()->Subscribe(fc_Resized, this);
  TButtonsPanel* B = GetButtonsPanel();
  B->SetColor(DefaultFoneColor(this));
  OkButton = B->AddButton(OkCaption, nullptr, this);
  OkButton->SetDefault(true);
  CancelButton = B->AddButton(CancelCaption, nullptr, this);
  CancelButton->SetCancel(true);
}

TFrameEdit* TInputBoxFrame::EditField() const { return EditOfProp(Editor); }

std::u16string TInputBoxFrame::GetValue() {
  if (TFrameEdit* E = EditField()) return E->GetText();
  // A drop-down's value is the caption it shows; with neither kind of editor the value is empty.
  if (auto* C = dynamic_cast<TComboProp*>(Editor); C && C->CaptionControl) return C->CaptionControl->Caption;
  return std::u16string();
}

void TInputBoxFrame::SetValue(const std::u16string& Value) {
  if (TFrameEdit* E = EditField()) {
    E->SetText(Value);
    // The whole text is selected so that typing replaces it.
    E->Editor->SelectAll();
  } else if (auto* C = dynamic_cast<TComboProp*>(Editor)) {
    const auto It = std::find(C->Items.begin(), C->Items.end(), Value);
    // A value that is not among the items leaves the present choice as it is.
    if (It != C->Items.end()) C->ShowItem(static_cast<int32_t>(It - C->Items.begin()));
  }
}

bool TInputBoxFrame::Execute(TFormServices* Owner, std::u16string& Value, bool Place) {
  // When the box already holds the value there is no text change to report it, so OnChange is
  // called directly.
  if (Value != GetValue())
    SetValue(Value);
  else if (OnChange)
    OnChange(this);
  if (Place && Services) {
    if (Owner && IsFormVisible(Owner))
      Services->PlaceInRect(Owner->GetBounds());
    else
      Services->CenterOnWorkArea();
  }
  // Holds the box through the modal run, since GetValue() still reads its editor after the form
  // has closed.
  RefPtr<TInputBoxFrame> Keep(this);
  const int32_t Result = ShowFormModal(Services, Owner);
  // 0 is what the Cancel button closes with; Value is then left untouched.
  if (Result == 0) return false;
  Value = GetValue();
  return true;
}

void TInputBoxFrame::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  if (Code == fc_Changed && EditField() && Sender == EditField()->Editor) {
    if (OnChange) OnChange(this);
  } else if (Code == fc_Resized && OptionsList && Sender == OptionsList->Panel) {
    // Relayout can resize the panel and so raise fc_Resized again; the flag stops that recursion,
    // and the scope guard clears it however the block is left.
    if (!Relaying) {
      Relaying = true;
      ScopeExit Done([this] { Relaying = false; });
      OptionsList->Relayout(0);
    }
  } else if (Code == fc_Click && Services) {
    if (Sender == OkButton)
      Services->Close(1);
    else if (Sender == CancelButton)
      Services->Close(0);
  }
}

TInputBoxFrame* CreateInputBox(RefPtr<TFormServices>& Services, const std::u16string& Title,
                               const std::u16string& Prompt, const std::u16string* Items,
                               const std::u16string& OkCaption, const std::u16string& CancelCaption, bool Password) {
  const std::u16string Ok = OkCaption.empty() ? Localize(u"Common", u"BtnOk", u"Ok") : OkCaption;
  const std::u16string Cancel = CancelCaption.empty() ? Localize(u"Common", u"BtnCancel", u"Cancel") : CancelCaption;
  Services = AllocFormServices(3, false);
  if (!Services || !Services->Root) return nullptr;
  TInputBoxFrame* Box = NewFormComponent<TInputBoxFrame>(Services->Root, true, true, true);
  const int32_t W = Box->ScaleX(Items ? 300 : 350);
  // The height of 200 is provisional. The width has to be set before Relayout measures the
  // content, and the window is then fitted: content of 90 and buttons of 40 give 130.
  Services->SetClientSize(W, Box->ScaleY(200));
  Box->BuildContent(Prompt, Items, Ok, Cancel, Password);
  Services->SetCaption(Title);
  const int32_t Content = Box->OptionsList->Relayout(0);
  Services->SetClientSize(W, Content + (Box->ButtonsPanel ? Box->ButtonsPanel->Height : 0));
  return Box;
}

bool FrameInputQuery(TFormServices* Owner, std::u16string& Value, const std::u16string* Items,
                     const std::u16string& Prompt, const std::u16string& Title, const std::u16string& OkCaption,
                     const std::u16string& CancelCaption, bool Password) {
  RefPtr<TFormServices> Services;
  TInputBoxFrame* Box = CreateInputBox(Services, Title, Prompt, Items, OkCaption, CancelCaption, Password);
  if (!Box) return false;
  Services->CloseAction = 0;
  std::u16string V = Value;
  const bool Confirmed = Box->Execute(Owner, V, true);
  // The box works on a copy, so the caller's string changes only after confirmation.
  if (Confirmed) Value = std::move(V);
  // Released after the last use of Box, which lives on these services and is not held here.
  Services.Reset();
  return Confirmed;
}

}  // namespace app
