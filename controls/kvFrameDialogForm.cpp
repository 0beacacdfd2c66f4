/*
 * Lays out a dialog as a content panel above a right-aligned button row, and closes it when a
 * button with the OK or Cancel identifier is clicked. Both panels are created on first request. A
 * button added to the row triggers OnChange, which the form binds to its own Layout; that asks the
 * row for its height and gives the rest to the content. Clicks on buttons with an identifier reach
 * the form's HandleEvent, which looks the text up in the row and passes the result to Services.
 */
#include "controls/kvFrameDialogForm.h"

#include <algorithm>

#include "controls/kvControlStyles.h"
#include "controls/kvStyledControls.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

namespace {

// Without styles the colour is 0; without a store, or when the store lacks the state, it is
// DlgColor, even for "def".
uint32_t StateFone(TFrameControl* Control, const char16_t* State) {
  TControlStyles* S = Control->GetControlStyles();
  if (!S || !S->Store) return S ? S->DlgColor : 0;
  TStyleState* St = S->Store->GetStateOf(u"default", State, 0.0f);
  return St ? St->Fone : S->DlgColor;
}

}  // namespace

uint32_t DialogColor(TFrameControl* Control) { return StateFone(Control, u"dlg"); }
uint32_t DefaultFoneColor(TFrameControl* Control) { return StateFone(Control, u"def"); }

// ---------------------------------------------------------------------------------------------
// TButtonsPanel

TButtonsPanel::TButtonsPanel(TDrawFrame* AFrame) : TFramePanel(AFrame, std::u16string()) {
  Margins = {ScaleX(10), ScaleY(13), ScaleX(10), ScaleY(13)};
  Gap = ScaleX(8);
}

TFrameButton* TButtonsPanel::AddButton(const std::u16string& Caption, const std::u16string* Id,
                                       TEventHandler* Subscriber) {
  APP_ASSERT(CreateButtonHook != nullptr, u"No button creator");
  TFrameButton* B = CreateButtonHook(CreateChildFrame(), nullptr).Detach();
  B->SetCaption(Caption);
  // A Subscriber that is also the Parent is subscribed only here, so one click does not reach it
  // twice.
  if (Subscriber) B->GetEvents()->Subscribe(fc_Click, Subscriber);
  // The dialog closes on the buttons that carry its identifiers.
  if (Id && !Id->empty() && Parent && Parent != Subscriber) B->GetEvents()->Subscribe(fc_Click, Parent);
  // Buttons and Ids are parallel: both must grow before Changed, whose handler measures the row
  // with the new button in it.
  Buttons.push_back(B);
  Ids.push_back(Id ? *Id : std::u16string());
  Changed(nullptr);
  Layout();
  return B;
}

std::u16string TButtonsPanel::IdOf(const TFrameControl* Button) const {
  for (size_t I = 0; I < Buttons.size(); ++I)
    if (Buttons[I] == Button) return Ids[I];
  return std::u16string();
}

void TButtonsPanel::ChildRemoved(TFrameControl* Child) {
  for (size_t I = 0; I < Buttons.size(); ++I)
    if (Buttons[I] == Child) {
      Buttons.erase(Buttons.begin() + ptrdiff_t(I));
      Ids.erase(Ids.begin() + ptrdiff_t(I));
      break;
    }
  inherited::ChildRemoved(Child);
}

// Places buttons from the right edge, last added rightmost. With Width 300, right margin 10, Gap 8
// and widths 80 and 70, the last lands at 220 and the first at 132.
void TButtonsPanel::Layout() {
  int32_t X = Width - Margins.Right;
  for (auto It = Buttons.rbegin(); It != Buttons.rend(); ++It) {
    TFrameButton* B = *It;
    X -= B->Width;
    B->SetPosition(X, (Height - B->Height) / 2);
    X -= Gap;
  }
}

void TButtonsPanel::Resized() {
  Layout();
  inherited::Resized();
}

void TButtonsPanel::Changed(TRefObject* Data) {
  if (OnChange) OnChange(this);
  inherited::Changed(Data);
}

int32_t TButtonsPanel::GetPreferredWidth() {
  // An empty row would otherwise count minus one gaps.
  if (Buttons.empty()) return 0;
  int32_t W = Margins.Left + Margins.Right + (Length(Buttons) - 1) * Gap;
  for (TFrameButton* B : Buttons) W += B->Width;
  return W;
}

int32_t TButtonsPanel::GetHeightForWidth(int32_t) {
  // Zero height lets an empty row take no space from the content panel.
  if (Buttons.empty()) return 0;
  int32_t H = 0;
  for (TFrameButton* B : Buttons) H = std::max(H, B->Height);
  return H + Margins.Top + Margins.Bottom;
}

// ---------------------------------------------------------------------------------------------
// TFrameDialogForm

TFramePanel* TFrameDialogForm::GetContentPanel() {
  if (!ContentPanel) {
    ContentPanel = NewChildControl<TFramePanel>(this, std::u16string());
    Layout();
  }
  return ContentPanel;
}

TButtonsPanel* TFrameDialogForm::GetButtonsPanel() {
  if (!ButtonsPanel) {
    ButtonsPanel = NewChildControl<TButtonsPanel>(this);
    ButtonsPanel->OnChange = BindMethod<&TFrameDialogForm::ButtonsChanged>(this);
    Layout();
  }
  return ButtonsPanel;
}

void TFrameDialogForm::Layout() {
  if (ButtonsPanel) {
    const int32_t H = ButtonsPanel->AutoSize(Width);
    ButtonsPanel->SetPosition(0, Height - H);
    if (ContentPanel) ContentPanel->SetBoundsRect({0, 0, Width, Height - H});
  } else if (ContentPanel) {
    ContentPanel->SetBoundsRect({0, 0, Width, Height});
  }
}

void TFrameDialogForm::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Click && ButtonsPanel && Services) {
    // A sender that is no control casts to null and gets an empty identifier, which closes
    // nothing.
    const std::u16string Id = ButtonsPanel->IdOf(dynamic_cast<TFrameControl*>(Sender));
    if (Id == DialogOkId)
      Services->Close(1);
    else if (Id == DialogCancelId)
      Services->Close(0);
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameDialogForm::Dispose() {
  // Unbound first, so that changes in the panel during teardown cannot call Layout on a partly
  // disposed form.
  if (ButtonsPanel) ButtonsPanel->OnChange = {};
  inherited::Dispose();
}

void TFrameDialogForm::Resized() {
  Layout();
  inherited::Resized();
}

void TFrameDialogForm::CreateContent() { GetContentPanel()->SetColor(DialogColor(this)); }

}  // namespace app
