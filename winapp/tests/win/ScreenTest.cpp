// Monitors of the (virtual) display and the choice of a rectangle's monitor; monitors that
// come and go, on a display the tests make up.
#include "winapp/win/kxScreen.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "winapp/win/winApplication.h"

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

// A display of the test's own: monitors by handle value and rectangle.
struct TFakeMonitor {
  uintptr_t Handle;
  RECT Bounds;
};
std::vector<TFakeMonitor> FakeMonitors;

BOOL WINAPI FakeEnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC Callback, LPARAM Data) {
  for (const TFakeMonitor& M : std::vector<TFakeMonitor>(FakeMonitors)) {
    RECT R = M.Bounds;
    if (!Callback(reinterpret_cast<HMONITOR>(M.Handle), nullptr, &R, Data)) return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FakeGetMonitorInfo(HMONITOR H, LPMONITORINFO Info) {
  for (const TFakeMonitor& M : FakeMonitors)
    if (reinterpret_cast<HMONITOR>(M.Handle) == H) {
      Info->rcMonitor = M.Bounds;
      Info->rcWork = M.Bounds;
      Info->dwFlags = &M == &FakeMonitors.front() ? MONITORINFOF_PRIMARY : 0;
      return TRUE;
    }
  return FALSE;  // a monitor that went: its handle no longer answers
}

class InjectedDisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
    SavedEnum = std::exchange(EnumDisplayMonitorsProc, &FakeEnumDisplayMonitors);
    SavedInfo = std::exchange(GetMonitorInfoProc, &FakeGetMonitorInfo);
    FakeMonitors = {{0x1001, {0, 0, 1280, 720}}};
  }
  void TearDown() override {
    EnumDisplayMonitorsProc = SavedEnum;
    GetMonitorInfoProc = SavedInfo;
    DisplayChanged();  // the real monitors again for the tests after
    FakeMonitors.clear();
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }
  // What the system sends every top-level window when a monitor comes or goes.
  static void SendDisplayChange() {
    SendMessageW(WinApplication->GetHandle(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720));
  }
  TEnumDisplayMonitorsProc SavedEnum = nullptr;
  TGetMonitorInfoProc SavedInfo = nullptr;
};

TEST_F(InjectedDisplayTest, ADisplayChangeListsTheMonitorsAgain) {
  TScreen* S = Screen();
  SendDisplayChange();
  ASSERT_EQ(S->GetMonitorCount(), 1);
  kxScreen::TMonitor* const First = S->GetMonitor(0);
  const TRect Right{1300, 100, 1400, 200};
  // A projector is plugged in on the right.
  FakeMonitors.push_back({0x1002, {1280, 0, 2304, 768}});
  SendDisplayChange();
  ASSERT_EQ(S->GetMonitorCount(), 2);
  EXPECT_EQ(S->GetMonitor(0), First);  // a monitor still attached keeps its object
  EXPECT_EQ(S->GetMonitor(1)->Index, 1);
  EXPECT_EQ(S->MonitorFromRect(Right), S->GetMonitor(1));
  TRect B;
  S->GetMonitor(1)->GetBoundsRect(B);
  EXPECT_EQ(B, (TRect{1280, 0, 2304, 768}));
  // And unplugged again.
  kxScreen::TMonitor* const Projector = S->GetMonitor(1);
  FakeMonitors.pop_back();
  SendDisplayChange();
  EXPECT_EQ(S->GetMonitorCount(), 1);
  EXPECT_EQ(S->MonitorFromRect(Right), nullptr);
  Projector->GetBoundsRect(B);  // a caller may still hold it: it answers with the zero rectangle
  EXPECT_EQ(B, TRect{});
}

TEST_F(InjectedDisplayTest, AStoredHandleThatNoLongerAnswersIsReplaced) {
  FakeMonitors.push_back({0x1002, {1280, 0, 2304, 768}});
  TScreen* S = Screen();
  S->RefreshMonitors();
  ASSERT_EQ(S->GetMonitorCount(), 2);
  kxScreen::TMonitor* const Stale = S->GetMonitor(1);
  // The monitor came back under a new handle, and no display change reached the program.
  FakeMonitors[1].Handle = 0x1003;
  TRect B;
  Stale->GetBoundsRect(B);
  EXPECT_EQ(B, TRect{});  // what a stale handle reads as
  kxScreen::TMonitor* M = S->MonitorFromRect({1300, 100, 1400, 200});
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Handle, reinterpret_cast<void*>(uintptr_t(0x1003)));
  M->GetBoundsRect(B);
  EXPECT_EQ(B, (TRect{1280, 0, 2304, 768}));
  EXPECT_EQ(S->GetMonitorCount(), 2);
  EXPECT_TRUE(S->GetMonitor(0)->IsPrimary());
}

}  // namespace screen_test
}  // namespace app
