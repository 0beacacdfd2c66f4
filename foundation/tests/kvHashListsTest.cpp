// Hash lists with their lookup cache, the integer hash table, name lists with a lazy index and
// object maps.
#include "foundation/kvHashLists.h"
#include "foundation/kvHashUtils.h"
#include "foundation/kvMaps.h"
#include "foundation/kvStrings.h"

#include <gtest/gtest.h>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace hashlists_test {

TByteString BS(std::string_view S) { return TByteString::FromString(S); }

class kvHashListsTest : public TextTest {};

// Counts the bucket walks by counting hash computations.
class TCountingHashList : public THashList {
public:
  int32_t Hashes = 0;
  using THashList::THashList;
  uint32_t HashKey(const std::u16string& Key) override {
    ++Hashes;
    return THashList::HashKey(Key);
  }
};

TEST_F(kvHashListsTest, CachedMissThenForceItem) {
  RefPtr<TCountingHashList> H = New<TCountingHashList>(251);
  TKeyItem* Item = reinterpret_cast<TKeyItem*>(1);
  // Each step: operation, key, expected answer, hashes computed so far, whether it is cached after.
  const struct {
    const char* Op;
    std::u16string Key;
    bool Answer;
    int32_t Hashes;
  } Steps[] = {
      {"TryGetItem", u"k", false, 1}, {"TryGetItem", u"k", false, 1},  // the cached miss
      {"Exists", u"k", false, 1},     {"ForceItem", u"k", true, 1},    // created in the cached bucket
      {"TryGetItem", u"k", true, 1},  {"Exists", u"other", false, 2},
      {"Exists", u"k", true, 3},      {"ForceItemEx", u"k", false, 3}, // found, not created
      {"Delete", u"k", true, 3},      {"Exists", u"k", false, 4},      // the cache was cleared
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Op);
    const std::string Op = S.Op;
    if (Op == "TryGetItem") {
      EXPECT_EQ(H->TryGetItem(S.Key, Item), S.Answer);
      EXPECT_EQ(Item != nullptr, S.Answer);
    } else if (Op == "Exists") {
      EXPECT_EQ(H->Exists(S.Key), S.Answer);
    } else if (Op == "ForceItem") {
      Item = H->ForceItem(S.Key);
      ASSERT_NE(Item, nullptr);
      EXPECT_EQ(Item->Key, S.Key);
      EXPECT_EQ(H->LastItem, Item);
    } else if (Op == "ForceItemEx") {
      bool Created = true;
      EXPECT_NE(H->ForceItemEx(S.Key, Created), nullptr);
      EXPECT_EQ(Created, S.Answer);
    } else if (Op == "Delete") {
      EXPECT_EQ(H->Delete(S.Key), S.Answer);
    }
    EXPECT_EQ(H->Hashes, S.Hashes);
  }
}

TEST_F(kvHashListsTest, BucketsChainsAndValues) {
  RefPtr<THashList> H = New<THashList>(0);
  ASSERT_EQ(H->Buckets.size(), 1u);  // size 0 still has one bucket
  EXPECT_EQ(H->GetBucket(1), H->GetBucket(0));
  RefPtr<THashList> G = New<THashList>(7);
  EXPECT_EQ(G->GetBucket(7), G->Buckets[0]);
  // Keys that differ only in the high bytes of their units share a hash; equality stays exact.
  EXPECT_EQ(H->HashKey(u"\u0141"), H->HashKey(u"A"));
  TKeyItem* A = H->ForceItem(u"A");
  TKeyItem* B = H->ForceItem(u"\u0141");
  EXPECT_NE(A, B);
  THashItem* Bucket = H->GetBucket(0);
  EXPECT_EQ(Bucket->Tail, A);  // oldest at the tail, new items at the head
  EXPECT_EQ(Bucket->Head, B);
  EXPECT_EQ(A->Next, B);
  EXPECT_EQ(B->Prev, A);
  // Values survive Clear(false) and are released by Clear(true).
  RefPtr<THashList> Value = New<THashList>(1);
  A->Add(Value.Get());
  AddRef(Value.Get());
  H->Clear(false);
  EXPECT_EQ(Value->RefCount.load(), 2);
  EXPECT_FALSE(H->Exists(u"A"));
  H->ForceItem(u"A")->Add(Value.Get());
  H->Clear(true);
  EXPECT_EQ(Value->RefCount.load(), 1);
  EXPECT_EQ(H->Buckets.size(), 1u);
  // Dispose leaves values alone.
  H->ForceItem(u"x")->Add(Value.Get());
  H.Reset();
  EXPECT_EQ(Value->RefCount.load(), 1);
}

