// Event lists: the handler table and the posted-event queue.
#include "winapp/kvEventList.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TEventList

TEventList::TEventList(int32_t ABucketCount, int32_t FirstId) {
  BucketCount = ABucketCount < 1 ? 1 : (ABucketCount > 4096 ? 4096 : ABucketCount);
  Lock = New<TCriticalSection>();
  IdCounter = New<TInterlockedCounter>(FirstId);
}

int32_t TEventList::BucketIndex(int32_t Id) const {
  return static_cast<int32_t>(static_cast<uint32_t>(Id) % static_cast<uint32_t>(BucketCount));
}

TEventListItem* TEventList::GetBucket(int32_t Index) {
  return Index < static_cast<int32_t>(Buckets.size()) ? Buckets[static_cast<size_t>(Index)] : nullptr;
}

void TEventList::SetBucket(int32_t Index, TEventListItem* Item) {
  if (Index >= static_cast<int32_t>(Buckets.size())) Buckets.resize(static_cast<size_t>(Index) + 1, nullptr);
  Buckets[static_cast<size_t>(Index)] = Item;
}

int32_t TEventList::AllocEventId() {
  {
    // The free-id stack is read under the lock too: any thread may release ids.
    ScopedEnter Guard(*Lock);
    if (FreeCount >= 1) return FreeIds[static_cast<size_t>(--FreeCount)];
  }
  return IdCounter->Increment() - 1;
}

void TEventList::ReleaseEventId(int32_t Id) {
  ScopedEnter Guard(*Lock);
  if (FreeCount >= static_cast<int32_t>(FreeIds.size()))
    FreeIds.resize(FreeIds.empty() ? 8 : FreeIds.size() * 2);
  FreeIds[static_cast<size_t>(FreeCount++)] = Id;
}

int32_t TEventList::RegisterHandler(TEventListMethod Handler) {
  const int32_t Id = AllocEventId();
  AddHandler(Id, Handler);
  return Id;
}

void TEventList::AddHandler(int32_t Id, TEventListMethod Handler) {
  RefPtr<TEventListItem> Item = New<TEventListItem>();
  Item->Id = Id;
  Item->Handler = Handler;
  ScopedEnter Guard(*Lock);
  const int32_t B = BucketIndex(Id);
  Item->Next = GetBucket(B);
  SetBucket(B, Item.Detach());
}

void TEventList::RemoveHandler(int32_t Id, TEventListMethod Handler) {
  TEventListItem* Found = nullptr;
  {
    ScopedEnter Guard(*Lock);
    const int32_t B = BucketIndex(Id);
    TEventListItem* Prev = nullptr;
    for (TEventListItem* I = GetBucket(B); I; Prev = I, I = I->Next)
      if (I->Id == Id && I->Handler == Handler) {
        Found = I;
        break;
      }
    if (!Found) return;
    if (Prev)
      Prev->Next = Found->Next;
    else if (Found->Next || B != static_cast<int32_t>(Buckets.size()) - 1)
      SetBucket(B, Found->Next);
    else
      Buckets.pop_back();
    // A dispatch in progress may still hold the item and walk on from it.
  }
  Release(Found);
}

void TEventList::Dispatch(TRefObject* Sender, int32_t Id, TRefObject* Param) {
  Lock->Enter();
  TEventListItem* First = nullptr;
  try {
    First = GetBucket(BucketIndex(Id));
  } catch (...) {
    Lock->Leave();
    throw;
  }
  DispatchChain(First, Sender, Id, Param);
}

void TEventList::DispatchChain(TEventListItem* Item, TRefObject* Sender, int32_t Id, TRefObject* Param) {
  while (Item && Item->Id != Id) Item = Item->Next;
  if (!Item) {
    Lock->Leave();
    return;
  }
  // Held across the calls of the newer handlers, so that its successor link stays readable.
  RefPtr<TEventListItem> Hold(Item);
  if (Item->Next)
    DispatchChain(Item->Next, Sender, Id, Param);  // leaves Lock at its end
  else
    Lock->Leave();
  // Still in the table (not removed by an earlier handler)?
  if (Item->RefCount.load() > 1) Item->Handler(Sender, Id, Param);
}

