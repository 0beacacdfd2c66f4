// The application postman, its post boxes, post monitors and notifiers.
#include "winapp/kvAppPostman.h"

namespace app {

// Holds one reference from Initialize_kvAppPostman until Finalize_kvAppPostman, and is null
// outside that span.
constinit TAppPostman* AppPostman = nullptr;

namespace {
constinit bool PostmanInitialized = false;
}

// ---------------------------------------------------------------------------------------------
// TMessageItem

void TMessageItem::Dispose() {
  // Each field is cleared before its reference is dropped, so code reached from the release finds
  // null and not a dying object.
  Release(std::exchange(Data, nullptr));
  Release(std::exchange(Box, nullptr));
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TAppPostman

TAppPostman::TAppPostman() { Messages = New<TList>(); }

RefPtr<TAppPostBox> TAppPostman::CreatePostBox(TAppPostHandler Handler) {
  ScopedEnter Guard(*this);
  return New<TAppPostBox>(this, Handler);
}

// Must be called inside the monitor, since it changes the id and application that Post and Send
// share. The serial is compared as well as the address, because a new application may lie where a
// freed one was.
void TAppPostman::EnsureEventId(TApplication* App) {
  if (EventId != 0 && EventApp == App && EventAppSerial == App->Serial) return;
  // The id lives on the application it was taken from; a new application needs its own.
  EventId = App->AllocEventId();
  EventApp = App;
  EventAppSerial = App->Serial;
  App->AddHandler(EventId, BindMethod<&TAppPostman::Deliver>(this));
}

// The monitor is held from listing the item to the queue's answer. Deliver removes the item inside
// the same monitor, so it cannot look for the entry before Post has settled it.
bool TAppPostman::Post(TMessageItem* Item) {
  ScopedEnter Guard(*this);
  TApplication* App = Application;
  if (!App || App->Terminated()) return false;
  Messages->Add(Item);
  try {
    EnsureEventId(App);
    // The queue takes a reference of its own, so a refusal leaves the item with the caller.
    if (App->TryPost(EventId, RefPtr<TRefObject>(Item))) return true;
  } catch (...) {
    Messages->Remove(Item);
    throw;
  }
  // Refused: no undelivered entry may stay behind.
  Messages->Remove(Item);
  return false;
}

// The monitor covers only the choice of application and id. Deliver enters it on the application
// thread, so waiting for the delivery with it held would deadlock. Without a running application
// the item returns with Done still false.
void TAppPostman::Send(TMessageItem* Item) {
  TApplication* App = nullptr;
  int32_t Id = 0;
  {
    ScopedEnter Guard(*this);
    App = Application;
    if (!App || App->Terminated()) return;
    EnsureEventId(App);
    Id = EventId;
  }
  App->Send(Id, Item);
}

void TAppPostman::Deliver(TRefObject*, int32_t Id, TRefObject* Param) {
  // Only the notifiers told before the delivery are told after it: one linked while the
  // message is handled (a form made by the handler) has nothing to close.
  const int32_t MaxOrder = Notifiers ? Notifiers->Order : 0;
  TellNotifyChain(Notifiers, 0, Id, Param);
  // Shared by the normal and the throwing exit, so a handler's exception does not leave notifiers
  // without their closing call.
  auto TellAfter = [&] {
    if (MaxOrder > 0) TellNotifyChain(Notifiers, 1, Id, nullptr, MaxOrder);
  };
  try {
    APP_ASSERT(Is<TMessageItem>(Param));
    auto* Item = static_cast<TMessageItem*>(Param);
    {
      ScopedEnter Guard(*this);
      // Items that came through Send were never listed; only posted ones have an entry to remove.
      Messages->Remove(Item);
    }
    // The handler is copied under the box's monitor and called with no lock held here, so it may
    // post or close the box itself. A box closed meanwhile yields an empty handler and the message
    // is dropped.
    if (Item->Box)
      if (TAppPostHandler H = Item->Box->CurrentHandler()) H(Item->MsgID, Item->Data);
    Item->Done = true;
  } catch (...) {
    TellAfter();
    throw;
  }
  TellAfter();
}

void TAppPostman::Dispose() {
  while (Notifiers) {
    TNotifyItem* N = Notifiers;
    N->Unlink(Notifiers);
    // With Owner null, the notifier's own Dispose skips the unlinking and does not touch this
    // postman again.
    if (auto* P = dynamic_cast<TPostmanEventNotifier*>(N)) P->Owner = nullptr;
  }
  // EventApp may point to a freed application, so it is used only when address and serial both
  // match the current one.
  if (EventApp && EventApp == Application && EventAppSerial == Application->Serial)
    EventApp->RemoveHandler(EventId, BindMethod<&TAppPostman::Deliver>(this));
  EventApp = nullptr;
  // Posts still undelivered at this point trip the assertion.
  APP_ASSERT(Messages && Messages->Count == 0, u"Invalid Messages List at " + ClassName() + u".Dispose");
  Messages.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TAppPostBox

TAppPostBox::TAppPostBox(TAppPostman* APostman, TAppPostHandler AHandler) : Handler(AHandler) {
  AddRef(APostman);
  Postman = APostman;
}

TAppPostHandler TAppPostBox::CurrentHandler() {
  ScopedEnter Guard(*this);
  return Handler;
}

// Data is stored without a new reference: the item takes over the caller's, which DoSend detaches
// beforehand and DoPost only after success. The reference on the box keeps it alive while the item
// waits.
RefPtr<TMessageItem> TAppPostBox::MakeItem(int32_t MsgID, TRefObject* Data) {
  RefPtr<TMessageItem> Item = New<TMessageItem>();
  Item->MsgID = MsgID;
  Item->Data = Data;
  AddRef(this);
  Item->Box = this;
  return Item;
}

bool TAppPostBox::DoPost(int32_t MsgID, RefPtr<TRefObject>& Data) {
  if (!Handler) return false;
  RefPtr<TMessageItem> Item = MakeItem(MsgID, Data.Get());
  bool Posted = false;
  try {
    Posted = Postman->Post(Item.Get());
  } catch (...) {
    // Otherwise the item and the caller's Data would both release the same reference.
    Item->Data = nullptr;
    throw;
  }
  if (!Posted) {
    Item->Data = nullptr;  // stays with the caller, which disposes of it
    return false;
  }
  // The item may already have been delivered, but the local reference in Item keeps the data alive
  // until this line has run.
  Data.Detach();  // the item (now in the queue) owns it
  return true;
}

// The monitor is left before DoSend, because the delivery calls CurrentHandler, which enters it
// from the application thread while this thread waits.
bool TAppPostBox::Send(int32_t MsgID, RefPtr<TRefObject> Data) {
  {
    ScopedEnter Guard(*this);
    if (Closed || !Handler) return false;
  }
  return DoSend(MsgID, std::move(Data));
}

bool TAppPostBox::DoSend(int32_t MsgID, RefPtr<TRefObject> Data) {
  RefPtr<TMessageItem> Item = MakeItem(MsgID, Data.Detach());
  Postman->Send(Item.Get());
  return Item->Done;  // the item and its data go with Item
}

// Items already queued still arrive, but find no handler to call.
void TAppPostBox::DoClose() { Handler = {}; }

void TAppPostBox::Dispose() {
  Release(std::exchange(Postman, nullptr));
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TAppPostMonitor

TAppPostMonitor::TAppPostMonitor(bool AAutoStart) : AutoStart(AAutoStart) {
  // Initialize_kvAppPostman must have run before a monitor is made.
  APP_ASSERT(AppPostman != nullptr);
  PostBox = AppPostman->CreatePostBox(BindMethod<&TAppPostMonitor::HandleMessage>(this));
}

void TAppPostMonitor::AfterConstruction() {
  inherited::AfterConstruction();
  // Not started in the constructor, where a worker could call the virtual Execute before the
  // derived class is built.
  if (AutoStart) Start();
}

void TAppPostMonitor::Start() { StartThread(BindMethod<&TAppPostMonitor::Execute>(this), false); }

void TAppPostMonitor::Terminate() {
  if (PostBox) PostBox->Close();
  inherited::Terminate();
}

void TAppPostMonitor::Dispose() {
  PostBox.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPostmanEventNotifier

TPostmanEventNotifier::TPostmanEventNotifier(TAppPostman* Postman) {
  APP_ASSERT(Postman != nullptr);
  AddRef(Postman);
  Owner = Postman;
  Link(Postman->Notifiers);
}

void TPostmanEventNotifier::Dispose() {
  // Owner is null when the postman went first and has already unlinked this notifier.
  if (Owner) {
    APP_ASSERT(Unlink(Owner->Notifiers), u"AppPostman: Notifier not found");
    Release(std::exchange(Owner, nullptr));
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

void Finalize_kvAppPostman() {
  Free(std::exchange(AppPostman, nullptr));
  PostmanInitialized = false;
}

void Initialize_kvAppPostman() {
  if (PostmanInitialized) return;
  PostmanInitialized = true;
  Initialize_kxThreads2();
  Initialize_kvMonitors();
  // Detach leaves the global with the raw reference that the finalizer frees.
  AppPostman = New<TAppPostman>().Detach();
  RegisterModuleFinalizer(&Finalize_kvAppPostman);
}

}  // namespace app
