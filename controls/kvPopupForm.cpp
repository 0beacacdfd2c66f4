/*
 * Opens a small window against a control of another form and ends it again when the choice is made
 * or the owner goes, moves or resizes. ShowFor places and shows the window, then listens to the
 * owner's root; OwnerServices is set from then until closing is finished, and IsOpen rests on it
 * alone. The ways of closing meet in AfterClose, which unhooks the popup and runs Closed. The menu
 * adds a list on top: a click records the row first and closes second, because Closed works out
 * from that row whether the menu was cancelled.
 */
#include "controls/kvPopupForm.h"

#include <algorithm>

#include "controls/kvCommFrameControls.h"
#include "winapp/kxScreen.h"
#include "winapp/kvTextInputClient.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;

constinit uint8_t DefaultPopupScheme = 1;

// X and Y are each pulled back at one side only, the side the popup grows away from horizontally
// and towards vertically. On a monitor from 0 to 1080, a popup 200 high that opens below Y = 1000
// moves up to 880; a left-aligned one at X = -5 moves to 0. Without a monitor, or with an empty
// rectangle, the unclamped place is returned.
TPoint PlacePopup(TPoint Anchor, TPoint Size, bool Above, bool RightAlign) {
  int32_t X = Anchor.X - (RightAlign ? Size.X : 0);
  int32_t Y = Anchor.Y - (Above ? Size.Y : 0);
  TScreen::TMonitor* Monitor = Screen()->MonitorFromRect({X, Y, X + Size.X, Y + Size.Y});
  if (!Monitor) return {X, Y};
  TRect M;
  Monitor->GetBoundsRect(M);
  if (M.Right <= M.Left || M.Bottom <= M.Top) return {X, Y};
  X = RightAlign ? std::min(X, M.Right - Size.X) : std::max(X, M.Left);
  Y = Above ? std::max(Y, M.Top) : std::min(Y, M.Bottom - Size.Y);
  return {X, Y};
}

RefPtr<TFormServices> NewPopupServices(uint8_t Scheme) {
  if (Scheme == 0) Scheme = DefaultPopupScheme;
  // Popups are small and short-lived: the GDI drawer, in the scheme asked for.
  const uint8_t SavedScheme = std::exchange(ControlScheme, uint8_t(Scheme == 2 ? 1 : 0));
  const uint8_t SavedD3D = std::exchange(DrawFormsUseDirect3D, uint8_t(0));
  // The two globals are changed only while the services are made. The guard puts them back even
  // when AllocFormServices throws, so forms created later keep their own scheme and drawer.
  ScopeExit Restore([&] {
    ControlScheme = SavedScheme;
    DrawFormsUseDirect3D = SavedD3D;
  });
  return AllocFormServices(fk_Popup, true);
}

// ---------------------------------------------------------------------------------------------
// TPopupForm

TPopupForm::TPopupForm(TFrameControl* ARoot) : TFormComponent(ARoot, true, true, true) {}

void TPopupForm::AfterConstruction() {
  inherited::AfterConstruction();
  if (Services) Services->CloseAction = 0;
}

void TPopupForm::Dispose() {
  LeaveOwner();
  // The handler is bound to this object and must not outlive it. It is compared first so that a
  // handler set by someone else stays.
  if (Services && Services->OnCloseQuery == BindMethod<&TPopupForm::CloseQuery>(this)) Services->OnCloseQuery = {};
  inherited::Dispose();
}

bool TPopupForm::ShowFor(TFrameControl* Control, bool Above, bool RightAlign) {
  TFormServices* Owner = Control ? Control->GetFormServices() : nullptr;
  if (!Owner || !Services || IsOpen() || Services->GetFlag(sf_Visible)) return false;
  // The anchor is the control's corner nearest the popup: bottom left by default, top right with
  // both Above and RightAlign.
  const TPoint Anchor = Control->ClientToScreen(RightAlign ? Control->Width : 0, Above ? 0 : Control->Height);
  const TRect B = Services->GetBounds();
  const TPoint P = PlacePopup(Anchor, {B.Width(), B.Height()}, Above, RightAlign);
  Services->MoveTo(P.X, P.Y);
  // Set before the window shows, while IsOpen is still false: a close query during ShowPopup finds
  // nothing to end in AfterClose and simply agrees.
  Services->OnCloseQuery = BindMethod<&TPopupForm::CloseQuery>(this);
  if (!Services->ShowPopup(Owner)) {
    Services->OnCloseQuery = {};
    return false;
  }
  OwnerServices = Owner;
  OwnerRoot = Owner->Root;
  if (OwnerRoot)
    for (int32_t Code : {fc_Disposing, fc_Moved, fc_Resized}) OwnerRoot->GetEvents()->Subscribe(Code, this);
  return true;
}

void TPopupForm::Close() {
  if (Services) Services->Close(1);
  // A window that hides without asking (or none at all) still ends the popup.
  if (IsOpen() && Services && !Services->GetFlag(sf_Visible)) AfterClose();
}

// Used as the notice that the window is closing; it never refuses.
bool TPopupForm::CloseQuery(TFormServices*) {
  AfterClose();
  return true;
}

