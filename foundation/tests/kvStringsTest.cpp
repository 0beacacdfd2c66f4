// String lists: sorted, case-insensitive bisection with insertion points, insertion order,
// null entries, data ownership and the IStrings view.
#include "foundation/kvStrings.h"

#include <gtest/gtest.h>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace strings_test {

// Exercises a string list that can be sorted, can ignore case and can carry an object with each
// string. Switching sorting on reorders the items already there, and later additions then go to
// their sorted place. Names copies a list into a vector so that a whole order is compared at once.
// The list takes no reference to attached objects, so the ownership test balances the counts by
// hand.
class kvStringsTest : public TextTest {};

std::vector<std::u16string> Names(TStringList* L) {
  std::vector<std::u16string> R;
  // Get puts an item in place of a null entry, so reading a list this way changes one that has
  // such entries.
  for (int32_t I = 0; I < L->Count(); ++I) R.push_back(L->Get(I));
  return R;
}

TEST_F(kvStringsTest, SortedCaseInsensitiveFindInsertionPoints) {
  RefPtr<TStringList> L = New<TStringList>();
  L->SetIgnoreCase(true);
  L->SetSorted(true);
  for (const char16_t* S : {u"delta", u"Bravo", u"\u00C9cho", u"alpha", u"Charlie"}) L->Add(S);
  ASSERT_EQ(Names(L), (std::vector<std::u16string>{u"alpha", u"Bravo", u"Charlie", u"delta", u"\u00C9cho"}));
  const struct {
    std::u16string Key;
    bool Found;
    int32_t Index;
  } Cases[] = {
      {u"ALPHA", true, 0},   {u"bravo", true, 1},   {u"CHARLIE", true, 2}, {u"Delta", true, 3},
      {u"\u00E9CHO", true, 4}, {u"0", false, 0},     {u"b", false, 1},      {u"bz", false, 2},
      {u"cz", false, 3},     {u"e", false, 4},      {u"zulu", false, 4},   {u"\u00FF", false, 5},
      {u"", false, 0},
  };
  // A miss answers the insertion point: "bz" falls between Bravo and Charlie, so 2. The accented
  // name sorts behind every plain letter, which is why "zulu" answers 4, before it.
  for (const auto& C : Cases) {
    int32_t Index = -7;
    EXPECT_EQ(L->Find(C.Key, Index), C.Found) << int(C.Key.size());
    EXPECT_EQ(Index, C.Index);
  }
  // Duplicates stay, next to their equals.
  EXPECT_EQ(L->Add(u"BRAVO"), 1);
  EXPECT_EQ(L->Count(), 6);
  EXPECT_EQ(L->IndexOf(u""), -1);
  // Simple folding only: 'Strasse' and 'STRASSE' differ.
  RefPtr<TStringList> M = New<TStringList>();
  M->SetIgnoreCase(true);
  M->Add(u"Stra\u00DFe");
  M->Add(u"aBC");
  EXPECT_EQ(M->IndexOf(u"STRASSE"), -1);
  EXPECT_EQ(M->IndexOf(u"Abc"), 1);
  M->SetSorted(true);
  EXPECT_EQ(M->IndexOf(u"abc"), 0);
}

TEST_F(kvStringsTest, UnsortedOrderNullEntriesAndExtract) {
  RefPtr<TStringList> L = New<TStringList>();
  L->Add(u"b");
  L->Add(u"a");
  L->Add(u"b");
  EXPECT_EQ(Names(L), (std::vector<std::u16string>{u"b", u"a", u"b"}));
  EXPECT_EQ(L->IndexOf(u"b"), 0);
  EXPECT_EQ(L->IndexOf(u"B"), -1);
  L->SetSorted(true);
  EXPECT_EQ(Names(L), (std::vector<std::u16string>{u"a", u"b", u"b"}));

  RefPtr<TStringList> N = New<TStringList>();
  N->SetCount(3);
  // Read through Items, because Get would create the entry being tested for.
  EXPECT_EQ(N->Items->Get(1), nullptr);
  EXPECT_EQ(N->IndexOf(u""), 0);  // a null entry matches the empty name
  EXPECT_EQ(N->Get(1), u"");
  EXPECT_NE(N->Items->Get(1), nullptr);
  EXPECT_EQ(N->Extract(-1), nullptr);
  EXPECT_EQ(N->Count(), 3);
  EXPECT_FALSE(N->Insert(4, u"x"));
  // Count itself is the highest position accepted, and inserting there appends.
  EXPECT_TRUE(N->Insert(3, u"x"));
  EXPECT_EQ(N->Get(3), u"x");
  N->SetCount(1);
  EXPECT_EQ(N->Count(), 1);
  // Reading beyond the end gives an empty string, while writing there raises an assertion.
  EXPECT_EQ(N->Get(5), u"");
  EXPECT_THROW(N->Put(5, u"y"), EAssertionFailed);
}

TEST_F(kvStringsTest, DataOwnershipAndBulkOperations) {
  RefPtr<TRefObject> Obj = New<TStringItem>();  // any object serves as data
  RefPtr<TStringList> L = New<TStringList>();
  L->AddObject(u"k", Obj.Get());
  AddRef(Obj.Get());  // the list's ClearObjects(true) releases one reference
  EXPECT_EQ(L->Extract(0), Obj.Get());
  L->AddObject(u"k", Obj.Get());
  L->ClearObjects(false);
  // One reference is Obj's own and one comes from AddRef; ClearObjects(false) drops the entry
  // without releasing either.
  EXPECT_EQ(Obj->RefCount.load(), 2);
  L->AddObject(u"k", Obj.Get());
  L->ClearObjects(true);
  EXPECT_EQ(Obj->RefCount.load(), 1);
  EXPECT_EQ(L->Count(), 0);

  RefPtr<TStringList> Src = New<TStringList>();
  Src->Add(u"c");
  Src->AddObject(u"a", Obj.Get());
  RefPtr<TStringList> Dst = New<TStringList>();
  Dst->SetSorted(true);
  // Dst keeps its own sorting, and the object travels with its string from index 1 to 0.
  Dst->Assign(Src);
  EXPECT_EQ(Names(Dst), (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_EQ(Dst->GetObject(0), Obj.Get());
  Dst->AddStrings(Src);
  EXPECT_EQ(Names(Dst), (std::vector<std::u16string>{u"a", u"a", u"c", u"c"}));
  IStrings* Intf = Src->AsIStrings();
  Dst->AssignStrings(Intf);
  EXPECT_EQ(Names(Dst), (std::vector<std::u16string>{u"a", u"c"}));
  Dst->AddStringsIntf(Intf);
  EXPECT_EQ(Dst->Count(), 4);
  // AsIStrings adds no reference: Src holds the only one, so this makes two. Intf is valid only
  // while Src lives.
  EXPECT_EQ(Intf->IntfAddRef(), 2);
  EXPECT_EQ(Intf->IntfRelease(), 1);
  ClearHeldStringList(Dst);
  EXPECT_EQ(AddToHeldStringList(Dst, u"z"), 0);
}

}  // namespace strings_test
}  // namespace app
