// DIB sections through GDI: sections in memory device contexts, drawing, alpha drawing, and the
// display's colour profile.
#include <gtest/gtest.h>

#include <cstring>

#include "../ImagingTestMain.h"
#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"
#include "imaging/kvColorProfile.h"

namespace app::imaging_test {

class FastDIBWinTest : public ImagingTest {
protected:
  // A 24-bit DIB section whose every pixel is B, G, R.
  static RefPtr<TFastDIB> Background(int32_t W, int32_t H, uint8_t B, uint8_t G, uint8_t R) {
    RefPtr<TFastDIB> D = New<TFastDIB>();
    D->SetSize(W, H, 24);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        uint8_t* P = D->PictureRow(Y) + X * 3;
        P[0] = B;
        P[1] = G;
        P[2] = R;
      }
    return D;
  }
  static std::vector<uint8_t> Snapshot(TFastDIB* D) {
    GdiFlush();
    return std::vector<uint8_t>(D->Bits, D->Bits + D->Size);
  }
};

TEST_F(FastDIBWinTest, SectionsLiveInTheirOwnDeviceContext) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(5, 3, 24);
  ASSERT_NE(D->DC, nullptr);
  ASSERT_NE(D->Handle, nullptr);
  EXPECT_EQ(D->Pitch, 16);
  // GDI writes the section's memory: picture row 0 is the last row in memory.
  SetPixel(static_cast<HDC>(D->DC), 1, 0, RGB(10, 20, 30));
  GdiFlush();
  const uint8_t* P = D->Rows[2] + 3;
  EXPECT_EQ(P[0], 30);
  EXPECT_EQ(P[1], 20);
  EXPECT_EQ(P[2], 10);
  uint8_t* Before = D->Bits;
  D->SetSize(5, 3, 24);
  EXPECT_EQ(D->Bits, Before);
}

TEST_F(FastDIBWinTest, HeapMemoryWithoutGDI) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->UseGDI = false;
  D->SetSize(4, 4, 32);
  EXPECT_EQ(D->DC, nullptr);
  EXPECT_NE(D->Bits, nullptr);
  RefPtr<TFastDIB> Dest = Background(4, 4, 1, 2, 3);
  D->PictureRow(0)[0] = 200;  // blue of the top-left pixel
  D->Draw(Dest->DC, 0, 0, 4, 4, 0, 0);
  GdiFlush();
  EXPECT_EQ(Dest->PictureRow(0)[0], 200);
  EXPECT_EQ(Dest->PictureRow(1)[0], 0);
}

TEST_F(FastDIBWinTest, DrawAlphaBlendsOntoAMemoryDC) {
  RefPtr<TFastDIB> Dest = Background(6, 3, 200, 0, 100);
  RefPtr<TFastDIB> Src = New<TFastDIB>();
  Src->SetSize(4, 2, 32);
  const uint8_t Pixels[2][16] = {{9, 9, 9, 0, 1, 2, 3, 255, 100, 255, 0, 128, 100, 255, 0, 64},
                                 {40, 50, 60, 255, 40, 50, 60, 255, 40, 50, 60, 255, 40, 50, 60, 255}};
  std::memcpy(Src->PictureRow(0), Pixels[0], 16);
  std::memcpy(Src->PictureRow(1), Pixels[1], 16);
  Src->DrawAlpha(Dest->DC, 1, 1, 4, 2, 0, 0);
  GdiFlush();
  // Row 0 of the destination is outside the drawing.
  for (int32_t X = 0; X < 6; ++X) EXPECT_EQ(Dest->PictureRow(0)[X * 3], 200) << X;
  const uint8_t* R1 = Dest->PictureRow(1);
  const uint8_t Want1[18] = {200, 0, 100,  200, 0, 100,  1, 2, 3,
                             150, 128, 50,  175, 64, 75,  200, 0, 100};
  for (int32_t I = 0; I < 18; ++I) EXPECT_EQ(R1[I], Want1[I]) << "row 1 byte " << I;
  // Row 2 of the destination gets the second source row, cut at the source's width.
  const uint8_t* R2 = Dest->PictureRow(2);
  EXPECT_EQ(R2[3], 40);
  EXPECT_EQ(R2[12], 40);
  EXPECT_EQ(R2[15], 200);
}

TEST_F(FastDIBWinTest, DrawAlphaOfTransparentPixelsLeavesTheDC) {
  RefPtr<TFastDIB> Dest = Background(5, 5, 11, 22, 33);
  const std::vector<uint8_t> Before = Snapshot(Dest.Get());
  RefPtr<TFastDIB> Src = New<TFastDIB>();
  Src->SetSize(5, 5, 32);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 5; ++X) {
      uint8_t* P = Src->PictureRow(Y) + X * 4;
      P[0] = P[1] = P[2] = 250;
      P[3] = 0;
    }
  Src->DrawAlpha(Dest->DC, 0, 0, 5, 5, 0, 0);
  EXPECT_EQ(Snapshot(Dest.Get()), Before);
  // A copy clipped away entirely draws nothing either.
  Src->DrawAlpha(Dest->DC, 0, 0, 5, 5, 7, 7);
  EXPECT_EQ(Snapshot(Dest.Get()), Before);
}

TEST_F(FastDIBWinTest, DibBitmapsDrawWhatTheBitmapHolds) {
  RefPtr<TDibBitmap> B = CreateDibBitmap(3, 2, 24);
  B->Row24(0)[0] = TFColor{7, 8, 9};
  RefPtr<TFastDIB> Dest = Background(3, 2, 0, 0, 0);
  B->DIB->Draw(Dest->DC, 0, 0, 3, 2, 0, 0);
  GdiFlush();
  EXPECT_EQ(Dest->PictureRow(0)[0], 7);
  EXPECT_EQ(Dest->PictureRow(0)[2], 9);
}

TEST_F(FastDIBWinTest, DisplayProfileFallsBackToSRGB) {
  RefPtr<TColorProfile> P = CreateDisplayColorProfile();
  ASSERT_TRUE(P);
  EXPECT_FALSE(P->Data.empty());
}

}  // namespace app::imaging_test
