// The root draw item: which slides are visible when, the times they get, change detection, and
// the order in which the drawer sees the transition, the slides and the bars.
#include <gtest/gtest.h>

#include "player/QorRootItem.h"
#include "player/tests/EngineSceneSupport.h"

namespace app {
namespace {

using player_test::TDrawLog;
using player_test::TRecordingOverlay;
using player_test::TSceneSlides;

class RootItemTest : public player_test::EngineSceneTest {
protected:
  RefPtr<TRootItem> Root = New<TRootItem>(true);

  // The items as names: slide numbers, "overlay" or "nil".
  std::vector<std::string> Items(const TSceneSlides& S, TDrawItem* Overlay) const {
    std::vector<std::string> R;
    for (int32_t I = 0; I < Root->Items->Count; ++I) {
      TRefObject* Item = Root->Items->Get(I);
      if (!Item) R.push_back("nil");
      else if (Item == Overlay) R.push_back("overlay");
      else R.push_back(static_cast<player_test::TRecordingSlide*>(Item)->Name);
    }
    (void)S;
    return R;
  }
  bool Select(TSceneSlides& S, TDrawItem* Overlay = nullptr, bool Playing = true) {
    const std::vector<TDrawContainer*> L = S.List();
    return Root->SetSlides(L.data(), int32_t(L.size()), Overlay, Playing);
  }
  void DrawFrame() {
    Controller->InitDrawer();
    Root->Camera.Viewport = {0, 0, 640, 480};
    Root->Camera.View = {80, 0, 560, 480};  // letterboxed: bars left and right
    Root->Camera.Size = {480, 480};
    ASSERT_TRUE(Controller->Draw(Root.Get(), Root->Camera));
  }
};

// Slide 0 until 5000 with a 1000 ms transition out; slide 1 from 5000 with that transition in.
void TwoSlides(TSceneSlides& S, int32_t Transition) {
  S.Add({0, 5000, 0, 1000, 0});
  S.Add({5000, 10000, 1000, 0, Transition});
}

TEST_F(RootItemTest, InsideATransitionWithAnEffectBothSlidesAndTheOverlayAreChosen) {
  TSceneSlides S;
  TwoSlides(S, 2);
  RefPtr<TRecordingOverlay> Overlay = New<TRecordingOverlay>();
  S.Timing->SetTime(5400);
  ASSERT_TRUE(Select(S, Overlay.Get()));
  EXPECT_EQ(Items(S, Overlay.Get()), (std::vector<std::string>{"slide 0", "slide 1", "overlay"}));
  EXPECT_TRUE(Root->TransitionActive);
  EXPECT_EQ(Root->Transition, S.Containers[1]->Transition);
  EXPECT_EQ(Root->TransitionTime, 400);  // the transition's position was set first
  EXPECT_EQ(S.SlideOf(0)->Times, (std::vector<double>{5400}));
  EXPECT_EQ(S.SlideOf(1)->Times, (std::vector<double>{5400}));
  EXPECT_EQ(Root->LastTime, 5400);
}

TEST_F(RootItemTest, InsideATransitionWithoutAnEffectOnlyTheOlderSlideIsChosen) {
  TSceneSlides S;
  TwoSlides(S, 1);
  S.Timing->SetTime(5400);
  ASSERT_TRUE(Select(S));
  EXPECT_EQ(Items(S, nullptr), (std::vector<std::string>{"slide 0", "nil"}));
  EXPECT_FALSE(Root->TransitionActive);
  EXPECT_EQ(Root->Transition, nullptr);
  EXPECT_EQ(S.SlideOf(1)->Times, (std::vector<double>{5400}));  // still given its time
}

TEST_F(RootItemTest, SelectionAtTimesAroundTheTransition) {
  struct TCase {
    double Time;
    int32_t Transition;
    std::vector<std::string> Items;
    bool Drawable;
  } Cases[] = {
      {2000, 2, {"slide 0", "nil"}, true},             // inside slide 0
      {5000, 2, {"slide 0", "slide 1", "nil"}, true},  // the transition's first moment
      {6000, 2, {"slide 0", "slide 1", "nil"}, true},  // its last moment
      {6001, 2, {"slide 1", "nil"}, true},             // slide 0 is past its outgoing time
      {5400, 0, {"slide 1", "nil"}, true},             // no incoming transition: one slide
      {12000, 2, {"slide 1", "nil"}, true},            // past the end: the last slide
  };
  for (const TCase& C : Cases) {
    TSceneSlides S;
    TwoSlides(S, C.Transition);
    S.Timing->SetTime(C.Time);
    EXPECT_EQ(Select(S), C.Drawable) << C.Time;
    EXPECT_EQ(Items(S, nullptr), C.Items) << C.Time;
  }
}

TEST_F(RootItemTest, TheLastSlidesTimeIsLimitedToItsOutgoingEnd) {
  TSceneSlides S;
  S.Add({0, 5000, 0, 1000, 0});
  S.Timing->SetTime(9000);
  ASSERT_TRUE(Select(S));
  EXPECT_EQ(S.SlideOf(0)->Times, (std::vector<double>{6000}));
  EXPECT_EQ(Root->LastTime, 6000);
}

TEST_F(RootItemTest, NothingIsDrawableWhenEverySlideStartsLaterOrThereIsNone) {
  TSceneSlides S;
  S.Add({1000, 5000, 0, 0, 0});
  S.Add({5000, 9000, 0, 0, 2});
  S.Timing->SetTime(500);
  EXPECT_FALSE(Select(S));
  EXPECT_EQ(Root->Items->Count, 0);
  EXPECT_FALSE(Root->SetSlides(nullptr, 0, nullptr, true));
  EXPECT_EQ(Root->Transition, nullptr);
}

TEST_F(RootItemTest, ATimeShiftBackToTheLastCoveredTimeGivesTheSameFrame) {
  TSceneSlides S;
  TwoSlides(S, 2);
  S.Timing->SetTime(5400);
  ASSERT_TRUE(Select(S));
  const std::vector<double> First = S.SlideOf(1)->Times;
  S.Timing->SetTime(7000);  // the show moved on, the window still ends at slide 1
  Root->TimeShift = 5400 - 7000;
  ASSERT_TRUE(Select(S));
  EXPECT_EQ(Items(S, nullptr), (std::vector<std::string>{"slide 0", "slide 1", "nil"}));
  EXPECT_EQ(S.SlideOf(1)->Times.back(), First.back());
  EXPECT_EQ(Root->TransitionTime, 400);
}

TEST_F(RootItemTest, ChangesAreSeenWhenItemsOrTheTransitionMove) {
  TSceneSlides S;
  TwoSlides(S, 2);
  S.Timing->SetTime(2000);
  ASSERT_TRUE(Select(S));
  EXPECT_TRUE(Root->NeedsRedraw());  // new items
  ASSERT_TRUE(Select(S));
  EXPECT_FALSE(Root->NeedsRedraw());  // the same slides, nothing of theirs changed
  S.SlideOf(0)->Changed = true;
  EXPECT_TRUE(Root->NeedsRedraw());  // an item asks for it
  S.SlideOf(0)->Changed = false;
  S.Timing->SetTime(5400);
  ASSERT_TRUE(Select(S));
  EXPECT_TRUE(Root->NeedsRedraw());
  ASSERT_TRUE(Select(S));
  EXPECT_FALSE(Root->NeedsRedraw());  // same transition position
  S.Timing->SetTime(5500);
  ASSERT_TRUE(Select(S));
  EXPECT_TRUE(Root->NeedsRedraw());  // the transition moved
}

TEST_F(RootItemTest, TheDrawerSeesTheTransitionTheItemsThenTheBars) {
  TDrawLog Log;
  TSceneSlides S(&Log);
  TwoSlides(S, 2);
  S.Timing->SetTime(5400);
  ASSERT_TRUE(Select(S));
  Log.Renderer = Renderer();
  Log.ClearsSeen = Renderer()->Clears.size();
  DrawFrame();
  Log.Sync();
  // Without a filter for the transition the drawer shows the incoming slide.
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"transition", "slide 1", "bars"}));
  ASSERT_FALSE(Renderer()->Clears.empty());
}

