// The thread event list: queue, send with its wait, processing and closing.
#include "player/kvThreadEventList.h"

namespace app {

using kvThreadEventList::TMessageItem;

void TMessageItem::Dispose() {
  MessageData.Reset();
  Done.Reset();
  inherited::Dispose();
}

TThreadEventList::TThreadEventList() : TPostEventList(1024, 1) {
  Lock = New<TSafeCriticalSection>();
  Queue = New<TList>();
}

bool TThreadEventList::Enqueue(TMessageItem* Item) {
  ScopedEnter Guard(*Lock);
  if (!Queue) return false;
  AddRef(Item);  // the queue's reference
  Queue->Add(Item);
  return true;
}

void TThreadEventList::Post(int32_t Id, RefPtr<TRefObject> Obj) {
  if (IsClosed()) return;  // Obj is released on return
  RefPtr<TMessageItem> Item = New<TMessageItem>();
  Item->MessageId = Id;
  Item->MessageData = std::move(Obj);
  Enqueue(Item.Get());  // closed meanwhile: the item and its data go with Item
}

void TThreadEventList::Send(int32_t Id, TRefObject* Data) {
  if (IsClosed()) return;
  RefPtr<TMessageItem> Item = New<TMessageItem>();  // the sender's own reference
  Item->MessageId = Id;
  Item->MessageData = RefPtr<TRefObject>(Data);
  RefPtr<TEvent> Done = New<TEvent>();
  Item->Done = Done;
  if (Enqueue(Item.Get())) Done->WaitFor(WaitForever);
  // The caller's object is not the list's to keep once the send is over.
  Item->MessageData.Reset();
}

RefPtr<TMessageItem> TThreadEventList::TakeFirst() {
  ScopedEnter Guard(*Lock);
  if (!Queue || Queue->Count == 0) return nullptr;
  return RefPtr<TMessageItem>::Adopt(static_cast<TMessageItem*>(Queue->ExtractAt(0)));
}

void TThreadEventList::ProcessEvents() {
  while (RefPtr<TMessageItem> Item = TakeFirst()) {
    Dispatch(this, Item->MessageId, Item->MessageData.Get());
    if (Item->Done) Item->Done->SetEvent();
  }
}

void TThreadEventList::Dispatch(TRefObject* Sender, int32_t Id, TRefObject* Param) {
  bool Handled = false;
  if (OnEvent) OnEvent(this, Id, Param, Handled);
  if (!Handled) inherited::Dispatch(Sender, Id, Param);
}

void TThreadEventList::Close() {
  RefPtr<TList> Closed;
  {
    ScopedEnter Guard(*Lock);
    if (!Queue) return;
    Closed = std::move(Queue);
    for (int32_t I = 0; I < Closed->Count; ++I) {
      auto* Item = static_cast<TMessageItem*>(Closed->Get(I));
      if (Item->Done) Item->Done->SetEvent();
    }
  }
  // Released outside the lock: a posted object's disposal may post again.
  while (Closed->Count > 0) Release(Closed->ExtractAt(Closed->Count - 1));
}

bool TThreadEventList::IsClosed() {
  ScopedEnter Guard(*Lock);
  return !Queue;
}

void TThreadEventList::Dispose() {
  Close();
  Lock.Reset();
  inherited::Dispose();
}

}  // namespace app
