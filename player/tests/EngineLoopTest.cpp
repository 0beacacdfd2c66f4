// The engine's main loop on a generated four-slide show: slide 1 runs a program, slide 2 ends
// with "pause", slide 3 with "loop". The engine runs with its real slide loader, the real
// soundtrack scheduler and audio player on the fake output device, a virtual millisecond clock
// and the recording drawer; the test is the user-interface thread, pumping the application and
// running one iteration per step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxStringUtils.h"
#include "media/GifVideoSource.h"
#include "show/objects/QorVideoObject2.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/kvVideoFrameUtils.h"
#include "media/tests/FakeFrameSource.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/tests/EngineSceneSupport.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorLoader2.h"
#include "show/tests/ShowTestSupport.h"
#include "show/tests/SlideTestSupport.h"
#include "testsupport/SampleShow.h"

namespace app::player_test {
namespace {

struct TEngineEvents {
  std::vector<std::vector<int32_t>> Times;  // time, length, end flag: those the viewer takes
  std::vector<TQorActionInfo> Actions;
  std::vector<std::vector<int32_t>> Windows;  // event 17
  int32_t FirstFrames = 0;
  int32_t Repaints = 0;
  int32_t Captures = 0;

  void OnTime(TCustomQorEngine*, int32_t Time, int32_t Length, bool End) { Times.push_back({Time, Length, End ? 1 : 0}); }
  void OnEvent(TCustomQorEngine*, TQorEventData* E) {
    if (E->EventKind == qev_Action) {
      TQorActionInfo A;
      A.Kind = static_cast<TQorActionKind>(E->EventInts[0]);
      A.Param = E->EventInts[1];
      if (auto* S = dynamic_cast<TStrValue*>(E->EventObject.Get())) A.Text = S->Value;
      Actions.push_back(A);
    }
    if (E->EventKind == qev_ShowOpened) Windows.push_back(E->EventInts);
    if (E->EventKind == qev_FirstFrame) ++FirstFrames;
    if (E->EventKind == qev_Capture) ++Captures;
  }
  void OnRepaint(TQorEngine*) { ++Repaints; }
  int32_t Ends() const {
    int32_t N = 0;
    for (const auto& T : Times) N += T[2];
    return N;
  }
};

class EngineLoopTest : public EngineAudioTest {
protected:
  void SetUp() override {
    EngineAudioTest::SetUp();
    Controller.Reset();
  }
  // Waits for its destruction thread, which stops the loader and the player.
  void ReleaseEngine() override { Engine.Reset(); }

  void Open(const std::u16string& Repeat, double Position = 0, bool SlideActions = true) {
    TFourSlideShow Show;
    Show.Repeat = Repeat;
    Open(Show, Position, SlideActions);
  }
  void Open(const TFourSlideShow& Show, double Position = 0, bool SlideActions = true,
            RefPtr<TFileAccessor> Files = CreateDiskFileAccessor()) {
    OpenProject(Show.Project(), std::move(Files), Position, SlideActions);
  }
  void OpenProject(RefPtr<TIniFile> Project, RefPtr<TFileAccessor> Files, double Position = 0,
                   bool SlideActions = true) {
    Engine = New<TQorEngine>(AppScope->App, WithScene ? Screen : nullptr, true, false);
    Engine->OnTime = BindMethod<&TEngineEvents::OnTime>(&Events);
    Engine->OnEvent = BindMethod<&TEngineEvents::OnEvent>(&Events);
    Engine->OnNeedRepaint = BindMethod<&TEngineEvents::OnRepaint>(&Events);
    Engine->SlideActions = SlideActions;
    Engine->DrawController->SetViewRect({0, 0, 640, 480});
    Engine->OpenShow(std::move(Project), std::move(Files), Position);
  }
  // One frame: the application's queue (windows, events), then one iteration; the clock moves Ms.
  void Frame(uint32_t Ms = 10) {
    AppScope->App->Pump();
    Engine->RunFrame(false);
    AppScope->App->Pump();
    Clock.Advance(Ms);
  }
  // Frames (with a little real time for the loader and scheduler threads) until Done.
  template <class F>
  bool FramesUntil(F Done, int32_t Limit = 3000) {
    for (int32_t I = 0; I < Limit; ++I) {
      if (Done()) return true;
      Frame();
      SleepMs(1);
    }
    return Done();
  }
  double Pos() const { return Engine->Position(); }

