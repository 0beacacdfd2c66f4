// TList, its sorter, the counted pointer array and rectangle lists.
#include "foundation/kvListUtils.h"
#include "foundation/kvLists.h"
#include "foundation/kvRectUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace app {
namespace lists_test {

// Exercises TList, ObjListAddSlots and TRectList through their return values, counts, capacities
// and raw slots. TList stores plain pointers and adds no reference, so the tests use it in two
// ways: items kept in local RefPtr variables are dropped with ClearPointers, while items handed
// over by Owned or Detach are released by Clear or ClearReentrant. Small item classes override
// Dispose to record or provoke what happens at the moment of release.
std::string U8(const std::u16string& S) { return ExceptionTextToUtf8(S); }

// Shared by all tests and raised whenever a TItem is disposed of, so a test that reads it must set
// it to 0 first.
int32_t Disposed = 0;

class TItem : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Value = 0;
  explicit TItem(int32_t V = 0) : Value(V) {}

protected:
  void Dispose() override {
    ++Disposed;
    inherited::Dispose();
  }
};

// Constructors with arguments are not inherited, so Value starts at 0 and has to be assigned
// afterwards.
class TOtherItem : public TItem {};

// Makes an item whose count of 1 the list takes over (the list itself adds no reference).
TItem* Owned(int32_t V) { return New<TItem>(V).Detach(); }

TEST(TList, GrowsBy4Below9By16Below65ThenDoubles) {
  RefPtr<TList> L = New<TList>();
  std::vector<int32_t> Capacities;
  for (int32_t I = 0; I < 304; ++I) {
    EXPECT_EQ(L->Add(nullptr), I);
    // Records a capacity only when it changes. Steps of 4 lead to 12, steps of 16 lead from 12 to
    // 76, and doubling then gives 152 and 304, which the last Add fills exactly.
    if (Capacities.empty() || Capacities.back() != L->Capacity()) Capacities.push_back(L->Capacity());
  }
  EXPECT_EQ(Capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304}));
  EXPECT_EQ(L->Count, 304);
}

TEST(TList, GrowRefusesNonPositiveDeltasAndOverlongLists) {
  RefPtr<TList> L = New<TList>();
  EXPECT_FALSE(L->Grow(0));
  EXPECT_FALSE(L->Grow(-3));
  EXPECT_FALSE(L->Grow(0x7FFFFFF));  // Count + Delta must stay below 0x7FFFFFF
  EXPECT_EQ(L->Count, 0);
  EXPECT_EQ(L->Capacity(), 0);
  // Grow raises Count itself, not just the capacity, and the new entries are null.
  EXPECT_TRUE(L->Grow(3));
  EXPECT_EQ(L->Count, 3);
  EXPECT_EQ(L->Get(2), nullptr);
}

TEST(TList, AccessOutsideTheRange) {
  RefPtr<TList> L = New<TList>();
  RefPtr<TItem> A = New<TItem>(1), B = New<TItem>(2), C = New<TItem>(3);
  EXPECT_EQ(L->First(), nullptr);
  EXPECT_EQ(L->Last(), nullptr);
  L->Add(A);
  L->Add(B);
  EXPECT_EQ(L->Get(-1), nullptr);
  EXPECT_EQ(L->Get(L->Count), nullptr);
  EXPECT_EQ(L->First(), A.Get());
  EXPECT_EQ(L->Last(), B.Get());

  EXPECT_TRUE(L->Insert(L->Count, C));  // appends
  EXPECT_EQ(L->Get(2), C.Get());
  EXPECT_FALSE(L->Insert(L->Count + 1, C));
  EXPECT_FALSE(L->Insert(-1, C));
  EXPECT_TRUE(L->Insert(0, C));
  EXPECT_EQ(L->Count, 4);
  // The order is now C, A, B, C: the same pointer may be stored twice.
  EXPECT_EQ(L->IndexOf(A), 1);

  L->Delete(L->Count - 1);  // the last entry
  EXPECT_EQ(L->Count, 3);
  // Reads the raw slot, because Get returns null for every index past Count and could not show
  // that the slot was emptied.
  EXPECT_EQ(L->Items[3], nullptr);
  L->Delete(7);  // ignored
  L->Delete(-1);
  EXPECT_EQ(L->Count, 3);

  // Remove returns the index the item had, leaving C, B; a second call finds nothing and returns
  // -1.
  EXPECT_EQ(L->Remove(A), 1);
  EXPECT_EQ(L->Remove(A), -1);
  EXPECT_EQ(L->IndexOf(A), -1);
  EXPECT_EQ(L->ExtractAt(0), C.Get());
  EXPECT_EQ(L->Count, 1);
  EXPECT_EQ(L->ExtractAt(5), nullptr);
  // Removal never frees: the references held here are the only ones.
  EXPECT_EQ(A->RefCount.load(), 1);
  EXPECT_EQ(C->RefCount.load(), 1);
  L->ClearPointers();
}

