// The platform-free parts of rendering a text run: the box of its image, the background taken
// out of a rendering, and the count of living DIB sections.
#include "text/winFontUtils.h"

#include <gtest/gtest.h>

#include "imaging/Imaging.h"

namespace app {
namespace textrendering_test {

struct BoxCase {
  const char* What;
  uint8_t Style;
  bool Transparent;
  TRunMeasure M;  // Width, Height, LeftOverhang, InnerWidth, RightOverhang, Ascent, Descent
  TRect Box;
};

TEST(TextRendering, RunTextBoxes) {
  // An italic run: 3 pixels of ink before the pen, 2 after the advance of 20.
  const TRunMeasure Italic{25, 12, -3, 30, -2, 9, 3};
  const TRunMeasure Plain{20, 12, 0, 20, 0, 9, 3};
  const BoxCase Cases[] = {
      {"transparent plain", 0, true, Plain, {0, 0, 21, 12}},
      {"transparent italic", 0, true, Italic, {-3, 0, 31, 12}},
      {"opaque plain", 0, false, Plain, {0, 0, 21, 12}},
      {"opaque italic", 0, false, Italic, {-3, 0, 28, 12}},
      {"strike-out", fs_StrikeOut, true, Italic, {-3, 0, 28, 12}},
      {"underline below the descent", fs_Underline, true, Plain, {0, 0, 21, 15}},  // 9 + 4 + 2
  };
  for (const BoxCase& C : Cases) {
    const TFontParams F = MakeFontParams(u"F", 10, C.Style, TFColor(), TFColor(), C.Transparent);
    EXPECT_EQ(RunTextBox(C.M, F, -4, 2), C.Box) << C.What;
  }
  // An underline within the line keeps the line's height.
  const TFontParams U = MakeFontParams(u"F", 10, fs_Underline, TFColor(), TFColor(), true);
  EXPECT_EQ(RunTextBox(Plain, U, -1, 1).Bottom, 12);
}

class TextBackground : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_imaging(); }
};

struct PixelCase {
  TFColor Text, Bk, Pixel;
  TFColorA Want;
};

TEST_F(TextBackground, PixelsBecomeTheirStraightAlphaColour) {
  const TFColor Black{0, 0, 0}, White{255, 255, 255}, Red = MakeFColor(255, 0, 0), Grey = MakeFColor(128, 128, 128);
  const PixelCase Cases[] = {
      {Black, White, White, {255, 255, 255, 0}},
      {Black, White, Black, {0, 0, 0, 255}},
      {Black, White, MakeFColor(64, 64, 64), {0, 0, 0, 191}},  // a grey edge is black at 191
      {Black, White, MakeFColor(200, 200, 200), {0, 0, 0, 55}},
      {Red, White, MakeFColor(255, 128, 128), {0, 0, 255, 127}},  // red over white at half
      // Text on grey: lighter and darker than the background both need some alpha.
      {Black, Grey, MakeFColor(64, 64, 64), {0, 0, 0, 128}},
      {White, Grey, MakeFColor(192, 192, 192), {255, 255, 255, 129}},  // 64 of 127 up
      // Off by one in blue: yellow at the least alpha explains it.
      {Black, White, MakeFColor(255, 255, 254), {0, 255, 255, 1}},
  };
  for (const PixelCase& C : Cases) {
    RefPtr<TDibBitmap> B = CreateDibBitmap(1, 1, 32);
    TFColorA* P = reinterpret_cast<TFColorA*>(B->Row8(0));
    *P = {C.Pixel.B, C.Pixel.G, C.Pixel.R, 17};
    RemoveTextBackground(B.Get(), C.Bk, C.Text);
    EXPECT_EQ(*P, C.Want) << int(C.Pixel.R) << "," << int(C.Pixel.G) << "," << int(C.Pixel.B);
  }
}

TEST_F(TextBackground, LivingCountedDibsAreCounted) {
  const int32_t Before = TCountDib::Alive.load();
  {
    RefPtr<TDibBitmap> A = CreateCountDib(4, 3, 32);
    RefPtr<TDibBitmap> B = CreateCountDib(2, 2, 24);
    EXPECT_EQ(TCountDib::Alive.load(), Before + 2);
    EXPECT_EQ(A->PixelFormat, PixelFormatA8R8G8B8);
    EXPECT_EQ(B->PixelFormat, PixelFormatR8G8B8);
    EXPECT_EQ(A->Width, 4);
    EXPECT_EQ(A->Height, 3);
  }
  EXPECT_EQ(TCountDib::Alive.load(), Before);
}

}  // namespace textrendering_test
}  // namespace app
