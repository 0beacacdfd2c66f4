// Nine-patch stretching: the grid rule (margins wider than the rectangle, negative or huge
// margins from damaged skins), exact bilinear samples, 1:1 cells, one-pixel rectangles,
// drawing clipped at the target's edge, uniform centres and skins cut from odd rectangles.
#include "controls/kvNinePatchUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "imaging/Imaging.h"
#include "imaging/kvPixelFormat.h"

namespace app {
namespace {

class NinePatchTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

RefPtr<TDirectBitmap> Bitmap(int32_t W, int32_t H, uint32_t Fill = 0) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(W, H, PixelFormatA8R8G8B8);
  if (Fill) B->FillRect(TRect{0, 0, W, H}, Fill);
  return B;
}

uint32_t Px(TDirectBitmap* B, int32_t X, int32_t Y) { return B->Rows32(Y)[X]; }

// A skin whose columns show their own colour: left margin red, centre green, right margin blue.
RefPtr<TDirectBitmap> ThreeColumnSkin(int32_t Margin, int32_t Centre, int32_t H) {
  RefPtr<TDirectBitmap> B = Bitmap(2 * Margin + Centre, H);
  B->FillRect(TRect{0, 0, Margin, H}, 0xFFFF0000);
  B->FillRect(TRect{Margin, 0, Margin + Centre, H}, 0xFF00FF00);
  B->FillRect(TRect{Margin + Centre, 0, 2 * Margin + Centre, H}, 0xFF0000FF);
  return B;
}

// A patch made of a reduced level of its skin keeps the skin's margins where it is drawn: its
// cells of the level's pixels are stretched to them.
TEST_F(NinePatchTest, CellsOfAReducedSkinAreDrawnAtTheSkinsMargins) {
  T9Patch P;
  RefPtr<TDirectBitmap> Skin = ThreeColumnSkin(1, 2, 1);  // a skin of margins 2 at half its size
  Init9Patch(P, Skin, 1, 0, 1, 0);
  P.DrawnMargins = TRect{2, 0, 2, 0};
  RefPtr<TDirectBitmap> T = Bitmap(10, 1);
  Draw9Patch(T, TRect{0, 0, 10, 1}, P);
  for (int32_t X : {0, 1}) EXPECT_EQ(Px(T, X, 0), 0xFFFF0000u) << X;
  for (int32_t X : {2, 7}) EXPECT_EQ(Px(T, X, 0), 0xFF00FF00u) << X;
  for (int32_t X : {8, 9}) EXPECT_EQ(Px(T, X, 0), 0xFF0000FFu) << X;
  Init9Patch(P, Skin, 1, 0, 1, 0);
  EXPECT_EQ(P.DrawnMargins, P.Margins) << "a skin taken as it is draws its own margins";
}

TEST_F(NinePatchTest, GridLines) {
  const struct {
    int32_t Lo, Hi, MarginLo, MarginHi;
    int32_t Lines[4];
  } Cases[] = {
      {0, 100, 10, 20, {0, 10, 80, 100}},
      {0, 10, 8, 8, {0, 5, 5, 10}},        // margins wider than the span meet at the midpoint
      {5, 15, 8, 8, {5, 10, 10, 15}},
      {0, 1, 2, 2, {0, 0, 0, 1}},
      {0, 10, -4, -4, {0, 0, 10, 10}},     // negative margins of a damaged skin count as none
      {0, 10, INT_MAX, INT_MAX, {0, 5, 5, 10}},  // no overflow
      {-7, 2, 0, 0, {-7, -7, 2, 2}},
  };
  for (const auto& C : Cases)
    for (int32_t K = 0; K <= 3; ++K)
      EXPECT_EQ(NinePatchGridLine(K, C.Lo, C.Hi, C.MarginLo, C.MarginHi), C.Lines[K])
          << C.Lo << ".." << C.Hi << " margins " << C.MarginLo << "," << C.MarginHi << " line " << K;
  EXPECT_EQ(NinePatchGridLine(-1, 3, 9, 1, 1), 3);
  EXPECT_EQ(NinePatchGridLine(4, 3, 9, 1, 1), 9);
  EXPECT_EQ(Get9PatchCell(2, 1, TRect{10, 20, 50, 60}, TRect{5, 6, 7, 8}), (TRect{43, 26, 50, 52}));
}

TEST_F(NinePatchTest, MarginsWiderThanTheRectangleShareIt) {
  T9Patch P;
  RefPtr<TDirectBitmap> Skin = ThreeColumnSkin(8, 4, 2);
  Init9Patch(P, Skin, 8, 0, 8, 0);
  RefPtr<TDirectBitmap> T = Bitmap(10, 2);
  Draw9Patch(T, TRect{0, 0, 10, 2}, P);
  for (int32_t X = 0; X < 10; ++X) EXPECT_EQ(Px(T, X, 1), X < 5 ? 0xFFFF0000u : 0xFF0000FFu) << X;
}

TEST_F(NinePatchTest, BilinearSamplesAreCornerAligned) {
  RefPtr<TDirectBitmap> Skin = Bitmap(2, 1);
  Skin->Rows32(0)[0] = 0xFF000000;
  Skin->Rows32(0)[1] = 0xFFC8C8C8;  // 200 grey
  T9Patch P;
  Init9Patch(P, Skin, 0, 0, 0, 0);
  RefPtr<TDirectBitmap> T = Bitmap(5, 3);
  Draw9Patch(T, TRect{0, 0, 5, 3}, P);
  const uint32_t Expected[] = {0, 50, 100, 150, 200};  // fractions 0, 16384, 32768, 49152, and the end
  for (int32_t X = 0; X < 5; ++X)
    for (int32_t Y = 0; Y < 3; ++Y) EXPECT_EQ(Px(T, X, Y), 0xFF000000u | Expected[X] * 0x010101u) << X << "," << Y;
}

TEST_F(NinePatchTest, SameSizeDrawsEveryCellOneToOneComposited) {
  RefPtr<TDirectBitmap> Skin = Bitmap(5, 3);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 5; ++X) Skin->Rows32(Y)[X] = 0xFF000000u | uint32_t(X * 40 + Y * 7);
  Skin->Rows32(1)[2] = 0x00000000;  // a transparent pixel keeps what lies under it
  T9Patch P;
  Init9Patch(P, Skin, 1, 1, 1, 1);
  EXPECT_EQ(P.Flags, 0u) << "a centre of three colours is resampled, not filled";
  RefPtr<TDirectBitmap> T = Bitmap(7, 5, 0xFF102030);
  Draw9Patch(T, TRect{1, 1, 6, 4}, P);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 5; ++X)
      EXPECT_EQ(Px(T, X + 1, Y + 1), X == 2 && Y == 1 ? 0xFF102030u : Skin->Rows32(Y)[X]) << X << "," << Y;
  EXPECT_EQ(Px(T, 0, 0), 0xFF102030u);
}

