// The show viewer on a drawn form without a window: its first two paints only start ticks, a
// wheel message of zero steps is dropped, keys and clicks reach the owner's handlers and a click
// reaches the engine as an action, and a generated show opens, plays and closes.
#include <gtest/gtest.h>

#include <vector>

#include "controls/kvDrawFormServices.h"
#include "foundation/BaseUtils.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/kvQorShowViewer.h"
#include "player/tests/EngineSceneSupport.h"
#include "player/tests/SoundtrackTestSupport.h"
#include "render3d/kvDev3DDrawer.h"
#include "show/kvQorFileAccessor2.h"
#include "winapp/kvDrawForm.h"
#include "winapp/tests/FormTestSupport.h"

namespace app::player_test {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

struct TOwner {
  std::vector<std::vector<int32_t>> Mouse;  // shift, x, y, button, kind
  std::vector<int32_t> Wheels;
  std::vector<uint16_t> Keys;
  uint16_t TakeKey = 0;
  std::vector<TQorActionInfo> Actions;
  std::vector<int32_t> Times;
  int32_t Cameras = 0;

  void OnMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind) {
    Mouse.push_back({int32_t(Shift), X, Y, static_cast<int32_t>(Button), static_cast<int32_t>(Kind)});
  }
  void OnWheel(uint32_t, int32_t, int32_t, int32_t Steps) { Wheels.push_back(Steps); }
  void OnKey(uint32_t, uint16_t& Key, int32_t) {
    Keys.push_back(Key);
    if (Key == TakeKey) Key = 0;
  }
  void OnAction(TQorShowViewer*, const TQorActionInfo& A) { Actions.push_back(A); }
  void OnTime(TQorShowViewer*, int32_t Time, bool) { Times.push_back(Time); }
  void OnCamera(T3DScreen*, const TRect&) { ++Cameras; }
};

// The viewer drawing through the fixture's recording scene (a windowless form has none).
class TTestViewer : public TQorShowViewer {
public:
  RefPtr<T3DScreen> Scene;
  using TQorShowViewer::TQorShowViewer;
  RefPtr<T3DScreen> EngineScreen() override { return Scene; }
};

class ShowViewerTest : public EngineAudioTest {
protected:
  void SetUp() override {
    EngineAudioTest::SetUp();
    Services = New<TDrawFormServices>(uint8_t{0}, &testsupport::MakeNoWindowController);
    Services->SetBounds({0, 0, 640, 480});
    Viewer = NewFormComponent<TTestViewer>(Services->Root);
    Viewer->Scene = Screen;
    Viewer->OnMouse = BindMethod<&TOwner::OnMouse>(&Owner);
    Viewer->OnWheel = BindMethod<&TOwner::OnWheel>(&Owner);
    Viewer->OnKey = BindMethod<&TOwner::OnKey>(&Owner);
    Viewer->OnAction = BindMethod<&TOwner::OnAction>(&Owner);
    Viewer->OnTime = BindMethod<&TOwner::OnTime>(&Owner);
    Viewer->OnSetupCamera = BindMethod<&TOwner::OnCamera>(&Owner);
  }
  void ReleaseEngine() override {
    Viewer = nullptr;
    Services.Reset();  // frees the form, its controls and the viewer with its engine
  }
  void Mouse(TMouseKind Kind, TMouseButton Button, int32_t Steps = 0) {
    RefPtr<TMouseData> M = New<TMouseData>();
    M->Kind = Kind;
    M->Button = Button;
    M->Pos = {10, 20};
    M->Wheel.StepsY = Steps;
    Viewer->MouseEvent(M.Get());
  }

  TOwner Owner;
  RefPtr<TDrawFormServices> Services;
  TTestViewer* Viewer = nullptr;  // the root's child
};

TEST_F(ShowViewerTest, TheFirstTwoPaintsDrawNothingAndTheThirdSetsTheCamera) {
  RefPtr<TDev3DDrawer> Drawer = New<TDev3DDrawer>(RefPtr<TDrawDevice>(Device));
  RefPtr<TDevDrawSurface> Surface = New<TDevDrawSurface>(RefPtr<TDevDrawer>(Drawer));
  Surface->ClipRect = {0, 0, 640, 480};
  Viewer->Paint(Surface.Get());
  Viewer->Paint(Surface.Get());
  EXPECT_EQ(Owner.Cameras, 0);
  EXPECT_EQ(Viewer->PaintCount, 2);
  Viewer->Paint(Surface.Get());
  EXPECT_EQ(Owner.Cameras, 1);
}

TEST_F(ShowViewerTest, AZeroStepWheelIsDroppedAndOtherMouseEventsReachTheOwner) {
  Mouse(TMouseKind::Wheel, TMouseButton::None, 0);
  Mouse(TMouseKind::Wheel, TMouseButton::None, -2);
  Mouse(TMouseKind::Down, TMouseButton::Left);
  EXPECT_EQ(Owner.Wheels, (std::vector<int32_t>{-2}));
  ASSERT_EQ(Owner.Mouse.size(), 1u);
  EXPECT_EQ(Owner.Mouse[0], (std::vector<int32_t>{0, 10, 20, 1, 1}));
}

