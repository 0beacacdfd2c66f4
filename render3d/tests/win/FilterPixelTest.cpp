// The post filters on an off-screen Direct3D 11 device of 64 x 64 under Wine: the item is
// painted into a pooled target of the view's size as the drawer would, filtered onto the
// cleared screen, and the frame read back.
#include "render3d/tests/win/D3DTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "render3d/Dev3DFilters2.h"

namespace app::d3d_test {

namespace {

struct TPaint {
  TRect R;
  uint32_t Color;
};

}  // namespace

class FilterPixelTest : public SceneDeviceTest {
protected:
  void SetUp() override {
    SceneDeviceTest::SetUp();
    ViewPool = New<TRenderTargetManager>(true, false, true);
    ViewPool->SetSize(Size, Size);
  }
  void TearDown() override {
    ViewPool.Reset();
    SceneDeviceTest::TearDown();
  }

  // Paints the rectangles into a view-size target, filters it onto the cleared screen and
  // reads the frame back.
  RefPtr<TSysBitmap> Filtered(TPostFilter* F, std::initializer_list<TPaint> Paint) {
    Begin(0);
    RefPtr<TRenderTargetTexture> Source = ViewPool->Acquire(Screen);
    Screen->SetRenderTarget(Source->GetDeviceTexture(), 0, 0, true);
    Screen->Clear(0, false);
    for (const TPaint& P : Paint) {
      const float L = float(P.R.Left), T = float(P.R.Top), R = float(P.R.Right), B = float(P.R.Bottom);
      Screen->FillQuad({L, T, 0}, {R, T, 0}, {L, B, 0}, {R, B, 0}, P.Color, P.Color, P.Color, P.Color);
    }
    Screen->SetRenderTarget(nullptr, 0, 0, true);
    TScreenCamera C;
    Screen->GetCamera(C);
    F->Prepare();
    F->Apply(Source, C);
    Screen->SetCamera(C);
    return Frame();
  }

  static int64_t AlphaSum(TSysBitmap* F) {
    int64_t S = 0;
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X) S += PixelAt(F, X, Y).A;
    return S;
  }
  static int Alpha(TSysBitmap* F, int32_t X, int32_t Y) { return PixelAt(F, X, Y).A; }

  RefPtr<TRenderTargetManager> ViewPool;
};

constexpr double Pi = std::numbers::pi;
constexpr TFloatRect Whole{0, 0, 64, 64};

// A white 8 x 8 square blurred by 16 pixels (8 at half resolution): the falloff mirrors about
// the square's centre across and down, and the kernel keeps the total. Measured: the summed
// alpha is 16388 against the square's 16320 (+0.4 %), mirrored pixels differ by at most 1.
TEST_F(FilterPixelTest, ABlurredSquareFallsOffSymmetricallyAndKeepsItsTotal) {
  RefPtr<TBlurFilter> F = New<TBlurFilter>(Screen.Get());
  F->SetParams(16, {28, 28, 36, 36}, Whole, false, false);
  RefPtr<TSysBitmap> B = Filtered(F, {{{28, 28, 36, 36}, 0xFFFFFFFF}});
  const int64_t Square = 64 * 255;
  EXPECT_NEAR(double(AlphaSum(B)), double(Square), Square * 0.02);
  EXPECT_LT(Alpha(B, 31, 31), 200);  // blurred, not copied
  EXPECT_GT(Alpha(B, 20, 31), 0);    // spread past the square
  EXPECT_EQ(Alpha(B, 5, 31), 0);
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      EXPECT_NEAR(Alpha(B, X, Y), Alpha(B, Size - 1 - X, Y), 2) << X << ", " << Y;
      EXPECT_NEAR(Alpha(B, X, Y), Alpha(B, X, Size - 1 - Y), 2) << X << ", " << Y;
      EXPECT_NEAR(Alpha(B, X, Y), Alpha(B, Y, X), 2) << X << ", " << Y;
    }
}

