// Sparse code-point sets of fonts: pages of 256, whole pages sharing one full page.
#include "text/winDWTextUtils.h"

#include <gtest/gtest.h>

#include "foundation/Lang.h"
// The general bit set lives in the same program and namespace: this unit compiles only while the
// two classes have names of their own (one name for two classes is undefined behaviour).
#include "foundation/kvBitUtils.h"

namespace app {
namespace fontcoverage_test {

class FontCoverage : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_winDWTextUtils(); }
  RefPtr<TFontUnicodeChars> Chars = New<TFontUnicodeChars>();
};

TEST_F(FontCoverage, APartialRangeFillsOnePage) {
  Chars->AddRange(0x20, 0x7E);
  ASSERT_EQ(Chars->PageCapacity, 4);  // grown to at least 4 pages
  EXPECT_TRUE(Chars->Pages[0]);
  EXPECT_NE(Chars->Pages[0].Get(), SharedFullPage());
  EXPECT_FALSE(Chars->Pages[1]);
  EXPECT_FALSE(Chars->HasChar(0x1F));
  EXPECT_TRUE(Chars->HasChar(0x20));
  EXPECT_TRUE(Chars->HasChar(0x7E));
  EXPECT_FALSE(Chars->HasChar(0x7F));
}

TEST_F(FontCoverage, APageIsNotTheGeneralBitSet) {
  RefPtr<TBitSet> Bits = New<TBitSet>(256);
  RefPtr<TFontCharPage> Page = New<TFontCharPage>();
  Page->SetSpan(3, 3);
  Bits->SetBit(3, true);
  EXPECT_EQ(Page->Contains(3), Bits->GetBit(3));
}

TEST_F(FontCoverage, WholePagesShareTheFullPage) {
  const int32_t Before = SharedFullPage()->RefCount.load();
  Chars->AddRange(0x4E00, 0x9FFF);
  EXPECT_EQ(Chars->PageCapacity, 256);  // 4 doubled until page 0x9F fits
  for (int32_t P = 0x4E; P <= 0x9F; ++P) EXPECT_EQ(Chars->Pages[size_t(P)].Get(), SharedFullPage()) << P;
  EXPECT_FALSE(Chars->Pages[0x4D]);
  EXPECT_FALSE(Chars->Pages[0xA0]);
  EXPECT_EQ(SharedFullPage()->RefCount.load(), Before + 0x52);
  EXPECT_TRUE(Chars->HasChar(0x4E00));
  EXPECT_TRUE(Chars->HasChar(0x9FFF));
  EXPECT_FALSE(Chars->HasChar(0x4DFF));
  Chars.Reset();
  EXPECT_EQ(SharedFullPage()->RefCount.load(), Before);  // every page reference released
}

TEST_F(FontCoverage, PartialAndFullSpansOnOnePage) {
  Chars->AddRange(0x4100, 0x41FF);
  Chars->AddRange(0x4110, 0x4120);  // the full page already has it
  EXPECT_EQ(Chars->Pages[0x41].Get(), SharedFullPage());

  Chars->AddRange(0x4210, 0x4220);
  TFontCharPage* Partial = Chars->Pages[0x42].Get();
  ASSERT_NE(Partial, nullptr);
  EXPECT_FALSE(Chars->HasChar(0x4200));
  Chars->AddRange(0x4200, 0x42FF);  // a full span on a partial page sets every bit
  EXPECT_EQ(Chars->Pages[0x42].Get(), Partial);
  for (int32_t I = 0; I < 8; ++I) EXPECT_EQ(Partial->Bits[I], 0xFFFFFFFFu);

  // A range over several pages: partial ends, full middle.
  Chars->AddRange(0x50F0, 0x5310);
  EXPECT_NE(Chars->Pages[0x50].Get(), SharedFullPage());
  EXPECT_EQ(Chars->Pages[0x51].Get(), SharedFullPage());
  EXPECT_EQ(Chars->Pages[0x52].Get(), SharedFullPage());
  EXPECT_NE(Chars->Pages[0x53].Get(), SharedFullPage());
  EXPECT_FALSE(Chars->HasChar(0x50EF));
  EXPECT_TRUE(Chars->HasChar(0x50F0));
  EXPECT_TRUE(Chars->HasChar(0x5310));
  EXPECT_FALSE(Chars->HasChar(0x5311));
}

TEST_F(FontCoverage, CodePointsBeyondThePagesAndInTheSupplementaryPlanes) {
  EXPECT_FALSE(Chars->HasChar(0x41));  // no page at all yet
  Chars->AddRange(0x41, 0x41);
  EXPECT_FALSE(Chars->HasChar(0x400));  // a nil page
  EXPECT_FALSE(Chars->HasChar(0x10000));  // beyond the last page
  EXPECT_FALSE(Chars->HasChar(0xFFFFFFFFu));
  Chars->AddRange(0x1F600, 0x1F64F);
  EXPECT_TRUE(Chars->HasChar(0x1F600));
  EXPECT_TRUE(Chars->HasChar(0x1F64F));
  EXPECT_FALSE(Chars->HasChar(0xF600));  // the same low bits in the basic plane
  EXPECT_FALSE(Chars->HasChar(0x1F650));
}

TEST_F(FontCoverage, RangesBeyondUnicodeAreCut) {
  Chars->AddRange(0x10FF00, 0xFFFFFFFFu);  // what a damaged font might claim
  EXPECT_EQ(Chars->PageCapacity, 0x1000 * 2);
  EXPECT_TRUE(Chars->HasChar(0x10FFFF));
  EXPECT_FALSE(Chars->HasChar(0x110000));
  Chars->AddRange(0x200000, 0x300000);
  EXPECT_EQ(Chars->PageCapacity, 0x1000 * 2);
  Chars->AddRange(0x100, 0xFF);  // an empty range
  EXPECT_FALSE(Chars->Pages[1]);
}

}  // namespace fontcoverage_test
}  // namespace app