TEST(TList, MisuseFailsAssertionsNamingTheModule) {
  RefPtr<TList> L = New<TList>();
  L->Add(nullptr);
  // Runs the callable and expects EAssertionFailed with the module name in its message.
  // ADD_FAILURE does not throw, so a missing assertion is reported and the remaining calls still
  // run.
  const auto ExpectAssert = [](auto Fn) {
    try {
      Fn();
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& E) {
      EXPECT_NE(U8(E.Message).find("(kvLists.cpp, line "), std::string::npos) << U8(E.Message);
    }
  };
  // Put needs an existing entry, so index 1 fails on a list of one. SetItem can extend the list
  // and fails only for a negative or too large index.
  ExpectAssert([&] { L->Put(1, nullptr); });
  ExpectAssert([&] { L->Put(-1, nullptr); });
  ExpectAssert([&] { L->SetItem(-1, nullptr); });
  ExpectAssert([&] { L->Exchange(0, 1); });
  ExpectAssert([&] { L->SetItem(0x7FFFFFF, nullptr); });  // too long to grow: nothing written
  EXPECT_EQ(L->Count, 1);
}

TEST(TList, SetItemBeyondCountGrowsWithNullEntries) {
  RefPtr<TList> L = New<TList>();
  RefPtr<TItem> X = New<TItem>();
  L->SetItem(5, X);
  EXPECT_EQ(L->Count, 6);
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(L->Get(I), nullptr);
  EXPECT_EQ(L->Get(5), X.Get());
  // Growth here rounds up to 8 for 6 entries, whereas SetCount allocates the exact number.
  EXPECT_EQ(L->Capacity(), 8);
  L->Put(0, X);
  EXPECT_EQ(L->Get(0), X.Get());
  L->ClearPointers();
}

TEST(TList, SetCount) {
  RefPtr<TList> L = New<TList>();
  RefPtr<TItem> X = New<TItem>();
  L->SetCount(5);
  EXPECT_EQ(L->Count, 5);
  EXPECT_EQ(L->Capacity(), 5);  // reallocated to exactly N
  L->Put(3, X);
  L->SetCount(2);
  EXPECT_EQ(L->Count, 2);
  EXPECT_EQ(L->Items[3], nullptr);  // dropped entries emptied, the item not freed
  EXPECT_EQ(X->RefCount.load(), 1);
  // Counts out of range are ignored without an assertion, and the list keeps its 2 entries.
  L->SetCount(-1);
  L->SetCount(0x7FFFFFF);
  EXPECT_EQ(L->Count, 2);
}

TEST(TList, ClearReleasesItemsAndSkipsNulls) {
  Disposed = 0;
  RefPtr<TList> L = New<TList>();
  RefPtr<TItem> Shared = New<TItem>();
  L->Add(Owned(1));
  L->Add(nullptr);
  L->Add(RefPtr<TItem>(Shared).Detach());  // the list holds the second reference
  EXPECT_EQ(Shared->RefCount.load(), 2);
  L->Clear();
  EXPECT_EQ(Disposed, 1);  // the item with one reference went, the shared one lives on
  EXPECT_EQ(Shared->RefCount.load(), 1);
  EXPECT_EQ(L->Count, 0);
  EXPECT_EQ(L->Capacity(), 0);
}

