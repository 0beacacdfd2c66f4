// Golden values of the pixel algorithms: the row blend's lane rounding, bilinear weights, the
// over-blend table, unpremultiplication, the B-spline impulse, contour presets, shadow sizes
// and the tile atlas mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestMain.h"
#include "foundation/kvStream.h"
#include "imaging/CurvesUnit.h"
#include "imaging/DropShadow2.h"
#include "imaging/ImageAnimation.h"
#include "imaging/Resample.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmapResize.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/TileBitmap.h"
#include "imaging/kxShadowProducer2.h"

namespace app::imaging_test {

namespace {

// Sets each byte of each row to the one value, so the channels of a pixel come out equal: 0x11 in
// A8R8G8B8 reads back as 0x11111111.
RefPtr<TSysBitmap> Filled(int32_t W, int32_t H, TPixelFormat* F, uint8_t Byte = 0) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, F);
  for (int32_t Y = 0; Y < H; ++Y) std::memset(B->Row8(Y), Byte, size_t(B->RowBytes()));
  return B;
}

// Copies the bytes out so that EXPECT_EQ compares contents; comparing the row pointers themselves
// would only tell whether they are the same memory.
std::vector<uint8_t> Bytes(const uint8_t* P, int32_t N) { return std::vector<uint8_t>(P, P + N); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row blend

struct BlendCase {
  // Both rows must have the same length, because only the size of Row0 is passed to the blend.
  std::vector<uint8_t> Row0, Row1;
  // Share of Row1 in 256ths: 0 gives Row0 unchanged and 256 gives Row1 exactly.
  int32_t Weight;
  std::vector<uint8_t> Expected;
};

// Halfway between 255 and 0 lies 127.5, so the expected bytes pin the rounding. Rising from 0
// gives 127 in all four bytes, while falling from 255 gives 128 in the first two and 127 in the
// last two. The five-byte rows cover one group of four and a trailing byte.
TEST_F(ImagingTest, BlendRowsLaneRounding) {
  const BlendCase Cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255, 255}, 128, {127, 127, 127, 127}},
      // The negative-difference adjustment reaches only each lane's low byte.
      {{255, 255, 255, 255}, {0, 0, 0, 0}, 128, {128, 128, 127, 127}},
      {{255}, {0}, 128, {128}},  // a trailing byte on its own
      {{10, 20, 30, 40, 50}, {200, 100, 0, 255, 7}, 0, {10, 20, 30, 40, 50}},
      {{10, 20, 30, 40, 50}, {200, 100, 0, 255, 7}, 256, {200, 100, 0, 255, 7}},
  };
  for (const BlendCase& C : Cases) {
    std::vector<uint8_t> D(C.Row0.size());
    // Row1 is passed before Row0, and the length counts bytes, not pixels. Swapping the rows would
    // turn the weights round: weight 0 would then give Row1.
    BlendRows(D.data(), C.Row1.data(), C.Row0.data(), int32_t(D.size()), C.Weight);
    EXPECT_EQ(D, C.Expected);
    std::vector<uint8_t> InPlace = C.Row0;  // Dest may be Row0
    // BlendRowsProc has to give the same bytes as BlendRows, here while overwriting the row it
    // reads from.
    BlendRowsProc(InPlace.data(), C.Row1.data(), InPlace.data(), int32_t(D.size()), C.Weight);
    EXPECT_EQ(InPlace, C.Expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Bilinear scaling

TEST_F(ImagingTest, BilinearWeightsTwoToThree) {
  std::vector<TBilinearEntry> T;
  // Three columns over two sit at 0, 0.5 and 1. The last one is stored as index 0 with weight 256,
  // not as index 1 with weight 0, so the neighbour at Index + 1 is still a source column.
  BuildBilinearTable(T, 2, 3);
  ASSERT_EQ(T.size(), 3u);
  const int32_t Expected[3][2] = {{0, 0}, {0, 128}, {0, 256}};
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(T[size_t(I)].Index, Expected[I][0]);
    EXPECT_EQ(T[size_t(I)].Weight, Expected[I][1]);
  }
  BuildBilinearTable(T, 5, 1);  // one column takes the last source column
  // Index 3 with the full weight on its neighbour reads column 4, the last of the five.
  EXPECT_EQ(T[0].Index, 3);
  EXPECT_EQ(T[0].Weight, 256);
}

TEST_F(ImagingTest, BilinearStretchTwoByTwoToThreeByThree) {
  // A checkerboard makes both directions blend upwards from 0 to 255 and downwards from 255 to 0,
  // so a difference in rounding between the two shows.
  RefPtr<TSysBitmap> S = CreateSysBitmap(2, 2, PixelFormatA8R8G8B8);
  S->Row32(0)[0] = 0x00000000u;
  S->Row32(0)[1] = 0xFFFFFFFFu;
  S->Row32(1)[0] = 0xFFFFFFFFu;
  S->Row32(1)[1] = 0x00000000u;
  RefPtr<TSysBitmap> D = CreateSysBitmap(3, 3, PixelFormatA8R8G8B8);
  ASSERT_TRUE(BilinearStretch(D.Get(), S.Get()));
  // The two directions round differently. Falling from 255 to 0 along the bottom row gives 0x7F in
  // all four bytes, while the same fall down the right column gives 0x7F7F8080, the lane rounding
  // of the row blend.
  const uint32_t Expected[3][3] = {
      {0x00000000u, 0x7F7F7F7Fu, 0xFFFFFFFFu},
      // Row 1 blends rows 0 and 1 at 128 with the lane rounding: 0 -> 255 gives 127 in every
      // byte, 255 -> 0 gives bytes (128, 128, 127, 127); then 127 -> 128 at 128 stays 127.
      {0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F8080u},
      {0xFFFFFFFFu, 0x7F7F7F7Fu, 0x00000000u},
  };
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(D->Row32(Y)[X], Expected[Y][X]) << X << "," << Y;
}

TEST_F(ImagingTest, BilinearStretchEdgeShapes) {
  // Same size copies; a 1-pixel-wide destination takes the last column; a 1-pixel-high one
  // takes row 0; a source one row high gives identical rows; one pixel wide fills rows.
  RefPtr<TSysBitmap> S = CreateSysBitmap(4, 3, PixelFormatA8);
  // The value names its place: 23 is row 2, column 3. A wrong row or column is therefore readable
  // from the failure message.
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 4; ++X) S->Row8(Y)[X] = uint8_t(10 * Y + X);
  RefPtr<TSysBitmap> Same = CreateSysBitmap(4, 3, PixelFormatA8);
  ASSERT_TRUE(BilinearStretch(Same.Get(), S.Get()));
  for (int32_t Y = 0; Y < 3; ++Y) EXPECT_EQ(Bytes(Same->Row8(Y), 4), Bytes(S->Row8(Y), 4));
  RefPtr<TSysBitmap> Col = CreateSysBitmap(1, 3, PixelFormatA8);
  ASSERT_TRUE(BilinearStretch(Col.Get(), S.Get()));
  // The height is unchanged, so each row keeps its own last column: 3, 13 and 23.
  for (int32_t Y = 0; Y < 3; ++Y) EXPECT_EQ(Col->Row8(Y)[0], 10 * Y + 3);
  RefPtr<TSysBitmap> Row = CreateSysBitmap(4, 1, PixelFormatA8);
  ASSERT_TRUE(BilinearStretch(Row.Get(), S.Get()));
  EXPECT_EQ(Bytes(Row->Row8(0), 4), Bytes(S->Row8(0), 4));

  RefPtr<TSysBitmap> One = CreateSysBitmap(3, 1, PixelFormatR8G8B8);
  // Five columns over three advance by (3 - 1) / (5 - 1) = 0.5, so columns 0, 2 and 4 fall exactly
  // on source pixels and can be checked without regard to rounding.
  for (int32_t X = 0; X < 3; ++X) One->Row24(0)[X] = TFColor{uint8_t(X * 100), 7, 9};
  RefPtr<TSysBitmap> Tall = CreateSysBitmap(5, 4, PixelFormatR8G8B8);
  ASSERT_TRUE(BilinearStretch(Tall.Get(), One.Get()));
  EXPECT_EQ(Tall->Row24(0)[0].B, 0);
  EXPECT_EQ(Tall->Row24(0)[2].B, 100);
  EXPECT_EQ(Tall->Row24(0)[4].B, 200);
  // Fifteen bytes are five pixels of three bytes each.
  for (int32_t Y = 1; Y < 4; ++Y) EXPECT_EQ(Bytes(Tall->Row8(Y), 15), Bytes(Tall->Row8(0), 15));

  RefPtr<TSysBitmap> Thin = CreateSysBitmap(1, 2, PixelFormatA8);
  Thin->Row8(0)[0] = 0;
  Thin->Row8(1)[0] = 200;
  RefPtr<TSysBitmap> Wide = CreateSysBitmap(3, 3, PixelFormatA8);
  ASSERT_TRUE(BilinearStretch(Wide.Get(), Thin.Get()));
  // Row 1 lies halfway between 0 and 200, which is exactly 100, and the single source column is
  // repeated across the width.
  EXPECT_EQ(Bytes(Wide->Row8(1), 3), (std::vector<uint8_t>{100, 100, 100}));

  // Equal sizes but different formats: the stretch reports false and does not convert.
  RefPtr<TSysBitmap> Other = CreateSysBitmap(4, 3, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Argb = CreateSysBitmap(4, 3, PixelFormatA8R8G8B8);
  EXPECT_FALSE(BilinearStretch(Other.Get(), Argb.Get()));
}

// ---------------------------------------------------------------------------------------------
// Over-compositing and unpremultiplication

TEST_F(ImagingTest, OverBlendTableAndRows) {
  // The table is indexed by destination alpha * 256 + source alpha. Alpha is that of the result,
  // DestWeight the share the destination's colour keeps, and Reciprocal about 2^20 / Alpha, which
  // replaces a division: 2^20 / 128 = 8192.
  const TOverBlendRec* T = GetOverBlendTable();
  EXPECT_EQ(T[255 * 256 + 1].Alpha, 255);
  EXPECT_EQ(T[255 * 256 + 1].DestWeight, 254);
  // The extra one keeps white white. The weighted sum is 255 * 254 + 255 * 1 = 65025; times 4112
  // shr 20 gives 254, times 4113 gives 255.
  EXPECT_EQ(T[255 * 256 + 1].Reciprocal, 4113);  // 4112 is stored as 4113
  EXPECT_EQ(T[0 * 256 + 128].Alpha, 128);
  EXPECT_EQ(T[0 * 256 + 128].Reciprocal, 8192);
  // Alpha is 255 - 124 = 131 and DestWeight is 80. With the source's 50 the weights add up to 130,
  // one less than Alpha, because each division drops its fraction.
  EXPECT_EQ(T[100 * 256 + 50].Alpha, 255 - (155 * 205) / 255);
  EXPECT_EQ(T[100 * 256 + 50].DestWeight, (205 * 100) / 255);

  struct Case {
    uint32_t Dest, Source, Expected;
  };
  // Source alpha 128 over an opaque destination leaves it a weight of 127. Red is (200 * 127 + 10
  // * 128) * 4113 shr 20 = 104; green and blue come to 59 and 39 in the same way.
  const uint32_t Mixed = 0xFF000000u | ((((200 * 127 + 10 * 128) * 4113) >> 20) << 16) |
                         ((((100 * 127 + 20 * 128) * 4113) >> 20) << 8) | (((50 * 127 + 30 * 128) * 4113) >> 20);
  const Case Cases[] = {
      {0xFF102030u, 0xFFA0B0C0u, 0xFFA0B0C0u},  // opaque source replaces
      {0xFFFFFFFFu, 0x01FFFFFFu, 0xFFFFFFFFu},  // white stays white
      {0x80102030u, 0x00A0B0C0u, 0x80102030u},  // transparent source leaves it
      {0x00102030u, 0x40A0B0C0u, 0x40A0B0C0u},  // transparent destination takes the source
      {0xFFC86432u, 0x800A141Eu, Mixed},
  };
  for (const Case& C : Cases) {
    // The blend writes over its destination, so it works on a copy and the case keeps its value
    // for the failure message.
    uint32_t D = C.Dest;
    BlendRowOver32(reinterpret_cast<uint8_t*>(&D), reinterpret_cast<const uint8_t*>(&C.Source), 1);
    EXPECT_EQ(D, C.Expected) << std::hex << C.Dest << " " << C.Source;
  }
  RefPtr<TSysBitmap> Dst = Filled(4, 4, PixelFormatA8R8G8B8, 0x11);
  RefPtr<TSysBitmap> Src = Filled(2, 2, PixelFormatA8R8G8B8, 0xFF);
  // Rectangles wholly outside, past the far corner or covering columns -5 and -4, report false and
  // must leave the destination untouched, which the loop below checks.
  EXPECT_FALSE(AlphaBlendRect32(Dst.Get(), 10, 10, 2, 2, Src.Get(), 0, 0));
  EXPECT_FALSE(AlphaBlendRect32(Dst.Get(), -5, 0, 2, 2, Src.Get(), 0, 0));
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(Dst->Row32(Y)[X], 0x11111111u);
  // Only one pixel of the 2 x 2 source lands inside. It is drawn and its neighbour at column 2
  // keeps the old value.
  EXPECT_TRUE(AlphaBlendRect32(Dst.Get(), 3, 3, 2, 2, Src.Get(), 0, 0));
  EXPECT_EQ(Dst->Row32(3)[3], 0xFFFFFFFFu);
  EXPECT_EQ(Dst->Row32(3)[2], 0x11111111u);
  RefPtr<TSysBitmap> Rgb = Filled(4, 4, PixelFormatR8G8B8);
  // A destination in another format raises, unlike a rectangle outside it, which is reported by
  // the result.
  EXPECT_THROW(AlphaBlendRect32(Rgb.Get(), 0, 0, 2, 2, Src.Get(), 0, 0), EAssertionFailed);
}

TEST_F(ImagingTest, UnpremultiplyAlpha) {
  // Entries are 65280 div alpha, where 65280 is 255 * 256, so 255 gives 256, a factor of one after
  // shr 8. Entry 0 has no quotient and holds 256 too.
  EXPECT_EQ(AlphaReciprocals[0], 256);
  EXPECT_EQ(AlphaReciprocals[1], 65280);
  EXPECT_EQ(AlphaReciprocals[255], 256);
  RefPtr<TSysBitmap> B = CreateSysBitmap(3, 1, PixelFormatA8R8G8B8);
  // The factor for alpha 128 is 65280 div 128 = 510. Blue is 64 * 510 shr 8 = 127 and green 32 *
  // 510 shr 8 = 63; alpha itself is not scaled.
  B->Row32(0)[0] = 0x80002040u;  // B 64, G 32, R 0, A 128
  B->Row32(0)[1] = 0x00ABCDEFu;  // alpha 0, whatever its colour
  B->Row32(0)[2] = 0xFF123456u;
  // The second argument replaces the whole pixel wherever alpha is 0, since no colour can be
  // recovered there.
  UnpremultiplyAlpha(B.Get(), 0x00FEDCBAu);
  EXPECT_EQ(B->Row32(0)[0], 0x80003F7Fu);  // 127, 63, 0, 128
  EXPECT_EQ(B->Row32(0)[1], 0x00FEDCBAu);
  EXPECT_EQ(B->Row32(0)[2], 0xFF123456u);
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(1, 1, PixelFormatR8G8B8);
  EXPECT_THROW(UnpremultiplyAlpha(Rgb.Get(), 0), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Filtered resize

TEST_F(ImagingTest, ResizeBitmapRect) {
  RefPtr<TSysBitmap> S = CreateSysBitmap(2, 1, PixelFormatA8R8G8B8);
  S->Row32(0)[0] = 0xFF000000u;
  S->Row32(0)[1] = 0xFF0000FFu;
  RefPtr<TSysBitmap> D = CreateSysBitmap(3, 1, PixelFormatA8R8G8B8);
  ResizeBitmapRect(D.Get(), S.Get(), {0, 0, 3, 1}, {0, 0, 2, 1}, 0);
  // Weight round(0.5 * 65536 - 0.5) = 32768 of the right pixel: 255 * 32768 / 65536 = 127.
  EXPECT_EQ(D->Row32(0)[0], 0xFF000000u);
  EXPECT_EQ(D->Row32(0)[1], 0xFF00007Fu);
  EXPECT_EQ(D->Row32(0)[2], 0xFF0000FFu);

  // Partly outside: only the visible pixels, each at its own column.
  RefPtr<TSysBitmap> E = Filled(3, 1, PixelFormatA8R8G8B8, 0x22);
  // The scale comes from the whole three-pixel rectangle, not from its visible part. Column 0
  // shows the rectangle's middle pixel and column 1 its last, while column 2 lies outside and
  // keeps 0x22.
  ResizeBitmapRect(E.Get(), S.Get(), {-1, 0, 2, 1}, {0, 0, 2, 1}, 0);
  EXPECT_EQ(E->Row32(0)[0], 0xFF00007Fu);
  EXPECT_EQ(E->Row32(0)[1], 0xFF0000FFu);
  EXPECT_EQ(E->Row32(0)[2], 0x22222222u);

  RefPtr<TSysBitmap> Clear = Filled(5, 4, PixelFormatA8R8G8B8, 0);
  RefPtr<TSysBitmap> F = Filled(7, 3, PixelFormatA8R8G8B8, 0x33);
  // The last argument is the colour written where the result is fully transparent, in place of the
  // zeros that filtering gives.
  ResizeBitmapRect(F.Get(), Clear.Get(), {0, 0, 7, 3}, {0, 0, 5, 4}, 0x00ABCDEFu);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 7; ++X) EXPECT_EQ(F->Row32(Y)[X], 0x00ABCDEFu);
}

TEST_F(ImagingTest, BSplineImpulse) {
  RefPtr<TSysBitmap> S = Filled(5, 5, PixelFormatA8);
  S->Row8(2)[2] = 255;
  // Starting from 99 shows that the zeros of the outer ring are really written. At distance 2 from
  // the impulse the filter weighs nothing.
  RefPtr<TSysBitmap> D = Filled(5, 5, PixelFormatA8, 99);
  ResampleBitmap8(S.Get(), D.Get(), &BSplineFilter, 2.0f, 1.0f, nullptr, {}, {});
  // Weights 1/6, 2/3, 1/6 in each direction: 255 * 4/9 = 113.3, 255 / 9 = 28.3, 255 / 36 = 7.1.
  const uint8_t Expected[5][5] = {
      {0, 0, 0, 0, 0}, {0, 7, 28, 7, 0}, {0, 28, 113, 28, 0}, {0, 7, 28, 7, 0}, {0, 0, 0, 0, 0}};
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 5; ++X) EXPECT_EQ(D->Row8(Y)[X], Expected[Y][X]) << X << "," << Y;
}

TEST_F(ImagingTest, ResampleReflectsAndStaysInside) {
  // With the same weight at each distance, the lists show purely which pixels are read.
  auto One = [](float) { return 1.0f; };
  std::vector<TResampleList> L;
  bool Abort = false;
  BuildResampleLists(L, 5, 5, One, 2.0f, 1.0f, nullptr, {}, Abort);
  std::vector<int32_t> First, Last;
  for (const TResampleContributor& C : L[0].Items) First.push_back(C.Pixel);
  for (const TResampleContributor& C : L[4].Items) Last.push_back(C.Pixel);
  // The two edges mirror differently. The left one turns about pixel 0 without repeating it, while
  // the right one reads pixel 4 twice: positions 5 and 6 read 4 and 3.
  EXPECT_EQ(First, (std::vector<int32_t>{2, 1, 0, 1, 2}));  // -1 reads 1, -2 reads 2
  EXPECT_EQ(Last, (std::vector<int32_t>{2, 3, 4, 4, 3}));   // M reads M - 1

  // A strong reduction of a tiny source: the filter reaches far beyond both edges. Every
  // contributor stays on the image and every kept weight has room.
  BuildResampleLists(L, 3, 2, One, 2.0f, 0.3f, nullptr, {}, Abort);
  // The nominal size is int(2 * (2 / 0.3) + 1) = 14 entries; the list must be able to grow past
  // it.
  EXPECT_GT(L[1].Count, int32_t(2 * (2.0f / 0.3f) + 1));  // more than the nominal buffer
  for (const TResampleList& List : L) {
    // Count and the stored items must agree, because a loop up to Count reads the items.
    EXPECT_EQ(List.Count, int32_t(List.Items.size()));
    for (const TResampleContributor& C : List.Items) {
      EXPECT_GE(C.Pixel, 0);
      EXPECT_LE(C.Pixel, 1);
    }
  }
  RefPtr<TSysBitmap> S = Filled(2, 2, PixelFormatA8, 255);
  RefPtr<TSysBitmap> D = Filled(3, 3, PixelFormatA8);
  // Radius 3 at scale 0.1 reaches 30 pixels to each side of a source only two pixels wide. The
  // values are not compared; the run exercises the reflection and the room for weights.
  ResampleBitmap8(S.Get(), D.Get(), &Lanczos3Filter, 3.0f, 0.1f, nullptr, {}, {});
  RefPtr<TSysBitmap> Thin = Filled(1, 4, PixelFormatA8);
  // A source one pixel wide is refused with an assertion, although it is four pixels high.
  EXPECT_THROW(ResampleBitmap8(Thin.Get(), D.Get(), &BoxFilter, 0.5f, 1.0f, nullptr, {}, {}), EAssertionFailed);
}

TEST_F(ImagingTest, FilterValues) {
  struct Case {
    TFilterProc F;
    float X, Expected;
  };
  // The box is open at -0.5 and closed at 0.5, so a pixel exactly between two positions counts
  // once. The bell, B-spline and Mitchell values at 0 and on both sides at 1 add up to one: 16/18
  // + 2 * 1/18 for Mitchell.
  const Case Cases[] = {
      {&BoxFilter, 0.5f, 1.0f},       {&BoxFilter, -0.5f, 0.0f},        {&TriangleFilter, 0.25f, 0.75f},
      {&HermiteFilter, 0.5f, 0.5f},   {&BellFilter, 0.0f, 0.75f},       {&BellFilter, 1.0f, 0.125f},
      {&BSplineFilter, 0.0f, 2.0f / 3.0f}, {&BSplineFilter, 1.0f, 1.0f / 6.0f}, {&BSplineFilter, 2.0f, 0.0f},
      {&Lanczos3Filter, 0.0f, 1.0f},  {&Lanczos3Filter, 3.0f, 0.0f},    {&MitchellFilter, 0.0f, 16.0f / 18.0f},
      {&MitchellFilter, 1.0f, 1.0f / 18.0f}, {&MitchellFilter, 2.0f, 0.0f},
  };
  for (const Case& C : Cases) EXPECT_NEAR(C.F(C.X), C.Expected, 1e-6f) << C.X;
}

// ---------------------------------------------------------------------------------------------
// Contours

TEST_F(ImagingTest, ContourPresets) {
  TCurvesData C;
  EXPECT_EQ(C.PresetIndex, 0);
  C.LoadPreset(0);
  for (int32_t I = 0; I < 256; ++I) EXPECT_EQ(C.Table[I], I);

  C.LoadPreset(1);  // "Cone"
  EXPECT_EQ(C.PresetIndex, 1);
  EXPECT_EQ(C.Table[0], 0);
  EXPECT_EQ(C.Table[128], 255);
  EXPECT_EQ(C.Table[255], 0);
  // Equal neighbours are allowed on both slopes, so the curve may be flat in places but must not
  // turn back before or after its peak at 128.
  for (int32_t I = 1; I <= 128; ++I) EXPECT_GE(C.Table[I], C.Table[I - 1]) << I;
  for (int32_t I = 129; I < 256; ++I) EXPECT_LE(C.Table[I], C.Table[I - 1]) << I;

  C.LoadPreset(3);  // "Cove - Deep"
  EXPECT_EQ(C.Table[0], 63);
  for (int32_t I = 192; I < 256; ++I) EXPECT_EQ(C.Table[I], 255);

  uint8_t Kept[256];
  std::memcpy(Kept, C.Table, 256);
  // An index outside the presets only sets PresetIndex to -1; the table stays as the last good
  // load left it.
  for (int32_t Bad : {10, -1}) {
    C.LoadPreset(Bad);
    EXPECT_EQ(C.PresetIndex, -1);
    EXPECT_EQ(std::memcmp(Kept, C.Table, 256), 0);
  }
  EXPECT_EQ(CurvePresetName(5), "Gaussian");
  EXPECT_EQ(CurvePresetName(8), "Ring - Double");
}

TEST_F(ImagingTest, ContourStreamsResetOnBadData) {
  // Writes each number as 16 bits, high byte first, so 256 becomes the bytes 1, 0. A curve is the
  // number of points N followed by N pairs of X and Y.
  auto Stream = [](const std::vector<int32_t>& Words) {
    std::string S;
    for (int32_t W : Words) S += {char(uint8_t(W >> 8)), char(uint8_t(W))};
    return New<TStringStream>(S);
  };
  const std::vector<std::vector<int32_t>> Bad = {
      {1, 0, 0},                          // N = 1
      {256, 0, 0, 255, 255},              // N = 256
      {2, 0, 0, 256, 255},                // X = 256
      {3, 0, 0, 10, 300, 255, 255},       // a middle Y above 255
      {3, 0, 0, 10},                      // data ends early
  };
  for (const auto& Words : Bad) {
    TCurvesData C;
    // Loads a table that is not the identity first. Without it the check below could not tell a
    // reset from a table that was never touched.
    C.LoadPreset(1);
    EXPECT_FALSE(C.LoadFromStream(Stream(Words).Get()));
    for (int32_t I = 0; I < 256; ++I) ASSERT_EQ(C.Table[I], I);
    EXPECT_TRUE(C.Points.empty());
  }
  // Consecutive middle points with the same X: only the first takes part.
  TCurvesData A, B;
  // Two middle points share X = 50. The table must match the curve without the second one, so
  // entry 50 is 100 and not 200.
  ASSERT_TRUE(A.LoadFromStream(Stream({4, 0, 0, 50, 100, 50, 200, 255, 255}).Get()));
  ASSERT_TRUE(B.LoadFromStream(Stream({3, 0, 0, 50, 100, 255, 255}).Get()));
  EXPECT_EQ(std::memcmp(A.Table, B.Table, 256), 0);
  EXPECT_EQ(A.Table[50], 100);
}

// ---------------------------------------------------------------------------------------------
// Drop shadows

TEST_F(ImagingTest, ShadowSizes) {
  struct Case {
    double ProducerSize;
    int32_t W, H, Margin;
  };
  // The listed margins equal 2.5 * (size + 1) rounded up: 2.5 gives 3, 20 stays 20 and 7.5 gives
  // 8.
  const Case Cases[] = {{0, 10, 10, 3}, {7, 12, 5, 20}, {2, 3, 7, 8}};
  for (const Case& C : Cases) {
    RefPtr<TSysBitmap> Src = Filled(C.W, C.H, PixelFormatA8R8G8B8, 0xFF);
    RefPtr<TShadowProducer> P = New<TShadowProducer>(TResampleProgress{});
    P->Size = C.ProducerSize;
    P->Colour = 0xFF000000u;
    RefPtr<TImage> Shadow = P->Produce(Src.Get(), u"pic");
    ASSERT_TRUE(Shadow);
    EXPECT_EQ(Shadow->Params.Width, C.W + 2 * C.Margin);
    EXPECT_EQ(Shadow->Params.Height, C.H + 2 * C.Margin);
    EXPECT_EQ(Shadow->Params.Name, u"pic");
    // The mask is blurred at a size reduced by this factor. For size 2 and a 3 x 7 source the
    // shadow is 19 x 23, so Small is round(19 / 3) + 1 = 7 wide and round(23 / 3) + 1 = 9 high.
    const double S = C.ProducerSize + 1;
    EXPECT_EQ(P->DropShadow->Small->Width, Round32((C.W + 2 * C.Margin) / S) + 1);
    EXPECT_EQ(P->DropShadow->Small->Height, Round32((C.H + 2 * C.Margin) / S) + 1);
  }
}

TEST_F(ImagingTest, ShadowOfTransparentSourceAndContour) {
  RefPtr<TSysBitmap> Src = Filled(6, 4, PixelFormatA8R8G8B8, 0);
  RefPtr<TShadowProducer> P = New<TShadowProducer>(TResampleProgress{});
  P->Size = 1;
  P->Colour = 0xC0123456u;
  RefPtr<TImage> Shadow = P->Produce(Src.Get(), u"clear");
  auto* B = dynamic_cast<TSysBitmap*>(Shadow->GetBitmap());
  ASSERT_NE(B, nullptr);
  // Where nothing is cast, alpha is 0 but the shadow's colour stays in the other channels:
  // 0xC0123456 leaves 0x00123456, not 0.
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) ASSERT_EQ(B->Row32(Y)[X], 0x00123456u);

  // Linear (no table) and an identity curve through the 4096-level table agree within one.
  RefPtr<TSysBitmap> Mask = Filled(9, 9, PixelFormatA8);
  for (int32_t Y = 3; Y < 6; ++Y) std::memset(Mask->Row8(Y) + 3, 255, 3);
  RefPtr<TDropShadow> Lin = New<TDropShadow>(TResampleProgress{});
  Lin->Render(Mask.Get());
  RefPtr<TDropShadow> Id = New<TDropShadow>(TResampleProgress{});
  // Loading -1 changes no table entry but marks the curve as no preset, so rendering goes through
  // the table and not the linear shortcut.
  Id->Curves->LoadPreset(-1);
  Id->Render(Mask.Get());
  // The mask has nine lit pixels. More than nine in the result shows that the blur spread them,
  // and that the two results do not agree merely by both being empty.
  int32_t Lit = 0;
  for (int32_t Y = 0; Y < Lin->Result->Height; ++Y)
    for (int32_t X = 0; X < Lin->Result->Width; ++X) {
      EXPECT_NEAR(Lin->Result->Row8(Y)[X], Id->Result->Row8(Y)[X], 1);
      Lit += Lin->Result->Row8(Y)[X] != 0;
    }
  EXPECT_GT(Lit, 9);
}