TEST_F(NinePatchTest, OnePixelWideSamplesTheCellStart) {
  RefPtr<TDirectBitmap> Skin = Bitmap(6, 2);
  for (int32_t X = 0; X < 6; ++X) Skin->FillRect(TRect{X, 0, X + 1, 2}, 0xFF000000u | uint32_t(X * 30));
  T9Patch P;
  Init9Patch(P, Skin, 0, 0, 2, 0);
  RefPtr<TDirectBitmap> T = Bitmap(4, 2);
  Draw9Patch(T, TRect{1, 0, 2, 2}, P);
  // Mid = (1 + 0 + 2 - 2) / 2 = 0, clamped to 1: only the right column keeps a width of 1, and
  // it samples its first skin column (4).
  EXPECT_EQ(Px(T, 1, 0), 0xFF000000u | 120u);
  Init9Patch(P, Skin, 0, 0, 0, 0);
  T = Bitmap(4, 2);
  Draw9Patch(T, TRect{1, 0, 2, 2}, P);
  EXPECT_EQ(Px(T, 1, 1), 0xFF000000u) << "the whole skin is the centre: its first column";
}

TEST_F(NinePatchTest, ClippedDrawingMatchesTheSamePartOfAnUnclippedOne) {
  RefPtr<TDirectBitmap> Skin = Bitmap(9, 7);
  for (int32_t Y = 0; Y < 7; ++Y)
    for (int32_t X = 0; X < 9; ++X) Skin->Rows32(Y)[X] = 0x80000000u | uint32_t(X * 25) << 16 | uint32_t(Y * 35) << 8 | 99;
  T9Patch P;
  Init9Patch(P, Skin, 3, 2, 3, 2);
  RefPtr<TDirectBitmap> Whole = Bitmap(23, 17);
  Draw9Patch(Whole, TRect{0, 0, 23, 17}, P);
  RefPtr<TDirectBitmap> Part = Bitmap(10, 8);
  Draw9Patch(Part, TRect{-5, -4, 18, 13}, P);  // left of and above the target, past its right and bottom
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 10; ++X) ASSERT_EQ(Px(Part, X, Y), Px(Whole, X + 5, Y + 4)) << X << "," << Y;
  RefPtr<TDirectBitmap> Outside = Bitmap(4, 4);
  Draw9Patch(Outside, TRect{10, 10, 20, 20}, P);
  Draw9Patch(Outside, TRect{2, 2, 2, 9}, P);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(Px(Outside, X, Y), 0u);
}