  TEngineEvents Events;
  RefPtr<TQorEngine> Engine;
  bool WithScene = true;
};

TEST_F(EngineLoopTest, TheClockStartsOnlyWhenSlidesAndSoundAreReady) {
  Open(u"stop");
  Engine->SetPauseEvent(false);
  // Nothing delivered yet: the clock stands at 0 however much time passes.
  Engine->RunFrame(false);
  Clock.Advance(500);
  Engine->RunFrame(false);
  EXPECT_FALSE(Engine->Active);
  EXPECT_EQ(Pos(), 0);
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }));
  EXPECT_EQ(TSlidesCache::Count(Engine->Window.Get()), 3);
  EXPECT_TRUE(Engine->MusicPlayer->IsReady());
  EXPECT_LT(Pos(), 20);  // started from where it stood
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 200; }));
  EXPECT_GE(Events.FirstFrames, 1);
}

// The count is a start-up measure: the iterations that ran before any frame reached the drawer.
TEST_F(EngineLoopTest, MissedFramesCountsTheIterationsBeforeTheFirstDrawnFrameOnly) {
  Open(u"stop");
  Engine->SetPauseEvent(false);
  int32_t Iterations = 0;
  for (; Iterations < 3000 && !Engine->FrameDrawn; ++Iterations) {
    Frame();
    SleepMs(1);
  }
  ASSERT_TRUE(Engine->FrameDrawn);
  EXPECT_EQ(Engine->MissedFrames, Iterations) << "the drawing iteration counts too: it checks before it draws";
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 200; }));
  EXPECT_EQ(Engine->MissedFrames, Iterations);
}

TEST_F(EngineLoopTest, TheWindowRequestFollowsTheShowsOptionsWith1920By1080WithoutBorderByDefault) {
  Open(u"stop");
  AppScope->App->Pump();
  ASSERT_EQ(Events.Windows.size(), 1u);
  EXPECT_EQ(Events.Windows[0], (std::vector<int32_t>{1920, 1080, wm_Borderless}));
}

TEST_F(EngineLoopTest, TheProgramOfSlideOneIsPostedOnceAfterOneMillisecond) {
  Open(u"stop");
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 3000; }));
  ASSERT_EQ(Events.Actions.size(), 1u);
  EXPECT_EQ(Events.Actions[0].Kind, TQorActionKind::RunApp);
  EXPECT_EQ(Events.Actions[0].Text, u"prog.exe");
  // The next is slide 1 of the next pass.
  EXPECT_EQ(Engine->RunSlide, 4);
  EXPECT_EQ(Engine->RunTime, 20001);
}

TEST_F(EngineLoopTest, ThePauseBarrierHoldsAtSlideTwosEndUntilCleared) {
  Open(u"stop", 9000);
  EXPECT_TRUE(Engine->BarrierSet);
  EXPECT_EQ(Engine->BarrierTime, 10000);
  EXPECT_EQ(Engine->LoopTime, 0);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->IsHeldAtBarrier(); }));
  EXPECT_EQ(Pos(), 10000);
  EXPECT_FALSE(Engine->Active);
  // The next barrier is slide 3's loop, not slide 2 again.
  EXPECT_EQ(Engine->BarrierSlide, 2);
  EXPECT_EQ(Engine->BarrierTime, 15000);
  for (int32_t I = 0; I < 50; ++I) Frame();
  EXPECT_EQ(Pos(), 10000);
  Engine->ReleaseBarrier();
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 10100; }));
}

