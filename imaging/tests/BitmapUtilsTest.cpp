// Half-size reduction, rotations, alpha helpers and pattern fills.
#include <gtest/gtest.h>

#include "ImagingTestMain.h"
#include "imaging/SysBitmapUtils.h"

namespace app::imaging_test {

RefPtr<TSysBitmap> Make32(int32_t W, int32_t H, uint32_t Fill = 0) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B->Row32(Y)[X] = Fill;
  return B;
}

TEST_F(ImagingTest, HalvingOnePixelKeepsIt) {
  RefPtr<TSysBitmap> S = Make32(1, 1, 0x80402010u);
  RefPtr<TSysBitmap> D = Make32(1, 1);
  HalveBitmap32(S.Get(), D.Get());
  EXPECT_EQ(D->Row32(0)[0], 0x80402010u);
}

TEST_F(ImagingTest, HalvingUsesTheBinomialKernelWithClampedNeighbours) {
  // A single white pixel at (2, 2): weight 4 of 16 at destination (1, 1).
  RefPtr<TSysBitmap> S = Make32(8, 8);
  S->Row32(2)[2] = 0xFFFFFFFFu;
  RefPtr<TSysBitmap> D = Make32(4, 4);
  HalveBitmap32(S.Get(), D.Get());
  EXPECT_EQ(D->Row32(1)[1], 0x3F3F3F3Fu);  // 255 * 4 shr 4 = 63
  EXPECT_EQ(D->Row32(0)[0], 0u);
  // 5 x 3 into 3 x 2: destination column 2 is centred on the last column 4, whose right
  // neighbours clamp to it: weight 12 of 16 on column 4 (160 * 12 shr 4 = 120).
  RefPtr<TSysBitmap> T = CreateSysBitmap(5, 3, PixelFormatR8G8B8);
  for (int32_t Y = 0; Y < 3; ++Y) T->Row24(Y)[4] = TFColor{160, 0, 0};
  RefPtr<TSysBitmap> E = CreateSysBitmap(3, 2, PixelFormatR8G8B8);
  HalveBitmap24(T.Get(), E.Get());
  EXPECT_EQ(E->Row24(0)[2].B, 120);
  EXPECT_EQ(E->Row24(1)[2].B, 120);  // row 1 centred on row 2, the last
  EXPECT_EQ(E->Row24(0)[1].B, 0);    // centred on column 2: column 4 lies outside the kernel
  EXPECT_EQ(E->Row24(1)[0].B, 0);
}

TEST_F(ImagingTest, HalvingAUniformBitmapKeepsTheColour) {
  RefPtr<TSysBitmap> S = Make32(7, 5, 0x99AABBCCu);
  RefPtr<TSysBitmap> D = Make32(4, 3);
  HalveBitmap32(S.Get(), D.Get());
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(D->Row32(Y)[X], 0x99AABBCCu);
}

TEST_F(ImagingTest, RotationsRestoreTheBitmap) {
  RefPtr<TSysBitmap> S = Make32(3, 2);
  for (int32_t I = 0; I < 6; ++I) S->Row32(I / 3)[I % 3] = uint32_t(I + 1);
  RefPtr<TSysBitmap> R = Make32(2, 3);
  RotateRightBitmap32(S.Get(), R.Get());
  // Clockwise: the bottom row becomes the left column, read downwards.
  EXPECT_EQ(R->Row32(0)[0], 4u);
  EXPECT_EQ(R->Row32(0)[1], 1u);
  EXPECT_EQ(R->Row32(2)[0], 6u);
  RefPtr<TSysBitmap> Back = Make32(3, 2);
  RotateLeftBitmap32(R.Get(), Back.Get());
  for (int32_t I = 0; I < 6; ++I) EXPECT_EQ(Back->Row32(I / 3)[I % 3], uint32_t(I + 1));

  RefPtr<TSysBitmap> Odd = CreateSysBitmap(3, 3, PixelFormatR8G8B8);
  for (int32_t I = 0; I < 9; ++I) Odd->Row24(I / 3)[I % 3] = TFColor{uint8_t(I), 0, 0};
  Rotate180Bitmap24(Odd.Get());
  EXPECT_EQ(Odd->Row24(0)[0].B, 8);
  EXPECT_EQ(Odd->Row24(1)[0].B, 5);
  EXPECT_EQ(Odd->Row24(1)[1].B, 4);
  Rotate180Bitmap24(Odd.Get());
  for (int32_t I = 0; I < 9; ++I) EXPECT_EQ(Odd->Row24(I / 3)[I % 3].B, I);
}

TEST_F(ImagingTest, AlphaHelpers) {
  RefPtr<TSysBitmap> B = Make32(2, 1);
  B->Row32(0)[0] = 0x00FF0000u;  // pure red
  B->Row32(0)[1] = 0x00808080u;  // mid grey
  LuminanceToAlpha(B.Get());
  EXPECT_EQ(B->Row32(0)[0], 0xFFFF0000u);
  EXPECT_EQ(B->Row32(0)[1], 0x80FFFFFFu);
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  EXPECT_TRUE(IsOpaqueBitmap(Rgb.Get()));
  EXPECT_FALSE(IsOpaqueBitmap(nullptr));
  RefPtr<TSysBitmap> A = Make32(2, 2, 0xFF000000u);
  EXPECT_TRUE(IsOpaqueBitmap(A.Get()));
  SetAlphaRect(A.Get(), TRect{5, 5, 9, 9}, 0);
  EXPECT_TRUE(IsOpaqueBitmap(A.Get()));
  SetAlphaRect(A.Get(), TRect{-3, 1, 1, 9}, 0x10);
  EXPECT_EQ(A->Row32(1)[0], 0x10000000u);
  EXPECT_EQ(A->Row32(1)[1], 0xFF000000u);
  EXPECT_FALSE(IsOpaqueBitmap(A.Get()));
  RefPtr<TSysBitmap> G = Make32(1, 1, 0xFF0A141Eu);
  DisabledBitmap32(G.Get());
  EXPECT_EQ(G->Row32(0)[0], 0x3F141414u);  // (10 + 20 + 30) div 3, alpha div 4
}

TEST_F(ImagingTest, PatternFillAnchorsTilesAtTheDestinationCorner) {
  RefPtr<TSysBitmap> Tile = Make32(16, 16);
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) Tile->Row32(Y)[X] = uint32_t(Y * 16 + X);
  RefPtr<TSysBitmap> D = Make32(100, 100, 0xFFFFFFFFu);
  PatternFillRect32(D.Get(), Tile.Get(), TRect{10, 10, 50, 50}, TRect{0, 0, 16, 16}, TRect{30, 0, 100, 100});
  EXPECT_EQ(D->Row32(10)[29], 0xFFFFFFFFu);  // outside the clip
  EXPECT_EQ(D->Row32(10)[30], 4u);           // pattern column 4 at x = 30
  EXPECT_EQ(D->Row32(10)[41], 15u);
  EXPECT_EQ(D->Row32(10)[42], 0u);           // a new tile at x = 42
  EXPECT_EQ(D->Row32(11)[49], 16u + 7u);
  EXPECT_EQ(D->Row32(10)[50], 0xFFFFFFFFu);
  EXPECT_EQ(D->Row32(9)[35], 0xFFFFFFFFu);   // tile rows start at y = 10
  EXPECT_EQ(D->Row32(26)[30], 4u);
}

}  // namespace app::imaging_test
