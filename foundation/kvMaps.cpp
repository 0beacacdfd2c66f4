// Name lists with a lazy hash index and object maps; see kvMaps.h.
#include "foundation/kvMaps.h"

#include "foundation/kvByteStringUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TIDList

void TIDList::Clear() {
  FCount = 0;
  // Assigning new arrays brings the capacity back to 0, so the next Add starts again with 8
  // entries.
  IDs = TByteStringArray();
  Index = std::vector<int32_t>();
  Hashed = 0;
}

// The names stay; the next IndexOf builds the index afresh from them.
void TIDList::DropIndex() {
  Index = std::vector<int32_t>();
  Hashed = 0;
}

void TIDList::Grow() {
  // The capacity must stay a power of two, because the bucket is found by masking with C - 1. The
  // index goes because its bucket heads start at C, which has just changed.
  IDs.resize(IDs.empty() ? 8 : IDs.size() * 2);
  DropIndex();
}

int32_t TIDList::Add(const TByteString& ID) {
  // The index is not updated here: the new name lies at or beyond Hashed and is entered by the
  // next lookup.
  if (FCount >= Capacity()) Grow();
  IDs[static_cast<size_t>(FCount)] = ID;
  return FCount++;
}

bool TIDList::Insert(int32_t I, const TByteString& ID) {
  if (I < 0 || I > FCount) return false;
  if (I == FCount) {
    Add(ID);
    return true;
  }
  if (FCount >= Capacity()) Grow();
  // Runs from the end downwards so that no name is overwritten before it has moved.
  for (int32_t J = FCount; J > I; --J) IDs[static_cast<size_t>(J)] = IDs[static_cast<size_t>(J - 1)];
  IDs[static_cast<size_t>(I)] = ID;
  ++FCount;
  // The index stores positions, so it is wrong once an entered name moves. With Hashed 3,
  // inserting at 5 keeps it and inserting at 1 drops it.
  if (I < Hashed) DropIndex();
  return true;
}

void TIDList::Delete(int32_t I) {
  if (I < 0 || I >= FCount) return;
  for (int32_t J = I; J < FCount - 1; ++J) IDs[static_cast<size_t>(J)] = IDs[static_cast<size_t>(J + 1)];
  --FCount;
  // Empties the vacated slot so that it does not hold on to the last name.
  IDs[static_cast<size_t>(FCount)] = EmptyByteString;
  if (I < Hashed) DropIndex();
}

void TIDList::Enter(int32_t I) {
  const TByteString& Name = IDs[static_cast<size_t>(I)];
  // IndexOf rejects an empty ID beforehand, so empty names need no chain; Hashed still counts them
  // as done.
  if (Name.IsEmpty()) return;
  const int32_t C = Capacity();
  // With C = 8 and a hash of 45, the mask gives 5 and the bucket head is Index[13].
  const size_t Bucket = static_cast<size_t>(C) + (Name.HashNoCase() & static_cast<uint32_t>(C - 1));
  // The new name goes to the head of its chain, so of two equal names the later one is found
  // first.
  Index[static_cast<size_t>(I)] = Index[Bucket];
  Index[Bucket] = I + 1;
}

int32_t TIDList::IndexOf(const TByteString& ID, bool IgnoreCase, bool AddIfMissing) {
  if (ID.IsEmpty()) return -1;
  int32_t C = Capacity();
  if (C > 0) {
    if (Length(Index) < 2 * C) {
      Index.assign(static_cast<size_t>(2 * C), 0);
      Hashed = 0;
    }
    // Enters only the names added since the last lookup.
    for (; Hashed < FCount; ++Hashed) Enter(Hashed);
    const size_t Bucket = static_cast<size_t>(C) + (ID.HashNoCase() & static_cast<uint32_t>(C - 1));
    for (int32_t J = Index[Bucket] - 1; J >= 0; J = Index[static_cast<size_t>(J)] - 1) {
      APP_ASSERT(J < FCount);
      const TByteString& Name = IDs[static_cast<size_t>(J)];
      // The hash ignores case, so "Name" and "name" share a chain and both kinds of comparison can
      // search the same bucket.
      if (IgnoreCase ? Name.CompareTextWith(ID) == 0 : Name.SameAs(ID)) return J;
    }
  }
  if (!AddIfMissing) return -1;
  const int32_t I = Add(ID);
  C = Capacity();
  if (Length(Index) >= 2 * C && Hashed == I) {
    Enter(I);
    Hashed = I + 1;
  }
  return I;
}

// ---------------------------------------------------------------------------------------------
// TObjMap