// A paced step finds whether its frame differs from the one on screen: while the show holds on
// a still slide it does not, nothing is drawn, and the frame on screen stays; a change (here the
// view) is drawn by the paint that follows.
TEST_F(EngineLoopTest, AStepWhileAStillSlideHoldsDrawsNothingAndAChangedViewIsDrawn) {
  Open(u"stop", 9000);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->IsHeldAtBarrier(); }));
  for (int32_t I = 0; I < 3; ++I) Frame();  // the held frame is drawn once more
  const int64_t Draws = Scope->Log()->DrawCount;
  const int32_t Skipped = Engine->SkippedFrames;
  for (int32_t I = 0; I < 20; ++I) {
    AppScope->App->Pump();
    EXPECT_FALSE(Engine->StepFrame()) << I;  // no paint follows
    Clock.Advance(10);
  }
  EXPECT_EQ(Scope->Log()->DrawCount, Draws) << "nothing drawn while the slide holds";
  EXPECT_EQ(Engine->SkippedFrames, Skipped + 20);
  Engine->DrawController->MarkViewChanged();
  ASSERT_TRUE(Engine->StepFrame());
  EXPECT_EQ(Scope->Log()->DrawCount, Draws) << "the step itself draws nothing";
  Engine->DrawPendingFrame();
  EXPECT_GT(Scope->Log()->DrawCount, Draws);
  EXPECT_FALSE(Engine->PendingDraw);
  // A second paint of that frame (the form invalidated again while painting) fills the form's
  // background again and presents: it draws the frame too, or the background would show.
  const int64_t Painted = Scope->Log()->DrawCount;
  Engine->DrawPendingFrame();
  EXPECT_GT(Scope->Log()->DrawCount, Painted) << "a second paint of the frame drew nothing";
}

// Every step that finds its frame changed is drawn by the paint that follows, also when what
// changed is only which slides the root shows (a dissolve ending): the slides are set again for
// the draw, and the draw once found nothing changed then, leaving the form's background.
TEST_F(EngineLoopTest, EveryStepThatFindsAChangeIsDrawn) {
  TFourSlideShow Show;
  Show.Repeat = u"stop";
  Show.FadeIntoSlideTwo = 300;
  Open(Show, 4800);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }));
  int32_t Changed = 0;
  for (int32_t I = 0; I < 120; ++I) {
    AppScope->App->Pump();
    const int64_t Draws = Scope->Log()->DrawCount;
    if (Engine->StepFrame()) {
      ++Changed;
      Engine->DrawPendingFrame();
      EXPECT_GT(Scope->Log()->DrawCount, Draws) << "step " << I << " at " << Pos();
    }
    Clock.Advance(10);
    SleepMs(1);
  }
  EXPECT_GT(Changed, 0);
  EXPECT_GT(Pos(), 5000) << "past the slide change";
}

TEST_F(EngineLoopTest, TheLoopBarrierBringsTheClockBackByWholeLoopLengths) {
  Open(u"stop", 14500);
  EXPECT_EQ(Engine->BarrierTime, 15000);
  EXPECT_EQ(Engine->LoopTime, 5000);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 14900; }));
  // A long frame: the music clock stops at the barrier (its end time), and the show goes back
  // by the loop length, not by the whole frame. The frame interpolator takes the jump to the
  // barrier over a few frames (how many depends on how the frames before it fell), so the
  // show is back just past 10000, by as much as it had passed the barrier.
  Clock.Advance(11000);
  ASSERT_TRUE(FramesUntil([&] { return Pos() < 14000; }, 50));
  EXPECT_GE(Pos(), 10000);
  EXPECT_LT(Pos(), 10100);
  EXPECT_TRUE(Engine->BarrierSet);
  EXPECT_EQ(Engine->BarrierTime, 15000);  // the loop goes on until the user acts
  EXPECT_FALSE(Engine->IsHeldAtBarrier());
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }));
}

TEST_F(EngineLoopTest, CloseHoldsAtTheEndAndPostsOneEndEvent) {
  Open(u"close", 19500);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Events.Ends() > 0; }));
  for (int32_t I = 0; I < 30; ++I) Frame();
  EXPECT_EQ(Events.Ends(), 1);
  EXPECT_EQ(Pos(), 20000);
  EXPECT_EQ(Events.Times.back(), (std::vector<int32_t>{20000, 20000, 1}));
}

TEST_F(EngineLoopTest, RepeatNeverStopsAtTheEndAndFindsBarriersInLaterPasses) {
  Open(u"repeat", 19500);
  EXPECT_TRUE(Engine->BarrierSet);
  EXPECT_EQ(Engine->BarrierSlide, 5);  // slide 2 of the second pass
  EXPECT_EQ(Engine->BarrierTime, 30000);
  EXPECT_FALSE(Engine->CheckEnd());
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 20200; }));
  EXPECT_EQ(Events.Ends(), 0);
  EXPECT_TRUE(Engine->Active);
}