TEST(TList, DisposeNeverFreesItems) {
  RefPtr<TItem> A = New<TItem>();
  RefPtr<TList> L = New<TList>();
  L->Add(A);
  L.Reset();
  EXPECT_EQ(A->RefCount.load(), 1);
}

// Adds a new item to a list from its own clean-up.
class TAdder : public TRefObject {
  using inherited = TRefObject;

public:
  // Not a counted reference: the list must still exist when this object is disposed of.
  TList* Target = nullptr;
  TItem* Added = nullptr;

protected:
  void Dispose() override {
    Added = Owned(99);
    Target->Add(Added);
    // Kept in a static, since this object is gone by the time the test compares the pointer.
    AddedSeen = Added;
    inherited::Dispose();
  }

public:
  static inline TItem* AddedSeen = nullptr;
};

TEST(TList, ClearReentrantKeepsWhatItemsAddDuringTheirRelease) {
  RefPtr<TList> L = New<TList>();
  RefPtr<TAdder> A = New<TAdder>();
  A->Target = L.Get();
  // Detach passes the only reference to the list, so releasing the entry runs Dispose. Target has
  // to be set before this, as A is empty afterwards.
  L->Add(A.Detach());
  L->Add(Owned(2));
  // Both original entries go, and the one left is the item added from within Dispose. The list
  // owns that item's count, so the later Clear releases it.
  L->ClearReentrant();
  ASSERT_EQ(L->Count, 1);
  EXPECT_EQ(L->Get(0), TAdder::AddedSeen);
  L->Clear();
  // Nothing added: the list stays empty without an array.
  L->Add(Owned(3));
  L->ClearReentrant();
  EXPECT_EQ(L->Count, 0);
  EXPECT_EQ(L->Capacity(), 0);
}

// Looks at the list variable from its clean-up.
RefPtr<TList> DetachedHolder;
// Set from Dispose; together with the global holder it lets the watcher report the variable's
// state during the release.
bool SawNullHolder = false;

class TWatcher : public TRefObject {
  using inherited = TRefObject;

protected:
  void Dispose() override {
    SawNullHolder = DetachedHolder == nullptr;
    inherited::Dispose();
  }
};

TEST(TList, ClearListDetachedHidesTheListWhileItemsGo) {
  DetachedHolder = New<TList>();
  DetachedHolder->Add(New<TWatcher>().Detach());
  // The variable is null while the items are released and is filled again before the call returns.
  TList* Result = ClearListDetached(DetachedHolder);
  EXPECT_TRUE(SawNullHolder);
  EXPECT_EQ(Result, DetachedHolder.Get());
  EXPECT_EQ(DetachedHolder->Count, 0);
  DetachedHolder.Reset();
}

TEST(TList, FindInstanceOfAndSort) {
  RefPtr<TList> L = New<TList>();
  RefPtr<TItem> A = New<TItem>(3), B = New<TOtherItem>(), C = New<TItem>(1);
  B->Value = 2;
  L->Add(A);
  L->Add(B);
  L->Add(C);
  // Starts at a value no search yields, which shows that the call writes the result: the first
  // match, or -1 when there is none.
  int32_t Index = -5;
  EXPECT_TRUE(L->FindInstanceOf<TOtherItem>(Index));
  EXPECT_EQ(Index, 1);
  EXPECT_TRUE(L->FindInstanceOf<TItem>(Index));  // a descendant counts
  EXPECT_EQ(Index, 0);
  EXPECT_FALSE(L->FindInstanceOf<TList>(Index));
  EXPECT_EQ(Index, -1);

  struct Cmp {
    int32_t Compare(TRefObject* X, TRefObject* Y) {
      // The sign of the difference gives the order, lowest first. The casts are valid because the
      // list holds nothing but TItem and its descendant.
      return static_cast<TItem*>(X)->Value - static_cast<TItem*>(Y)->Value;
    }
  } Comparer;
  L->Sort(BindMethod<&Cmp::Compare>(&Comparer));
  EXPECT_EQ(L->Get(0), C.Get());
  EXPECT_EQ(L->Get(1), B.Get());
  EXPECT_EQ(L->Get(2), A.Get());
  L->Exchange(0, 2);
  EXPECT_EQ(L->Get(0), A.Get());
  L->ClearPointers();
}

