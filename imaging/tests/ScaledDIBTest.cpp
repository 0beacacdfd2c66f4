// Fitting sizes and scaled DIBs of images.
#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestMain.h"
#include "imaging/winImageUtils.h"

namespace app::imaging_test {

// Checks the fitting arithmetic, then the DIBs built on it, using small bitmaps made in memory.
// The DIB test takes the 24-bit route without and with enlargement, then the 32-bit alpha route,
// and ends with input that is refused. Pixels are read through PictureRow, where row 0 is the top
// of the picture and the bytes run blue, green, red.
TEST_F(ImagingTest, FitImageSize) {
  struct Case {
    int32_t W, H, MW, MH;
    TBitmapSize Expected;
  };
  const Case Cases[] = {{400, 300, 200, 200, {200, 150}}, {300, 400, 200, 200, {150, 200}},
                        {50, 40, 200, 200, {200, 160}}, {100, 100, 30, 60, {30, 30}}};
  for (const Case& C : Cases) EXPECT_EQ(FitImageSize(C.W, C.H, C.MW, C.MH), C.Expected) << C.W << "x" << C.H;
}

TEST_F(ImagingTest, CreateScaledDIB) {
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(50, 40, PixelFormatR8G8B8);
  Rgb->FillRect({0, 0, 50, 40}, 0x00102030u);
  RefPtr<TImage> Img = ImageFromBitmap(Rgb, u"rgb");
  // The box alone would give 200 x 160; NoEnlarge keeps 50 x 40 because both sides are smaller
  // than that.
  RefPtr<TFastDIB> D = CreateScaledDIB(Img.Get(), 200, 200, TFColor{1, 2, 3}, true, true);
  ASSERT_TRUE(D);
  EXPECT_EQ(D->Width, 50);
  EXPECT_EQ(D->AbsHeight, 40);
  EXPECT_EQ(D->BitCount, 24);
  const uint8_t* P = D->PictureRow(39) + 49 * 3;
  EXPECT_EQ(P[0], 0x30);
  EXPECT_EQ(P[2], 0x10);

  // 2 x 2 to 4 x 4: each corner is its source pixel.
  RefPtr<TSysBitmap> Small = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  Small->Row24(0)[0] = TFColor{10, 20, 30};
  Small->Row24(1)[1] = TFColor{200, 210, 220};
  RefPtr<TImage> SmallImg = ImageFromBitmap(Small, u"small");
  RefPtr<TFastDIB> E = CreateScaledDIB(SmallImg.Get(), 4, 4, TFColor{}, false, true);
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Width, 4);
  EXPECT_EQ(E->PictureRow(0)[0], 10);
  // Byte 9 is the blue of column 3 (3 * 3 bytes), so this is the bottom right corner.
  EXPECT_EQ(E->PictureRow(3)[9], 200);

  // Alpha, not opaque: 32-bit, transparent pixels become the background at alpha 0.
  RefPtr<TSysBitmap> Argb = CreateSysBitmap(8, 8, PixelFormatA8R8G8B8);
  RefPtr<TImage> ArgbImg = ImageFromBitmap(Argb, u"argb");
  RefPtr<TFastDIB> F = CreateScaledDIB(ArgbImg.Get(), 4, 4, TFColor{1, 2, 3}, false, false);
  ASSERT_TRUE(F);
  EXPECT_EQ(F->BitCount, 32);
  uint32_t Px;
  std::memcpy(&Px, F->PictureRow(1) + 4, 4);
  // Background blue 1, green 2, red 3 packs to 0x030201, with alpha 0 on top.
  EXPECT_EQ(Px, 0x00030201u);
  EXPECT_FALSE(CreateScaledDIB(nullptr, 4, 4, TFColor{}, false, false));
  EXPECT_THROW(CreateScaledDIB(ArgbImg.Get(), 0, 4, TFColor{}, false, false), EAssertionFailed);
}

}  // namespace app::imaging_test