TEST_F(EngineLoopTest, WithoutSlideActionsNoBarrierOrProgramIsSetButTheEndStillHolds) {
  Open(u"close", 9000, false);
  EXPECT_FALSE(Engine->BarrierSet);
  EXPECT_EQ(Engine->BarrierTime, 20000);  // the end, given to the music player
  EXPECT_EQ(Engine->RunTime, TQorEngine::FarTime);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 10100; }));
  EXPECT_FALSE(Engine->IsHeldAtBarrier());
  Engine->SetPosition(19900);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Events.Ends() > 0; }));
  EXPECT_EQ(Pos(), 20000);
  EXPECT_TRUE(Events.Actions.empty());
}

TEST_F(EngineLoopTest, TwoSeeksBeforeAFrameLetOnlyTheSecondsTimeEventsThrough) {
  Open(u"stop");
  ASSERT_TRUE(FramesUntil([&] { return TSlidesCache::Count(Engine->Window.Get()) == 3; }));
  Engine->RunFrame(false);  // a time event of the old sequence waits in the queue
  Engine->SetPosition(3000);
  Engine->SetPosition(4000);
  EXPECT_EQ(Engine->AppliedSequence, Engine->Sequence);
  Events.Times.clear();
  ASSERT_TRUE(FramesUntil([&] { return !Events.Times.empty(); }));
  for (const auto& T : Events.Times) EXPECT_EQ(T[0], 4000);
}

TEST_F(EngineLoopTest, ASeekWhilePausedRepaintsAndPostsATimeEventEvenWithinTwentyMilliseconds) {
  Open(u"stop", 1000);
  ASSERT_TRUE(FramesUntil([&] { return !Events.Times.empty(); }));
  const int32_t Repaints = Events.Repaints;
  Events.Times.clear();
  Engine->SetPosition(1005);
  EXPECT_GT(Events.Repaints, Repaints);
  Frame();
  ASSERT_EQ(Events.Times.size(), 1u);
  EXPECT_EQ(Events.Times[0][0], 1005);
}

TEST_F(EngineLoopTest, ACaptureWithNoDrawableFramePostsNothing) {
  Open(u"stop");
  Engine->Events->Post(qer_Capture, nullptr);
  Engine->RunFrame(false);  // the window has not arrived: nothing to draw
  AppScope->App->Pump();
  EXPECT_EQ(Events.Captures, 0);
  EXPECT_EQ(Engine->Events->Queue->Count, 0);  // the request was taken, and dropped
}

TEST_F(EngineLoopTest, ClipObjectsAskTheSlideHostForTheEnginesFrameFactory) {
  Open(u"stop");
  TQorSlideHost* Host = Engine->Loader->Producer->Host.Get();
  ASSERT_TRUE(static_cast<bool>(Host->OwnerCallback)) << "without it no clip of the show could open";
  ASSERT_NE(Engine->VideoFactory, nullptr);
  EXPECT_EQ(Host->OwnerCallback(Host), static_cast<TVideoFrameFactory*>(Engine->VideoFactory.Get()));
  EXPECT_NE(Engine->VideoFactory->BlendShader, nullptr) << "the engine's factory has every video shader";
}

TEST_F(EngineLoopTest, KindSixteenWithNoDialogOpenPostsNothing) {
  Open(u"stop");
  TQorActionInfo Close;
  Close.Kind = TQorActionKind::CloseDialog;
  EXPECT_TRUE(Engine->HandleAction(Close));
  TQorActionInfo Next;
  Next.Kind = TQorActionKind::NextSlide;
  EXPECT_TRUE(Engine->HandleAction(Next));
  AppScope->App->Pump();
  ASSERT_EQ(Events.Actions.size(), 1u);
  EXPECT_EQ(Events.Actions[0].Kind, TQorActionKind::NextSlide);
}

TEST_F(EngineLoopTest, AClickOnNoActionRunsTheDefaultMouseAction) {
  Open(u"stop");
  ASSERT_TRUE(FramesUntil([&] { return TSlidesCache::Count(Engine->Window.Get()) == 3; }));
  TQorActionInfo Default;
  Default.Kind = TQorActionKind::NextSlide;
  Engine->ViewerMouseEvent({0, 320, 240, TMouseButton::Left, TMouseKind::Up}, Default);
  AppScope->App->Pump();
  ASSERT_EQ(Events.Actions.size(), 1u);
  EXPECT_EQ(Events.Actions[0].Kind, TQorActionKind::NextSlide);
  EXPECT_EQ(Engine->LastMouse.Kind, TMouseKind::Move);
  EXPECT_EQ(Engine->LastMouse.Button, TMouseButton::None);
}