// ---------------------------------------------------------------------------------------------
// Tiles and animation parameters

TEST_F(ImagingTest, TileAtlasOfFourByTwo) {
  RefPtr<TSysBitmap> Src = CreateSysBitmap(4, 2, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 4; ++X) Src->Row32(Y)[X] = 0xFF000000u | uint32_t(10 * Y + X);
  // Two columns of tiles in one row, each tile with a border one pixel wide on every side: 4 + 2 *
  // 2 = 8 wide and 2 + 2 * 1 = 4 high.
  RefPtr<TTileBitmap> T = New<TTileBitmap>(Src.Get(), 2, 1, false);
  EXPECT_EQ(T->Width, 8);
  EXPECT_EQ(T->Height, 4);
  EXPECT_EQ(T->TileWidth, 2);
  // Source column behind each atlas column. A border repeats the nearest column of its own tile,
  // not of the tile next to it: atlas column 3 reads source column 1 and column 4 reads column 2.
  const int32_t Cols[8] = {0, 0, 1, 1, 2, 2, 3, 3};
  const int32_t Rows[4] = {0, 0, 1, 1};
  const bool BorderCol[8] = {true, false, false, true, true, false, false, true};
  const bool BorderRow[4] = {true, false, false, true};
  std::vector<uint32_t> Line(8);
  for (int32_t Y = 0; Y < 4; ++Y) {
    T->GetPixels32(Line, 0, 0, Y, 8);
    for (int32_t X = 0; X < 8; ++X) {
      // A border pixel has alpha 0 but keeps its neighbour's colour, which is right for straight
      // alpha.
      const uint32_t Alpha = BorderCol[X] || BorderRow[Y] ? 0u : 0xFF000000u;
      EXPECT_EQ(Line[size_t(X)], Alpha | uint32_t(10 * Rows[Y] + Cols[X])) << X << "," << Y;
    }
  }
  // A request that ends at the atlas's right edge, and one starting on a border column.
  std::vector<uint32_t> Tail(3);
  T->GetPixels32(Tail, 0, 5, 1, 3);
  EXPECT_EQ(Tail, (std::vector<uint32_t>{0xFF000002u, 0xFF000003u, 0x00000003u}));
  T->GetPixels32(Tail, 0, 3, 2, 3);
  EXPECT_EQ(Tail, (std::vector<uint32_t>{0x0000000Bu, 0x0000000Cu, 0xFF00000Cu}));
  std::vector<uint8_t> Raw(8);
  // Five pixels are asked for from column 6 of an atlas 8 wide. Only two are left, so the result
  // is 8 bytes.
  EXPECT_EQ(T->GetPixels(Raw, 0, 6, 1, 5), 8);
  EXPECT_EQ(Raw, (std::vector<uint8_t>{3, 0, 0, 0xFF, 3, 0, 0, 0}));
  EXPECT_THROW(T->GetPixels32(Tail, 1, 0, 0, 3), EAssertionFailed);

  // Over premultiplied pixels a border is transparent black: colour above its alpha would show
  // when it is filtered.
  RefPtr<TSysBitmap> Prem = CreateSysBitmap(4, 2, PixelFormatA8r8g8b8);
  Prem->CopyFrom(Src);
  RefPtr<TTileBitmap> P = New<TTileBitmap>(Prem.Get(), 2, 1, false);
  P->GetPixels32(Tail, 0, 5, 1, 3);
  EXPECT_EQ(Tail, (std::vector<uint32_t>{0xFF000002u, 0xFF000003u, 0u}));

  // A width that is not a multiple of the columns keeps every mapped column inside.
  RefPtr<TSysBitmap> Odd = CreateSysBitmap(11, 3, PixelFormatA8);
  for (int32_t X = 0; X < 11; ++X) Odd->Row8(1)[X] = uint8_t(X);
  RefPtr<TTileBitmap> O = New<TTileBitmap>(Odd.Get(), 4, 1, false);
  // Tiles are 11 div 4 = 2 wide, so four of them with borders cover 16 of the 19 columns. The
  // three left over must still map into the source.
  EXPECT_EQ(O->Width, 19);
  std::vector<uint8_t> All(19);
  O->GetPixels8(All, 0, 0, 2, 19);
  // Border columns are compared too: in A8 they keep the source value and are not cleared.
  for (int32_t X = 0; X < 19; ++X) {
    bool B;
    const int32_t SX = O->SourceColumn(X, B);
    EXPECT_GE(SX, 0);
    EXPECT_LT(SX, 11);
    EXPECT_EQ(All[size_t(X)], SX);
  }
}