namespace {

// Needs a length of a power of two plus one: 33, 65, 129. At length 33 a hash of 70 is masked with
// 31 to 6, giving element 7.
inline int32_t BucketElement(const TObjMap& Map, uint32_t Hash) {
  return static_cast<int32_t>(Hash & static_cast<uint32_t>(Length(Map) - 2)) + 1;
}

void Rebuild(TObjMap& Map, int32_t NewLength) {
  const int32_t N = Map.empty() ? 0 : Map[0].Head;
  TObjMap New(static_cast<size_t>(NewLength));
  for (int32_t J = 1; J <= N; ++J) {
    New[static_cast<size_t>(J)].Key = Map[static_cast<size_t>(J)].Key;
    New[static_cast<size_t>(J)].Obj = Map[static_cast<size_t>(J)].Obj;
  }
  New[0].Head = N;
  // The chains are linked anew since each bucket depends on the length. Going upwards keeps later
  // entries ahead of earlier ones, as ObjMapAdd does.
  for (int32_t J = 1; J <= N; ++J) {
    TObjMapItem& B = New[static_cast<size_t>(BucketElement(New, New[static_cast<size_t>(J)].Key.HashNoCase()))];
    New[static_cast<size_t>(J)].Next = B.Head;
    B.Head = J;
  }
  Map = std::move(New);
}

}  // namespace

int32_t ObjMapCount(const TObjMap& Map) { return Map.empty() ? 0 : Map[0].Head; }

void ObjMapAdd(TObjMap& Map, const TByteString& Key, TRefObject* Obj) {
  if (Map.empty())
    Rebuild(Map, 33);
  else if (Map[0].Head >= Length(Map) - 1)
    Rebuild(Map, 2 * Length(Map) - 1);
  const int32_t J = Map[0].Head + 1;
  TObjMapItem& E = Map[static_cast<size_t>(J)];
  E.Key = Key;
  E.Obj = Obj;
  // B may be the same element as E; that works because an entry uses Next and a bucket uses Head.
  TObjMapItem& B = Map[static_cast<size_t>(BucketElement(Map, Key.HashNoCase()))];
  E.Next = B.Head;
  B.Head = J;
  Map[0].Head = J;
}

int32_t ObjMapIndexOf(const TObjMap& Map, const TByteString& Key, bool IgnoreCase) {
  if (Map.empty()) return 0;
  const int32_t N = Map[0].Head;
  for (int32_t J = Map[static_cast<size_t>(BucketElement(Map, Key.HashNoCase()))].Head; J != 0;
       J = Map[static_cast<size_t>(J)].Next) {
    APP_ASSERT(J > 0 && J <= N);
    const TByteString& K = Map[static_cast<size_t>(J)].Key;
    if (IgnoreCase ? K.CompareTextWith(Key) == 0 : K.SameAs(Key)) return J;
  }
  return 0;
}

TRefObject* ObjMapPut(TObjMap& Map, const TByteString& Key, TRefObject* Obj, bool IgnoreCase) {
  const int32_t J = ObjMapIndexOf(Map, Key, IgnoreCase);
  // The stored key keeps its old spelling. The old object passes to the caller unreleased, and a
  // null result can also mean that the entry held null.
  if (J > 0) return std::exchange(Map[static_cast<size_t>(J)].Obj, Obj);
  ObjMapAdd(Map, Key, Obj);
  return nullptr;
}

TRefObject* ObjMapFind(const TObjMap& Map, const std::u16string& Key, bool IgnoreCase) {
  if (Map.empty()) return nullptr;
  const int32_t N = Map[0].Head;
  // HashTextNoCase must agree with HashNoCase for the same text, or the search would start in the
  // wrong bucket.
  for (int32_t J = Map[static_cast<size_t>(BucketElement(Map, HashTextNoCase(Key)))].Head; J != 0;
       J = Map[static_cast<size_t>(J)].Next) {
    APP_ASSERT(J > 0 && J <= N);
    const TObjMapItem& E = Map[static_cast<size_t>(J)];
    if ((IgnoreCase ? E.Key.CompareText(Key) : E.Key.CompareStr(Key)) == 0) return E.Obj;
  }
  return nullptr;
}

void ObjMapFreeAll(TObjMap& Map) {
  const int32_t N = ObjMapCount(Map);
  // Each pointer is nulled before its release, so item clean-up that looks into the map finds null
  // instead of a dying object.
  for (int32_t J = 1; J <= N; ++J) Release(std::exchange(Map[static_cast<size_t>(J)].Obj, nullptr));
  Map = TObjMap();
}

}  // namespace app
