// Thread-safe event machinery under the application object: TEventList maps integer event ids
// to handler methods and calls them synchronously; TPostEventListEx adds a queue of posted
// events that any thread may post or send to, dispatched one by one on the owner thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "winapp/kvEventUtils.h"

namespace app {

// Handler of an event id: (Sender, Id, Param).
using TEventListMethod = Method<void(TRefObject* Sender, int32_t Id, TRefObject* Param)>;

class TEventListItem : public TRefObject {
  using inherited = TRefObject;

public:
  TEventListItem* Next = nullptr;  // owned by the chain
  int32_t Id = 0;
  TEventListMethod Handler;
};

class TCustomEventList : public TRefObject {
  using inherited = TRefObject;

public:
  virtual int32_t AllocEventId() = 0;
  virtual void AddHandler(int32_t Id, TEventListMethod Handler) = 0;
  virtual void RemoveHandler(int32_t Id, TEventListMethod Handler) = 0;
  virtual void Dispatch(TRefObject* Sender, int32_t Id, TRefObject* Param) = 0;
};

class TEventList : public TCustomEventList {
  using inherited = TCustomEventList;

public:
  std::vector<TEventListItem*> Buckets;  // chain heads; grown on demand
  RefPtr<TCriticalSection> Lock;          // guards Buckets and the free-id stack
  int32_t BucketCount = 0;
  RefPtr<TInterlockedCounter> IdCounter;
  std::vector<int32_t> FreeIds;
  int32_t FreeCount = 0;

  // BucketCount is limited to 1 .. 4096; FirstId is the first fresh id handed out.
  TEventList(int32_t ABucketCount, int32_t FirstId);

  int32_t AllocEventId() override;
  void AddHandler(int32_t Id, TEventListMethod Handler) override;
  void RemoveHandler(int32_t Id, TEventListMethod Handler) override;
  void Dispatch(TRefObject* Sender, int32_t Id, TRefObject* Param) override;
  // Calls the matching items from Item on, oldest first; entered with Lock held, leaves it.
  virtual void DispatchChain(TEventListItem* Item, TRefObject* Sender, int32_t Id, TRefObject* Param);
  virtual TEventListItem* GetBucket(int32_t Index);
  virtual void SetBucket(int32_t Index, TEventListItem* Item);
  virtual void Clear();
  virtual void ReleaseEventId(int32_t Id);

  int32_t RegisterHandler(TEventListMethod Handler);

protected:
  void Dispose() override;
  int32_t BucketIndex(int32_t Id) const;
};

class TPostEventList : public TEventList {
  using inherited = TEventList;

public:
  using TEventList::TEventList;
  // Queues the event; the queue owns Param from the call on.
  virtual void Post(int32_t Id, RefPtr<TRefObject> Param) = 0;
  // Runs the event on the owner thread and waits for it; the caller keeps Param.
  virtual void Send(int32_t Id, TRefObject* Param) = 0;
};

class TEventItem : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Seq = 0;
  int32_t Id = 0;
  TRefObject* Param = nullptr;  // one reference, released with the item
  TEvent* DoneEvent = nullptr;  // the sender's, for sent events
  TEventItem* Next = nullptr;

protected:
  void Dispose() override;
};

class TPostEventListEx;

// A notifier linked into a posted-event list's Notifiers.
class TEventNotifier : public TCallbackNotifyItem {
  using inherited = TCallbackNotifyItem;

public:
  TPostEventListEx* Owner = nullptr;  // not owned

  // Links itself at the front of AOwner's notifiers (on the owner thread).
  explicit TEventNotifier(TPostEventListEx* AOwner);

protected:
  void Dispose() override;
};

class TPostEventListEx : public TPostEventList {
  using inherited = TPostEventList;

public:
  RefPtr<TCriticalSection> QueueLock;    // guards the queue and Seq
  RefPtr<TSafeCriticalSection> SendLock;  // one cross-thread sender at a time
  RefPtr<TEvent> SendDone;
  int32_t Seq = 0;
  TEventItem* Head = nullptr;  // the queue owns its items
  TEventItem* Tail = nullptr;
  TNotifyItem* Notifiers = nullptr;
  int32_t Depth = 0;
  int32_t CurrentId = 0;
  int32_t NotifyOrder = 0;

  TPostEventListEx(int32_t ABucketCount, int32_t FirstId);

  void Post(int32_t Id, RefPtr<TRefObject> Param) override;
  // Post that tells whether the owner accepted the event (false: it was dropped and freed).
  bool TryPost(int32_t Id, RefPtr<TRefObject> Param);
  void Send(int32_t Id, TRefObject* Param) override;
  virtual bool IsOwnerThread();
  // Must arrange that the owner thread later calls DispatchPosted(ASeq); false when it cannot.
  virtual bool NotifyPosted(int32_t ASeq) = 0;

  // Runs the queued event with that sequence number; false when none is queued.
  bool DispatchPosted(int32_t ASeq);
  // Runs queued events until the queue is empty.
  void DispatchAllPosted();
  // Sequence number of the first queued event; false when the queue is empty.
  bool PeekFirstSeq(int32_t& ASeq);

protected:
  void Dispose() override;

private:
  struct TNotifyState {
    int32_t Depth, CurrentId, NotifyOrder;
  };
  TEventItem* Enqueue(int32_t Id, TRefObject* Param, bool AtFront, TEvent* ADoneEvent, int32_t& ASeq);
  RefPtr<TEventItem> TakeBySeq(int32_t ASeq);
  TNotifyState NotifyBefore(int32_t Id, TRefObject* Param);
  void NotifyAfter(const TNotifyState& Saved);
};

}  // namespace app
