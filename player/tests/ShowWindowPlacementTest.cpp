// Where the viewer puts the show's window: the request read from the show's options (1920 x 1080
// without a border by default), a window too large for its monitor shrunk by the smaller ratio
// and centred, full screen on another monitor moved there first.
#include <gtest/gtest.h>

#include "player/kvQorShowViewer.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"

namespace app::player_test {
namespace {

TShowWindowRequest RequestOf(const std::u16string& Lines) {
  testsupport::TProjectBuilder B;
  B.Section(u"Main");
  if (!Lines.empty()) B.Line(Lines);
  RefPtr<TIniFile> P = show_test::ReadProject(B);
  return ReadShowWindowRequest(P.Get(), {2560, 1440});
}

class ShowWindowPlacementTest : public PlayerTest {};

TEST_F(ShowWindowPlacementTest, TheRequestFromTheShowsOptions) {
  struct TCase {
    const char16_t* Lines;
    int32_t W, H, Mode;
  } Cases[] = {
      {u"", 2560, 1440, 0},
      {u"opt_scr_full=1\nopt_scr_width=800", 2560, 1440, 0},
      {u"opt_scr_full=0", 1920, 1080, 2},
      {u"opt_scr_full=0\nopt_withoutborder=0", 1920, 1080, 1},
      {u"opt_scr_full=2\nopt_withoutborder=0\nopt_scr_width=800\nopt_scr_height=600", 800, 600, 2},
      {u"opt_scr_full=0\nopt_scr_width=1024\nopt_scr_height=768\nopt_withoutborder=1", 1024, 768, 2},
  };
  for (const TCase& C : Cases) {
    const TShowWindowRequest R = RequestOf(C.Lines);
    EXPECT_EQ(R.Width, C.W);
    EXPECT_EQ(R.Height, C.H);
    EXPECT_EQ(R.Mode, C.Mode);
  }
}

TEST_F(ShowWindowPlacementTest, ALargeBorderedWindowIsScaledDownByTheSmallerRatioAndCentred) {
  // 2000 x 1500 with a border of 16 x 39 on 1920 x 1080: k = min(1904 / 2000, 1041 / 1500) = 0.694.
  const TShowWindowPlacement P = PlaceShowWindow({2000, 1500, 1}, {0, 0, 1920, 1080}, {16, 39}, {0, 0, 100, 100});
  EXPECT_EQ(P.Bounds.Width(), 16 + 1388);
  EXPECT_EQ(P.Bounds.Height(), 1080);
  EXPECT_EQ(P.Bounds.Left, (1920 - 1404) / 2);
  EXPECT_EQ(P.Bounds.Top, 0);
  EXPECT_FALSE(P.MoveFirst);
}

TEST_F(ShowWindowPlacementTest, AWindowThatFitsIsCentredOnItsMonitor) {
  const TShowWindowPlacement P = PlaceShowWindow({1024, 768, 2}, {1920, 0, 3840, 1080}, {16, 39}, {0, 0, 10, 10});
  EXPECT_EQ(P.Bounds, (TRect{1920 + 448, 156, 1920 + 448 + 1024, 156 + 768}));
}

TEST_F(ShowWindowPlacementTest, FullScreenOnAnotherMonitorMovesTheWindowThereFirst) {
  const TRect Second{1920, 0, 3840, 1080};
  const TShowWindowPlacement P = PlaceShowWindow({0, 0, 0}, Second, {16, 39}, {100, 100, 900, 700});
  EXPECT_EQ(P.Bounds, Second);
  ASSERT_TRUE(P.MoveFirst);
  EXPECT_EQ(P.MovedBounds, (TRect{1920 + 560, 240, 1920 + 560 + 800, 240 + 600}));
  const TShowWindowPlacement Same = PlaceShowWindow({0, 0, 0}, Second, {16, 39}, {2000, 100, 2800, 700});
  EXPECT_FALSE(Same.MoveFirst);
}

TEST_F(ShowWindowPlacementTest, ASizeOfZeroOrLessGivesAWindowOfOnePixel) {
  const TShowWindowPlacement P = PlaceShowWindow({0, -5, 2}, {0, 0, 1920, 1080}, {0, 0}, {});
  EXPECT_EQ(P.Bounds.Width(), 1);
  EXPECT_EQ(P.Bounds.Height(), 1);
}

}  // namespace
}  // namespace app::player_test