// The clip cuts the item (16 .. 48 across) at 32, and only the visible part was drawn. Mode 1
// continues the cut edge before blurring, so it stays solid (255 measured); mode 0 fades there
// (169 measured). Through the clip view nothing lands left of the cut in either mode.
TEST_F(FilterPixelTest, BlurModeOneKeepsACutEdgeSolidWhereModeZeroFades) {
  for (bool Keep : {true, false}) {
    RefPtr<TBlurFilter> F = New<TBlurFilter>(Screen.Get());
    F->SetParams(8, {16, 16, 48, 48}, {32, 0, 64, 64}, Keep, true);
    RefPtr<TSysBitmap> B = Filtered(F, {{{32, 16, 48, 48}, 0xFFFFFFFF}});
    if (Keep) {
      EXPECT_GE(Alpha(B, 32, 32), 250);
      EXPECT_GE(Alpha(B, 33, 32), 250);
    } else {
      EXPECT_LE(Alpha(B, 32, 32), 200);
      EXPECT_GE(Alpha(B, 32, 32), 100);
      EXPECT_LT(Alpha(B, 32, 32), Alpha(B, 36, 32));
    }
    EXPECT_EQ(Alpha(B, 31, 32), 0) << Keep;
    EXPECT_EQ(Alpha(B, 20, 32), 0) << Keep;
    // The right edge is not cut: it fades in both modes.
    EXPECT_LT(Alpha(B, 48, 32), 128) << Keep;
    EXPECT_GE(Alpha(B, 40, 32), 250) << Keep;
  }
}

// A 4 x 4 square blurred by 16 pixels (radius 8) along 0, 90 and 45 degrees: the result is the
// same turned half a circle about the square's centre (measured: within 1), and spreads only
// along the angle.
TEST_F(FilterPixelTest, TheDirectionalBlurIsSymmetricAlongItsAngle) {
  for (double A : {0.0, Pi / 2, Pi / 4}) {
    RefPtr<TDirectionBlurFilter> F = New<TDirectionBlurFilter>(Screen.Get());
    F->SetParams(16, {30, 30, 34, 34}, Whole, BlurKindDirectional, 0, A, false, false);
    RefPtr<TSysBitmap> B = Filtered(F, {{{30, 30, 34, 34}, 0xFFFFFFFF}});
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X)
        EXPECT_NEAR(Alpha(B, X, Y), Alpha(B, Size - 1 - X, Size - 1 - Y), 2) << A << " at " << X << ", " << Y;
    // About 7 pixels along the angle each way, nothing across it.
    const double C = std::cos(A), S = std::sin(A);
    const auto At = [&](double T, double N) {
      return Alpha(B, int32_t(std::floor(32 + T * C - N * S)), int32_t(std::floor(32 + T * S + N * C)));
    };
    EXPECT_GT(At(7, 0), 0) << A;
    EXPECT_GT(At(-7, 0), 0) << A;
    EXPECT_EQ(At(12, 0), 0) << A;
    EXPECT_EQ(At(0, 6), 0) << A;
    EXPECT_EQ(At(0, -6), 0) << A;
  }
}

// A 4 x 4 white spot through the lens blur of radius 48 (12 two-pixel taps a direction). With
// BlurParam 1 each pass keeps the brightest tap: the spot grows into a bright hexagon with
// corners up and down (measured half-brightness reach: 23 to 24 pixels toward the six corners,
// 20 to 21 toward the six sides). With 0 it is the plain average over the same hexagon: far
// dimmer, and still reaching further toward the corners (13 to 15) than the sides (11 to 12).
TEST_F(FilterPixelTest, TheLensBlurGrowsABrightSpotIntoAHexagonOrAveragesOverIt) {
  int32_t Centre[2] = {};
  for (int32_t P : {1, 0}) {
    RefPtr<TDirectionBlurFilter> F = New<TDirectionBlurFilter>(Screen.Get());
    F->SetParams(48, {30, 30, 34, 34}, Whole, BlurKindHexBokeh, P, 0, false, false);
    RefPtr<TSysBitmap> B = Filtered(F, {{{30, 30, 34, 34}, 0xFFFFFFFF}});
    Centre[P] = Alpha(B, 31, 31);
    // How far from the centre the picture keeps half its central brightness, in a direction
    // given in degrees (counter-clockwise from the right).
    const auto Reach = [&](int32_t Degrees) {
      const double A = Degrees * Pi / 180;
      int32_t T = 0;
      for (int32_t K = 0; K < 32; ++K) {
        const int32_t X = int32_t(std::floor(32 + K * std::cos(A))), Y = int32_t(std::floor(32 - K * std::sin(A)));
        if (X < 0 || Y < 0 || X >= Size || Y >= Size) break;
        if (Alpha(B, X, Y) * 2 >= Centre[P]) T = K;
      }
      return T;
    };
    int32_t ToCorners = 1000, ToSides = 0;
    for (int32_t D = 0; D < 360; D += 60) {
      ToCorners = std::min(ToCorners, Reach(D + 30));
      ToSides = std::max(ToSides, Reach(D));
    }
    EXPECT_GT(ToCorners, ToSides) << "BlurParam " << P;
    if (P == 1) {
      EXPECT_GE(Centre[1], 200);
      EXPECT_GE(ToSides, 18);  // from a spot 2 pixels across
      EXPECT_EQ(Alpha(B, 32, 5), 0);
    }
  }
  EXPECT_LT(Centre[0] * 10, Centre[1]);
}