TEST_F(RootItemTest, OneSlideThenTheOverlayWhichDrawsTheBars) {
  TDrawLog Log;
  TSceneSlides S(&Log);
  TwoSlides(S, 2);
  RefPtr<TRecordingOverlay> Overlay = New<TRecordingOverlay>();
  Overlay->Log = &Log;
  Overlay->DrawBars = BindMethod<&TRootItem::DrawBars>(Root.Get());
  S.Timing->SetTime(2000);
  ASSERT_TRUE(Select(S, Overlay.Get()));
  Log.Renderer = Renderer();
  Log.ClearsSeen = Renderer()->Clears.size();
  DrawFrame();
  Log.Sync();
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"slide 0", "overlay", "bars"}));
}

TEST_F(RootItemTest, WithoutBarsNothingIsFilled) {
  Root = New<TRootItem>(false);
  TDrawLog Log;
  TSceneSlides S(&Log);
  TwoSlides(S, 0);
  S.Timing->SetTime(2000);
  ASSERT_TRUE(Select(S));
  Log.Renderer = Renderer();
  Log.ClearsSeen = Renderer()->Clears.size();
  DrawFrame();
  Log.Sync();
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"slide 0"}));
}

TEST_F(RootItemTest, TheSharpeningPassNeedsAnAmountAndDeviceLevel2) {
  struct TCase {
    float Amount;
    uint8_t Level;
    bool Pass;
  } Cases[] = {{0, 2, false}, {50, 1, false}, {50, 2, true}};
  for (const TCase& C : Cases) {
    Scope->Engine()->DeviceLevel = C.Level;
    TSceneSlides S;
    TwoSlides(S, 0);
    S.Timing->SetTime(2000);
    Root = New<TRootItem>(true);
    Root->UnsharpAmount = C.Amount;
    ASSERT_TRUE(Select(S));
    const size_t Before = Renderer()->TargetsBound.size();
    DrawFrame();
    const size_t Binds = Renderer()->TargetsBound.size() - Before;
    // A frame alone binds the screen's own target; the pass binds its pooled one and back.
    EXPECT_EQ(Binds > 1, C.Pass) << C.Amount << " at level " << int(C.Level) << ": " << Binds;
  }
}

}  // namespace
}  // namespace app