// What one texture of an atlas holds: the whole atlas when it fits a texture and a page with its
// cells' borders, else the block of whole cells around the frame within both; a cell too wide for
// a texture with its border, or narrower than a pixel, alone and as it is. Every texture is within
// MaxLevelSide, and the cell drawn is the frame's own pixels of the level.
TEST_F(ImagingTest, AnAtlasPageFitsATextureWhateverTheGrid) {
  struct Case {
    const char* What;
    TBitmapSize Level;
    int32_t Columns, Rows, Column, Row;
    bool Whole, Bordered;
    TRect Window;  // checked when not empty
  };
  const Case Cases[] = {
      {"four by two cells of 16", {64, 32}, 4, 2, 1, 1, true, true, {0, 0, 64, 32}},
      {"twelve frames of 512", {6144, 512}, 12, 1, 11, 0, true, true, {0, 0, 6144, 512}},
      {"4096 x 4096 cells of 8190 pixels", {8190, 8190}, 4096, 4096, 4000, 3000, false, true, {}},
      {"a column of 4096 cells", {8190, 8190}, 1, 4096, 0, 4095, false, true, {}},
      {"a row of 4096 cells", {8190, 8190}, 4096, 1, 4095, 0, false, true, {}},
      {"ten by ten cells of 300", {3000, 3000}, 10, 10, 9, 9, false, true, {}},
      {"a grid finer than the picture", {1000, 600}, 4096, 4096, 4095, 2048, false, false, {999, 300, 1000, 301}},
      {"one cell of 8192 pixels", {8192, 8192}, 1, 1, 0, 0, true, false, {0, 0, 8192, 8192}},
      {"two cells of 4096 x 8192", {8192, 8192}, 2, 1, 1, 0, false, false, {4096, 0, 8192, 8192}},
      {"a frame past the grid", {64, 32}, 4, 2, 9, 9, true, true, {0, 0, 64, 32}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const TAtlasPage P = AtlasPageOf(C.Level, C.Columns, C.Rows, C.Column, C.Row);
    EXPECT_EQ(P.Whole(C.Level), C.Whole);
    EXPECT_EQ(P.Bordered, C.Bordered);
    if (C.Window.Right > 0) EXPECT_EQ(P.Window, C.Window);
    EXPECT_TRUE(P.Window.Left >= 0 && P.Window.Top >= 0 && P.Window.Right <= C.Level.Width &&
                P.Window.Bottom <= C.Level.Height && P.Window.Width() > 0 && P.Window.Height() > 0);
    // Columns and Rows of the page count the cells it holds, not those of the grid. Each bordered
    // cell adds two pixels: twelve frames of 512 make 6144 + 24 = 6168.
    const int64_t TexW = P.Window.Width() + (P.Bordered ? 2 * P.Columns : 0);
    const int64_t TexH = P.Window.Height() + (P.Bordered ? 2 * P.Rows : 0);
    EXPECT_LE(TexW, MaxLevelSide);
    EXPECT_LE(TexH, MaxLevelSide);
    // The limit on area applies to a block of several cells. A cell on its own page cannot be
    // divided further, so it is exempt.
    if (!P.Whole(C.Level) && P.Columns * P.Rows > 1) EXPECT_LE(TexW * TexH, AtlasPageTexels);
    // The cell lies in the texture, and is the frame's own pixels of the level.
    EXPECT_TRUE(P.Cell.Left >= 0 && P.Cell.Top >= 0 && P.Cell.Right <= TexW && P.Cell.Bottom <= TexH);
    // Whole division gives 0 when the grid is finer than the picture, and the checks on the cell's
    // size and place are then skipped.
    const int32_t TW = C.Level.Width / C.Columns, TH = C.Level.Height / C.Rows;
    // A frame past the grid shows the last cell: 9, 9 in a grid of four by two becomes column 3,
    // row 1.
    const int32_t Column = std::min(C.Column, C.Columns - 1), Row = std::min(C.Row, C.Rows - 1);
    if (TW > 0 && TH > 0) {
      EXPECT_EQ(P.Cell.Width(), TW);
      EXPECT_EQ(P.Cell.Height(), TH);
      // Recovers the cell's place in the page from its left edge, 1 + In * (TW + 2). With cells of
      // 16, an edge at 19 gives 18 / 18 = 1, which must lead back to level column 16. A page
      // without borders holds one cell, so its place is 0.
      const int32_t In = P.Bordered ? (P.Cell.Left - 1) / (TW + 2) : 0, Down = P.Bordered ? (P.Cell.Top - 1) / (TH + 2) : 0;
      EXPECT_EQ(P.Window.Left + In * TW, Column * TW);
      EXPECT_EQ(P.Window.Top + Down * TH, Row * TH);
    }
  }
}

TEST_F(ImagingTest, AnimationParams) {
  struct Case {
    std::string Text;
    int32_t FrameCount;
    std::vector<int32_t> Expected;
  };
  // Missing delays repeat the last one given, surplus ones are dropped, and an empty text gives
  // 100 throughout. A part that is not a number counts as 0, not as 100.
  const Case Cases[] = {
      {"50,80", 4, {50, 80, 80, 80}},
      {"", 4, {100, 100, 100, 100}},
      {"10,20,30", 2, {10, 20}},
      {"x,7", 3, {0, 7, 7}},
  };
  for (const Case& C : Cases) {
    TImageAnimationParams P;
    // Must be set before parsing, because it decides how many intervals are produced.
    P.FrameCount = C.FrameCount;
    ParseFrameDelays(TByteString::FromString(C.Text), P);
    EXPECT_EQ(P.Intervals, C.Expected) << C.Text;
  }
  // Tiles are 100 / 4 = 25 by 50 / 2 = 25, so column 1, row 1 spans 25 to 50 in both directions.
  const TFloatRect R = AnimationTileRect(100, 50, 4, 2, 1, 1);
  EXPECT_EQ(R.Left, 25.0f);
  EXPECT_EQ(R.Top, 25.0f);
  EXPECT_EQ(R.Right, 50.0f);
  EXPECT_EQ(R.Bottom, 50.0f);
  TImageAnimationParams A = DefaultImageAnimationParams, B = DefaultImageAnimationParams;
  EXPECT_TRUE(SameImageAnimationParams(A, B));
  B.Intervals = {100};
  EXPECT_FALSE(SameImageAnimationParams(A, B));
  // Makes the intervals equal again, so that Offset is the only difference left to be found.
  A.Intervals = {100};
  A.Offset = 0.5;
  EXPECT_FALSE(SameImageAnimationParams(A, B));
}

}  // namespace app::imaging_test
