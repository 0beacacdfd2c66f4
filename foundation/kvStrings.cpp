// String lists; see kvStrings.h.
#include "foundation/kvStrings.h"

#include "foundation/kxStringUtils.h"

namespace app {

// A null Other resets both the name and the data.
void TStringItem::Assign(TStringItem* Other) {
  SetName(Other ? Other->Name : std::u16string());
  SetData(Other ? Other->Data : nullptr);
}

TStringList::TStringList() : Items(New<TList>()) {}

void TStringList::Dispose() {
  // Clear works through Items, so it has to run before the reference is dropped.
  if (Items) Clear();
  Items.Reset();
  inherited::Dispose();
}

int32_t TStringList::Count() { return Items->Count; }

// Source of every entry the list makes. The caller holds the reference and detaches it when Items
// takes the entry over.
RefPtr<TStringItem> TStringList::CreateItem() { return New<TStringItem>(); }

bool TStringList::SameString(const std::u16string& A, const std::u16string& B) {
  return IgnoreCase ? CompareStr(A, B, true) == 0 : A == B;
}

// With case respected the order is by UTF-16 code unit, so "Z" comes before "a". Sorting and
// bisection both depend on this order.
int32_t TStringList::CompareStrings(const std::u16string& A, const std::u16string& B) {
  if (IgnoreCase) return CompareStr(A, B, true);
  const int C = A.compare(B);
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// Slots may be empty (null). They sort before every existing entry and equal one another.
int32_t TStringList::Compare(int32_t I, int32_t J) {
  if (I == J) return 0;
  const TStringItem* A = Entry(I);
  const TStringItem* B = Entry(J);
  if (A && B) return CompareStrings(A->Name, B->Name);
  if (!A && !B) return 0;
  return A ? 1 : -1;
}

// Key points to the std::u16string that FindRange passed in. The sign must agree with Compare, or
// bisection would miss entries in a sorted list.
int32_t TStringList::CompareKey(void* Key, int32_t I) {
  const std::u16string& K = *static_cast<const std::u16string*>(Key);
  const TStringItem* Item = Entry(I);
  if (K.empty()) return Item ? -1 : 0;
  if (!Item) return 1;
  return CompareStrings(K, Item->Name);
}

void TStringList::Exchange(int32_t I, int32_t J) { Items->Exchange(I, J); }

void TStringList::Sort() { inherited::Sort(); }

void TStringList::SortRange(int32_t First, int32_t Last) {
  inherited::SortRange(std::max(First, 0), std::min(Last, Count() - 1));
}

bool TStringList::Find(const std::u16string& S, int32_t& Index) { return FindRange(S, 0, Count() - 1, Index); }

bool TStringList::FindRange(const std::u16string& S, int32_t First, int32_t Last, int32_t& Index) {
  First = std::max(First, 0);
  Last = std::min(Last, Count() - 1);
  // With 3 entries, First 9 and Last 9 become 3 and 2, an empty range.
  if (First > Last + 1) First = Last + 1;  // keeps the bisection's range well formed
  return inherited::FindRange(const_cast<std::u16string*>(&S), First, Last, Index);
}

void TStringList::SetCount(int32_t N) {
  if (N < 0) return;
  for (int32_t I = N; I < Count(); ++I) {
    TRefObject* Item = Items->Items[static_cast<size_t>(I)];
    // The slot is emptied before the entry is freed, so Items never holds a dangling pointer. When
    // the list grows, this loop does not run.
    Items->Items[static_cast<size_t>(I)] = nullptr;
    Free(Item);
  }
  Items->SetCount(N);
}

// Fills an empty slot on first access, so even reading through Get or GetObject creates the entry.
// Null is returned only for an index out of range.
TStringItem* TStringList::GetItem(int32_t I) {
  if (I < 0 || I >= Count()) return nullptr;
  TStringItem* Item = Entry(I);
  if (!Item) {
    Item = CreateItem().Detach();
    Items->Put(I, Item);
  }
  return Item;
}

std::u16string TStringList::Get(int32_t I) {
  TStringItem* Item = GetItem(I);
  return Item ? Item->Name : std::u16string();
}

TRefObject* TStringList::GetObject(int32_t I) {
  TStringItem* Item = GetItem(I);
  return Item ? Item->Data : nullptr;
}

void TStringList::Put(int32_t I, const std::u16string& S) {
  APP_ASSERT(I >= 0 && I < Count());
  GetItem(I)->SetName(S);
  if (Sorted) Sort();
}

void TStringList::Clear() { Items->Clear(); }

void TStringList::ClearObjects(bool FreeData) {
  if (FreeData)
    for (int32_t I = 0; I < Count(); ++I)
      if (TStringItem* Item = Entry(I)) {
        TRefObject* D = Item->Data;
        // Unlinked first, so the item no longer points to the object when it is released or when
        // Clear drops the item.
        Item->Data = nullptr;
        Release(D);
      }
  Clear();
}

// Reuses entries already present and lets GetItem create the rest. Empty slots in Source are
// filled too, because it is read through GetItem. A null Source empties the list.
void TStringList::Assign(TStringList* Source) {
  const int32_t N = Source ? Source->Count() : 0;
  SetCount(N);
  for (int32_t I = 0; I < N; ++I) GetItem(I)->Assign(Source->GetItem(I));
  if (Sorted) Sort();
}

void TStringList::AssignStrings(IStrings* Source) {
  const int32_t N = Source ? Source->Count() : 0;
  SetCount(N);
  for (int32_t I = 0; I < N; ++I) GetItem(I)->SetName(Source->Get(I));
  if (Sorted) Sort();
}

void TStringList::AddStrings(TStringList* Source) {
  // The count is taken once, so adding a list to itself ends after its original entries.
  const int32_t N = Source ? Source->Count() : 0;
  for (int32_t I = 0; I < N; ++I) {
    RefPtr<TStringItem> Item = CreateItem();
    Item->Assign(Source->GetItem(I));
    Items->Add(Item.Detach());
  }
  // One sort after the loop replaces a sorted insertion for each entry.
  if (Sorted) Sort();
}

void TStringList::AddStringsIntf(IStrings* Source) {
  const int32_t N = Source ? Source->Count() : 0;
  for (int32_t I = 0; I < N; ++I) {
    RefPtr<TStringItem> Item = CreateItem();
    Item->SetName(Source->Get(I));
    Items->Add(Item.Detach());
  }
  if (Sorted) Sort();
}

int32_t TStringList::Add(const std::u16string& S) { return AddObject(S, nullptr); }

int32_t TStringList::AddObject(const std::u16string& S, TRefObject* Data) {
  RefPtr<TStringItem> Item = CreateItem();
  Item->SetName(S);
  Item->SetData(Data);
  if (Sorted) {
    int32_t Index = 0;
    // The result is ignored because duplicates are allowed; only the insertion index matters, and
    // inserting there keeps the order without a new sort.
    Find(S, Index);
    if (!Items->Insert(Index, Item.Get())) return -1;
    Item.Detach();
    return Index;
  }
  const int32_t Index = Items->Add(Item.Get());
  // Detached only after Items has accepted the entry; on failure the RefPtr still holds it and
  // lets it go.
  if (Index >= 0) Item.Detach();
  return Index;
}

bool TStringList::Insert(int32_t Index, const std::u16string& S) {
  if (Index < 0 || Index > Count()) return false;
  RefPtr<TStringItem> Item = CreateItem();
  Item->SetName(S);
  if (!Items->Insert(Index, Item.Get())) return false;
  Item.Detach();
  // In a sorted list Index is only a temporary place, as the sort decides the final one.
  if (Sorted) Sort();
  return true;
}

void TStringList::Delete(int32_t Index) { Extract(Index); }

// Removes the entry and hands back its Data pointer, which is read before the entry is freed. An
// index out of range or an empty slot gives null.
TRefObject* TStringList::Extract(int32_t Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  TStringItem* Item = Entry(Index);
  Items->Delete(Index);
  if (!Item) return nullptr;
  TRefObject* D = Item->Data;
  Free(Item);
  return D;
}

// Bisects when sorted, otherwise returns the first match. The linear search uses Entry rather than
// GetItem, so it creates nothing, and an empty slot matches empty text.
int32_t TStringList::IndexOf(const std::u16string& S) {
  if (Sorted) {
    int32_t Index = 0;
    return Find(S, Index) ? Index : -1;
  }
  for (int32_t I = 0; I < Count(); ++I) {
    const TStringItem* Item = Entry(I);
    if (Item ? SameString(Item->Name, S) : S.empty()) return I;
  }
  return -1;
}

void TStringList::SetSorted(bool Value) {
  const bool Was = Sorted;
  Sorted = Value;
  // Switching sorting off leaves the current order as it is.
  if (Value && !Was) Sort();
}

void TStringList::SetIgnoreCase(bool Value) {
  const bool Changed = IgnoreCase != Value;
  IgnoreCase = Value;
  // The flag changes what CompareStrings returns, so the old order would no longer suit the
  // bisection in Find.
  if (Changed && Sorted) Sort();
}

void ClearHeldStringList(TStringList* List) {
  if (List) List->Clear();
}

// Without a list the result is -1, the same value AddObject gives when an insertion fails.
int32_t AddToHeldStringList(TStringList* List, const std::u16string& S) { return List ? List->Add(S) : -1; }

}  // namespace app
