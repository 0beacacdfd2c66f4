// Pixel-format names: layout flags, identity of formats, malformed names.
#include <gtest/gtest.h>

#include <thread>

#include "ImagingTestMain.h"
#include "imaging/SysPixelFormat.h"

namespace app::imaging_test {

// One row per format name with the layout expected from it. Bits sums the widths of all parts,
// filler included, so X1R5G5B5 gives 1 + 5 + 5 + 5 = 16.
struct FormatCase {
  const char* Name;
  int32_t Bytes, Bits;
  // Color, Gray and Alpha are independent: Y8 sets only Gray and A8 only Alpha. Premul follows the
  // case of the colour letters, so A8r8g8b8 differs from A8R8G8B8 in that flag alone. Packed is
  // expected where parts are narrower or wider than whole bytes, as in 5-6-5, but not for 16-bit
  // parts.
  bool Color, Gray, Alpha, Premul, Packed;
};

class PixelFormatFlags : public ImagingTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PixelFormatFlags, FollowFromTheName) {
  const FormatCase& C = GetParam();
  TCommonPixelFormat* F = PixelFormatByBytes(C.Name);
  EXPECT_EQ(F->Name, C.Name);
  EXPECT_EQ(F->BytesPerPixel, C.Bytes);
  EXPECT_EQ(F->BitsPerPixel, C.Bits);
  EXPECT_EQ(F->HasColor, C.Color);
  EXPECT_EQ(F->HasGray, C.Gray);
  EXPECT_EQ(F->HasAlpha, C.Alpha);
  EXPECT_EQ(F->Premultiplied, C.Premul);
  EXPECT_EQ(F->Packed, C.Packed);
}

INSTANTIATE_TEST_SUITE_P(Names, PixelFormatFlags,
                         ::testing::Values(FormatCase{"A8R8G8B8", 4, 32, true, false, true, false, false},
                                           FormatCase{"A8r8g8b8", 4, 32, true, false, true, true, false},
                                           FormatCase{"B5G6R5", 2, 16, true, false, false, false, true},
                                           FormatCase{"Y8", 1, 8, false, true, false, false, false},
                                           FormatCase{"A8", 1, 8, false, false, true, false, false},
                                           FormatCase{"A16R16G16B16", 8, 64, true, false, true, false, false},
                                           FormatCase{"X1R5G5B5", 2, 16, true, false, false, false, true}));

// The last letter of a name takes the lowest bits, so index 0 of Parts is the end of the name and
// index 3 of A8R8G8B8 is its alpha.
TEST_F(ImagingTest, PartsAreStoredFromTheLastLetterUp) {
  TCommonPixelFormat* F = PixelFormatByBytes("A8R8G8B8");
  ASSERT_EQ(F->Parts.Count, 4);
  EXPECT_EQ(F->Parts.Parts[0].Kind, 3);  // blue: byte 0 in memory
  EXPECT_EQ(F->Parts.Parts[3].Kind, 4);
  TCommonPixelFormat* G = PixelFormatByBytes("B5G6R5");
  EXPECT_EQ(G->Parts.Parts[0].Kind, 1);  // red in bits 0-4
  EXPECT_EQ(G->Parts.Parts[0].Bits, 5);
}

TEST_F(ImagingTest, SameNameGivesSameObjectAlsoFromTwoThreads) {
  EXPECT_EQ(PixelFormatByName(u"A8R8G8B8"), PixelFormatA8R8G8B8);
  // Letter case is part of a format's identity, so these two must not share an object.
  EXPECT_NE(PixelFormatA8r8g8b8, PixelFormatA8R8G8B8);
  TPixelFormat* A = nullptr;
  TPixelFormat* B = nullptr;
  // Both threads ask for one name at once, so overlapping lookups must still agree on a single
  // object. Each writes its own pointer, and the joins put both writes before the comparison.
  std::thread T1([&] { A = PixelFormatByName(u"R3G3B2"); });
  std::thread T2([&] { B = PixelFormatByName(u"R3G3B2"); });
  T1.join();
  T2.join();
  EXPECT_EQ(A, B);
  EXPECT_EQ(AsCommonPixelFormat(A), A);
}

TEST_F(ImagingTest, MalformedNamesFailAndRegisterNothing) {
  // In order: digit before letter, zero width, lower-case alpha, lower-case filler, unknown
  // letter, no parts.
  for (const char* Bad : {"8A", "A0R8", "a8R8", "x8R8", "Q8", ""}) {
    EXPECT_THROW(PixelFormatByBytes(Bad), EAssertionFailed) << Bad;
    TConvertFormat F;
    EXPECT_FALSE(ParsePixelFormatName(Bad, F)) << Bad;
  }
  // A trailing letter without digits is dropped.
  TCommonPixelFormat* F = PixelFormatByBytes("R8G8B8A");
  // 8 + 8 + 8 = 24: the dropped A adds neither bits nor the alpha flag.
  EXPECT_EQ(F->BitsPerPixel, 24);
  EXPECT_FALSE(F->HasAlpha);
}

}  // namespace app::imaging_test
