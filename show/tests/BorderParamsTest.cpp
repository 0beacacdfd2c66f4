// The frame of a picture as a table of cases: the aspect window, zoom and pan over the whole
// picture, crops, the border width, and frames that leave nothing showing the whole picture.
#include "show/objects/kvBorderParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app {
namespace {

// Feeds CalcBorderGeometry a table of frame settings and compares the rectangle and margin it
// hands back with figures worked out by hand. The small builders below each switch on one feature
// of a copy of DefaultBorderParams, so a row can nest them. Separate tests cover how FixFrameRect
// repairs an empty rectangle and when SameBorderParams calls two settings equal.
struct TFrameCase {
  const char* Name;
  TBorderParams Params;
  int32_t W, H;
  // Horizontal only: at scale 2 a square frame of a 1000 x 1000 picture spans 500 picture pixels
  // across, 250 to 750, and the full 1000 down.
  float Scale;
  TFloatRect Rect;
  float Margin;
};

// An aspect of 0 stands for the picture's own: 50 percent of 4000 x 3000 then gives the centred
// 2000 x 1500.
TBorderParams Aspect(float A, float Percent = 100, TFloatPoint Offset = {0, 0}) {
  TBorderParams P = DefaultBorderParams;
  P.EnableAspect = true;
  P.Aspect = A;
  P.FramePercent = Percent;
  P.FrameOffset = Offset;
  return P;
}
// The rectangle holds percentages cut from each side, not pixels: 10 left and 10 right of a width
// of 1000 leave 100 to 900.
TBorderParams Crop(TFloatRect C, TBorderParams P = DefaultBorderParams) {
  P.EnableCrop = true;
  P.CropRect = C;
  return P;
}
TBorderParams Bordered(TBorderParams P) {
  P.EnableBorder = true;
  return P;
}

TEST(BorderParamsTest, FrameGeometryTable) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  // Pan is a share of the room left beside the frame. At half zoom the 16:9 frame is 2000 x 1125,
  // centred at x 1000, and a pan of 100 adds the whole remaining 1000. Both bordered rows come to
  // 1.5 percent of the frame's height: 2250 gives 33.75 and 3000 gives 45.
  const TFrameCase Cases[] = {
      {"plain picture", DefaultBorderParams, 4000, 3000, 1, {0, 0, 4000, 3000}, 0},
      {"16:9 band of a 4:3 picture", Aspect(1.7778f), 4000, 3000, 1, {0, 375, 4000, 2625}, 0},
      {"half zoom panned right", Aspect(1.7778f, 50, {100, 0}), 4000, 3000, 1, {2000, 937.5f, 4000, 2062.5f}, 0},
      {"pan beyond 100 is clamped", Aspect(1.7778f, 50, {500, -500}), 4000, 3000, 1, {2000, 0, 4000, 1125}, 0},
      {"tall aspect of a wide picture", Aspect(1), 4000, 3000, 1, {500, 0, 3500, 3000}, 0},
      {"own aspect keeps zoom", Aspect(0, 50), 4000, 3000, 1, {1000, 750, 3000, 2250}, 0},
      {"zoom above 100 counts as 100", Aspect(0, 250), 4000, 3000, 1, {0, 0, 4000, 3000}, 0},
      {"NaN zoom counts as 100", Aspect(0, NaN), 4000, 3000, 1, {0, 0, 4000, 3000}, 0},
      {"border of the band", Bordered(Aspect(1.7778f)), 4000, 3000, 1, {0, 375, 4000, 2625}, 33.75f},
      {"border of the whole picture", Bordered(DefaultBorderParams), 4000, 3000, 1, {0, 0, 4000, 3000}, 45},
      {"crop keeps the middle 80 percent", Crop({10, 0, 10, 0}), 1000, 500, 1, {100, 0, 900, 500}, 0},
      {"crop of everything shows all", Crop({60, 0, 60, 0}), 1000, 500, 1, {0, 0, 1000, 500}, 0},
      {"horizontal scale only divides x", Aspect(1), 1000, 1000, 2, {250, 0, 750, 1000}, 0},
      {"scale up to 0.001 counts as 1", DefaultBorderParams, 640, 480, 0, {0, 0, 640, 480}, 0},
      {"crop to a line widens to one pixel", Crop({50, 0, 50, 0}), 1000, 500, 1, {500, 0, 501, 500}, 0},
      {"empty picture shows nothing", DefaultBorderParams, 0, 0, 1, {0, 0, 0, 0}, 0},
      {"aspect of an empty picture", Bordered(Aspect(1.5f)), 0, 0, 1, {0, 0, 0, 0}, 0},
  };
  for (const TFrameCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFloatRect R;
    // Starts at a value no row expects, so a call that leaves the margin unwritten fails even
    // where 0 is due.
    float Margin = -1;
    CalcBorderGeometry(R, C.Params, C.W, C.H, C.Scale, Margin);
    // 1.7778 is not quite 16:9, so the band's top comes out near 375.01; the tolerance absorbs
    // that yet still notices a frame widened by one pixel.
    EXPECT_NEAR(R.Left, C.Rect.Left, 0.2f);
    EXPECT_NEAR(R.Top, C.Rect.Top, 0.2f);
    EXPECT_NEAR(R.Right, C.Rect.Right, 0.2f);
    EXPECT_NEAR(R.Bottom, C.Rect.Bottom, 0.2f);
    EXPECT_NEAR(Margin, C.Margin, 0.01f);
  }
}

TEST(BorderParamsTest, FixFrameRectWidensTowardsTheRoomLeft) {
  const TFloatRect Bounds{0, 0, 100, 50};
  TFloatRect AtLeft{10, 5, 10, 5};
  EXPECT_TRUE(FixFrameRect(AtLeft, Bounds));
  EXPECT_FLOAT_EQ(AtLeft.Right, 11);
  EXPECT_FLOAT_EQ(AtLeft.Bottom, 6);
  // No room is left to the right or below, so the left and top edges move back instead.
  TFloatRect AtEdge{100, 50, 100, 50};
  EXPECT_TRUE(FixFrameRect(AtEdge, Bounds));
  EXPECT_FLOAT_EQ(AtEdge.Left, 99);
  EXPECT_FLOAT_EQ(AtEdge.Top, 49);
  TFloatRect Outside{200, 0, 300, 50};
  EXPECT_FALSE(FixFrameRect(Outside, Bounds));
  // A right edge before the left one is refused, not swapped into order.
  TFloatRect Inverted{50, 0, 10, 50};
  EXPECT_FALSE(FixFrameRect(Inverted, Bounds));
}

TEST(BorderParamsTest, SameBorderParamsComparesEveryField) {
  TBorderParams A = DefaultBorderParams, B = DefaultBorderParams;
  EXPECT_TRUE(SameBorderParams(A, B));
  B.FrameOffset.Y = 1;
  EXPECT_FALSE(SameBorderParams(A, B));
  // Takes back the offset change, so that the colour alone differs in the next check.
  B = A;
  B.BorderColor = 0xFEFFFFFF;
  EXPECT_FALSE(SameBorderParams(A, B));
  // NaN is unequal to itself, so settings with a NaN aspect do not even match an identical copy; a
  // comparison of raw bytes would say otherwise.
  A.Aspect = B.Aspect = std::numeric_limits<float>::quiet_NaN();
  B.BorderColor = A.BorderColor;
  EXPECT_FALSE(SameBorderParams(A, B));
}

}  // namespace
}  // namespace app
