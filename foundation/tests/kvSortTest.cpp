// Sorting by index: TSorter's quicksort and bisection, and the callback sorters.
#include "foundation/kvSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace app {
namespace sort_test {

// An array of (key, tag) pairs sorted by key through callbacks; records every exchange.
struct TData {
  std::vector<int32_t> Keys;
  // Starts as 0, 1, 2 and so on, and moves with its key, so after a sort Tags[I] is the input
  // position of the item now at I. Equal keys can be told apart only by this.
  std::vector<int32_t> Tags;
  // Index pairs in call order, as the sorter passed them. The first entry shows which algorithm
  // ran.
  std::vector<std::pair<int32_t, int32_t>> Exchanges;
  int32_t Compares = 0;

  explicit TData(std::vector<int32_t> K) : Keys(std::move(K)) {
    for (int32_t I = 0; I < Length(Keys); ++I) Tags.push_back(I);
  }
  int32_t Compare(int32_t I, int32_t J) {
    ++Compares;
    return Keys[static_cast<size_t>(I)] < Keys[static_cast<size_t>(J)] ? -1
           : Keys[static_cast<size_t>(I)] > Keys[static_cast<size_t>(J)] ? 1 : 0;
  }
  void Exchange(int32_t I, int32_t J) {
    Exchanges.emplace_back(I, J);
    std::swap(Keys[static_cast<size_t>(I)], Keys[static_cast<size_t>(J)]);
    std::swap(Tags[static_cast<size_t>(I)], Tags[static_cast<size_t>(J)]);
  }
  // Both callbacks are bound to this object, so it must stay in place for as long as they are
  // used.
  TSortCallbacks Callbacks() {
    return SortCallbacks(BindMethod<&TData::Compare>(this), BindMethod<&TData::Exchange>(this));
  }
};

class TIntSorter : public TSorter {
public:
  std::vector<int32_t> Keys;
  explicit TIntSorter(std::vector<int32_t> K) : Keys(std::move(K)) {}
  int32_t Count() override { return Length(Keys); }
  // The sorter needs only the sign. The keys in these tests are small and not negative, so the
  // difference cannot overflow.
  int32_t Compare(int32_t I, int32_t J) override {
    return Keys[static_cast<size_t>(I)] - Keys[static_cast<size_t>(J)];
  }
  // Key must point to an int32_t. The sign is that of the key against the item: positive means the
  // item belongs before the key.
  int32_t CompareKey(void* Key, int32_t I) override {
    return *static_cast<int32_t*>(Key) - Keys[static_cast<size_t>(I)];
  }
  void Exchange(int32_t I, int32_t J) override {
    std::swap(Keys[static_cast<size_t>(I)], Keys[static_cast<size_t>(J)]);
  }
};

// The seed is fixed, so every run sorts the same data. Unsigned arithmetic wraps by definition,
// and the shift drops the low bits, which repeat quickly in such a generator. Modulo must be
// positive; a small one such as 3 forces many equal keys.
std::vector<int32_t> Scrambled(int32_t N, int32_t Modulo) {
  std::vector<int32_t> V;
  uint32_t X = 12345;
  for (int32_t I = 0; I < N; ++I) {
    X = X * 1103515245u + 12345u;
    V.push_back(static_cast<int32_t>((X >> 8) % static_cast<uint32_t>(Modulo)));
  }
  return V;
}

using TSortFn = void (*)(TData&, int32_t, int32_t);

struct SortCase {
  const char* Name;
  TSortFn Fn;
};

class CallbackSorters : public ::testing::TestWithParam<SortCase> {};

TEST_P(CallbackSorters, SortRangesAndLeaveEmptyRangesAlone) {
  // 15 and 16 lie on either side of the length at which SortByCallbacks changes its method. For N
  // = 0 the range passed is 0 to -1, which is empty.
  for (int32_t N : {0, 1, 2, 3, 15, 16, 17, 40, 300}) {
    for (int32_t Modulo : {3, 1000}) {
      TData D(Scrambled(N, Modulo));
      GetParam().Fn(D, 0, N - 1);
      EXPECT_TRUE(std::is_sorted(D.Keys.begin(), D.Keys.end())) << N << " items, keys mod " << Modulo;
    }
  }
  // A range with First >= Last is untouched: no exchange at all.
  TData D({3, 2, 1});
  // The keys are in descending order, so a sorter that took in more than the empty or one-item
  // range would have something to exchange.
  GetParam().Fn(D, 2, 2);
  GetParam().Fn(D, 2, 0);
  EXPECT_TRUE(D.Exchanges.empty());
  // A sub-range is sorted and nothing outside it moves.
  TData S({9, 5, 4, 3, 2, 1, 0});
  // The 9 in front and the 0 behind would both move if the sorter strayed outside positions 1 to
  // 5.
  GetParam().Fn(S, 1, 5);
  EXPECT_EQ(S.Keys, (std::vector<int32_t>{9, 1, 2, 3, 4, 5, 0}));
}

// The lambdas capture nothing, which lets them convert to the plain function pointer TSortFn. The
// last argument builds the test names, so each Name must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    All, CallbackSorters,
    ::testing::Values(
        SortCase{"SortByCallbacks", [](TData& D, int32_t F, int32_t L) { SortByCallbacks(D.Callbacks(), F, L); }},
        SortCase{"Shaker", [](TData& D, int32_t F, int32_t L) { ShakerSortByCallbacks(D.Callbacks(), F, L); }},
        SortCase{"Selection", [](TData& D, int32_t F, int32_t L) { SelectionSortByCallbacks(D.Callbacks(), F, L); }},
        SortCase{"Heap", [](TData& D, int32_t F, int32_t L) { HeapSortByCallbacks(D.Callbacks(), F, L); }},
        SortCase{"IntroDepth0", [](TData& D, int32_t F, int32_t L) { IntroSortByCallbacks(D.Callbacks(), F, L, 0); }},
        SortCase{"IntroDepth32", [](TData& D, int32_t F, int32_t L) { IntroSortByCallbacks(D.Callbacks(), F, L, 32); }},
        SortCase{"TSorter", [](TData& D, int32_t F, int32_t L) {
                   // TIntSorter sorts a copy of the keys, which is then copied back; D's tags,
                   // exchanges and compare count do not change here.
                   RefPtr<TIntSorter> S = New<TIntSorter>(D.Keys);
                   S->SortRange(F, L);
                   D.Keys = S->Keys;
                 }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SortByCallbacks, SixteenItemsTakeTheIntrospectivePathFifteenTheSelectionSort) {
  // The largest item first: selection sort moves it to the end at once, while the
  // partition step of the introspective path first exchanges it with the pivot position.
  std::vector<int32_t> Sixteen{15};
  for (int32_t I = 0; I < 15; ++I) Sixteen.push_back(I);
  TData D16(Sixteen);
  SortByCallbacks(D16.Callbacks(), 0, 15);
  ASSERT_FALSE(D16.Exchanges.empty());
  // The pivot position is the middle of the range, (0 + 15) / 2 = 7, and position 0 holds the
  // largest key.
  EXPECT_EQ(D16.Exchanges.front(), std::make_pair(0, 7));
  EXPECT_TRUE(std::is_sorted(D16.Keys.begin(), D16.Keys.end()));

  std::vector<int32_t> Fifteen{14};
  for (int32_t I = 0; I < 14; ++I) Fifteen.push_back(I);
  TData D15(Fifteen);
  SortByCallbacks(D15.Callbacks(), 0, 14);
  ASSERT_FALSE(D15.Exchanges.empty());
  EXPECT_EQ(D15.Exchanges.front(), std::make_pair(0, 14));
  // Each pass compares the largest item so far with the rest of a range that shrinks by one: 14 +
  // 13 + ... + 1 = 105.
  EXPECT_EQ(D15.Compares, 15 * 14 / 2);
  EXPECT_TRUE(std::is_sorted(D15.Keys.begin(), D15.Keys.end()));
}

TEST(SelectionSortByCallbacks, TheFirstOfEqualLargestItemsIsMovedToTheEnd) {
  TData D({5, 5, 1});
  SelectionSortByCallbacks(D.Callbacks(), 0, 2);
  EXPECT_EQ(D.Keys, (std::vector<int32_t>{1, 5, 5}));
  // The first 5, tag 0, changes places with the 1 at position 2. The next pass looks at 1, 5 and
  // finds its largest already last, so tag 1 stays in the middle.
  EXPECT_EQ(D.Tags, (std::vector<int32_t>{2, 1, 0}));
  // When Last already holds one of the largest, it stays.
  TData E({5, 1, 5});
  SelectionSortByCallbacks(E.Callbacks(), 0, 2);
  EXPECT_EQ(E.Tags.back(), 2);
}

TEST(ShakerSortByCallbacks, StableAndCountsItsExchanges) {
  TData D({2, 1, 2, 1, 0, 2});
  const int32_t N = ShakerSortByCallbacks(D.Callbacks(), 0, 5);
  EXPECT_EQ(D.Keys, (std::vector<int32_t>{0, 1, 1, 2, 2, 2}));
  // Equal keys keep their input order.
  EXPECT_EQ(D.Tags, (std::vector<int32_t>{4, 1, 3, 0, 2, 5}));
  // Adjacent exchanges only: one per inverted pair of the input.
  EXPECT_EQ(N, 7);
  EXPECT_EQ(N, Length(D.Exchanges));

  TData Sorted({1, 2, 2, 3});
  EXPECT_EQ(ShakerSortByCallbacks(Sorted.Callbacks(), 0, 3), 0);
  TData Reversed({3, 2, 1});
  // All pairs of a reversed range are inverted: 3 * 2 / 2 = 3.
  EXPECT_EQ(ShakerSortByCallbacks(Reversed.Callbacks(), 0, 2), 3);
}

// When Found is false, Index is the place where Key would have to be inserted to keep Keys sorted.
// Keys must be in ascending order, since the search bisects.
struct FindCase {
  std::vector<int32_t> Keys;
  int32_t Key;
  bool Found;
  int32_t Index;
};

class SorterFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(SorterFind, AnswersTheItemOrTheInsertionPoint) {
  RefPtr<TIntSorter> S = New<TIntSorter>(GetParam().Keys);
  // CompareKey takes a plain void*, while the parameter is const, so the key is copied to a
  // variable.
  int32_t Key = GetParam().Key;
  // No case expects -99, so an Index that Find leaves unwritten fails the test.
  int32_t Index = -99;
  EXPECT_EQ(S->Find(&Key, Index), GetParam().Found);
  EXPECT_EQ(Index, GetParam().Index);
}

// Index equals the number of smaller keys: 35 comes after 10, 20 and 30, so it answers 3, the
// place of 40. No case holds equal keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, SorterFind,
    ::testing::Values(FindCase{{}, 5, false, 0},                     // empty
                      FindCase{{10}, 10, true, 0}, FindCase{{10}, 11, false, 1}, FindCase{{10}, 9, false, 0},
                      FindCase{{10, 20}, 20, true, 1}, FindCase{{10, 20}, 15, false, 1},
                      FindCase{{10, 20}, 25, false, 2},               // greater than all: Count
                      FindCase{{10, 20, 30, 40, 50}, 5, false, 0},    // smaller than all: 0
                      FindCase{{10, 20, 30, 40, 50}, 55, false, 5}, FindCase{{10, 20, 30, 40, 50}, 40, true, 3},
                      FindCase{{10, 20, 30, 40, 50}, 35, false, 3}, FindCase{{10, 20, 30, 40, 50, 60, 70}, 11, false, 1}));

TEST(TSorter, SortOfFewerThanTwoItemsDoesNothing) {
  RefPtr<TIntSorter> S = New<TIntSorter>(std::vector<int32_t>{7});
  S->Sort();
  EXPECT_EQ(S->Keys, std::vector<int32_t>{7});
  RefPtr<TIntSorter> T = New<TIntSorter>(std::vector<int32_t>{3, 1, 2});
  // Sort takes no range and covers all the items that Count reports.
  T->Sort();
  EXPECT_EQ(T->Keys, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace sort_test
}  // namespace app
