// A scene paces its frames for the monitor its window lies on: a window moved to a monitor of
// another refresh rate, or a display whose mode changed, gets that monitor's frame interval.
#include <gtest/gtest.h>

#include "render3d/Dev3DApp2.h"
#include "render3d/tests/SceneTestSupport.h"
#include "winapp/kxScreen.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::scene_test {
namespace {

class DisplayFollowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartLibraries(); }

  // Two monitors side by side, the primary one at 60 Hz and the other at 144 Hz.
  testsupport::TScreenScope Display{{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}}};
  TRecordingEngineScope Engine;
  RefPtr<TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;

  void SetUp() override {
    Display.Fake->MonitorRates = {60, 144};
    Display.Fake->MonitorProfiles = {u"C:\\colour\\office.icc", u"C:\\colour\\wide.icc"};
    DisplayChanged();
    Device = New<TRecordingDevice>(Handle(1), 640, 480);
    Screen = New<T3DScreen>();
    Screen->SetDrawDevice(Device);
  }
  void TearDown() override {
    Screen.Reset();
    Device.Reset();
    DisplayChanged();
  }
  // The device's window placed at (X, 100) on the desktop, then a frame drawn (not presented).
  void FrameAt(int32_t X) {
    Device->SetGeometry(Device->Rect, {X, 100}, 0);
    Screen->BeginDraw();
    Screen->EndDraw(false);
  }
};

TEST_F(DisplayFollowTest, TheFrameIntervalIsThatOfTheMonitorTheWindowIsOn) {
  struct Case {
    int32_t X, Rate, Interval;
  };
  const Case Cases[] = {{100, 60, 15}, {2000, 144, 5}, {3000, 144, 5}, {100, 60, 15}, {1500, 60, 15}, {1800, 144, 5}};
  for (const Case& C : Cases) {
    FrameAt(C.X);
    EXPECT_EQ(Screen->RefreshRate, C.Rate) << "window at " << C.X;
    EXPECT_EQ(Screen->FrameInterval, C.Interval) << "window at " << C.X;
  }
}

TEST_F(DisplayFollowTest, ANewDisplayModeIsFollowedWhereTheWindowStays) {
  FrameAt(2000);
  ASSERT_EQ(Screen->FrameInterval, 5);
  Display.Fake->MonitorRates = {60, 75};
  FrameAt(2000);
  EXPECT_EQ(Screen->FrameInterval, 5) << "the display is read again only when it changed";
  DisplayChanged();
  FrameAt(2000);
  EXPECT_EQ(Screen->RefreshRate, 75);
  EXPECT_EQ(Screen->FrameInterval, 12);
}

TEST_F(DisplayFollowTest, TheColourProfileIsThatOfTheMonitorTheWindowIsOn) {
  struct Case {
    int32_t X;
    const char16_t* Profile;
    uint32_t Changes;
  };
  const Case Cases[] = {{100, u"C:\\colour\\office.icc", 1}, {2000, u"C:\\colour\\wide.icc", 2},
                        {3000, u"C:\\colour\\wide.icc", 2}, {1500, u"C:\\colour\\office.icc", 3}};
  for (const Case& C : Cases) {
    FrameAt(C.X);
    EXPECT_EQ(Screen->MonitorProfileName, C.Profile) << "window at " << C.X;
    EXPECT_EQ(Screen->MonitorProfileChanges, C.Changes) << "window at " << C.X;
  }
}

TEST_F(DisplayFollowTest, ANewProfileOfTheDisplayIsFollowedWhereTheWindowStays) {
  FrameAt(2000);
  Display.Fake->MonitorProfiles = {u"", u"C:\\colour\\calibrated.icc"};
  DisplayChanged();
  FrameAt(2000);
  EXPECT_EQ(Screen->MonitorProfileName, u"C:\\colour\\calibrated.icc");
  FrameAt(100);
  EXPECT_EQ(Screen->MonitorProfileName, u"") << "a monitor without a profile of its own";
}

TEST_F(DisplayFollowTest, AnIntervalSetForTheSameRateIsKept) {
  // Frames on the monitor the interval was set for do not touch it (tests pace nothing).
  Screen->FrameInterval = 0;
  FrameAt(100);
  FrameAt(300);
  EXPECT_EQ(Screen->FrameInterval, 0);
}

}  // namespace
}  // namespace app::scene_test
