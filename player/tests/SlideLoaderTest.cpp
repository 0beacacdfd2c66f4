// The slide loader: windows made on the loader thread reach the engine on the user-interface
// thread, oldest first, through one message per chain; nothing arrives after the loader was
// stopped; the producer sees the draw controller's view, at least 10 x 10; the windows follow
// the show position. TSlidesCache: coverage of a time and the three-slide limit.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "player/kvQorSlideLoader2.h"
#include "player/tests/EngineSceneSupport.h"
#include "show/kvQorFileAccessor2.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"
#include "winapp/kvAppPostman.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace {

using player_test::TSceneSlides;
using player_test::TSlideSpec;

// Three empty slides ending at 5 s, 10 s and 15 s, each led in by a 1000 ms dissolve.
RefPtr<TQorSource> ThreeSlideSource() {
  testsupport::TProjectBuilder B;
  B.Section(u"Main");
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 1000);
  B.Object(u"dissolve", u"dissolve").Key(u"checked", 1).EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 3);
  for (int32_t I = 1; I <= 3; ++I) B.Key(u"opt_synchpos" + IntToStr(I), 5000 * I);
  for (int32_t I = 1; I <= 3; ++I) {
    B.Section(u"Slide" + IntToStr(I));
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"dissolve").EndObject();
    B.Object(u"Container", u"Root").EndObject();
  }
  return New<TQorSource>(CreateDiskFileAccessor(), show_test::ReadProject(B));
}

// The windows as the engine receives them: slide indices, and the number of deliveries.
struct TEngineSide {
  std::vector<std::vector<int32_t>> Windows;
  bool Accept = false;  // take the slides over, as the engine does with a window it uses
  std::vector<RefPtr<TDrawContainer>> Kept;
  void OnWindow(TSlidesCache* W) {
    std::vector<int32_t> Indices;
    for (int32_t I = 0; I < TSlidesCache::Count(W); ++I) Indices.push_back(TSlidesCache::Item(W, I)->Index);
    Windows.push_back(Indices);
    if (!Accept) return;
    for (int32_t I = 0; I < W->SlideCount; ++I) Kept.push_back(RefPtr<TDrawContainer>::Adopt(W->Slides[I]));
    W->Clear();
  }
};

class SlideLoaderTest : public player_test::PlayerTest {
protected:
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_text();
    Initialize_transitions();
  }
  void SetUp() override {
    Initialize_kvAppPostman();
    AppScope = std::make_unique<testsupport::TTestApplicationScope>();
    Controller = New<TQorDrawController>(nullptr);
    Controller->SetViewRect({0, 0, 1000, 1000});
  }
  void TearDown() override {
    // The slides refer to their producer's host without a reference: they go first.
    Engine.Kept.clear();
    Stop();
    Controller.Reset();
    AppScope.reset();
    Finalize_kvAppPostman();  // its event id lived on this application
  }
  void Start(double StartTime = 0) {
    Loader = New<TQorSlideLoader>(ThreeSlideSource(), Controller, TQorSlideHost::TGetEffectResource(),
                                  TQorSlideHost::TOwnerCallback(), TSlideCache::TAddEvent(),
                                  BindMethod<&TEngineSide::OnWindow>(&Engine), StartTime, 3);
  }
  // As the engine stops it: the box closes, the worker ends; then it is released.
  void Stop() {
    if (!Loader) return;
    Loader->Terminate();
    Loader->WaitFor();
    Loader.Reset();
  }
  testsupport::TTestApplication* App() const { return AppScope->App; }
  // Pumps until a window holding Indices arrived.
  bool WaitForWindow(const std::vector<int32_t>& Indices) {
    for (int32_t I = 0; I < 1000; ++I) {
      App()->Pump();
      for (const std::vector<int32_t>& W : Engine.Windows)
        if (W == Indices) return true;
      SleepMs(5);
    }
    return false;
  }

  std::unique_ptr<testsupport::TTestApplicationScope> AppScope;
  RefPtr<TQorDrawController> Controller;
  RefPtr<TQorSlideLoader> Loader;
  TEngineSide Engine;
};

TEST_F(SlideLoaderTest, TheWindowFollowsTheShowPosition) {
  Engine.Accept = true;
  Start(7000);
  EXPECT_TRUE(WaitForWindow({1, 2, 3}));
  Loader->Position->SetTime(12500);
  EXPECT_TRUE(WaitForWindow({2, 3, 4}));
  EXPECT_EQ(Loader->LoaderNumber > 0, true);
}

TEST_F(SlideLoaderTest, WindowsMadeBeforeTheUserInterfaceRunsArriveInOrderThroughOneMessage) {
  Start(7000);
  ASSERT_TRUE(WaitForWindow({1, 2, 3}));  // the loader's own window is complete: it rests
  Engine.Windows.clear();
  TSceneSlides S;
  TDrawContainer* A = S.Add({0, 5000, 0, 0, 0});
  TDrawContainer* B = S.Add({5000, 10000, 0, 0, 0});
  const int32_t Notified = App()->Notified.load();
  std::thread LoaderSide([&] {
    TDrawContainer* First[] = {A};
    TDrawContainer* Second[] = {A, B};
    Loader->OnCacheWindow(Loader->Cache.Get(), First, 2, 1);
    Loader->OnCacheWindow(Loader->Cache.Get(), Second, 2, 2);
  });
  LoaderSide.join();
  EXPECT_EQ(App()->Notified.load(), Notified + 1);  // one message for the chain
  EXPECT_TRUE(Engine.Windows.empty());
  App()->Pump();
  EXPECT_EQ(Engine.Windows, (std::vector<std::vector<int32_t>>{{0}, {0, 1}}));
  // Ignored windows gave their references back.
  EXPECT_EQ(A->RefCount.load(), 1);
  EXPECT_EQ(B->RefCount.load(), 1);
}