TEST_F(EngineLoopTest, WithoutASceneTheShowPlaysWithItsSoundAndDrawsNothing) {
  WithScene = false;
  Open(u"stop");
  EXPECT_EQ(Engine->DrawController->Drawer, nullptr);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }));
  EXPECT_TRUE(Engine->MusicPlayer->IsReady());
  ASSERT_TRUE(FramesUntil([&] { return Pos() > 200; }));
  EXPECT_FALSE(Events.Times.empty()) << "time events still reach the viewer";
  EXPECT_FALSE(Engine->FrameDrawn);
  EXPECT_TRUE(Renderer()->Clears.empty()) << "nothing reached the scene";
  Engine->Events->Post(qer_Capture, nullptr);
  Frame();
  EXPECT_EQ(Events.Captures, 0);
}

// Slide 1 holds a box with an action in the middle of the picture; slide 2 comes in by a
// dissolve of 2 s, so slide 1 fades out from 5000 to 7000 ms.
TFourSlideShow FadingLinkShow() {
  TFourSlideShow Show;
  Show.FadeIntoSlideTwo = 2000;
  Show.Objects = [](testsupport::TProjectBuilder& B, int32_t Slide) {
    if (Slide != 1) return;
    show_test::ObjectBlock(B, u"link", u"Box", [](testsupport::TProjectBuilder& K) {
      K.Key(u"Action", u"nextslide").Key(u"FitMode", u"none").Key(u"Size", u"600,600");
      K.Object(u"k", u"KeyPoint").EndObject();
    });
  };
  return Show;
}

TEST_F(EngineLoopTest, ASlideFadingOutStillTakesTheHover) {
  struct TCase {
    int32_t At;
    bool Hover;
  } Cases[] = {{2000, true}, {5500, true}, {6900, true}, {7500, false}};
  Open(FadingLinkShow(), 2000);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.At);
    Engine->SetPosition(C.At);
    ASSERT_TRUE(FramesUntil([&] {
      return TSlidesCache::Count(Engine->Window.Get()) > 0 && Engine->Window->Covers(C.At) && Engine->FrameDrawn;
    }));
    Frame();
    Engine->ViewerMouseEvent({0, 320, 240, TMouseButton::None, TMouseKind::Move}, NoQorAction);
    EXPECT_EQ(Engine->HasLink(), C.Hover);
    EXPECT_EQ(Engine->OverLink, C.Hover);
  }
}

// A grey logo tagged with Adobe RGB, served by name.
RefPtr<TImage> AdobeLogo(void*, TFileSource*, const std::u16string& Name) {
  if (LowerCase(Name) != u"logo.png") return nullptr;
  RefPtr<TSysBitmap> B = CreateSysBitmap(200, 100, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 200, 100}, 0xFF808080);
  RefPtr<TImage> I = ImageFromBitmap(B, Name);
  I->Store->ColorProfile = RefPtr<TRefObject>(AdobeRGBProfile());
  return I;
}

TEST_F(EngineLoopTest, TheOverlaysLogoIsGradedIntoTheOutputProfile) {
  // Opening a show sets both for the whole process; the previous values come back.
  struct TRestore {
    bool Off = ColorManagementOff;
    RefPtr<TColorProfile> Output{GetOutputColorProfile()};
    ~TRestore() {
      ColorManagementOff = Off;
      SetOutputColorProfile(Output.Get(), false);
    }
  } Restore;
  ColorManagementOff = false;
  SetOutputColorProfile(SRGBProfile, false);
  RefPtr<show_test::TMemoryFileSource> Source = New<show_test::TMemoryFileSource>();
  RefPtr<TCallbackHandle> Provider = AddImageProvider(Source.Get(), &AdobeLogo, nullptr);
  TFourSlideShow Show;
  Show.MainKeys = [](testsupport::TProjectBuilder& B) { B.Key(u"opt_logo", 1).Key(u"opt_logo_fn", u"logo.png"); };
  Open(Show, 0, true, New<TFileAccessor>(RefPtr<TFileSource>(Source.Get())));
  ASSERT_NE(Engine->Overlay, nullptr);
  ASSERT_EQ(Engine->Overlay->LogoLayer, 0);
  EXPECT_TRUE(Engine->Overlay->LogoLut) << "the logo's table into the output profile";
  Engine.Reset();
  Provider.Reset();
}

