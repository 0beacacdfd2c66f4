// Hash lists; see kvHashLists.h.
#include "foundation/kvHashLists.h"

#include "foundation/kvHashUtils.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TKeyItem

void TKeyItem::AfterConstruction() {
  inherited::AfterConstruction();
  APP_ASSERT(Bucket != nullptr);
  // The old Head becomes the older neighbour. In an empty bucket Prev is null, and the item
  // becomes both Tail and Head.
  Prev = Bucket->Head;
  Next = nullptr;
  if (Prev)
    Prev->Next = this;
  else
    Bucket->Tail = this;
  Bucket->Head = this;
}

void TKeyItem::Dispose() {
  APP_ASSERT(Bucket != nullptr);
  // Checks that the neighbours, or the bucket's ends, still point back at this item before the
  // links are rewritten.
  APP_ASSERT(Prev ? Prev->Next == this : Bucket->Tail == this);
  APP_ASSERT(Next ? Next->Prev == this : Bucket->Head == this);
  if (Prev)
    Prev->Next = Next;
  else
    Bucket->Tail = Next;
  if (Next)
    Next->Prev = Prev;
  else
    Bucket->Head = Prev;
  Next = Prev = nullptr;
  // Has to run before Bucket is reset, since the owner is reached through it. Without it the
  // list's cache would keep a pointer to a dead item.
  if (Bucket->Owner) Bucket->Owner->ForgetItem(this);
  Bucket = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// THashItem

void THashItem::ClearItems(bool FreeValues) {
  // Tail is read afresh each round: freeing an item runs its Dispose, which moves Tail to the next
  // newer one, and the loop ends when the chain is empty.
  while (TKeyItem* Item = Tail) {
    if (FreeValues) Item->Clear();
    Free(Item);  // unlinks itself
  }
}

void THashItem::Dispose() {
  ClearItems(false);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// THashList

THashList::THashList(int32_t Size) : Buckets(static_cast<size_t>(std::max(Size, 1)), nullptr) {}

void THashList::Dispose() {
  // With the cache emptied first, the ForgetItem calls made while the items go find nothing to
  // clear.
  LastKey.clear();
  LastBucket = nullptr;
  LastItem = nullptr;
  for (THashItem*& B : Buckets) {
    THashItem* Bucket = std::exchange(B, nullptr);
    if (Bucket) {
      Bucket->ClearItems(false);
      // Cut before the release, so the bucket holds no pointer back to this list.
      Bucket->Owner = nullptr;
      Free(Bucket);
    }
  }
  Buckets.clear();
  inherited::Dispose();
}

// Units that differ only in the high byte collide, such as U+0041 and U+0141; SameKey still tells
// them apart within the bucket. An override of SameKey needs a HashKey that gives equal keys equal
// hashes, or they are searched for in different buckets.
uint32_t THashList::HashKey(const std::u16string& Key) {
  uint32_t H = 0;
  for (char16_t U : Key) H = ElfHashStep(H, static_cast<uint8_t>(U & 0xFF));
  return H;
}

THashItem* THashList::GetBucket(uint32_t Hash) {
  // Slot is a reference into the array, so the new bucket is stored directly. Hash 65 with 16
  // buckets uses slot 1.
  THashItem*& Slot = Buckets[Hash % static_cast<uint32_t>(Buckets.size())];
  if (!Slot) Slot = New<THashItem>(this).Detach();
  return Slot;
}

TKeyItem* THashList::CreateKeyItem(THashItem* Bucket, const std::u16string& Key) {
  return New<TKeyItem>(Bucket, Key).Detach();  // the bucket's chain holds the reference
}

void THashList::ForgetItem(TKeyItem* Item) {
  if (Item && Item == LastItem) {
    LastKey.clear();
    // A null LastBucket is what marks the cache as invalid in Lookup.
    LastBucket = nullptr;
    LastItem = nullptr;
  }
}

bool THashList::SameKey(const std::u16string& A, const std::u16string& B) { return A == B; }

TKeyItem* THashList::Lookup(const std::u16string& Key) {
  // Misses are cached too: LastBucket is set while LastItem is null. The cache compares keys
  // exactly, not through SameKey.
  if (LastBucket && Key == LastKey) return LastItem;
  LastKey = Key;
  LastItem = nullptr;
  // Even a search for an absent key creates its bucket, which ForceItemEx then relies on.
  LastBucket = GetBucket(HashKey(Key));
  for (TKeyItem* Item = LastBucket->Tail; Item; Item = Item->Next)
    if (SameKey(Item->Key, Key)) {
      LastItem = Item;
      break;
    }
  return LastItem;
}

bool THashList::Exists(const std::u16string& Key) { return Lookup(Key) != nullptr; }

TKeyItem* THashList::ForceItem(const std::u16string& Key) {
  bool Created = false;
  return ForceItemEx(Key, Created);
}

TKeyItem* THashList::ForceItemEx(const std::u16string& Key, bool& Created) {
  Created = false;
  if (TKeyItem* Item = Lookup(Key)) return Item;
  // Lookup has just left the key's bucket here; it is kept in a local in case an overridden
  // CreateKeyItem disturbs the cache.
  THashItem* Bucket = LastBucket;
  TKeyItem* Item = CreateKeyItem(Bucket, Key);
  Created = true;
  // Replaces the miss that Lookup cached; otherwise the next search for this key would still
  // report it as absent.
  LastKey = Key;
  LastBucket = Bucket;
  LastItem = Item;
  return Item;
}

bool THashList::TryGetItem(const std::u16string& Key, TKeyItem*& Item) {
  Item = Lookup(Key);
  return Item != nullptr;
}

bool THashList::Delete(const std::u16string& Key) {
  TKeyItem* Item = Lookup(Key);
  if (!Item) return false;
  Free(Item);  // clears the cache through ForgetItem
  return true;
}

void THashList::Clear(bool FreeValues) {
  // A cached hit is dropped as its item goes. A cached miss may stay, because the key is still
  // absent and its bucket still exists.
  for (THashItem* Bucket : Buckets)
    if (Bucket) Bucket->ClearItems(FreeValues);
}

}  // namespace app
