// Shared by the root-item, loader, engine and viewer tests: the recording back end with a
// 640 x 480 screen and its draw controller, produced slides built by hand (a time source, times,
// a transition with or without an effect, a slide that records its times and draws), a log of
// what reached the drawer in order, and the engine tests' application and sound.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/tests/MediaTestSupport.h"
#include "player/kvQorEngineUtils2.h"
#include "player/tests/PlayerTestSupport.h"
#include "render3d/Render3D.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorTimings2.h"
#include "show/objects/kvQorSlide.h"
#include "testsupport/RecordingBackEnd.h"
#include "transitions/kvQorTypes2.h"
#include "winapp/WinApp.h"
#include "winapp/kvAppPostman.h"
#include "winapp/tests/TestQueue.h"

namespace app::player_test {

// What reached the drawer, in order; "bars" stands for the letterbox fills.
struct TDrawLog {
  std::vector<std::string> Seen;
  testsupport::TRecordingRenderer* Renderer = nullptr;
  size_t ClearsSeen = 0;
  // Fills made since the last entry are the bars.
  void Note(const std::string& What) {
    Sync();
    Seen.push_back(What);
  }
  void Sync() {
    if (Renderer && Renderer->Clears.size() > ClearsSeen) {
      ClearsSeen = Renderer->Clears.size();
      Seen.push_back("bars");
    }
  }
};

// A slide that records the times it is given and notes its draws.
class TRecordingSlide : public TQorSlide {
  using inherited = TQorSlide;

public:
  std::string Name;
  TDrawLog* Log = nullptr;
  std::vector<double> Times;

  TRecordingSlide(TQorSlideHost* Host, std::string AName, TDrawLog* ALog)
      : TQorSlide(Host, 0, nullptr), Name(std::move(AName)), Log(ALog) {
    Size = {480, 270};
  }
  void SetTimeAndUpdate(double Time, bool, bool) override { Times.push_back(Time); }
  void Draw(T3DDrawer*) override {
    if (Log) Log->Note(Name);
  }
};

// A transition whose filter is never made: the drawer then shows the incoming slide.
class TRecordingTransition : public TQorFilter {
public:
  TDrawLog* Log = nullptr;
  RefPtr<TDrawFilter> CreateFilter(const TRect&, TDrawItem*) override {
    if (Log) Log->Note("transition");
    return nullptr;
  }
};

// An overlay that draws the root's bars while it draws, as the viewer's overlay does.
class TRecordingOverlay : public TDrawItem {
public:
  TDrawLog* Log = nullptr;
  Method<void(T3DDrawer*)> DrawBars;
  void Draw(T3DDrawer* Drawer) override {
    if (Log) Log->Note("overlay");
    if (DrawBars) DrawBars(Drawer);
  }
};

struct TSlideSpec {
  double Start = 0, End = 0, TransIn = 0, TransOut = 0;
  int32_t Transition = 0;  // 0 none, 1 a holder without an effect, 2 with an effect
};

// Slides and the host they need; the time source is shared, as the loader's Position is.
class TSceneSlides {
public:
  RefPtr<TTiming> Timing = New<TTiming>();
  RefPtr<TQorSlideHost> Host;
  std::vector<RefPtr<TDrawContainer>> Containers;
  TDrawLog* Log = nullptr;

  explicit TSceneSlides(TDrawLog* ALog = nullptr) : Log(ALog) {
    Host = New<TQorSlideHost>(nullptr, false, std::u16string(), BindMethod<&TSceneSlides::SlideSize>(this),
                              TQorSlideHost::TOwnerCallback(), BindMethod<&TSceneSlides::Section>(this),
                              TQorSlideHost::TGetEffectResource());
  }
  ~TSceneSlides() {
    Containers.clear();
    Host.Reset();
  }
  TPoint SlideSize() { return {480, 270}; }
  TIniSection* Section(const std::u16string&) { return nullptr; }

  TDrawContainer* Add(const TSlideSpec& S) {
    RefPtr<TDrawContainer> C = New<TDrawContainer>();
    C->Index = static_cast<int32_t>(Containers.size());
    C->Timing = Timing.Get();
    C->Start = S.Start;
    C->End = S.End;
    C->TransIn = S.TransIn;
    C->TransOut = S.TransOut;
    RefPtr<TRecordingSlide> Slide = New<TRecordingSlide>(Host.Get(), "slide " + std::to_string(C->Index), Log);
    if (S.Transition) {
      RefPtr<TRecordingTransition> T = New<TRecordingTransition>();
      T->Log = Log;
      if (S.Transition == 2) T->Effect = New<TQorEffect>(1);
      Slide->Transition = RefPtr<TQorFilter>(T.Get());
      C->Transition = T.Get();
    }
    C->Slide = RefPtr<TQorSlide>(Slide.Get());
    Containers.push_back(C);
    return C.Get();
  }
  TRecordingSlide* SlideOf(int32_t I) const { return static_cast<TRecordingSlide*>(Containers[size_t(I)]->Slide.Get()); }
  std::vector<TDrawContainer*> List() const {
    std::vector<TDrawContainer*> R;
    for (const RefPtr<TDrawContainer>& C : Containers) R.push_back(C.Get());
    return R;
  }
};

// The recording back end, a 640 x 480 screen and its draw controller with a drawer.
class EngineSceneTest : public PlayerTest {
protected:
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_text();
    Initialize_transitions();
  }
  void SetUp() override {
    Scope = std::make_unique<testsupport::TRecordingEngineScope>();
    Device = New<testsupport::TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(1)), 640, 480);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    Controller = New<TQorDrawController>(Screen);
  }
  void TearDown() override {
    Controller.Reset();
    Screen.Reset();
    Device.Reset();
    Scope.reset();
  }
  testsupport::TRecordingRenderer* Renderer() const {
    return static_cast<testsupport::TRecordingRenderer*>(Screen->Renderer.Get());
  }

  std::unique_ptr<testsupport::TRecordingEngineScope> Scope;
  RefPtr<testsupport::TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<TQorDrawController> Controller;
};

// The scene above, a test application the engine posts to, and the real music player on the
// fake output device over a virtual millisecond clock. ReleaseEngine lets go of whatever holds
// an engine before the application and the sound go.
class EngineAudioTest : public EngineSceneTest {
protected:
  void SetUp() override {
    EngineSceneTest::SetUp();
    Initialize_kvAppPostman();
    AppScope = std::make_unique<testsupport::TTestApplicationScope>();
    Sound.emplace();
  }
  void TearDown() override {
    ReleaseEngine();
    AppScope->App->Pump();
    AppScope.reset();
    Finalize_kvAppPostman();
    EXPECT_TRUE(Sound->Drain(&Clock));
    Sound.reset();
    EngineSceneTest::TearDown();
  }
  virtual void ReleaseEngine() {}

  media_test::TBuiltInAudioChain Chain;
  media_test::TVirtualClock Clock;
  std::unique_ptr<testsupport::TTestApplicationScope> AppScope;
  std::optional<TFakeSoundScope> Sound;
};

}  // namespace app::player_test