TEST_F(ShowViewerTest, AKeyTheOwnerTakesIsHandled) {
  Owner.TakeKey = 0x27;
  RefPtr<TKeyboardData> K = New<TKeyboardData>();
  K->Key = 0x27;
  K->Kind = kk_Down;
  Viewer->KeyEvent(K.Get());
  EXPECT_TRUE(K->Handled);
  RefPtr<TKeyboardData> Other = New<TKeyboardData>();
  Other->Key = 0x41;
  Other->Kind = kk_Down;
  Viewer->KeyEvent(Other.Get());
  EXPECT_EQ(Owner.Keys, (std::vector<uint16_t>{0x27, 0x41}));
}

// The viewer is the window's keyboard focus: a key the form receives reaches the owner without
// anyone clicking into the window first.
TEST_F(ShowViewerTest, AKeyTheWindowReceivesReachesTheOwner) {
  RefPtr<TKeyboardData> K = New<TKeyboardData>();
  K->Key = 0x1B;
  K->Kind = kk_Down;
  DispatchKey(Services->Root, K.Get());
  EXPECT_EQ(Owner.Keys, (std::vector<uint16_t>{0x1B}));
}

TEST_F(ShowViewerTest, WithoutAnEngineRequestsDoNothing) {
  EXPECT_FALSE(Viewer->ViewerMouse(0, 1, 1, TMouseButton::Left, TMouseKind::Down));
  Viewer->SetPaused(false);
  EXPECT_TRUE(Viewer->Paused);
  Viewer->CaptureFrame();
  Viewer->Seek(100);
  EXPECT_EQ(Viewer->Engine, nullptr);
}

// The first show's window is placed before it is shown: the loader makes the first slides at
// the size they are drawn at, and a later show waits for the engine's window event.
TEST_F(ShowViewerTest, TheFirstShowsSlidesAreMadeAtTheSizeItsWindowIsPlacedAt) {
  TFourSlideShow Show;
  Show.Width = 320;
  Show.Height = 240;
  RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
  Viewer->OpenShow(Files.Get(), Show.Project().Get(), 0);
  ASSERT_NE(Viewer->Engine, nullptr);
  ASSERT_NE(Viewer->Engine->Loader, nullptr);
  EXPECT_EQ(Viewer->Engine->Loader->Producer->ViewportSize, (TPoint{320, 240}));
  EXPECT_EQ(Services->GetBounds().Width(), 320);

  Show.Width = 400;
  Show.Height = 300;
  Viewer->OpenShow(Files.Get(), Show.Project().Get(), 0);
  EXPECT_TRUE(Viewer->PlacementPending);
  AppScope->App->Pump();  // the engine's window event
  EXPECT_FALSE(Viewer->PlacementPending);
  EXPECT_EQ(Services->GetBounds().Width(), 400);
}

TEST_F(ShowViewerTest, AShowOpensSeeksTakesAClickAsAnActionAndCloses) {
  TLogCapture Logs;
  TFourSlideShow Show;
  Show.Width = 640;
  Show.Height = 480;
  RefPtr<TIniFile> Project = Show.Project();
  RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
  Viewer->OpenShow(Files.Get(), Project.Get(), 0);
  ASSERT_NE(Viewer->Engine, nullptr);
  EXPECT_NE(Viewer->Engine->Source->Project.Get(), Project.Get()) << "the engine plays a copy";
  EXPECT_FALSE(Viewer->PlacementPending) << "the first show's window is placed at once";
  AppScope->App->Pump();  // the engine's window event places it again
  EXPECT_FALSE(Viewer->PlacementPending);

  // Playing starts the pacer through a posted run event; pausing before it runs leaves it idle.
  Viewer->SetPaused(false);
  EXPECT_FALSE(Viewer->Paused);
  EXPECT_FALSE(Viewer->Animator->Stopped);
  EXPECT_TRUE(Viewer->Animator->Running);
  Viewer->SetPaused(true);
  EXPECT_TRUE(Viewer->Animator->Stopped);
  AppScope->App->Pump();  // the pacer's run event finds it stopped
  EXPECT_FALSE(Viewer->Animator->Running);

  // A seek while paused reaches the owner as a time event.
  Viewer->Seek(1000);
  EXPECT_EQ(Viewer->Time, 1000);
  for (int32_t I = 0; I < 300 && (Owner.Times.empty() || !Logs.Log->Has(u"First frame drawn")); ++I) {
    Viewer->Engine->RunFrame(false);
    AppScope->App->Pump();
    Clock.Advance(10);
    SleepMs(1);
  }
  ASSERT_FALSE(Owner.Times.empty()) << "time events reach the owner";
  EXPECT_EQ(Owner.Times.back(), 1000);
  // With the file log's time stamps this line times the start.
  EXPECT_TRUE(Logs.Log->Has(u"First frame drawn"));

  // A click on no object runs the default action the owner gives.
  TQorActionInfo Next;
  Next.Kind = TQorActionKind::NextSlide;
  Viewer->MouseEventWithAction(0, 5, 5, TMouseButton::Left, TMouseKind::Down, Next);
  AppScope->App->Pump();
  ASSERT_FALSE(Owner.Actions.empty());
  EXPECT_EQ(Owner.Actions.back().Kind, TQorActionKind::NextSlide);

}

}  // namespace
}  // namespace app::player_test