void TPopupForm::LeaveOwner() {
  if (OwnerRoot) OwnerRoot->GetEvents()->UnsubscribeAll(this);
  OwnerRoot = nullptr;
}

void TPopupForm::AfterClose() {
  if (!IsOpen()) return;
  if (Services && Services->OnCloseQuery == BindMethod<&TPopupForm::CloseQuery>(this)) Services->OnCloseQuery = {};
  LeaveOwner();
  // Kept while Closed runs: OnClose may well let the popup go.
  const RefPtr<TPopupForm> Keep(this);
  Closed();
  // Cleared last, so OnClose can still read OwnerServices; ShowFor called from inside OnClose
  // therefore returns false.
  OwnerServices = nullptr;
}

void TPopupForm::Closed() {
  if (OnClose) OnClose(this);
}

void TPopupForm::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (OwnerRoot && Sender == OwnerRoot) {
    if (Code == fc_Disposing) {
      LeaveOwner();
      AfterClose();
      if (Services) Services->Close(1);
    } else if (Code == fc_Moved || Code == fc_Resized) {
      Close();
    }
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TPopupForm::Resized() {
  // Carries the control's size over to the window; SizeToList relies on this.
  if (Services) Services->SetClientSize(Width, Height);
  inherited::Resized();
}

void TPopupForm::UnhandledKey(TKeyboardData* Data) {
  if (Data->Kind == kk_Down && Data->Key == vk_Escape) {
    Data->Handled = true;
    Close();
    return;
  }
  inherited::UnhandledKey(Data);
}

// ---------------------------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu(TFrameControl* ARoot, TFormServices* AOwner) : TPopupForm(ARoot), Owner(AOwner) {
  TRect Work{};
  MaxHeight = Screen()->GetWorkArea(Work) ? Work.Height() - 2 : 600;
}

void TPopupMenu::CreateContent() {
  ListBox = NewChildControl<TFrameListBox>(this);
  ListBox->SetName(u"MenuListBox");
  ListBox->Options |= lbo_FixedWheelStep;
  ListBox->SetPosition(1, 1);
  ListBox->SetAutoScroll(true);
  ListBox->Viewport->SetColor(0);
  ListBox->ListFillsContent = true;
  TFrameList* L = ListBox->List;
  L->SetName(u"MenuList");
  L->HotTrack = true;
  L->Wrap = false;
  L->SetBackground({});
  L->SetFocus();
}

TFrameListItem* TPopupMenu::AddItem(const std::u16string& Caption) {
  TFrameListItem* Row = GetList()->AddItem(Caption);
  // Dividers get no such subscription, so they are never reported as clicked.
  Row->GetEvents()->Subscribe(fc_Click, this);
  return Row;
}

TFrameListItem* TPopupMenu::AddDivider() { return GetList()->InsertDivider(GetList()->Count(), -1); }

int32_t TPopupMenu::GetItemIndex() const {
  TFrameListItem* F = GetList() ? GetList()->FocusedItem() : nullptr;
  return F && F->GetSelectable() ? F->ItemIndex : -1;
}

void TPopupMenu::SizeToList(int32_t MinWidth) {
  TFrameList* L = GetList();
  if (!L || !Services) return;
  // MinWidth is measured on the whole window, so its frame and the one-pixel border on both sides
  // come off. With no frame, 200 leaves 198 for the list.
  const int32_t Extra = Services->GetBounds().Width() - Width;
  int32_t W = std::max(ListBox->GetPreferredWidth(), MinWidth - Extra - 2);
  L->SetSize(W, L->GetHeightForWidth(W));
  W = L->Width;
  int32_t H = L->Height;
  if (H > MaxHeight) {
    H = MaxHeight;
    // Sized once at the limited height to learn what the bar takes: a list 100 wide with a
    // viewport of 84 becomes 116 wide.
    ListBox->SetSize(W, H);
    W += W - ListBox->Viewport->Width;  // room for the vertical bar
  }
  ListBox->SetSize(W, H);
  SetSize(W + 2, H + 2);
}

void TPopupMenu::SetClickedItem(TFrameListItem* Item) {
  if (ClickedItem) ClickedItem->GetEvents()->Unsubscribe(fc_Disposing, this);
  ClickedItem = Item;
  if (Item) Item->GetEvents()->Subscribe(fc_Disposing, this);
}

void TPopupMenu::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  if (Code == fc_Disposing && Sender && Sender == ClickedItem) {
    ClickedItem = nullptr;
  } else if (Code == fc_Click && dynamic_cast<TFrameListItem*>(Sender)) {
    SetClickedItem(GetList() ? GetList()->FocusedItem() : nullptr);
    Close();
  }
}

void TPopupMenu::Closed() {
  // Focus and Cancelled are settled before OnClose runs, so its handler can ask GetItemIndex for
  // the choice.
  if (TFrameList* L = GetList()) L->FocusItem(ClickedItem);
  Cancelled = ClickedItem == nullptr;
  inherited::Closed();
}

}  // namespace app
