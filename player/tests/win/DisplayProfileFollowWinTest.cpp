// A show whose output profile is the display's follows the monitor its window is on: moved to a
// monitor of another colour profile (two made-up monitors; under Wine every real one reports the
// same), the window's frames are converted for that monitor's profile, and back again.
#include <gtest/gtest.h>

#include "imaging/kvColorProfile.h"
#include "imaging/kvColorProfileData.h"
#include "player/tests/EngineSceneSupport.h"
#include "show/kvQorLoader2.h"
#include "testsupport/TestShowWriter.h"
#include "winapp/kxScreen.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app {
namespace {

class DisplayProfileFollowTest : public player_test::EngineSceneTest {
protected:
  // The primary monitor without a profile of its own, a wide-gamut one to its right.
  testsupport::TScreenScope Display{{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}}};
  std::u16string WideProfile;
  std::u16string SavedDisplayName;

  void SetUp() override {
    const std::string Data = MakeBuiltInProfileData(bp_BT2020);
    WideProfile = TempFolder("display-profile") + u"/wide.icc";
    ASSERT_TRUE(testsupport::WriteBytesFile(WideProfile, testsupport::TBytes(Data.begin(), Data.end())));
    Display.Fake->MonitorProfiles = {u"", WideProfile};
    DisplayChanged();
    EngineSceneTest::SetUp();
    // As a show asking for the display's profile leaves them, on the primary monitor.
    SavedDisplayName = DisplayProfileName;
    DisplayProfileName = u"sRGB";
    OutputFollowsDisplay = true;
    SetOutputColorProfile(SRGBProfile, false);
  }
  void TearDown() override {
    OutputFollowsDisplay = false;
    OutputProfileActive = false;
    DisplayProfileName = SavedDisplayName;
    SetOutputColorProfile(nullptr, false);
    EngineSceneTest::TearDown();
    DisplayChanged();
  }
  // The window placed at (X, 100) on the desktop, then one frame of the engine's loop: the
  // scene draws, the engine reads the controller's state.
  void FrameAt(int32_t X) {
    Device->SetGeometry(Device->Rect, {X, 100}, 0);
    Screen->BeginDraw();
    Screen->EndDraw(false);
    Controller->GetState();
  }
};

TEST_F(DisplayProfileFollowTest, AWindowMovedToAMonitorOfAnotherProfileGetsThatProfile) {
  struct Case {
    int32_t X;
    bool Wide;
  };
  const Case Cases[] = {{100, false}, {2000, true}, {3000, true}, {1500, false}, {1800, true}};
  for (const Case& C : Cases) {
    const uint32_t Before = OutputColorProfileChanges();
    const std::u16string Was = GetOutputColorProfile()->Name;
    FrameAt(C.X);
    const std::u16string Want = C.Wide ? WideProfile : u"sRGB";
    EXPECT_EQ(GetOutputColorProfile()->Name, Want) << "window at " << C.X;
    EXPECT_EQ(DisplayProfileName, Want) << "window at " << C.X;
    EXPECT_EQ(OutputProfileActive.load(), C.Wide) << "window at " << C.X;
    EXPECT_EQ(OutputColorProfileChanges() != Before, Was != Want)
        << "window at " << C.X << ": slides are made again only for a new profile";
  }
}

TEST_F(DisplayProfileFollowTest, AShowWithAProfileOfItsOwnKeepsIt) {
  OutputFollowsDisplay = false;
  SetOutputColorProfile(AdobeRGBProfile(), false);
  FrameAt(2000);
  EXPECT_EQ(DisplayProfileName, WideProfile);
  EXPECT_EQ(GetOutputColorProfile(), AdobeRGBProfile());
}

}  // namespace
}  // namespace app
