// TIDList, an ordered list of byte-string names with a hash index built only when a lookup
// needs it (the member names of a JSON object), and TObjMap, a growable hash map from
// byte-string keys to objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"

namespace app {

struct TIDList {
  int32_t FCount = 0;
  TByteStringArray IDs;        // capacity 8, then doubling
  // For capacity C: entries 0..C-1 link each name to the next of its chain, C..2C-1 are the
  // bucket heads; 1-based, 0 = end.
  std::vector<int32_t> Index;
  int32_t Hashed = 0;          // names already entered in Index

  int32_t Count() const { return FCount; }
  void Clear();
  int32_t Add(const TByteString& ID);
  // I = Count appends; false for I outside 0..Count.
  bool Insert(int32_t I, const TByteString& ID);
  void Delete(int32_t I);
  // The index of ID, or -1 (always for an empty ID); AddIfMissing appends it when absent.
  int32_t IndexOf(const TByteString& ID, bool IgnoreCase, bool AddIfMissing);

private:
  int32_t Capacity() const { return Length(IDs); }
  void Grow();
  void DropIndex();
  void Enter(int32_t I);
};

// Element 0 is not an entry: its Head holds the entry count. Entries are elements 1..Count;
// the Head fields of elements 1..Length-1 are the bucket heads (Length - 1 buckets).
struct TObjMapItem {
  TByteString Key;
  TRefObject* Obj = nullptr;
  int32_t Next = 0;  // element index of the next entry of the chain, 0 = end
  int32_t Head = 0;  // element index of the first entry of a bucket, 0 = empty
};

using TObjMapItemArray = std::vector<TObjMapItem>;
using TObjMap = TObjMapItemArray;

int32_t ObjMapCount(const TObjMap& Map);
// Appends without a duplicate check.
void ObjMapAdd(TObjMap& Map, const TByteString& Key, TRefObject* Obj);
// Replaces the object of an existing key and returns the old one; else adds and returns null.
TRefObject* ObjMapPut(TObjMap& Map, const TByteString& Key, TRefObject* Obj, bool IgnoreCase);
// The entry index of Key, or 0.
int32_t ObjMapIndexOf(const TObjMap& Map, const TByteString& Key, bool IgnoreCase);
TRefObject* ObjMapFind(const TObjMap& Map, const std::u16string& Key, bool IgnoreCase);
// Releases every entry's object, then empties the map.
void ObjMapFreeAll(TObjMap& Map);

}  // namespace app
