// Colour records: packing, comparison, blending, colour texts and cluster lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/Lang.h"

#include "ImagingTestMain.h"
#include "imaging/kvFColor.h"

namespace app::imaging_test {

// Checks the colour helpers against fixed inputs and exact results. A table of texts goes to the
// text parser with a recognisable default, so a refused text can be told from a parsed one. The
// other tests fix the packed layout, the rounding of the blends, the comparison and selective
// copying of font records, and cluster lengths, for which a global class table is swapped and put
// back.
struct ColorTextCase {
  const char* Text;
  uint32_t Want;
};
class ColorTexts : public ::testing::TestWithParam<ColorTextCase> {};

TEST_P(ColorTexts, ReadAsTheItemCountSays) {
  EXPECT_EQ(StrToColorDef(GetParam().Text, 0x12345678u), GetParam().Want) << GetParam().Text;
}

// One or two items start with a whole colour, the second being alpha; three or four items are
// separate channels. An unreadable channel counts as 0 and an unusable alpha as opaque, so "255,x"
// gives 0xFFFF0000, while a bad hex colour returns the default.
INSTANTIATE_TEST_SUITE_P(Cases, ColorTexts,
                         ::testing::Values(ColorTextCase{"", 0x12345678u},
                                           ColorTextCase{"1,2,3,4,5", 0x12345678u},
                                           ColorTextCase{"#FF8000", 0xFFFF8000u},
                                           ColorTextCase{"#FF8000,128", 0x80FF8000u},
                                           ColorTextCase{"#00FF00", 0xFF00FF00u},
                                           ColorTextCase{"#FF8000,300", 0xFFFF8000u},
                                           ColorTextCase{"#ff8000,#40", 0x40FF8000u},
                                           ColorTextCase{"255,128,0", 0xFFFF8000u},
                                           ColorTextCase{"1,2,3", 0xFF010203u},
                                           ColorTextCase{"1,2,3,16", 0x10010203u},
                                           ColorTextCase{"1,x,3", 0xFF010003u},
                                           ColorTextCase{"32768", 0xFF008000u},  // COLORREF: green 128
                                           ColorTextCase{"255,x", 0xFFFF0000u},
                                           ColorTextCase{"#12G4", 0x12345678u}));

TEST(Colors, PackingAndComparison) {
  EXPECT_EQ(MakeColorA(0x11, 0x22, 0x33, 0x44), 0x44112233u);
  EXPECT_EQ(FColorToColorRef(MakeFColor(1, 2, 3)), 0x030201u);
  EXPECT_EQ(ColorRefToFColor(0x030201u), MakeFColor(1, 2, 3));
  EXPECT_EQ(PremultiplyColorA(0x80FFFFFFu), 0x80808080u);
  EXPECT_EQ(PremultiplyColorA(0x00FFFFFFu), 0u);
  // With the flag set, two colours of alpha 0 are equal whatever their other channels hold.
  EXPECT_TRUE(SameColorA(0x00FF0000u, 0x0000FF00u, true));
  EXPECT_FALSE(SameColorA(0x00FF0000u, 0x0000FF00u, false));
  EXPECT_EQ(FontStyleIndex(fs_Bold | fs_Italic | fs_Underline), 3);
}

TEST(Colors, Blending) {
  EXPECT_EQ(BlendColorA(0xFF000000u, 0xFFFFFFFFu, 128), 0xFF7F7F7Fu);  // 0 + 128 * 255 / 256 = 127
  EXPECT_EQ(BlendColorA(0xFF000000u, 0xFFFFFFFFu, 0), 0xFF000000u);
  EXPECT_EQ(BlendColorA(0xFFFFFFFFu, 0xFF000000u, 128), 0xFF808080u);  // 255 - 127 (truncated toward zero)
  // Each channel is averaged by itself and rounded down: alpha (255 + 1) / 2 = 128, the others 255
  // / 2 = 127.
  EXPECT_EQ(AverageColorA(0xFF000000u, 0x01FFFFFFu), 0x807F7F7Fu);
  uint32_t P = 0x00FFFFFFu;
  BlendColorAOver(P, 0x80102030u);  // over a fully transparent pixel: replaced
  EXPECT_EQ(P, 0x80102030u);
  P = 0xFF000000u;
  BlendColorAOver(P, 0x80FF0000u);  // opaque pixel: 0 + (128 * 255) shr 8 = 127
  EXPECT_EQ(P, 0xFF7F0000u);
  P = 0x80000000u;
  // r = 128 + 128 - 64 = 192, k = 341: (341 * 255 * 128) shr 16 = 169
  BlendColorAOver(P, 0x80FF0000u);
  EXPECT_EQ(P, 0xC0A90000u);
}

TEST(Colors, FontRecords) {
  TFontParams A = MakeFontParams(u"Arial", 12, fs_Bold, MakeFColor(1, 2, 3), MakeFColor(4, 5, 6), true);
  TFontParams B = A;
  B.BkColor = MakeFColor(9, 9, 9);
  EXPECT_TRUE(SameFontColors(A, B));  // background ignored while transparent
  // The result tells whether anything differed, by the same rule that ignores the background here.
  EXPECT_FALSE(CopyFontParams(A, B, fp_Colors));
  B.Size = 13;
  B.Name = u"arial";
  EXPECT_TRUE(CopyFontParams(A, B, fp_Size));
  EXPECT_EQ(A.Size, 13);
  EXPECT_EQ(A.Name, u"Arial");
  EXPECT_FALSE(SameFontFace(A, B));  // names compare with case
  // NaN is unequal to itself, so even a plain copy is not the same face and copying the size
  // reports a change.
  A.Size = std::numeric_limits<float>::quiet_NaN();
  B = A;
  EXPECT_FALSE(SameFontFace(A, B));
  EXPECT_TRUE(CopyFontParams(A, B, fp_Size));
}

TEST(Colors, ClusterLengthsFollowSurrogatesAndCombiningMarks) {
  std::vector<uint8_t> Classes(65536, 0);
  Classes[0x0301] = CharClassCombiningMark;
  Classes[0x0308] = CharClassCombiningMark;
  const TCharClassTable Saved = CharClassTable;
  CharClassTable = Classes.data();
  // Declared after Classes and so run before its destructor: the global pointer is put back before
  // the memory it points to is freed.
  ScopeExit Restore([&] { CharClassTable = Saved; });
  // The literal is split because b is a hex digit and would join the escape before it. Positions
  // count from 1, so the pair starts at 2 and b is at 6.
  const std::u16string T = u"a\xD83D\xDE00\x0301\x0308" u"b\x0301";
  EXPECT_EQ(CharClusterLength(T, 2, Length(T)), 4);  // pair plus two marks
  EXPECT_EQ(CharClusterLength(T, 2, 4), 3);          // not past Last
  EXPECT_EQ(CharClusterLength(T, 6, Length(T)), 2);
  EXPECT_EQ(CharClusterLength(T, 7, Length(T)), 1);  // the last position
  EXPECT_EQ(CharClusterLength(T, 1, 99), 1);         // Last beyond the text is cut to it
  // Without a table no mark is recognised, but the surrogate pair still counts as 2.
  CharClassTable = nullptr;
  EXPECT_EQ(CharClusterLength(T, 2, Length(T)), 2);
}

}  // namespace app::imaging_test