// Slide 2 shows the clip File (and only it): the show ends after slide 4 ("close"), without
// slide actions, so that nothing but the clip could hold it.
TFourSlideShow ShowWithClip(const std::u16string& File) {
  TFourSlideShow Show;
  Show.Repeat = u"close";
  Show.Objects = [File](testsupport::TProjectBuilder& B, int32_t Slide) {
    if (Slide != 2) return;
    show_test::ObjectBlock(B, u"clip", u"Video", [&](testsupport::TProjectBuilder& K) {
      K.Key(u"FileName", File).Key(u"Duration", 4000);
      K.Object(u"k", u"KeyPoint").EndObject();
    });
  };
  return Show;
}

// The slide of the window that holds T, or -1.
int32_t SlideAt(TSlidesCache* Window, double T) {
  for (int32_t K = 0; K < TSlidesCache::Count(Window); ++K) {
    TDrawContainer* C = TSlidesCache::Item(Window, K);
    if (C->Start <= T && T < C->End) return C->Index;
  }
  return -1;
}

// The clip kinds, as the program starts them.
void StartClipKinds() {
  Initialize_FFMpegVideoSource2();
  Initialize_GifVideoSource();
  Initialize_QorVideoObject2();
}

struct TBrokenClipCase {
  const char16_t* File;  // "garbage.mp4" is in the show, anything else is not
  int32_t StartMs;
};

class BrokenClipTest : public EngineLoopTest, public ::testing::WithParamInterface<TBrokenClipCase> {};

// A clip that cannot play (its file missing, or a file that is no clip) shows its placeholder
// and holds nothing back: from slide 1 or from slide 3, every slide plays and the show ends.
TEST_P(BrokenClipTest, EverySlidePlaysAndTheShowEnds) {
  StartClipKinds();
  RefPtr<show_test::TMemoryFileSource> Files = New<show_test::TMemoryFileSource>();
  Files->Files[u"garbage.mp4"] = std::string(4096, '\x5A');
  Open(ShowWithClip(GetParam().File), GetParam().StartMs, false, New<TFileAccessor>(Files));
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }, 300)) << "the show never started";
  std::vector<int32_t> Played;
  for (int32_t I = 0; I < 2000 && Events.Ends() == 0; ++I) {
    const int32_t S = Pos() < 20000 ? SlideAt(Engine->Window.Get(), Pos()) : -1;
    if (S >= 0 && (Played.empty() || Played.back() != S)) Played.push_back(S);
    Frame(50);
    SleepMs(1);
  }
  EXPECT_EQ(Events.Ends(), 1);
  EXPECT_EQ(Pos(), 20000);
  const std::vector<int32_t> All = {0, 1, 2, 3};
  EXPECT_EQ(Played, std::vector<int32_t>(All.begin() + GetParam().StartMs / 5000, All.end()));
}

INSTANTIATE_TEST_SUITE_P(MissingOrGarbage, BrokenClipTest,
                         ::testing::Values(TBrokenClipCase{u"missing.mp4", 0}, TBrokenClipCase{u"missing.mp4", 10000},
                                           TBrokenClipCase{u"garbage.mp4", 0}, TBrokenClipCase{u"garbage.mp4", 10000}));

// Clips whose decoder never delivers the first frame: each is held at its first decode.
std::vector<RefPtr<media_test::TFakeFrameSource>>& HeldClips() {
  static std::vector<RefPtr<media_test::TFakeFrameSource>> Clips;
  return Clips;
}
RefPtr<TFrameSource> MakeHeldClip(RefPtr<TStream>, const std::u16string&, const TVideoExtParams&) {
  RefPtr<media_test::TFakeFrameSource> Clip = New<media_test::TFakeFrameSource>(100, 25);
  Clip->HoldAfter(0);
  HeldClips().push_back(Clip);
  return Clip;
}

