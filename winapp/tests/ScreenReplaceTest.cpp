// The screen object as a replaceable service: a display of the test's own takes its place for
// a scope and the one it replaced comes back; monitors that leave the list stay valid.
#include "winapp/kxScreen.h"

#include <gtest/gtest.h>

#include "winapp/tests/ScreenTestSupport.h"

namespace app {
namespace screenreplace_test {

using testsupport::TScreenScope;

TEST(ScreenReplace, AReplacementAnswersForTheScopeAndTheFormerScreenComesBack) {
  TScreen* Before = Screen();
  {
    TScreenScope Scope({{{0, 0, 800, 600}, {0, 0, 800, 560}}, {{800, 0, 1824, 768}, {800, 0, 1824, 768}}});
    Scope.Fake->RefreshRate = 144;
    ASSERT_EQ(Screen(), Scope.Fake);
    EXPECT_EQ(Screen()->GetRefreshRate(), 144);
    ASSERT_EQ(Screen()->GetMonitorCount(), 2);
    TRect W;
    Screen()->GetMonitor(1)->GetWorkAreaRect(W);
    EXPECT_EQ(W, (TRect{800, 0, 1824, 768}));
    EXPECT_TRUE(Screen()->GetMonitor(0)->IsPrimary());
    EXPECT_EQ(Screen()->MonitorFromRect({700, 10, 1000, 20}), Screen()->GetMonitor(1));
    // A monitor that leaves the list keeps answering until the screen goes.
    kxScreen::TMonitor* Second = Screen()->GetMonitor(1);
    Scope.Fake->Specs.pop_back();
    DisplayChanged();
    EXPECT_EQ(Screen()->GetMonitorCount(), 1);
    Second->GetBoundsRect(W);
    EXPECT_EQ(W, (TRect{800, 0, 1824, 768}));
  }
  EXPECT_EQ(Screen(), Before);
}

TEST(ScreenReplace, TheScreenListsAtLeastOnePrimaryMonitor) {
  TScreen* S = Screen();
  ASSERT_GE(S->GetMonitorCount(), 1);
  bool AnyPrimary = false;
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) AnyPrimary = AnyPrimary || S->GetMonitor(I)->IsPrimary();
  EXPECT_TRUE(AnyPrimary);
  TRect W;
  EXPECT_TRUE(S->GetWorkArea(W));
  EXPECT_GT(W.Width(), 0);
  EXPECT_GT(S->GetRefreshRate(), 0);
}

}  // namespace screenreplace_test
}  // namespace app
