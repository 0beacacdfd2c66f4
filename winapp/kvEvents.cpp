// Multicast event tables and their handlers.
#include "winapp/kvEvents.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TEventHandler

void TEventHandler::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

// Tables keep a plain pointer to their handlers, so every subscription must be gone before the
// object is. UnlinkEntry rewrites FirstTable and FirstIndex, which is what ends the loop.
void TEventHandler::Dispose() {
  // Each removal moves the head on to the next subscription.
  while (FirstTable) FirstTable->UnlinkEntry(FirstIndex, true);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TEvents

TEvents::TEvents(TRefObject* AOwner, int32_t ABucketCount) : Owner(AOwner) {
  // A table without buckets could not place any id.
  BucketCount = ABucketCount < 1 ? 1 : ABucketCount;
  Buckets.assign(static_cast<size_t>(BucketCount), 0);
}

int32_t TEvents::BucketOf(int32_t Id) const {
  // The unsigned casts keep the bucket in range for negative ids: with 16 buckets, id -1 becomes
  // 4294967295 and lands in bucket 15.
  return static_cast<int32_t>(static_cast<uint32_t>(Id) % static_cast<uint32_t>(BucketCount));
}

int32_t TEvents::AllocEntry() {
  // The free list ends with an index equal to the array size, so an invalid FreeHead means it is
  // used up. The first call grows 0 to 4 entries linked 0, 1, 2, 3, 4 and returns 0; once all four
  // are taken FreeHead is 4, and the next call grows to 8.
  if (!ValidIndex(FreeHead)) {
    const int32_t Old = static_cast<int32_t>(Entries.size());
    const int32_t NewLen = Old == 0 ? 4 : Old * 2;
    Entries.resize(static_cast<size_t>(NewLen));
    for (int32_t I = Old; I < NewLen; ++I) {
      Entries[I] = TEventSubscription();
      Entries[I].Next = I + 1;
    }
    FreeHead = Old;
  }
  const int32_t I = FreeHead;
  FreeHead = Entries[I].Next;
  return I;
}

void TEvents::SubscribeMany(std::span<const int32_t> Ids, TEventHandler* Handler) {
  for (int32_t Id : Ids) SubscribeTagged(Id, Id, Handler);
}

void TEvents::SubscribeTagged(int32_t Id, int32_t Tag, TEventHandler* Handler) {
  APP_ASSERT(Handler != nullptr);
  // This may reallocate Entries, so the reference E is taken only afterwards.
  const int32_t I = AllocEntry();
  // The new entry goes to the front of its bucket, so a cached first entry for this id would no
  // longer be the first.
  if (Id == LastId) LastFound = 0;
  const int32_t B = BucketOf(Id);
  TEventSubscription& E = Entries[I];
  E.Id = Id;
  E.Tag = Tag;
  E.Handler = Handler;
  E.Prev = -1;
  // Buckets hold index + 1 while links hold plain indexes: an empty bucket's 0 becomes -1, the end
  // of the chain.
  E.Next = Buckets[B] - 1;
  if (E.Next >= 0) Entries[E.Next].Prev = I;
  Buckets[B] = I + 1;
  // Head of the handler's chain.
  E.PrevTable = nullptr;
  E.PrevIndex = 0;
  E.NextTable = Handler->FirstTable;
  E.NextIndex = Handler->FirstIndex;
  if (E.NextTable) {
    TEventSubscription& Old = E.NextTable->Entries[E.NextIndex];
    Old.PrevTable = this;
    Old.PrevIndex = I;
  }
  Handler->FirstTable = this;
  Handler->FirstIndex = I;
  Changed();
}

int32_t TEvents::NextWithId(int32_t Index) const {
  const int32_t Id = Entries[Index].Id;
  for (int32_t J = Entries[Index].Next; J >= 0; J = Entries[J].Next)
    if (Entries[J].Id == Id) return J;
  return -1;
}

void TEvents::UnlinkEntry(int32_t I, bool CallChanged) {
  APP_ASSERT(ValidIndex(I) && Entries[I].Id != FreeEventEntryId);
  if (LastFound == I + 1) LastFound = 0;
  // Moves a running Fire past the entry, while its Next link is still intact.
  if (Cursor == I + 1) Cursor = NextWithId(I) + 1;
  TEventSubscription& E = Entries[I];
  // Bucket chain.
  if (E.Prev == -1) {
    const int32_t B = BucketOf(E.Id);
    APP_ASSERT(Buckets[B] == I + 1);
    Buckets[B] = E.Next + 1;
  } else {
    Entries[E.Prev].Next = E.Next;
  }
  if (E.Next >= 0) Entries[E.Next].Prev = E.Prev;
  // Handler chain, which may run through other tables.
  TEventHandler* H = E.Handler;
  if (E.PrevTable) {
    TEventSubscription& P = E.PrevTable->Entries[E.PrevIndex];
    P.NextTable = E.NextTable;
    P.NextIndex = E.NextIndex;
  } else {
    APP_ASSERT(H->FirstTable == this && H->FirstIndex == I);
    H->FirstTable = E.NextTable;
    H->FirstIndex = E.NextIndex;
  }
  if (E.NextTable) {
    TEventSubscription& N = E.NextTable->Entries[E.NextIndex];
    N.PrevTable = E.PrevTable;
    N.PrevIndex = E.PrevIndex;
  }
  // The reset stores FreeEventEntryId, which the assertion above relies on to refuse a second
  // removal. The entry's links are lost here, so both chains must be mended first.
  E = TEventSubscription();
  E.Next = FreeHead;
  FreeHead = I;
  if (CallChanged) Changed();
}

int32_t TEvents::FindFirst(int32_t Id) {
  // Only a hit is cached; an id without subscribers is searched for again each time.
  if (Id == LastId && LastFound > 0 && LastFound <= static_cast<int32_t>(Entries.size()))
    return LastFound - 1;
  LastId = Id;
  LastFound = 0;
  for (int32_t J = Buckets[BucketOf(Id)] - 1; J >= 0; J = Entries[J].Next)
    if (Entries[J].Id == Id) {
      LastFound = J + 1;
      break;
    }
  return LastFound - 1;
}

bool TEvents::Unsubscribe(int32_t Id, TEventHandler* Handler) {
  // Takes out one entry, the newest that matches; a handler subscribed twice to the id keeps the
  // older one.
  for (int32_t J = Buckets[BucketOf(Id)] - 1; J >= 0; J = Entries[J].Next)
    if (Entries[J].Id == Id && Entries[J].Handler == Handler) {
      UnlinkEntry(J, true);
      return true;
    }
  return false;
}

bool TEvents::UnsubscribeAll(TEventHandler* Handler) {
  if (!Handler) return false;
  bool Any = false;
  TEvents* T = Handler->FirstTable;
  int32_t I = Handler->FirstIndex;
  while (T) {
    // The successor is read first, because UnlinkEntry wipes the entry.
    TEvents* NT = T->Entries[I].NextTable;
    const int32_t NI = T->Entries[I].NextIndex;
    if (T == this) {
      UnlinkEntry(I, false);
      Any = true;
    }
    T = NT;
    I = NI;
  }
  if (Any) Changed();
  return Any;
}

bool TEvents::Fire(int32_t Id, TRefObject* Data) {
  APP_ASSERT(Owner != nullptr);
  int32_t Current = FindFirst(Id);
  if (Current < 0) return false;
  const int32_t SavedCursor = Cursor;
  const int32_t SavedId = (SavedCursor > 0 && SavedCursor <= static_cast<int32_t>(Entries.size()))
                              ? Entries[SavedCursor - 1].Id
                              : 0;
  // A handler may drop the last outside reference to this table.
  RefPtr<TEvents> Keep = HoldWhileAlive(this);
  {
    // Also after an exception, the outer Fire must continue from its own next entry.
    ScopeExit Restore([&] {
      if (SavedCursor > 0 && SavedCursor <= static_cast<int32_t>(Entries.size()) &&
          Entries[SavedCursor - 1].Id == SavedId)
        Cursor = SavedCursor;
      else
        Cursor = 0;
    });
    do {
      // The next entry is chosen before the handler runs and kept in Cursor, where UnlinkEntry can
      // correct it. With entries 2, 1, 0 on one id, visiting 2 sets Cursor to 2; if that handler
      // removes entry 1, Cursor becomes 1 and entry 0 is next. Handlers subscribed meanwhile go to
      // the bucket's front and are not reached.
      Cursor = NextWithId(Current) + 1;
      const TEventSubscription& E = Entries[Current];
      // E must not be used after the call: a handler that subscribes may move the array.
      if (E.Id == Id) E.Handler->HandleEvent(Owner, E.Tag, Data);
      Current = Cursor - 1;
    } while (ValidIndex(Current));
  }
  // Comes after Restore has written Cursor, since this may free the table; no member may be
  // touched from here on.
  Keep.Reset();
  return true;
}

void TEvents::Dispose() {
  // Handlers may outlive the table, so their chains must lose their links to it. Changed is not
  // called.
  for (int32_t B = 0; B < BucketCount; ++B)
    while (Buckets[B] > 0) UnlinkEntry(Buckets[B] - 1, false);
  inherited::Dispose();
}

}  // namespace app