TEST_F(SlideLoaderTest, AWindowMadeAfterTheLoaderStoppedNeverArrives) {
  Start(7000);
  ASSERT_TRUE(WaitForWindow({1, 2, 3}));
  Engine.Windows.clear();
  Loader->Terminate();
  // Past WaitFor the worker still lets go of its reference to the loader: only once the thread
  // has ended is the test's reference the last one.
  Loader->WaitForThreadEnd();
  TSceneSlides S;
  TDrawContainer* A = S.Add({0, 5000, 0, 0, 0});
  TDrawContainer* First[] = {A};
  const int32_t Notified = App()->Notified.load();
  Loader->OnCacheWindow(Loader->Cache.Get(), First, 0, 1);
  EXPECT_EQ(App()->Notified.load(), Notified);
  App()->Pump();
  EXPECT_TRUE(Engine.Windows.empty());
  EXPECT_EQ(A->RefCount.load(), 2);  // held by the chain until the loader goes
  Loader.Reset();
  EXPECT_EQ(A->RefCount.load(), 1);
}

TEST_F(SlideLoaderTest, TheProducerSeesTheViewAtLeast10By10AndTheCoverMode) {
  Start(0);
  Loader->Terminate();
  Loader->WaitFor();  // the worker is gone: the view is applied here
  struct TCase {
    TRect View;
    bool Cover;
    TPoint Expected;
  } Cases[] = {{{0, 0, 5, 3}, false, {10, 10}},        {{100, 100, 105, 900}, false, {10, 800}},
               {{0, 0, 1280, 720}, false, {1280, 720}}, {{0, 0, 1280, 720}, true, {1280, 720}},
               {{50, 50, 40, 40}, false, {10, 10}}};
  for (const TCase& C : Cases) {
    Controller->SetViewRect(C.View);
    Loader->CoverMode = C.Cover;
    Loader->UpdateViewSize();
    EXPECT_EQ(Loader->Producer->ViewportSize, C.Expected);
    EXPECT_EQ(Loader->Producer->IsCoverMode(), C.Cover);
  }
}

TEST_F(SlideLoaderTest, ADeliveryMessageOfAnotherIdIsAnAssertion) {
  Start(0);
  EXPECT_THROW(Loader->PostCallback(2, nullptr), EAssertionFailed);
}

class SlidesCacheTest : public player_test::PlayerTest {
protected:
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_text();
    Initialize_transitions();
  }
};

TEST_F(SlidesCacheTest, CoverageInsideSlidesAndTransitions) {
  TSceneSlides S;
  // Slide 0 plays 0 .. 5000 and leaves in 1000 ms; slide 1 comes in from 5000 for 1000 ms.
  TDrawContainer* A = S.Add({0, 5000, 0, 1000, 0});
  TDrawContainer* B = S.Add({5000, 10000, 1000, 0, 2});
  RefPtr<TSlidesCache> Both = New<TSlidesCache>(nullptr);
  TDrawContainer* AB[] = {A, B};
  Both->Assign(AB, 1, 2, false);
  RefPtr<TSlidesCache> OnlyB = New<TSlidesCache>(nullptr);
  OnlyB->Assign(&B, 0, 1, false);
  struct TCase {
    double T;
    bool Both, OnlyB;
  } Cases[] = {{2000, true, false}, {5500, true, false},  {6000, true, true},  // the end of B's incoming transition
               {5999, true, false}, {9000, true, true},   {10001, false, false}, {-1, false, false}};
  for (const TCase& C : Cases) {
    EXPECT_EQ(Both->Covers(C.T), C.Both) << C.T;
    EXPECT_EQ(OnlyB->Covers(C.T), C.OnlyB) << C.T;
  }
  RefPtr<TSlidesCache> Empty = New<TSlidesCache>(nullptr);
  EXPECT_FALSE(Empty->Covers(0));
  EXPECT_EQ(TSlidesCache::Count(nullptr), 0);
  EXPECT_EQ(TSlidesCache::Item(nullptr, 0), nullptr);
  EXPECT_EQ(TSlidesCache::Item(Both.Get(), 2), nullptr);
  Both->Clear();
  OnlyB->Clear();
}

TEST_F(SlidesCacheTest, AFourthSlideIsAnAssertionAndNullEntriesAreSkipped) {
  TSceneSlides S;
  TDrawContainer* A = S.Add({});
  TDrawContainer* B = S.Add({});
  TDrawContainer* C = S.Add({});
  TDrawContainer* D = S.Add({});
  TDrawContainer* Four[] = {A, B, C, D};
  RefPtr<TSlidesCache> W = New<TSlidesCache>(nullptr);
  EXPECT_THROW(W->Assign(Four, 3, 4, true), EAssertionFailed);
  EXPECT_EQ(W->SlideCount, 0);
  W->Assign(Four, 1, 4, true);  // HighIndex limits the count
  EXPECT_EQ(W->SlideCount, 2);
  TDrawContainer* WithGap[] = {A, nullptr, C};
  RefPtr<TSlidesCache> G = New<TSlidesCache>(nullptr);
  G->Assign(WithGap, 2, 3, true);
  EXPECT_EQ(G->SlideCount, 2);
  EXPECT_EQ(G->Slides[1], C);
  EXPECT_EQ(A->RefCount.load(), 3);
  G.Reset();  // releases its references
  W.Reset();
  EXPECT_EQ(A->RefCount.load(), 1);
  EXPECT_EQ(C->RefCount.load(), 1);
}

}  // namespace
}  // namespace app