void TEventList::Clear() {
  std::vector<TEventListItem*> Old;
  {
    ScopedEnter Guard(*Lock);
    Old.swap(Buckets);
  }
  for (TEventListItem* Head : Old)
    while (Head) {
      TEventListItem* Next = Head->Next;
      Release(Head);
      Head = Next;
    }
}

void TEventList::Dispose() {
  if (Lock) Clear();
  Lock.Reset();
  IdCounter.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TEventItem, TEventNotifier

void TEventItem::Dispose() {
  Release(std::exchange(Param, nullptr));
  inherited::Dispose();
}

TEventNotifier::TEventNotifier(TPostEventListEx* AOwner) : Owner(AOwner) {
  if (Owner) Link(Owner->Notifiers);
}

void TEventNotifier::Dispose() {
  if (Owner) APP_ASSERT(Unlink(Owner->Notifiers), u"AppPostman: Notifier not found");
  Callback = {};
  Owner = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPostEventListEx

TPostEventListEx::TPostEventListEx(int32_t ABucketCount, int32_t FirstId) : TPostEventList(ABucketCount, FirstId) {
  QueueLock = New<TCriticalSection>();
  SendLock = New<TSafeCriticalSection>();
  SendDone = New<TEvent>();
}

bool TPostEventListEx::IsOwnerThread() { return IsMainThread(); }

TEventItem* TPostEventListEx::Enqueue(int32_t Id, TRefObject* Param, bool AtFront, TEvent* ADoneEvent,
                                      int32_t& ASeq) {
  RefPtr<TEventItem> Item;
  try {
    Item = New<TEventItem>();
  } catch (...) {
    if (!ADoneEvent) Release(Param);  // a posted parameter belongs to the queue already
    throw;
  }
  Item->Id = Id;
  Item->Param = Param;
  Item->DoneEvent = ADoneEvent;
  ScopedEnter Guard(*QueueLock);
  Item->Seq = Seq;
  ASeq = Seq;
  Seq = Seq == 0x7FFFFFFF ? 0 : Seq + 1;
  TEventItem* Raw = Item.Detach();
  if (AtFront) {
    Raw->Next = Head;
    Head = Raw;
    if (!Tail) Tail = Raw;
  } else {
    if (Tail)
      Tail->Next = Raw;
    else
      Head = Raw;
    Tail = Raw;
  }
  return Raw;
}

RefPtr<TEventItem> TPostEventListEx::TakeBySeq(int32_t ASeq) {
  ScopedEnter Guard(*QueueLock);
  TEventItem* Prev = nullptr;
  for (TEventItem* I = Head; I; Prev = I, I = I->Next)
    if (I->Seq == ASeq) {
      if (Prev)
        Prev->Next = I->Next;
      else
        Head = I->Next;
      if (Tail == I) Tail = Prev;
      I->Next = nullptr;
      return RefPtr<TEventItem>::Adopt(I);
    }
  return nullptr;
}

bool TPostEventListEx::PeekFirstSeq(int32_t& ASeq) {
  ScopedEnter Guard(*QueueLock);
  ASeq = Head ? Head->Seq : 0;
  return Head != nullptr;
}

void TPostEventListEx::Post(int32_t Id, RefPtr<TRefObject> Param) { TryPost(Id, std::move(Param)); }

bool TPostEventListEx::TryPost(int32_t Id, RefPtr<TRefObject> Param) {
  // Once queued, the item may be run and freed by the owner thread at any moment (a drain
  // does not wait for the wake-up): only its sequence number is used, and its address is
  // compared, never followed.
  int32_t S = 0;
  TEventItem* Item = Enqueue(Id, Param.Detach(), false, nullptr, S);
  if (!NotifyPosted(S)) {
    RefPtr<TEventItem> Back = TakeBySeq(S);
    // Not found: a final drain ran it meanwhile.
    if (Back) APP_ASSERT(Back.Get() == Item);
    const bool Delivered = !Back;
    Back.Reset();  // frees the parameter with the item
    return Delivered;
  }
  return true;
}

void TPostEventListEx::Send(int32_t Id, TRefObject* Param) {
  if (IsOwnerThread()) {
    Dispatch(this, Id, Param);
    return;
  }
  ScopedEnter Guard(*SendLock);
  SendDone->ResetEvent();
  int32_t S = 0;
  TEventItem* Item = Enqueue(Id, Param, true, SendDone.Get(), S);
  if (NotifyPosted(S)) {
    SendDone->WaitFor(WaitForever);
  } else {
    RefPtr<TEventItem> Back = TakeBySeq(S);
    if (Back) {
      APP_ASSERT(Back.Get() == Item);
      Back->Param = nullptr;  // the caller keeps it
    } else {
      SendDone->WaitFor(WaitForever);  // a final drain took it: it has been (or is being) run
    }
  }
}

TPostEventListEx::TNotifyState TPostEventListEx::NotifyBefore(int32_t Id, TRefObject* Param) {
  const TNotifyState Saved{Depth, CurrentId, NotifyOrder};
  int32_t Order = -1;
  if (Notifiers && !Is<TSilentData>(Param)) {
    Order = Notifiers->Order;
    try {
      TellNotifyChain(Notifiers, 0, Id, Param);
    } catch (...) {
      // The event still runs; only the after-notice is skipped, and the failure is told.
      Order = -1;
      ReportCurrentException();
    }
  }
  NotifyOrder = Order;
  CurrentId = Id;
  ++Depth;
  return Saved;
}

void TPostEventListEx::NotifyAfter(const TNotifyState& Saved) {
  APP_ASSERT(Depth >= 1);
  if (NotifyOrder >= 0) {
    try {
      TellNotifyChain(Notifiers, 1, CurrentId, nullptr, NotifyOrder);
    } catch (...) {
      // A notifier failing after the event must not lose the item or its sender.
      ReportCurrentException();
    }
  }
  Depth = Saved.Depth;
  CurrentId = Saved.CurrentId;
  NotifyOrder = Saved.NotifyOrder;
}

bool TPostEventListEx::DispatchPosted(int32_t ASeq) {
  RefPtr<TEventItem> Item = TakeBySeq(ASeq);
  if (!Item) return false;
  const TNotifyState Saved = NotifyBefore(Item->Id, Item->Param);
  try {
    Dispatch(this, Item->Id, Item->Param);
  } catch (...) {
    // Nobody waits for a posted event's outcome: the queue goes on, and the failure is told
    // where a thread's would be.
    ReportCurrentException();
  }
  NotifyAfter(Saved);
  if (Item->DoneEvent) {
    Item->Param = nullptr;  // the sender keeps it
    TEvent* Done = std::exchange(Item->DoneEvent, nullptr);
    Done->SetEvent();
  }
  Item.Reset();
  return true;
}

void TPostEventListEx::DispatchAllPosted() {
  int32_t S = 0;
  while (PeekFirstSeq(S)) APP_ASSERT(DispatchPosted(S));
}

void TPostEventListEx::Dispose() {
  if (SendLock) {
    ScopedEnter Guard(*SendLock);
    SendDone.Reset();
  }
  SendLock.Reset();
  QueueLock.Reset();
  while (Notifiers) {
    TNotifyItem* N = Notifiers;
    APP_ASSERT(Is<TEventNotifier>(N) && N->Unlink(Notifiers));
    static_cast<TEventNotifier*>(N)->Owner = nullptr;
  }
  inherited::Dispose();
}

}  // namespace app
