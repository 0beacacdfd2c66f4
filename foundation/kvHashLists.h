// THashList: an object hash table from UTF-16 keys to lists of values (TKeyItem), with
// buckets created on demand and a one-entry lookup cache for the common "exists, then get"
// pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"

namespace app {

class THashList;
class THashItem;

// The values stored under one key, linked into its bucket's chain.
class TKeyItem : public TList {
  using inherited = TList;

public:
  THashItem* Bucket = nullptr;  // not owned
  TKeyItem* Next = nullptr;     // towards the bucket's Head (newer)
  TKeyItem* Prev = nullptr;     // towards the bucket's Tail (older)
  std::u16string Key;

  TKeyItem(THashItem* ABucket, const std::u16string& AKey) : Bucket(ABucket), Key(AKey) {}
  // Links the item in at the head of its bucket.
  void AfterConstruction() override;

protected:
  // Unlinks the item (clearing the owner's cache when it is the cached item); values stay.
  void Dispose() override;
};

// One bucket: a doubly linked chain of key items, new ones at Head.
class THashItem : public TRefObject {
  using inherited = TRefObject;

public:
  THashList* Owner = nullptr;  // not owned
  TKeyItem* Tail = nullptr;    // owned chain
  TKeyItem* Head = nullptr;

  explicit THashItem(THashList* AOwner) : Owner(AOwner) {}
  // Frees every key item from the tail; with FreeValues their values are released first.
  void ClearItems(bool FreeValues);

protected:
  void Dispose() override;
};

class THashList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<THashItem*> Buckets;  // owned; null until first used; at least one
  std::u16string LastKey;
  THashItem* LastBucket = nullptr;
  TKeyItem* LastItem = nullptr;

  explicit THashList(int32_t Size);

  // ELF hash of the low 8 bits of each UTF-16 unit.
  virtual uint32_t HashKey(const std::u16string& Key);
  // The bucket at Hash mod the bucket count, created on first use.
  virtual THashItem* GetBucket(uint32_t Hash);
  virtual TKeyItem* CreateKeyItem(THashItem* Bucket, const std::u16string& Key);
  // Clears the cache when Item is the cached one.
  virtual void ForgetItem(TKeyItem* Item);
  virtual bool SameKey(const std::u16string& A, const std::u16string& B);
  virtual bool Exists(const std::u16string& Key);
  virtual TKeyItem* ForceItem(const std::u16string& Key);
  virtual TKeyItem* ForceItemEx(const std::u16string& Key, bool& Created);
  virtual bool TryGetItem(const std::u16string& Key, TKeyItem*& Item);

  // Frees the key item of Key (its values stay alive); false when there is none.
  bool Delete(const std::u16string& Key);
  // Frees every key item; with FreeValues their values are released first. Buckets stay.
  void Clear(bool FreeValues);

protected:
  void Dispose() override;

private:
  TKeyItem* Lookup(const std::u16string& Key);
};

}  // namespace app