TEST_F(NinePatchTest, UniformCentres) {
  const struct {
    uint32_t Centre, Under, Expected;
  } Cases[] = {
      {0x00FF00FF, 0xFF123456, 0xFF123456},  // transparent: nothing drawn
      {0xFF00FF00, 0xFF123456, 0xFF00FF00},  // opaque: a plain fill
      {0x80FFFFFF, 0xFF000000, 0xFF7F7F7F},  // half: composited over an opaque pixel (255 x 128 / 256)
  };
  for (const auto& C : Cases) {
    RefPtr<TDirectBitmap> Skin = Bitmap(6, 6, C.Centre);
    Skin->FillRect(TRect{0, 0, 6, 1}, 0xFF0000FF);
    T9Patch P;
    Init9Patch(P, Skin, 1, 1, 1, 1);
    EXPECT_EQ(P.Flags, NinePatchUniformCentre);
    RefPtr<TDirectBitmap> T = Bitmap(20, 20, C.Under);
    Draw9Patch(T, TRect{0, 0, 20, 20}, P);
    EXPECT_EQ(Px(T, 10, 10), C.Expected) << std::hex << C.Centre;
    EXPECT_EQ(Px(T, 10, 0), 0xFF0000FFu);
  }
}

TEST_F(NinePatchTest, HorizontalThreePartStretch) {
  T9Patch P;
  RefPtr<TDirectBitmap> Skin = ThreeColumnSkin(2, 3, 3);
  Init9Patch(P, Skin, 2, 0, 2, 0);
  RefPtr<TDirectBitmap> T = Bitmap(30, 10);
  Draw9Patch(T, TRect{0, 0, 30, 10}, P);
  for (int32_t Y = 0; Y < 10; ++Y) {
    EXPECT_EQ(Px(T, 1, Y), 0xFFFF0000u);
    EXPECT_EQ(Px(T, 15, Y), 0xFF00FF00u);
    EXPECT_EQ(Px(T, 28, Y), 0xFF0000FFu);
  }
}

TEST_F(NinePatchTest, DamagedSkinsAndEmptyRecords) {
  RefPtr<TDirectBitmap> Skin = Bitmap(8, 4, 0xFF404040);
  T9Patch P;
  Init9PatchRect(P, Skin, TRect{100, 0, 200, 4}, 1, 1, 1, 1);
  EXPECT_FALSE(P.Bitmap) << "a cell wholly outside the strip";
  EXPECT_EQ(P.Rect, TRect());
  Init9PatchRect(P, Skin, TRect{6, -2, 2000000000, 3}, 0, 0, 0, 0);
  ASSERT_TRUE(P.Bitmap);
  EXPECT_EQ(P.Rect, (TRect{0, 0, 2, 3})) << "cut to the source, never larger than it";
  Init9PatchRect(P, Skin, TRect{5, 0, 3, 4}, 0, 0, 0, 0);
  EXPECT_FALSE(P.Bitmap) << "an inverted rectangle";
  Init9Patch(P, Skin, -5, INT_MIN, INT_MAX, 3);
  RefPtr<TDirectBitmap> T = Bitmap(12, 12);
  Draw9Patch(T, TRect{0, 0, 12, 12}, P);
  EXPECT_EQ(Px(T, 11, 11), 0xFF404040u);
  Free9Patch(P);
  EXPECT_FALSE(P.Bitmap);
  EXPECT_EQ(P.Margins, TRect());
  RefPtr<TDirectBitmap> Clean = Bitmap(3, 3);
  Draw9Patch(Clean, TRect{0, 0, 3, 3}, P);
  EXPECT_EQ(Px(Clean, 1, 1), 0u);

  RefPtr<TDirectBitmap> Rgb = New<TDirectBitmap>(4, 4, PixelFormatR8G8B8);
  Init9Patch(P, Rgb, 0, 0, 0, 0);  // any source format converts
  ASSERT_TRUE(P.Bitmap);
  EXPECT_EQ(P.Bitmap->PixelFormat, PixelFormatA8R8G8B8);
  try {
    Draw9Patch(Rgb, TRect{0, 0, 4, 4}, P);
    FAIL() << "a 24-bit target is a programming error";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("kvNinePatchUtils"), std::string::npos) << E.what();
  }
}

}  // namespace
}  // namespace app
