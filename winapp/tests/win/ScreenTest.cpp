// Monitors of the (virtual) display and the choice of a rectangle's monitor.
#include "winapp/win/kxScreen.h"

#include <gtest/gtest.h>

namespace app {
namespace screen_test {

TEST(Screen, BestOverlapPicksTheLargestShareFirstOnTies) {
  const TRect Two[] = {{0, 0, 1000, 800}, {1000, 0, 2000, 800}};
  EXPECT_EQ(BestOverlap(Two, {900, 100, 1200, 300}), 1);  // more on the right one
  EXPECT_EQ(BestOverlap(Two, {900, 100, 1100, 300}), 0);  // even split: the first
  EXPECT_EQ(BestOverlap(Two, {500, 500, 500, 600}), -1);  // empty
  EXPECT_EQ(BestOverlap(Two, {3000, 0, 3100, 100}), -1);  // outside every monitor
}

TEST(Screen, OneMonitorUnderTheTestDisplay) {
  TScreen* S = Screen();
  ASSERT_GE(S->GetMonitorCount(), 1);
  TRect B;
  S->GetMonitor(0)->GetBoundsRect(B);
  EXPECT_EQ(B.Width(), S->GetScreenSize().X);
  EXPECT_EQ(S->MonitorFromRect({10, 10, 50, 50}), S->GetMonitor(0));
  EXPECT_EQ(S->MonitorFromRect({10, 10, 10, 50}), nullptr);
  kxScreen::TMonitor Null(nullptr, 0);
  Null.GetBoundsRect(B);
  EXPECT_EQ(B, (TRect{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1}));
  EXPECT_LT(int64_t(B.Right) - B.Left, 0);  // inverted: never a positive area
  EXPECT_LT(int64_t(B.Bottom) - B.Top, 0);
  TRect D;
  S->GetDesktopRect(D);
  EXPECT_GE(D.Width(), S->GetScreenSize().X);
  EXPECT_GT(S->GetPixelsPerInch(), 0);
}

}  // namespace screen_test
}  // namespace app
