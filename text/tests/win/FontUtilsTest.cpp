// LOGFONTW records from face, size and style.
#include "text/win/winFontUtils.h"

#include <gtest/gtest.h>

#include "imaging/kvFColor.h"

namespace app {
namespace fontutils_test {

struct TLogFontCase {
  int32_t Dpi;
  float Size;
  uint8_t Style;
  LONG Height;
  LONG Weight;
  BYTE Italic, Underline, StrikeOut;
};

TEST(FontUtils, MakeLogFontTable) {
  const TLogFontCase Cases[] = {
      {96, 12, 0, -16, 0, 0, 0, 0},
      {96, 9, fs_Bold, -12, 700, 0, 0, 0},
      {120, 10, fs_Italic | fs_Underline, -17, 0, 1, 1, 0},
      {72, 7.5f, fs_StrikeOut, -8, 0, 0, 0, 1},  // 7.5 rounds to the nearest
  };
  for (const TLogFontCase& C : Cases) {
    LOGFONTW L;
    EXPECT_TRUE(MakeLogFont(L, C.Dpi, u"Tahoma", C.Size, C.Style));
    EXPECT_EQ(L.lfHeight, C.Height) << C.Size;
    EXPECT_EQ(L.lfWeight, C.Weight);
    EXPECT_EQ(L.lfItalic, C.Italic);
    EXPECT_EQ(L.lfUnderline, C.Underline);
    EXPECT_EQ(L.lfStrikeOut, C.StrikeOut);
    EXPECT_EQ(L.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(L.lfQuality, PROOF_QUALITY);
    EXPECT_STREQ(L.lfFaceName, L"Tahoma");
  }
}

TEST(FontUtils, FaceNamesThatDoNotFitBecomeArial) {
  LOGFONTW L;
  EXPECT_TRUE(MakeLogFont(L, 96, std::u16string(31, u'x'), 10, 0));
  EXPECT_EQ(std::wstring(L.lfFaceName), std::wstring(31, L'x'));
  EXPECT_FALSE(MakeLogFont(L, 96, std::u16string(32, u'x'), 10, 0));
  EXPECT_STREQ(L.lfFaceName, L"Arial");
}

TEST(FontUtils, ScreenDpiIsPositive) {
  int32_t X = 0, Y = 0;
  GetScreenDpi(X, Y);
  EXPECT_GT(X, 0);
  EXPECT_GT(Y, 0);
}

}  // namespace fontutils_test
}  // namespace app
