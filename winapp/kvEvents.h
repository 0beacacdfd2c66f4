// In-thread publish/subscribe: a TEvents table fires integer event ids to the TEventHandler
// objects subscribed to them. A handler remembers all its subscriptions across tables, so that
// destroying it removes it everywhere; firing survives handlers that subscribe, unsubscribe or
// destroy themselves or others, and nested firing of the same table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/SysObj.h"

namespace app {

class TEvents;
class TEventHandler;

// Id value of an entry on the free list.
inline constexpr int32_t FreeEventEntryId = -2147483647;

// One subscription, kept by value in its table's array and addressed by index, because the
// array may move while a handler runs.
struct TEventSubscription {
  int32_t Id = FreeEventEntryId;
  int32_t Tag = 0;
  TEventHandler* Handler = nullptr;  // not owned
  int32_t Next = -1;                 // bucket chain; for a free entry, the free list
  int32_t Prev = -1;
  TEvents* NextTable = nullptr;      // the handler's next subscription (null: end)
  int32_t NextIndex = 0;
  TEvents* PrevTable = nullptr;      // the handler's previous subscription (null: first)
  int32_t PrevIndex = 0;
};

class TEventHandler : public TRefObject {
  using inherited = TRefObject;

public:
  // Head of the chain of this handler's subscriptions (null table: none).
  TEvents* FirstTable = nullptr;
  int32_t FirstIndex = 0;

  virtual void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data);

protected:
  void Dispose() override;
};

class TEvents : public TRefObject {
  using inherited = TRefObject;

public:
  TRefObject* Owner = nullptr;  // Sender of every fired event; not owned
  std::vector<TEventSubscription> Entries;
  int32_t FreeHead = 0;
  std::vector<int32_t> Buckets;  // index + 1 of a bucket's first entry, 0 = empty
  int32_t BucketCount = 0;
  int32_t Cursor = 0;     // index + 1 of the next entry the innermost Fire visits, 0 = none
  int32_t LastId = 0;
  int32_t LastFound = 0;  // index + 1 of the first entry with LastId, 0 = not cached

  TEvents(TRefObject* AOwner, int32_t ABucketCount);

  void Subscribe(int32_t Id, TEventHandler* Handler) { SubscribeTagged(Id, Id, Handler); }
  void SubscribeMany(std::span<const int32_t> Ids, TEventHandler* Handler);
  void SubscribeTagged(int32_t Id, int32_t Tag, TEventHandler* Handler);
  bool Unsubscribe(int32_t Id, TEventHandler* Handler);
  bool UnsubscribeAll(TEventHandler* Handler);
  // Calls every handler subscribed to Id; false when Id had no subscriber when the call began.
  bool Fire(int32_t Id, TRefObject* Data);

  // Called after every change of the subscriptions.
  virtual void Changed() {}

  // Removes the subscription at Index (used by the handler's own clean-up as well).
  void UnlinkEntry(int32_t Index, bool CallChanged);

protected:
  void Dispose() override;

private:
  bool ValidIndex(int32_t I) const { return I >= 0 && I < static_cast<int32_t>(Entries.size()); }
  int32_t BucketOf(int32_t Id) const;
  int32_t AllocEntry();
  int32_t FindFirst(int32_t Id);
  int32_t NextWithId(int32_t Index) const;
};

}  // namespace app
