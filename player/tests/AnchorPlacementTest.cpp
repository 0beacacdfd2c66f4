// The nine-way anchor rule with the placement it leads to, and brace-token lists.
#include "player/AnchorPlacement.h"

#include <gtest/gtest.h>

#include "foundation/Foundation.h"

namespace app {
namespace {

// Checks placement in two stages and, separately, the brace-token lists. AnchorOffsets turns an
// anchor and an offset into a position and an alignment, both in percent from the centre, and
// PlaceAnchoredRect turns those into a pixel rectangle within an area. The cases are tables run
// through one loop, with the anchor or token printed where a failure needs it.
TEST(AnchorPlacementTest, AnchorTable) {
  const float O = 5;
  const struct {
    int32_t Anchor;
    TFloatPoint Pos, Align;
  } Cases[] = {
      {ak_LeftTop, {-95, -95}, {-100, -100}}, {ak_Top, {0, -95}, {0, -100}},     {ak_RightTop, {95, -95}, {100, -100}},
      {ak_Right, {95, 0}, {100, 0}},          {ak_RightBottom, {95, 95}, {100, 100}}, {ak_Bottom, {0, 95}, {0, 100}},
      {ak_LeftBottom, {-95, 95}, {-100, 100}}, {ak_Left, {-95, 0}, {-100, 0}},    {ak_Center, {0, 0}, {0, 0}},
      {42, {0, 0}, {0, 0}},                   {-1, {0, 0}, {0, 0}},
  };
  for (const auto& C : Cases) {
    // 7 is no expected result, so an output left unwritten fails even where 0 is expected.
    TFloatPoint Pos{7, 7}, Align{7, 7};
    AnchorOffsets(C.Anchor, O, Pos, Align);
    EXPECT_EQ(Pos.X, C.Pos.X) << C.Anchor;
    EXPECT_EQ(Pos.Y, C.Pos.Y) << C.Anchor;
    EXPECT_EQ(Align.X, C.Align.X) << C.Anchor;
    EXPECT_EQ(Align.Y, C.Align.Y) << C.Anchor;
  }
}

TEST(AnchorPlacementTest, Placement) {
  const struct {
    int32_t Anchor;
    float Offset;
    TRect Area;
    int32_t W, H;
    TRect Expected;
  } Cases[] = {
      {ak_RightBottom, 5, {0, 0, 1920, 1080}, 200, 100, {1672, 953, 1872, 1053}},
      {ak_Center, 0, {0, 0, 1920, 1080}, 200, 100, {860, 490, 1060, 590}},
      {ak_LeftTop, 0, {0, 0, 1920, 1080}, 200, 100, {0, 0, 200, 100}},
      {ak_LeftTop, 0, {100, 50, 500, 450}, 10, 10, {100, 50, 110, 60}},  // the area's own origin
      {ak_Right, 0, {0, 0, 801, 601}, 101, 51, {700, 274, 801, 325}},   // 300.5 and 25.5 round to even: 300 - 26
      {ak_Bottom, 10, {0, 0, 1000, 1000}, 100, 100, {450, 850, 550, 950}},
  };
  // First case: position 95 gives x = 960 + 0.95 * 960 = 1872 and y = 540 + 0.95 * 540 = 1053.
  // Alignment 100 puts the right and bottom edges there, so the left is 1672 and the top 953.
  for (const auto& C : Cases) {
    TFloatPoint Pos, Align;
    AnchorOffsets(C.Anchor, C.Offset, Pos, Align);
    TRect R;
    PlaceAnchoredRect(R, Pos, Align, C.Area, C.W, C.H);
    EXPECT_EQ(R, C.Expected) << C.Anchor << " " << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom;
  }
}

TEST(AnchorPlacementTest, BraceLists) {
  Initialize_foundation();
  const struct {
    std::u16string Text;
    int32_t Result;
    std::vector<std::u16string> Entered;
  } Cases[] = {
      {u"{ab}{cd}", 0, {u"{ab}", u"{cd}"}},
      {u"{ab} {cd}", 5, {u"{ab}"}},
      {u"{ab", 0, {u"{ab"}},
      {u"", 0, {}},
      {u"x{ab}", 1, {}},
      {u"{\u00e9}{}", 0, {u"{\u00e9}", u"{}"}},
  };
  for (const auto& C : Cases) {
    TIntHashList L;
    // 0 means the whole text was taken; otherwise the result is the 1-based position of the first
    // character outside braces. In "{ab} {cd}" that is the blank, 5, and "{ab}" stays entered. An
    // unclosed "{ab" is entered as it stands.
    EXPECT_EQ(AddBraceList(L, 7, C.Text), C.Result);
    EXPECT_EQ(L.Count, int32_t(C.Entered.size()));
    // The default of -1 differs from 7, so a missing token cannot pass.
    for (const std::u16string& T : C.Entered) EXPECT_EQ(GetHashValue(L, T, -1), 7);
  }
  TIntHashList L;
  AddBraceList(L, 1, u"{a}{b}");
  AddBraceList(L, 2, u"{b}");
  EXPECT_EQ(GetHashValue(L, u"{a}", 0), 1);
  EXPECT_EQ(GetHashValue(L, u"{b}", 0), 2) << "a later entry replaces the value";
  EXPECT_EQ(GetHashValue(L, u"{c}", -3), -3);
}

}  // namespace
}  // namespace app