// ---------------------------------------------------------------------------------------------

TEST(ObjListAddSlots, ReservesAtTheEndGrowingToMinCapacityThenDoubling) {
  // The result is the index of the first new slot. Adding 1 and then 7 fills the 8 slots exactly,
  // the next one doubles them to 16, and 20 more make 29 entries, which need 32.
  TObjList L;
  EXPECT_EQ(ObjListAddSlots(L, 1, 8), 0);
  EXPECT_EQ(L.Count, 1);
  EXPECT_EQ(L.Items.size(), 8u);
  EXPECT_EQ(ObjListAddSlots(L, 7, 8), 1);
  EXPECT_EQ(L.Items.size(), 8u);
  EXPECT_EQ(ObjListAddSlots(L, 1, 8), 8);
  EXPECT_EQ(L.Items.size(), 16u);
  EXPECT_EQ(ObjListAddSlots(L, 20, 8), 9);
  EXPECT_EQ(L.Count, 29);
  EXPECT_EQ(L.Items.size(), 32u);

  TObjList Z;  // no minimum: still terminates with room for the entries
  EXPECT_EQ(ObjListAddSlots(Z, 3, 0), 0);
  EXPECT_GE(Z.Items.size(), 3u);

  try {
    ObjListAddSlots(L, 0, 8);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(U8(E.Message).find("(kvListUtils.cpp, line "), std::string::npos) << U8(E.Message);
  }
}

TEST(TRectList, AddContainsClearAndOffset) {
  TRectList L;
  EXPECT_EQ(L.Add(TRect{5, 0, 5, 10}), -1);   // Left = Right
  EXPECT_EQ(L.Add(TRect{0, 7, 10, 3}), -1);   // Top > Bottom
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(L.Add(TRect{0, 0, 10, 10}), 0);
  EXPECT_EQ(L.Items.size(), 4u);
  // Adds rectangles starting at 20, 40, 60 and 80; the fifth entry overall no longer fits the 4
  // slots, and the array goes to 8.
  for (int32_t I = 1; I < 5; ++I) EXPECT_EQ(L.Add(TRect{20 * I, 0, 20 * I + 5, 5}), I);
  EXPECT_EQ(L.Items.size(), 8u);

  struct Probe {
    int32_t X, Y;
    bool In;
  };
  // Left and top edges belong to a rectangle, right and bottom edges do not: with 0 to 10, the
  // point 9,9 is inside and 10,5 is outside.
  for (const Probe& P : {Probe{0, 0, true}, Probe{9, 9, true}, Probe{10, 5, false}, Probe{5, 10, false},
                         Probe{-1, 5, false}, Probe{22, 4, true}, Probe{25, 4, false}})
    EXPECT_EQ(L.Contains(P.X, P.Y), P.In) << P.X << "," << P.Y;

  TRect R{1, 2, 3, 4};
  OffsetRectBy(R, 10, -2);
  EXPECT_EQ(R, (TRect{11, 0, 13, 2}));

  // The wrapper keeps its own copy of the list, so clearing L leaves its rectangles in place.
  RefPtr<TRectListWrapper> W = New<TRectListWrapper>(L);
  L.Clear();
  EXPECT_EQ(L.Count, 0);
  EXPECT_FALSE(L.Contains(0, 0));
  EXPECT_TRUE(W->List.Contains(0, 0));
}

}  // namespace lists_test
}  // namespace app