// The clock waits for a slide's clip at most SlideReadyWaitMs; then the show plays on.
TEST_F(EngineLoopTest, AClipThatNeverDeliversHoldsTheClockForABoundedTime) {
  StartClipKinds();
  ScopedValue<TCreateFrameSourceHook> Hook(CreateFrameSourceHook, &MakeHeldClip);
  RefPtr<show_test::TMemoryFileSource> Files = New<show_test::TMemoryFileSource>();
  Files->Files[u"held.mp4"] = "a clip";
  Open(ShowWithClip(u"held.mp4"), 0, false, New<TFileAccessor>(Files));
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return TSlidesCache::Count(Engine->Window.Get()) == 3; }));
  ASSERT_FALSE(HeldClips().empty());
  ASSERT_TRUE(HeldClips().back()->WaitStarted(1));
  // The clock runs on its own from here: the start waits for the held frame on this thread.
  std::atomic<bool> Stop{false};
  std::thread Ticker([&] {
    while (!Stop) {
      Clock.Advance(5);
      SleepMs(1);
    }
  });
  const int64_t Since = GetClockMs();
  const bool Started = FramesUntil([&] { return Engine->Active; }, 20000);
  const int64_t Waited = GetClockMs() - Since;
  Stop = true;
  Ticker.join();
  for (RefPtr<media_test::TFakeFrameSource>& C : HeldClips()) C->Open();
  EXPECT_TRUE(Started) << "the show never started";
  // The wait began at the frame that delivered the window, at most a frame before Since.
  EXPECT_GE(Waited, TQorEngine::SlideReadyWaitMs - 20);
  // Then the show starts without waiting for the clip once more: it shows nothing until its
  // frame comes.
  EXPECT_LT(Waited, TQorEngine::SlideReadyWaitMs + TVideoFrameExtractor::FrameWaitLimitMs);
  ReleaseEngine();
  HeldClips().clear();
}

// The sample show that tools/play.sh plays, appended to a program as the generator writes it:
// the container loader opens it, every slide but the first is entered by the transition the
// show names (one of each family, then the custom one), and the engine plays it, producing each
// slide (none unreadable) when it is sought.
TEST_F(EngineLoopTest, TheSampleShowOpensAndEverySlidePlays) {
  testsupport::TSampleShowInput In;
#ifdef APP_TEST_CLIPS
  In.Clip = testsupport::ReadBytesFile(Utf8ToUnicodeStr(std::string(APP_TEST_CLIPS) + "/show.mkv"));
  In.ClipExt = u".mkv";
  EXPECT_FALSE(In.Clip.empty());
#endif
  testsupport::TShowComposer Show = testsupport::ComposeSampleShow(In);
  const std::u16string Path = TempFolder("sample") + u"/sample.exe";
  ASSERT_TRUE(testsupport::WriteBytesFile(Path, Show.Build(testsupport::ToBytes("MZ a program before the show"))));
  std::u16string Error;
  RefPtr<TQorShowLocator> Locator = OpenContainerShow(Path, Error);
  ASSERT_NE(Locator, nullptr) << UnicodeToUtf8(Error);
  EXPECT_TRUE(Locator->IsContainerShow);
  EXPECT_EQ(Locator->MinorVersion, testsupport::ShowFormatVersion);
  TQorSource* Source = Locator->GetSource();
  ASSERT_EQ(Source->SlideCount, 13);
  Source->DeterministicTransitions = true;
  for (int32_t I = 1; I < Source->SlideCount; ++I) {
    double Duration = 0, Smooth = 0;
    RefPtr<TQorEffect> E = Source->ChooseTransition(I, Duration, Smooth);
    ASSERT_NE(E, nullptr) << "slide " << I;
    EXPECT_EQ(E->Kind, I < 12 ? I : qe_Custom) << "slide " << I;
    EXPECT_EQ(Duration, 1500) << "slide " << I;
  }

  OpenProject(Locator->Project, Locator->Accessor);
  Engine->SetPauseEvent(false);
  ASSERT_TRUE(FramesUntil([&] { return Engine->Active; }));
  for (int32_t I = 0; I < 13; ++I) {
    const int32_t Middle = 5000 * I + 3000;  // past the transition in
    Engine->SetPosition(Middle);
    TDrawContainer* Found = nullptr;
    ASSERT_TRUE(FramesUntil([&] {
      for (int32_t K = 0; K < TSlidesCache::Count(Engine->Window.Get()); ++K) {
        TDrawContainer* C = TSlidesCache::Item(Engine->Window.Get(), K);
        if (C->Index == I) Found = C;
      }
      return Found != nullptr && Pos() >= Middle;
    })) << "slide " << I;
    EXPECT_NE(Found->Slide, nullptr) << "slide " << I << " could not be read";
  }
}

}  // namespace
}  // namespace app::player_test
