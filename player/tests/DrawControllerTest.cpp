// The draw controller on the recording back end: state bits before and after the drawer, a
// resize seen once, a lost device and its return; the monitor chosen by "-display".
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "foundation/SysObj.h"
#include "player/kvQorEngineUtils2.h"
#include "player/tests/CommandLineScope.h"
#include "player/tests/EngineSceneSupport.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app {
namespace {

// Takes a draw controller through opening, resizing and losing its device and compares the bits
// that GetState reports, then checks which monitor the command line selects. GetState is part of
// the sequence under test: a query can use up the bit for a changed view or a lost device, so the
// number and order of the calls matter. The display tests need no controller; they set up fake
// monitors and a replaced command line.
class DrawControllerTest : public player_test::EngineSceneTest {
protected:
  void Frame() {
    Screen->BeginDraw();
    Screen->EndDraw(true);
  }
};

TEST_F(DrawControllerTest, BeforeTheFirstDrawerEveryQueryHasTheViewBit) {
  // Asking three times shows that a query does not use up the view bit while there is no drawer.
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Controller->GetState(), dcs_ViewChanged | dcs_DeviceReady);
  EXPECT_FALSE(Controller->Draw(nullptr, TScreenCamera{}));  // nothing to draw with
}

TEST_F(DrawControllerTest, AResizeShowsInExactlyOneQuery) {
  Controller->InitDrawer();
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_DeviceReady);
  Controller->MarkViewChanged();
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_DeviceReady | dcs_ViewChanged);
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_DeviceReady);
  Controller->InitDrawer();  // a second open keeps the drawer
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_DeviceReady);
}

TEST_F(DrawControllerTest, ALostDeviceThatIsReadyAgainGivesBits1And2Once) {
  Controller->InitDrawer();
  // Kept only to compare addresses at the end: the drawer must survive the loss and not be made
  // anew.
  T3DDrawer* Drawer = Controller->Drawer.Get();
  Frame();
  Renderer()->LoseAtPresent = true;
  Frame();  // the device is lost at the present
  // The mask limits the check to the two ready bits and leaves the others open.
  EXPECT_EQ(Controller->GetState() & (dcs_DrawerReady | dcs_DeviceReady), 0u);
  Frame();  // the screen replaces its renderer and reports the loss
  // Read before GetState, because the first query with a ready device reports the loss and the
  // next one no longer does.
  EXPECT_TRUE(Controller->Lost.load());
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_WasLost | dcs_DeviceReady);
  EXPECT_EQ(Controller->GetState(), dcs_DrawerReady | dcs_DeviceReady);
  EXPECT_EQ(Controller->Drawer.Get(), Drawer);
}

TEST_F(DrawControllerTest, ALossWithoutAReadyDeviceStaysReported) {
  Controller->InitDrawer();
  Controller->RndLost(Screen.Get(), ScreenEventRendererReleased, nullptr);
  Controller->RndLost(Screen.Get(), 7, nullptr);  // other notices mean nothing here
  Scope->Engine()->Available = false;
  // With the engine unavailable and the renderer dropped no device is ready. The loss then stays
  // reported on each query, and the drawer's bit is missing too although InitDrawer has run.
  Screen->Renderer.Reset();
  EXPECT_EQ(Controller->GetState(), dcs_WasLost);
  EXPECT_EQ(Controller->GetState(), dcs_WasLost);
}

TEST_F(DrawControllerTest, TheViewRectangleIsSharedWithOtherThreads) {
  Controller->SetViewRect({10, 20, 650, 500});
  TRect Seen;
  std::thread Loader([&] { Seen = Controller->GetViewRect(); });
  // The join orders the thread's write to Seen before the comparison below.
  Loader.join();
  EXPECT_EQ(Seen, (TRect{10, 20, 650, 500}));
}

class DisplayChoiceTest : public player_test::PlayerTest {};

std::vector<testsupport::TFakeMonitorSpec> Monitors(int32_t N) {
  std::vector<testsupport::TFakeMonitorSpec> R;
  // The monitors stand side by side: number 1 spans 1920 to 3840. The second rectangle of each
  // ends 40 pixels higher, at 1040.
  for (int32_t I = 0; I < N; ++I) R.push_back({{I * 1920, 0, (I + 1) * 1920, 1080}, {I * 1920, 0, (I + 1) * 1920, 1040}});
  return R;
}

TEST_F(DisplayChoiceTest, TheDisplayOptionCountsFromOneAndFallsBackToThePrimary) {
  // "-display 2" means index 1. Zero, a missing value, text that is no number and a number above
  // the monitor count all give the primary: "-display 3" on two monitors gives 1 when monitor 1 is
  // primary.
  struct TCase {
    std::u16string Line;
    int32_t MonitorCount, Primary, Expected;
  } Cases[] = {
      {u"p", 2, 0, 0},               {u"p -display 3", 2, 0, 0},  {u"p -display 3", 2, 1, 1},
      {u"p -display x", 3, 2, 2},    {u"p -display 2", 3, 0, 1},  {u"p -display 1", 3, 2, 0},
      {u"p -display 0", 3, 1, 1},    {u"p -display", 2, 1, 1},    {u"p -display -4", 1, 0, 0},
      {u"p -display 5", 3, -1, 0},  // no monitor above 0 is primary
  };
  for (const TCase& C : Cases) {
    testsupport::TScreenScope S(Monitors(C.MonitorCount));
    // Sets the flag on every monitor, true or false, so exactly the one named by the case is
    // primary; -1 matches none.
    for (int32_t I = 0; I < C.MonitorCount; ++I)
      static_cast<testsupport::TFakeMonitor*>(S.Fake->GetMonitor(I))->Primary = I == C.Primary;
    player_test::TCommandLineScope Line(C.Line);
    EXPECT_EQ(DisplayIndex(), C.Expected) << UnicodeToUtf8(C.Line) << " on " << C.MonitorCount;
  }
}

TEST_F(DisplayChoiceTest, DesktopAlignIsAnOption) {
  {
    player_test::TCommandLineScope Line(u"p -DesktopAlign");
    EXPECT_TRUE(DesktopAlign());
  }
  player_test::TCommandLineScope Line(u"p -display 2");
  EXPECT_FALSE(DesktopAlign());
}

}  // namespace
}  // namespace app