TEST_F(kvHashListsTest, ElfHashes) {
  // h = (h << 4) + b with the top nibble folded back: "A" = 0x41, "AB" = 0x452.
  const struct {
    std::string_view S;
    uint32_t H;
  } Cases[] = {{"", 0}, {"A", 0x41}, {"AB", 0x452}, {"ABCDEFGH", 0x06789EE8}};
  for (const auto& C : Cases) EXPECT_EQ(ElfHash(C.S), C.H) << C.S;
  EXPECT_EQ(ElfHashUtf8(u"Stra\u00DFe\xD83D\xDE00"), ElfHash("Stra\xC3\x9F" "e\xED\xA0\xBD\xED\xB8\x80"));
}

TEST_F(kvHashListsTest, IntHashListRehashes) {
  TIntHashList L;
  EXPECT_EQ(L.GetValue("a", -1), -1);  // no buckets yet
  const struct {
    int32_t Keys;        // distinct keys set so far
    int32_t BucketCount;
  } Steps[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}};
  int32_t Set = 0;
  for (const auto& S : Steps) {
    for (; Set < S.Keys; ++Set) L.SetValue("key" + std::to_string(Set), Set * 10);
    EXPECT_EQ(L.BucketCount, S.BucketCount) << S.Keys;
    EXPECT_EQ(L.Count, S.Keys);
    EXPECT_EQ(static_cast<int32_t>(L.Items.size()), S.BucketCount);
    for (int32_t I = 0; I < Set; ++I) EXPECT_EQ(L.GetValue("key" + std::to_string(I), -1), I * 10) << I;
  }
  L.SetValue("key3", 7);  // replaces
  EXPECT_EQ(L.Count, 33);
  EXPECT_EQ(L.GetValue("key3", -1), 7);
  EXPECT_EQ(L.GetValue("KEY3", -1), -1);  // keys compare exactly
  EXPECT_THROW(L.Rehash(48), EAssertionFailed);
  L.Clear();
  EXPECT_EQ(L.BucketCount, 0);
  EXPECT_EQ(L.GetValue("key3", -1), -1);
}

TEST_F(kvHashListsTest, IDListLazyIndex) {
  TIDList L;
  EXPECT_EQ(L.IndexOf(BS(""), true, true), -1);
  EXPECT_EQ(L.Count(), 0);
  for (const char* S : {"alpha", "Beta", "gamma"}) L.Add(BS(S));
  EXPECT_TRUE(L.Index.empty());  // nothing hashed until a lookup
  EXPECT_EQ(L.IndexOf(BS("BETA"), true, false), 1);
  EXPECT_EQ(L.Hashed, 3);
  EXPECT_EQ(L.IndexOf(BS("BETA"), false, false), -1);
  EXPECT_EQ(L.IndexOf(BS("delta"), false, true), 3);  // added and entered at once
  EXPECT_EQ(L.Hashed, 4);
  EXPECT_EQ(L.IndexOf(BS("Delta"), true, false), 3);
  EXPECT_TRUE(L.Insert(0, BS("zero")));
  EXPECT_TRUE(L.Index.empty());  // an insertion below Hashed drops the index
  EXPECT_FALSE(L.Insert(9, BS("x")));
  EXPECT_EQ(L.IndexOf(BS("gamma"), false, false), 3);
  L.Delete(0);
  EXPECT_EQ(L.IDs[4].Length(), 0);  // the freed last entry is emptied
  EXPECT_EQ(L.IndexOf(BS("gamma"), false, false), 2);
  for (int32_t I = 0; I < 20; ++I) L.IndexOf(IntToByteString(I), false, true);  // grows past 8 and 16
  EXPECT_EQ(L.Count(), 24);
  EXPECT_EQ(L.IndexOf(BS("ALPHA"), true, false), 0);
  EXPECT_EQ(L.IndexOf(BS("19"), false, false), 23);
}

