// TList, the general growable list of object pointers, and TListSorter2, which sorts it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvSort.h"

namespace app {

// Compares two list items (or a search key and an item): < 0, 0, > 0.
using TListSortCompare = Method<int32_t(TRefObject* A, TRefObject* B)>;

// An ordered, growable array of object pointers. Adding takes no reference; the list owns its
// items only for Clear and ClearReentrant, and a disposed list never frees them.
class TList : public TRefObject {
  using inherited = TRefObject;

public:
  // The array's length is the capacity; entries from Count on are always null.
  std::vector<TRefObject*> Items;
  int32_t Count = 0;

  // Null when Index is outside 0 .. Count - 1.
  TRefObject* Get(int32_t Index) const {
    return Index >= 0 && Index < Count ? Items[static_cast<size_t>(Index)] : nullptr;
  }
  TRefObject* First() const { return Get(0); }
  TRefObject* Last() const { return Get(Count - 1); }
  int32_t Capacity() const { return Length(Items); }

  // Replaces an entry of 0 .. Count - 1 without freeing the old item.
  void Put(int32_t Index, TRefObject* Item);
  // Stores Item at Index, first growing the list when Index >= Count (new entries null).
  virtual void SetItem(int32_t Index, TRefObject* Item);
  // Appends; the index, or -1 when the list cannot grow.
  int32_t Add(TRefObject* Item);
  // Index 0 .. Count; later entries move up. False for any other Index or when it cannot grow.
  bool Insert(int32_t Index, TRefObject* Item);
  // Removes the entry without freeing it; an Index outside 0 .. Count - 1 is ignored.
  void Delete(int32_t Index);
  TRefObject* ExtractAt(int32_t Index);
  // Deletes the first entry holding Item; its former index or -1.
  int32_t Remove(TRefObject* Item);
  int32_t IndexOf(const TRefObject* Item) const;
  void Exchange(int32_t I, int32_t J);
  // First entry that is a C or a descendant; Index is -1 when there is none.
  template <class C>
  bool FindInstanceOf(int32_t& Index) const {
    for (int32_t I = 0; I < Count; ++I)
      if (Is<C>(Items[static_cast<size_t>(I)])) {
        Index = I;
        return true;
      }
    Index = -1;
    return false;
  }
  void SetCount(int32_t N);
  // Adds Delta null entries at the end; false when Delta <= 0 or the list would get too long.
  bool Grow(int32_t Delta);
  // Releases every item, then empties the list.
  void Clear();
  // Releases the items with the list already empty; entries added meanwhile stay.
  void ClearReentrant();
  // Empties the list without touching the items.
  void ClearPointers();
  // Quicksort of the whole list by CompareFn.
  void Sort(TListSortCompare CompareFn);

protected:
  void Dispose() override;
};

// Clears the list held in List while List reads null, so that item clean-up cannot reach the
// list through it; List gets the list back afterwards, which is also the result.
template <class L>
L* ClearListDetached(L*& List) {
  L* Held = List;
  List = nullptr;
  ScopeExit Restore([&] { List = Held; });
  if (Held) Held->Clear();
  return Held;
}
template <class L>
L* ClearListDetached(RefPtr<L>& List) {
  RefPtr<L> Held = std::move(List);
  ScopeExit Restore([&] { List = std::move(Held); });
  if (Held) Held->Clear();
  return Held.Get();
}

// Sorts a TList through TSorter.
class TListSorter2 : public TSorter {
  using inherited = TSorter;

public:
  TList* List = nullptr;  // not owned
  TListSortCompare CompareFn;

  TListSorter2(TList* AList, TListSortCompare ACompareFn) : List(AList), CompareFn(ACompareFn) {}

  int32_t Count() override { return List->Count; }
  int32_t Compare(int32_t I, int32_t J) override;
  int32_t CompareKey(void* Key, int32_t I) override;
  void Exchange(int32_t I, int32_t J) override;
};

}  // namespace app