// A lens blur wide enough to split into passes that keep the average and the maximum in pooled
// targets: those targets still hold the previous frame's pictures, and each pass blends over
// what it writes into, so they are cleared first; the second frame equals the first.
TEST_F(FilterPixelTest, AWideLensBlurGivesTheSameFrameTwice) {
  RefPtr<TDirectionBlurFilter> F = New<TDirectionBlurFilter>(Screen.Get());
  F->SetParams(96, {24, 24, 40, 40}, Whole, BlurKindHexBokeh, 0.5, 0, false, false);  // radius 24
  RefPtr<TSysBitmap> First = Filtered(F, {{{30, 30, 34, 34}, 0xFFFFFFFF}, {{24, 24, 40, 26}, ColorA(0, 0, 255, 255)}});
  RefPtr<TSysBitmap> Second = Filtered(F, {{{30, 30, 34, 34}, 0xFFFFFFFF}, {{24, 24, 40, 26}, ColorA(0, 0, 255, 255)}});
  EXPECT_GT(Alpha(First, 31, 31), 0);
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) EXPECT_TRUE(Near(PixelAt(Second, X, Y), PixelAt(First, X, Y), 0)) << X << ", " << Y;
}

// The copy with the clip equal to the item continues its right and bottom edges over the reach
// (half the radius, 4): the first three pixels past each are the item's colour, the fourth
// three quarters of it (the sampling there reaches past the item). The item sits at the
// working target's corner, so nothing continues it to the left or above.
TEST_F(FilterPixelTest, TheEnlargingCopyContinuesTheRightAndBottomEdges) {
  const uint32_t Orange = ColorA(255, 128, 0, 255);
  RefPtr<TNormalMapEnlargeFilter> F = New<TNormalMapEnlargeFilter>(Screen.Get());
  F->SetParams(8, {16, 16, 32, 32}, {16, 16, 32, 32});
  RefPtr<TSysBitmap> B = Filtered(F, {{{16, 16, 32, 32}, Orange}});
  const TFColorA Item = RGBA(255, 128, 0, 255), None = RGBA(0, 0, 0, 0);
  for (int32_t T : {16, 24, 31, 32, 33, 34}) {
    EXPECT_TRUE(Near(PixelAt(B, T, 24), Item, 0)) << T;
    EXPECT_TRUE(Near(PixelAt(B, 24, T), Item, 0)) << T;
  }
  EXPECT_TRUE(Near(PixelAt(B, 35, 24), RGBA(191, 96, 0, 191), 2));
  EXPECT_TRUE(Near(PixelAt(B, 24, 35), RGBA(191, 96, 0, 191), 2));
  EXPECT_TRUE(Near(PixelAt(B, 34, 34), Item, 0));  // the corner of both
  for (auto [X, Y] : {std::pair{36, 24}, {24, 36}, {15, 24}, {24, 15}, {15, 15}})
    EXPECT_TRUE(Near(PixelAt(B, X, Y), None, 0)) << X << ", " << Y;
}

}  // namespace app::d3d_test