TEST_F(kvHashListsTest, ObjMap) {
  TObjMap M;
  EXPECT_EQ(ObjMapCount(M), 0);
  EXPECT_EQ(ObjMapFind(M, u"x", true), nullptr);
  RefPtr<THashList> A = New<THashList>(1), B = New<THashList>(1);
  EXPECT_EQ(ObjMapPut(M, BS("key"), A.Get(), true), nullptr);
  EXPECT_EQ(M.size(), 33u);
  EXPECT_EQ(ObjMapPut(M, BS("KEY"), B.Get(), true), A.Get());  // replaced, old one returned
  EXPECT_EQ(ObjMapCount(M), 1);
  EXPECT_EQ(ObjMapPut(M, BS("KEY"), A.Get(), false), nullptr);  // exact: a second entry
  EXPECT_EQ(ObjMapCount(M), 2);
  EXPECT_EQ(ObjMapFind(M, u"key", false), B.Get());
  EXPECT_EQ(ObjMapFind(M, u"KEY", false), A.Get());
  EXPECT_EQ(ObjMapFind(M, u"Key", true), A.Get());  // the newest entry heads the chain
  EXPECT_EQ(ObjMapIndexOf(M, BS("KEY"), false), 2);
  for (int32_t I = 0; I < 40; ++I) ObjMapAdd(M, IntToByteString(I), nullptr);
  EXPECT_EQ(M.size(), 65u);  // 33 elements grow to 65 when the 32nd entry is in
  EXPECT_EQ(ObjMapCount(M), 42);
  EXPECT_EQ(ObjMapIndexOf(M, BS("39"), true), 42);
  EXPECT_EQ(ObjMapFind(M, u"KEY", false), A.Get());
  AddRef(A.Get());
  AddRef(B.Get());
  ObjMapFreeAll(M);
  EXPECT_TRUE(M.empty());
  EXPECT_EQ(A->RefCount.load(), 1);
  EXPECT_EQ(B->RefCount.load(), 1);
}

}  // namespace hashlists_test
}  // namespace app

#include "foundation/xmlEntity.h"

namespace app {
namespace hashlists_test {

TEST_F(kvHashListsTest, PredefinedXmlEntities) {
  Initialize_xmlEntity();
  TEntityStorage* S = GetEntityStorage();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Buckets.size(), 251u);
  const struct {
    std::u16string Name, Value;
  } Cases[] = {{u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&amp;", u"&"}, {u"&apos;", u"'"}, {u"&quot;", u"\""}};
  for (const auto& C : Cases) {
    TKeyItem* Item = nullptr;
    ASSERT_TRUE(S->TryGetItem(C.Name, Item));
    ASSERT_EQ(Item->Count, 1);
    EXPECT_EQ(static_cast<TXMLEntity*>(Item->Get(0))->Value, C.Value);
  }
  AddEntity(S, u"&lt;", u"less");
  TKeyItem* Item = nullptr;
  S->TryGetItem(u"&lt;", Item);
  EXPECT_EQ(Item->Count, 1);
  EXPECT_EQ(static_cast<TXMLEntity*>(Item->Get(0))->Value, u"less");
  Finalize_xmlEntity();
  EXPECT_EQ(GetEntityStorage(), nullptr);
}

}  // namespace hashlists_test
}  // namespace app
