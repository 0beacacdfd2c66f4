// Menu descriptions and the platform-neutral menu services.
#include "winapp/kvMenuServices.h"

#include "foundation/kxExceptions.h"

namespace app {

constinit TCreateMenuServicesProc CreateMenuServices = nullptr;
constinit TCreateShellMenuDescProc CreateShellMenuDesc = nullptr;

// ---------------------------------------------------------------------------------------------
// TMenuDesc

TMenuDesc::TMenuDesc(const std::u16string& AName) : TEvents(this, 16), Name(AName) {}

// The order matters: listeners hear md_Disposing while the items and sub-menus are still there,
// and the base class is taken down last because Fire needs it.
void TMenuDesc::Dispose() {
  ShellMenu.Reset();
  Fire(md_Disposing, nullptr);
  Clear();
  inherited::Dispose();
}

// Count, not Items.size(), is the number of items. The 17th item grows the list from 16 to 32
// records, which moves them, so a reference returned earlier must not be used after another
// Append.
TMenuItemDesc& TMenuDesc::Append() {
  if (Count >= Length(Items)) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  APP_ASSERT(Count < Length(Items));
  return Items[size_t(Count++)];
}

void TMenuDesc::AddItem(const std::u16string& Caption, const TByteString& Text, bool Enabled) {
  TMenuItemDesc& R = Append();
  R.Caption = Caption;
  R.Text = Text;
  R.Disabled = !Enabled;
}

void TMenuDesc::AddCommand(const std::u16string& Caption, int32_t CommandId, bool Enabled) {
  TMenuItemDesc& R = Append();
  R.Caption = Caption;
  R.CommandId = CommandId;
  R.Disabled = !Enabled;
}

// SelectedIndex is left alone; GetSelectedId checks it against Count, so after clearing it answers
// -1.
void TMenuDesc::Clear() {
  for (TMenuItemDesc& R : Items) R = TMenuItemDesc();
  Items.clear();
  Count = 0;
}

// Copies only the records: the name, default item, shell menu and subscribers of this description
// stay its own. A null Other just empties it.
void TMenuDesc::Assign(TMenuDesc* Other) {
  Clear();
  if (!Other) return;
  for (int32_t I = 0; I < Other->Count; ++I) {
    const TMenuItemDesc& From = Other->Items[size_t(I)];
    TMenuItemDesc& To = Append();
    To = From;
    if (From.SubMenu) {
      // The record copy above shares Other's sub-menu; a new description replaces it so that later
      // changes to one menu do not show in the other.
      To.SubMenu = New<TMenuDesc>(From.SubMenu->Name);
      To.SubMenu->Assign(From.SubMenu.Get());
    }
  }
}

int32_t TMenuDesc::GetSelectedId() {
  return SelectedIndex >= 0 && SelectedIndex < Count ? Items[size_t(SelectedIndex)].CommandId : -1;
}

void TMenuDesc::Select(int32_t Index) {
  // A handler may drop the last outside reference. Declared before Restore, Hold is destroyed
  // after it, so SelectedIndex is still valid memory when it is put back.
  RefPtr<TMenuDesc> Hold(this);
  const int32_t Previous = SelectedIndex;
  SelectedIndex = Index;
  ScopeExit Restore([&] { SelectedIndex = Previous; });
  Fire(md_Chosen, this);
}

// Reaches only the sub-menus present now; one added later has to be subscribed separately.
void TMenuDesc::SubscribeCommands(TEventHandler* Handler, bool Recursive, int32_t Tag) {
  SubscribeTagged(md_Chosen, Tag, Handler);
  if (!Recursive) return;
  for (int32_t I = 0; I < Count; ++I)
    if (TMenuDesc* Sub = Items[size_t(I)].SubMenu.Get()) Sub->SubscribeCommands(Handler, true, Tag);
}

// ---------------------------------------------------------------------------------------------
// TMainMenuItem

void TMainMenuItem::SetCaption(const std::u16string& Value) {
  if (Value == Caption) return;
  Caption = Value;
  Update();
}

void TMainMenuItem::Dispose() {
  // Services is cleared first, then the item leaves the list by Index, which is why the numbering
  // must be exact. The list's pointer is only erased, not released, because the reference is
  // already gone.
  if (TMenuServices* S = std::exchange(Services, nullptr)) {
    APP_ASSERT(Index >= 0 && Index < S->MainItemCount() && S->MainItems[size_t(Index)] == this,
               u"Invalid TMainMenuItem.Index");
    S->RemoveMainItem(Index);
  }
  SubDesc.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPopupData

void TPopupData::Dispose() {
  // A later Popup may have made another request the pending one, which must then stay.
  if (Services && Services->PendingPopup == this) Services->PendingPopup = nullptr;
  Services = nullptr;
  Desc.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TMenuServices

void TMenuServices::ReleaseMainItems() {
  while (!MainItems.empty()) {
    TMainMenuItem* Item = MainItems.back();
    MainItems.pop_back();
    // With Services null, the item's Dispose skips RemoveMainItem, so the bar is not rebuilt for
    // each item. An item still referenced elsewhere lives on detached.
    Item->Services = nullptr;
    Release(Item);
  }
}

void TMenuServices::Dispose() {
  ReleaseMainItems();
  if (PopupEventId != 0 && Application)
    Application->RemoveHandler(PopupEventId, BindMethod<&TMenuServices::PopupHandler>(this));
  PopupEventId = 0;
  // The queued event may outlive the services; PopupHandler ignores data whose Services no longer
  // match.
  if (PendingPopup) std::exchange(PendingPopup, nullptr)->Services = nullptr;
  OnMenuBarResize = {};
  inherited::Dispose();
}

void TMenuServices::AppendMainItem(RefPtr<TMainMenuItem> Item) {
  Item->Services = this;
  Item->Index = MainItemCount();
  MainItems.push_back(Item.Detach());
}

void TMenuServices::RemoveMainItem(int32_t Index) {
  if (Index < 0 || Index >= MainItemCount()) return;
  MainItems.erase(MainItems.begin() + Index);
  // The items behind the gap move down by one, and their Index must follow for their own later
  // removal.
  for (int32_t I = Index; I < MainItemCount(); ++I) MainItems[size_t(I)]->Index = I;
  MainItemsChanged();
}

void TMenuServices::MainItemsChanged() {
  if (UpdateLock > 0) {
    Pending = true;
    return;
  }
  RecreateMenuBar();
}

void TMenuServices::EndUpdate() {
  // Two nested BeginUpdate calls with three removals inside give one rebuild, at the second
  // EndUpdate. Pending is read and cleared only when the lock reaches zero.
  if (UpdateLock > 0 && --UpdateLock == 0 && std::exchange(Pending, false)) RecreateMenuBar();
}

void TMenuServices::Popup(int32_t X, int32_t Y, RefPtr<TMenuDesc> Desc) {
  if (!Desc || Desc->Count == 0 || !Application) return;
  if (PopupEventId == 0) PopupEventId = Application->RegisterHandler(BindMethod<&TMenuServices::PopupHandler>(this));
  RefPtr<TPopupData> P = New<TPopupData>();
  P->Services = this;
  P->X = X;
  P->Y = Y;
  P->Desc = std::move(Desc);
  // A borrowed pointer: the reference goes to the queue with Post, and TPopupData::Dispose clears
  // this field.
  PendingPopup = P.Get();
  Application->Post(PopupEventId, std::move(P));
}

void TMenuServices::PopupHandler(TRefObject*, int32_t Id, TRefObject* Param) {
  // The description posted at the end comes back under the same event id; it is no TPopupData, so
  // the cast gives null and it is ignored.
  auto* P = dynamic_cast<TPopupData*>(Param);
  if (Id != PopupEventId || !P || P->Services != this) return;
  RefPtr<TMenuDesc> Desc = P->Desc;
  ShowPopup(P->X, P->Y, Desc.Get());
  // The description lives on until the queue is done with this event's handlers too.
  P->Desc.Reset();
  if (Application) Application->Post(PopupEventId, std::move(Desc));
}

}  // namespace app
