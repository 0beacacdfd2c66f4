// TList and its sorter (the portable part of the module; the lock and signal wrappers live
// in the platform halves).
#include "foundation/kvLists.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Longest list: Count + Delta must stay below this.
constexpr int32_t MaxListCount = 0x7FFFFFF;
// SetCount ignores anything above this.
constexpr int32_t MaxSetCount = 0x7FFFFFE;

}  // namespace

void TList::Put(int32_t Index, TRefObject* Item) {
  APP_ASSERT(Index >= 0 && Index < Count);
  Items[static_cast<size_t>(Index)] = Item;
}

void TList::SetItem(int32_t Index, TRefObject* Item) {
  APP_ASSERT(Index >= 0);
  // A list that cannot grow that far must not be written past its end.
  if (Index >= Count) APP_ASSERT(Grow(Index + 1 - Count));
  Items[static_cast<size_t>(Index)] = Item;
}

bool TList::Grow(int32_t Delta) {
  if (Delta <= 0) return false;
  const int64_t N = int64_t(Count) + Delta;
  if (N >= MaxListCount) return false;
  int64_t C = Capacity();
  if (C < N) {
    do {
      if (C < 9)
        C += 4;
      else if (C < 65)
        C += 16;
      else
        C *= 2;
    } while (C < N);
    Items.resize(static_cast<size_t>(C), nullptr);
  }
  Count = static_cast<int32_t>(N);
  return true;
}

int32_t TList::Add(TRefObject* Item) {
  if (!Grow(1)) return -1;
  Items[static_cast<size_t>(Count - 1)] = Item;
  return Count - 1;
}

bool TList::Insert(int32_t Index, TRefObject* Item) {
  if (Index < 0 || Index > Count) return false;
  if (!Grow(1)) return false;
  for (int32_t I = Count - 1; I > Index; --I) Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I - 1)];
  Items[static_cast<size_t>(Index)] = Item;
  return true;
}

void TList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count) return;
  for (int32_t I = Index; I < Count - 1; ++I) Items[static_cast<size_t>(I)] = Items[static_cast<size_t>(I + 1)];
  --Count;
  Items[static_cast<size_t>(Count)] = nullptr;
}

TRefObject* TList::ExtractAt(int32_t Index) {
  TRefObject* Item = Get(Index);
  Delete(Index);
  return Item;
}

int32_t TList::Remove(TRefObject* Item) {
  const int32_t Index = IndexOf(Item);
  if (Index >= 0) Delete(Index);
  return Index;
}

int32_t TList::IndexOf(const TRefObject* Item) const {
  for (int32_t I = 0; I < Count; ++I)
    if (Items[static_cast<size_t>(I)] == Item) return I;
  return -1;
}

void TList::Exchange(int32_t I, int32_t J) {
  APP_ASSERT(I >= 0 && I < Count && J >= 0 && J < Count);
  std::swap(Items[static_cast<size_t>(I)], Items[static_cast<size_t>(J)]);
}

void TList::SetCount(int32_t N) {
  if (N == Count || N < 0 || N > MaxSetCount) return;
  if (Capacity() < N) Items.resize(static_cast<size_t>(N), nullptr);
  for (int32_t I = N; I < Count; ++I) Items[static_cast<size_t>(I)] = nullptr;
  Count = N;
}

void TList::Clear() {
  // Count is re-read at every step: an item's clean-up may shrink the list. Each entry is
  // emptied before its item goes, so nothing can meet a pointer to a released object.
  for (int32_t I = 0; I < Count; ++I) {
    TRefObject* Item = std::exchange(Items[static_cast<size_t>(I)], nullptr);
    if (Item) Release(Item);
  }
  ClearPointers();
}

void TList::ClearReentrant() {
  std::vector<TRefObject*> Taken;
  Taken.swap(Items);
  const int32_t N = std::exchange(Count, 0);
  for (int32_t I = 0; I < N; ++I)
    if (TRefObject* Item = Taken[static_cast<size_t>(I)]) Release(Item);
}

void TList::ClearPointers() {
  Items = std::vector<TRefObject*>();
  Count = 0;
}

void TList::Sort(TListSortCompare CompareFn) {
  RefPtr<TListSorter2> Sorter = New<TListSorter2>(this, CompareFn);
  Sorter->SortRange(0, Count - 1);
  Sorter.Reset();
}

void TList::Dispose() {
  inherited::Dispose();
  ClearPointers();
}

// ---------------------------------------------------------------------------------------------
// TListSorter2

int32_t TListSorter2::Compare(int32_t I, int32_t J) {
  return CompareFn(List->Items[static_cast<size_t>(I)], List->Items[static_cast<size_t>(J)]);
}

int32_t TListSorter2::CompareKey(void* Key, int32_t I) {
  return CompareFn(static_cast<TRefObject*>(Key), List->Items[static_cast<size_t>(I)]);
}

void TListSorter2::Exchange(int32_t I, int32_t J) {
  std::swap(List->Items[static_cast<size_t>(I)], List->Items[static_cast<size_t>(J)]);
}

}  // namespace app
