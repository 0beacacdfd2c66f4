// The parameter list: linear search below six entries, the hash index from six on, which of
// two equal names each finds, letter case, absent names and the index rebuilt after adding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/kvParamList.h"
#include "foundation/Foundation.h"

namespace app::testing {
namespace {

TParamInfoList MakeList(const std::vector<std::pair<std::string, int32_t>>& Entries) {
  TParamInfoList L;
  for (const auto& [Name, Value] : Entries) L.Add(TByteString::FromString(Name), Value);
  return L;
}

class ParamList : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

TEST_F(ParamList, FiveEntriesAreSearchedInOrderAndGetNoIndex) {
  TParamInfoList L = MakeList({{"left", 1}, {"right", 2}, {"centre", 3}, {"left", 4}, {"top", 5}});
  EXPECT_EQ(L.GetCount(), 5);
  EXPECT_EQ(L.ValueOf(u"left"), 1);  // the first of two equal names
  EXPECT_EQ(L.IndexOf(u"top"), 4);
  EXPECT_EQ(L.BuildIndex(), -1);
  EXPECT_TRUE(L.Index.empty());
}

TEST_F(ParamList, SixEntriesAreHashedAndTheNewestOfEqualNamesWins) {
  TParamInfoList L =
      MakeList({{"left", 1}, {"right", 2}, {"centre", 3}, {"left", 4}, {"top", 5}, {"bottom", 6}});
  EXPECT_EQ(L.Items.size(), 8u);
  EXPECT_EQ(L.ValueOf(u"left"), 4);
  EXPECT_EQ(L.BuildIndex(), 7);
  EXPECT_EQ(L.Index.size(), 8u);
  for (const char16_t* Name : {u"right", u"centre", u"top", u"bottom"}) EXPECT_GE(L.IndexOf(Name), 0);
}

TEST_F(ParamList, NamesAreFoundWhateverTheirCaseAndAbsentOnesGiveMinusOne) {
  for (int32_t N : {5, 12}) {  // linear and hashed
    SCOPED_TRACE(N);
    TParamInfoList L;
    for (int32_t I = 0; I < N; ++I) L.Add(TByteString::FromString("Param" + std::to_string(I)), I * 10);
    L.Add(TByteString::FromUnicode(u"Größe"), 77);
    EXPECT_EQ(L.ValueOf(u"PARAM3"), 30);
    EXPECT_EQ(L.ValueOf(u"param0"), 0);
    EXPECT_EQ(L.ValueOf(u"GRÖßE"), 77);
    EXPECT_EQ(L.ValueOf(u"Param"), -1);
    EXPECT_EQ(L.ValueOf(u""), -1);
    // A stretch of a longer text.
    EXPECT_EQ(L.IndexOf(u"x=param4;", 3, 6), 4);
  }
}

TEST_F(ParamList, AddingAnEntryDropsTheIndexSoTheNextLookupSeesIt) {
  TParamInfoList L = MakeList({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}});
  EXPECT_EQ(L.ValueOf(u"g"), -1);
  ASSERT_FALSE(L.Index.empty());
  L.Add(TByteString::FromString("g"), 7);
  EXPECT_TRUE(L.Index.empty());
  EXPECT_EQ(L.ValueOf(u"G"), 7);
  for (int32_t I = 0; I < 20; ++I) L.Add(TByteString::FromString("n" + std::to_string(I)), 100 + I);
  EXPECT_EQ(L.Items.size(), 32u);
  EXPECT_EQ(L.ValueOf(u"N19"), 119);
  EXPECT_EQ(L.ValueOf(u"a"), 1);
}

TEST_F(ParamList, AStaleIndexNeverLeadsOutsideTheEntries) {
  TParamInfoList L = MakeList({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}});
  EXPECT_EQ(L.ValueOf(u"g"), 7);
  L.Count = 3;  // a filler that shortened the list without dropping the index
  EXPECT_EQ(L.ValueOf(u"g"), -1);
}

}  // namespace
}  // namespace app::testing
