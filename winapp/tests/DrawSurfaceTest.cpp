// The abstract draw surface: classifying draw states, the bounds of a placed image, the
// antialiased fill built from integer fills, and tiling.
#include "winapp/kvDrawSurface.h"

#include <gtest/gtest.h>

#include <vector>

#include "winapp/tests/DrawTestSupport.h"

namespace app {
namespace drawsurface_test {

using testsupport::MakeSolidImage;

// Records the fills and image placements it is asked for.
class TRecordingSurface : public TDrawSurface {
public:
  struct TFill {
    TRect Rect;
    uint32_t Color;
  };
  std::vector<TFill> Fills;
  std::vector<TPoint> Placed;
  void FillRect(const TRect& Rect, uint32_t Color) override { Fills.push_back({Rect, Color}); }
  void DrawTextElement(TTextElement*, TPoint, const TRect&) override {}
  void DrawImage(TImage*, const TRect&, int32_t X, int32_t Y) override { Placed.push_back({X, Y}); }
  void DrawImageEx(TImage*, const TRect&, TDrawState&) override {}
  // The alpha each pixel of row Y would receive (0 when no fill covers it), columns 0..Width-1.
  std::vector<int32_t> RowAlpha(int32_t Y, int32_t Width) const {
    std::vector<int32_t> A(size_t(Width), 0);
    for (const TFill& F : Fills)
      for (int32_t X = std::max(F.Rect.Left, 0); X < std::min(F.Rect.Right, Width); ++X)
        if (Y >= F.Rect.Top && Y < F.Rect.Bottom) A[size_t(X)] = int32_t(F.Color >> 24);
    return A;
  }
  int32_t NonEmptyFills() const {
    int32_t N = 0;
    for (const TFill& F : Fills) N += !IsRectEmpty(F.Rect);
    return N;
  }
};

struct TAxesCase {
  TFloatPoint AxisX, AxisY;
  uint8_t Kind;
};

TEST(DrawState, SetDrawStateAxesClassifiesKind) {
  const TAxesCase Cases[] = {
      {{1, 0}, {0, 1}, dk_Translate},
      {{1, 0}, {0, 1.0000005f}, dk_Translate},  // below the tolerance
      {{2, 0}, {0, 1}, dk_Scale},
      {{1, 0}, {0, -1}, dk_Scale},
      {{1, 0.01f}, {0, 1}, dk_Affine},
      {{2, 0}, {0.5f, 1}, dk_Affine},
  };
  for (const TAxesCase& C : Cases) {
    TDrawState S;
    SetDrawStateAxes(S, C.AxisX, C.AxisY);
    EXPECT_EQ(S.Kind, C.Kind) << C.AxisX.X << "," << C.AxisX.Y << " " << C.AxisY.X << "," << C.AxisY.Y;
    EXPECT_EQ(S.AxisY.Y, C.AxisY.Y);
  }
  TDrawState S;
  SetDrawStateAxes(S, {3, 1}, {1, 3});
  ResetDrawStateAxes(S);
  EXPECT_EQ(S.Kind, dk_Translate);
  EXPECT_EQ(S.AxisX.X, 1);
  EXPECT_EQ(S.AxisY.X, 0);
}

TEST(DrawState, InitClearsTheStateAndItsCache) {
  int32_t Freed = 0;
  class TCounted : public TRefObject {
  public:
    int32_t* F;
    explicit TCounted(int32_t* AF) : F(AF) {}

  protected:
    void Dispose() override {
      ++*F;
      TRefObject::Dispose();
    }
  };
  TDrawState S;
  S.Origin = {3, 4};
  S.Opacity = 0.25f;
  S.EdgeFlag = 1;
  S.Cache = New<TCounted>(&Freed);
  ClearDrawStateObject(S);
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(S.Cache, nullptr);
  S.Cache = New<TCounted>(&Freed);
  InitDrawState(S);
  EXPECT_EQ(Freed, 2);
  EXPECT_EQ(S.Origin.X, 0);
  EXPECT_EQ(S.Opacity, 1.0f);
  EXPECT_EQ(S.EdgeFlag, 0);
  DrawStateTranslate(S, 2.5f, -1);
  EXPECT_EQ(S.Origin.X, 2.5f);
  EXPECT_EQ(S.Origin.Y, -1);
}

struct TBoundsCase {
  const char* Name;
  TFloatPoint Origin, AxisX, AxisY;
  int32_t W, H;
  TRect Bounds;
};

TEST(DrawState, TransformRectBoundsFloorsLowAndCeilsHighSides) {
  const TBoundsCase Cases[] = {
      {"translate", {1.5f, -0.5f}, {1, 0}, {0, 1}, 10, 4, {1, -1, 12, 4}},
      {"scale up", {10, 0}, {2, 0}, {0, 0.5f}, 10, 4, {10, 0, 30, 2}},
      {"mirrored", {10, 5}, {-1, 0}, {0, -1.5f}, 4, 4, {6, -1, 10, 5}},
      {"zero scale", {10.5f, 0}, {0, 0}, {0, 1}, 4, 4, {10, 0, 11, 4}},
      {"rotated", {10, 10}, {0, 1}, {-1, 0}, 4, 2, {8, 10, 10, 14}},
  };
  for (const TBoundsCase& C : Cases) {
    TDrawState S;
    S.Origin = C.Origin;
    SetDrawStateAxes(S, C.AxisX, C.AxisY);
    EXPECT_EQ(TransformRectBounds(S, C.W, C.H), C.Bounds) << C.Name;
  }
}

TEST(DrawSurface, ScaleColorAlphaKeepsTheColourAndScalesAlpha) {
  EXPECT_EQ(ScaleColorAlpha(0xFFAABBCCu, 256), 0xFFAABBCCu);
  EXPECT_EQ(ScaleColorAlpha(0xFFAABBCCu, 300), 0xFFAABBCCu);
  EXPECT_EQ(ScaleColorAlpha(0xFFAABBCCu, 128), 0x7FAABBCCu);  // 255 * 128 div 256
  EXPECT_EQ(ScaleColorAlpha(0x80AABBCCu, 1), 0x00AABBCCu);
}

TEST(DrawSurface, CoverSpansOfFractionalEdges) {
  TCoverSpan S;
  ASSERT_TRUE(InitCoverSpan(S, 0.5f, 2.5f));
  EXPECT_EQ(S.First, 0);
  EXPECT_EQ(S.Last, 3);
  EXPECT_EQ(S.StartCover, 128);
  EXPECT_EQ(S.EndCover, 128);
  ASSERT_TRUE(InitCoverSpan(S, -1.25f, 2));
  EXPECT_EQ(S.First, -2);  // a floor, not a truncation
  EXPECT_EQ(S.Last, 2);
  EXPECT_EQ(S.StartCover, 64);
  EXPECT_EQ(S.EndCover, 256);  // a whole last pixel
  EXPECT_FALSE(InitCoverSpan(S, 3, 3));
  EXPECT_FALSE(InitCoverSpan(S, 3.5f, 3));
  // A reversed interval inside one pixel passes here; its colours then refuse it.
  ASSERT_TRUE(InitCoverSpan(S, 3.5f, 3.25f));
  EXPECT_FALSE(SetCoverSpanColors(S, 0xFFFFFFFFu));
}

TEST(DrawSurface, FillFloatRectHalfCoveredEdgeColumns) {
  TRecordingSurface S;
  S.FillFloatRect({0.5f, 0, 2.5f, 1}, 0xFFFF0000u);
  EXPECT_EQ(S.RowAlpha(0, 4), (std::vector<int32_t>{127, 255, 127, 0}));
  for (const auto& F : S.Fills) EXPECT_EQ(F.Color & 0x00FFFFFFu, 0x00FF0000u);
}

TEST(DrawSurface, FillFloatRectRowsWeighTheColumns) {
  // Top row a quarter covered, bottom row three quarters: every colour scaled by the row.
  TRecordingSurface S;
  S.FillFloatRect({0, 0.75f, 2, 3.75f}, 0xFF00FF00u);
  EXPECT_EQ(S.RowAlpha(0, 2), (std::vector<int32_t>{63, 63}));    // 255 * 64 div 256
  EXPECT_EQ(S.RowAlpha(1, 2), (std::vector<int32_t>{255, 255}));
  EXPECT_EQ(S.RowAlpha(2, 2), (std::vector<int32_t>{255, 255}));
  EXPECT_EQ(S.RowAlpha(3, 2), (std::vector<int32_t>{191, 191}));  // 255 * 192 div 256
  // One row and one column: the two coverages combine.
  TRecordingSurface One;
  One.FillFloatRect({1.25f, 0.25f, 1.75f, 0.75f}, 0xFF0000FFu);
  ASSERT_EQ(One.Fills.size(), 1u);
  EXPECT_EQ(One.Fills[0].Rect, (TRect{1, 0, 2, 1}));
  EXPECT_EQ(One.Fills[0].Color >> 24, 63u);  // (255 * 128 div 256) * 128 div 256
}

TEST(DrawSurface, FillFloatRectWithoutCoverageDrawsNothing) {
  TRecordingSurface S;
  S.FillFloatRect({2, 0, 2, 5}, 0xFFFFFFFFu);  // Left = Right
  S.FillFloatRect({2, 3, 6, 3}, 0xFFFFFFFFu);  // Top = Bottom
  // One pixel, half covered from the left and 128.25 / 256 from the right: nothing remains.
  S.FillFloatRect({2.5f, 0, 2.5f + 1.0f / 1024, 5}, 0xFFFFFFFFu);
  EXPECT_TRUE(S.Fills.empty());
}

struct TTileCase {
  TRect Rect;
  TPoint Anchor;
  int32_t Count;
  TPoint First;
};

TEST(DrawSurface, TileImageCoversTheRectangleFromTheAnchor) {
  Initialize_imaging();
  RefPtr<TImage> Image = MakeSolidImage(16, 10, PixelFormatR8G8B8, {0, 0, 0});
  const TTileCase Cases[] = {
      {{0, 0, 40, 25}, {0, 0}, 3 * 3, {0, 0}},     // ceil(40 / 16) x ceil(25 / 10)
      {{0, 0, 32, 20}, {0, 0}, 2 * 2, {0, 0}},     // exact multiples
      {{5, 5, 21, 15}, {5, 5}, 1 * 1, {5, 5}},
      {{20, 12, 40, 25}, {0, 0}, 2 * 2, {16, 10}},  // the grid continues from the anchor
      {{0, 0, 40, 25}, {10, 8}, 2 * 2, {10, 8}},    // anchor inside: the band before it stays bare
  };
  for (const TTileCase& C : Cases) {
    TRecordingSurface S;
    S.TileImage(C.Rect, Image.Get(), C.Anchor);
    ASSERT_EQ(int32_t(S.Placed.size()), C.Count) << C.Rect.Left << "," << C.Rect.Top;
    EXPECT_EQ(S.Placed.front(), C.First);
  }
  TRecordingSurface S;
  S.TileImage({0, 0, 40, 25}, nullptr, {0, 0});
  EXPECT_TRUE(S.Placed.empty());
}

}  // namespace drawsurface_test
}  // namespace app
