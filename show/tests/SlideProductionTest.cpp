// Slide production and the cache: the window of slides around the show time (during a
// transition, after a seek, at absurd times), the render size for fitting and covering, slides
// of later passes, the help dialog's section, the blank slide before the show, and show data
// that cannot be read giving empty slides while the rest plays, on a loader thread as well.
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "imaging/kvColorProfile.h"
#include "show/objects/kvQorDialogs.h"
#include "show/tests/SlideTestSupport.h"

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

class SlideProductionTest : public SlideTest {};

// Three slides ending at 5 s, 10 s and 15 s; 300 ms into slide 0, 1 s into slide 1, 500 ms
// into slide 2.
TProjectBuilder ThreeSlides(const std::function<void(TProjectBuilder&)>& MainKeys = {}) {
  return SlideShowProject({5000, 10000, 15000}, {{u"dissolve", 300}, {u"dissolve", 1000}, {u"dissolve", 500}},
                          MainKeys);
}

std::vector<int32_t> Indices(const TSlideCache* C) {
  std::vector<int32_t> R;
  for (const RefPtr<TDrawContainer>& I : C->Items) R.push_back(I->Index);
  return R;
}

// Updates until nothing changes.
void Settle(TSlideCache* C, double T) {
  for (int32_t I = 0; I < 10 && C->Update(T); ++I) {
  }
}

TEST_F(SlideProductionTest, WindowOfTwoAroundTheShowTime) {
  TTestShow Show(ThreeSlides());
  RefPtr<TSlideCache> Cache = New<TSlideCache>(Show.Producer(), 2);
  Settle(Cache.Get(), 500);
  EXPECT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{0, 1}));
  // Inside the transition from slide 0 to 1 the window still starts at slide 0.
  int32_t First = 0, Second = 0;
  Cache->Producer->FindWindow(5500, First, Second);
  EXPECT_EQ(First, 0);
  EXPECT_EQ(Second, 1);
  Cache->Producer->FindWindow(6500, First, Second);
  EXPECT_EQ(First, 1);
  EXPECT_EQ(Second, 1);
  // Before the first transition has ended, the blank slide before the show is still there.
  Cache->Producer->FindWindow(100, First, Second);
  EXPECT_EQ(First, -1);
  EXPECT_EQ(Second, 0);
}

TEST_F(SlideProductionTest, WindowOfOneMakesTheNewSlideBeforeDroppingTheOld) {
  std::vector<int32_t> Counts;
  struct TCounter {
    std::vector<int32_t>* Counts;
    void Changed(TSlideCache*, TDrawContainer* const*, int32_t High, int32_t Count) {
      EXPECT_EQ(High, 2);
      Counts->push_back(Count);
    }
  } Counter{&Counts};
  TTestShow Show(ThreeSlides());
  RefPtr<TSlideCache> Cache = New<TSlideCache>(Show.Producer(), 1);
  Cache->OnChanged = BindMethod<&TCounter::Changed>(&Counter);
  Settle(Cache.Get(), 500);
  EXPECT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{0}));
  EXPECT_TRUE(Cache->Update(7000));
  EXPECT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(Cache->Update(7000));  // drops slide 0 on the next call
  EXPECT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{1}));
  EXPECT_EQ(Counts, (std::vector<int32_t>{1, 2, 1}));
  Cache->Clear();
  EXPECT_EQ(Counts.back(), 0);
}

TEST_F(SlideProductionTest, SlidesMadeForAnotherOutputProfileAreMadeAgain) {
  // The window went to a monitor of another profile: slides converted for the old one go.
  ScopeExit Restore([] { SetOutputColorProfile(nullptr, false); });
  TTestShow Show(ThreeSlides());
  RefPtr<TSlideCache> Cache = New<TSlideCache>(Show.Producer(), 2);
  Settle(Cache.Get(), 500);
  ASSERT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{0, 1}));
  const std::vector<TDrawContainer*> Before{Cache->Items[0].Get(), Cache->Items[1].Get()};
  EXPECT_FALSE(Cache->Update(500)) << "nothing to remake while the profile stays";
  SetOutputColorProfile(AdobeRGBProfile(), false);
  EXPECT_TRUE(Cache->Update(500));
  ASSERT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{0, 1}));
  for (size_t I = 0; I < Before.size(); ++I) EXPECT_NE(Cache->Items[I].Get(), Before[I]) << "slide " << I;
}

TEST_F(SlideProductionTest, RenderSizeFittedAndCovered) {
  TTestShow Show(SlideShowProject({5000}, {{}}, [](TProjectBuilder& B) {
    B.Key(u"opt_scr_width", 1920).Key(u"opt_scr_height", 1080).Key(u"MinorVersion", 13);
  }));
  RefPtr<TSlideProducer> P = Show.Producer({1000, 1000}, false);
  EXPECT_DOUBLE_EQ(P->Aspect, 1920.0 / 1080) << P->ScreenSize.X << " " << P->ScreenSize.Y;
  EXPECT_EQ(P->GetRenderSize().X, 1000);
  EXPECT_EQ(P->GetRenderSize().Y, 562);  // 562.5 rounds to even
  TRect R = P->CalcViewPlacement({1000, 1000});
  EXPECT_EQ(R.Left, 0);
  EXPECT_EQ(R.Top, 219);
  EXPECT_EQ(R.Bottom - R.Top, 562);
  P->SetViewSize({1000, 1000}, 100, 100, true);
  EXPECT_EQ(P->GetRenderSize().X, 1778);
  EXPECT_EQ(P->GetRenderSize().Y, 1000);
  TFloatPoint Full;
  EXPECT_TRUE(P->GetFullViewSize(Full));
  EXPECT_FLOAT_EQ(Full.X, 1778);
  // A view too small to lay slides out in gives the 32-pixel stand-in.
  P->SetViewSize({20, 10}, 100, 100, false);
  EXPECT_FALSE(P->GetFullViewSize(Full));
  EXPECT_FLOAT_EQ(Full.X, 32);
  // A share of zero percent cannot be divided by: it reads as the full view.
  P->SetViewSize({1000, 1000}, 0, 0, false);
  EXPECT_EQ(P->GetRenderSize().X, 1000);
}

TEST_F(SlideProductionTest, LaterPassesAndTheBlankSlide) {
  TTestShow Show(ThreeSlides());
  RefPtr<TSlideProducer> P = Show.Producer();
  RefPtr<TDrawContainer> C = P->Produce(3 + 2);
  ASSERT_NE(C->Slide, nullptr);
  EXPECT_EQ(C->Slide->SlideIndex, 2);
  EXPECT_EQ(C->Slide->Pass, 1);
  EXPECT_DOUBLE_EQ(C->PassOffset, 15000);
  EXPECT_DOUBLE_EQ(C->Start, 25000);
  EXPECT_EQ(C->Transition, C->Slide->Transition.Get());
  ASSERT_NE(C->Transition, nullptr);
  EXPECT_DOUBLE_EQ(C->Transition->Duration, 500);
  C->SetTime(26000, false);
  EXPECT_DOUBLE_EQ(C->Slide->SlideTime, 1000);
  EXPECT_DOUBLE_EQ(C->Transition->Position, 1000);
  // The blank slide before the show takes slide 0's background and leads into it.
  RefPtr<TDrawContainer> B = P->Produce(-1);
  ASSERT_NE(B->Slide, nullptr);
  EXPECT_DOUBLE_EQ(B->Slide->StartTime, -1073741823);
  EXPECT_DOUBLE_EQ(B->Slide->NextEffectTime, 300);
  EXPECT_FLOAT_EQ(B->Slide->GetScaleX(), 100);
}

TEST_F(SlideProductionTest, HelpDialogIsTheFirstSectionMarkedHelp) {
  TProjectBuilder B = ThreeSlides([](TProjectBuilder& M) {
    M.Key(u"opt_customdialogscount", 2).Key(u"custom_dialog1", u"About").Key(u"custom_dialog2", u"Map");
  });
  B.Section(u"dialog_1_").Key(u"help", 0).Object(u"Container", u"Root").EndObject();
  B.Section(u"dialog_2_").Key(u"help", 1).Key(u"DialogPause", 0).Object(u"Container", u"Root").EndObject();
  B.Section(u"dialog_3_").Key(u"help", 1).Object(u"Container", u"Root").EndObject();
  B.Section(u"dialog_7_").Object(u"Container", u"Root").EndObject();
  TTestShow Show(B);
  RefPtr<TSlideProducer> P = Show.Producer();
  RefPtr<TQorDialog> D = P->CreateDialog(u"help");
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->Name.ToUnicodeStr(), u"dialog_2_");
  EXPECT_FALSE(D->DialogPause);
  EXPECT_FLOAT_EQ(D->DialogOpacity, 0);
  EXPECT_EQ(D->DialogName, u"help");
  RefPtr<TQorDialog> About = P->CreateDialog(u"ABOUT");  // custom dialog 1, without case
  ASSERT_NE(About, nullptr);
  EXPECT_EQ(About->Name.ToUnicodeStr(), u"dialog_1_");
  EXPECT_TRUE(About->DialogPause);
  RefPtr<TQorDialog> Map = P->CreateDialog(u"map");
  ASSERT_NE(Map, nullptr);
  EXPECT_EQ(Map->Name.ToUnicodeStr(), u"dialog_2_");
  EXPECT_NE(P->CreateDialog(u"7_"), nullptr);  // a name that is no custom dialog is the section's
  EXPECT_EQ(P->CreateDialog(u"nothing"), nullptr);
}

TEST_F(SlideProductionTest, UnreadableSlidesShowEmptyAndAreLogged) {
  TLogCapture Log;
  TTestSlide Damaged;
  Damaged.Objects = [](TProjectBuilder& B) { B.Object(u"nameless", u"Box").EndObject(); };
  TTestShow Show(SlideShowProject({5000, 10000, 15000}, {{}, Damaged}));  // slide 3 has no section
  RefPtr<TSlideProducer> P = Show.Producer();
  RefPtr<TDrawContainer> Bad = P->Produce(1);
  EXPECT_EQ(Bad->Slide, nullptr);
  EXPECT_EQ(Bad->Transition, nullptr);
  EXPECT_TRUE(Log.Log->Has(u"QorObject GUID not Assigned")) << "the reason is logged";
  EXPECT_FLOAT_EQ(Bad->SlideSize.X, 1000) << "no re-make at every resize check";
  EXPECT_EQ(P->Produce(2)->Slide, nullptr);
  EXPECT_NE(P->Produce(0)->Slide, nullptr);

  TTestShow Empty(SlideShowProject({}, {}));
  RefPtr<TSlideProducer> E = Empty.Producer();
  EXPECT_EQ(E->Produce(0)->Slide, nullptr);
  EXPECT_TRUE(Log.Log->Has(u"No Slides in Presentation"));
  EXPECT_NE(E->Produce(-1)->Slide, nullptr);
  RefPtr<TSlideCache> Cache = New<TSlideCache>(E, 2);
  Settle(Cache.Get(), 12345);  // no slide to find: the window stays before the show
  EXPECT_EQ(Indices(Cache.Get()), (std::vector<int32_t>{-1, 0}));

  RefPtr<TSlideProducer> NoTiming = Show.Producer();
  NoTiming->CurrentTiming = nullptr;
  EXPECT_THROW(NoTiming->Produce(0), EAssertionFailed);
}

TEST_F(SlideProductionTest, WindowSearchEndsForAnyTime) {
  TTestShow Show(ThreeSlides());
  TTestShow Zero(SlideShowProject({0, 0}, {{}, {}}));
  for (TTestShow* S : {&Show, &Zero}) {
    RefPtr<TSlideProducer> P = S->Producer();
    for (const double T : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 1e12, 0.0, -5.0, 15000.0 * 1000 + 7000,
                           7000.0, std::numeric_limits<double>::infinity()}) {
      int32_t First = 0, Second = 0;
      P->FindWindow(T, First, Second);
      EXPECT_LE(First, Second) << T;
      EXPECT_GE(First, -2) << T;
    }
  }
  RefPtr<TSlideProducer> P = Show.Producer();
  int32_t First = 0, Second = 0;
  P->FindWindow(15000.0 * 1000 + 7000, First, Second);  // a seek far ahead: pass 1000, slide 1
  EXPECT_EQ(First, 3001);
  P->FindWindow(7000, First, Second);  // and back
  EXPECT_EQ(First, 1);
}

TEST_F(SlideProductionTest, TheProducersHostMakesShadowsMasksAndButtonFaces) {
  TTestShow Show(ThreeSlides());
  Show.Pictures.Table[u"shape.png"] = {{100, 50}, 0xFF000000u};
  RefPtr<TSlideProducer> P = Show.Producer();
  RefPtr<TQorSlideHost> Host = P->Host;
  TPresetMaskParams M;
  M.Width = 64;
  M.Height = 32;
  RefPtr<TImage> Mask = Host->ProvideNamedResource(FormatPresetMaskName(M));
  ASSERT_NE(Mask, nullptr);
  EXPECT_EQ(Mask->Params.Width, 64);
  TShadowParams S;
  S.SetSourceRect({0, 0, 100, 50});
  S.SetSize(8);
  S.SetAlpha(255);
  S.SourceName = u"shape.png";
  RefPtr<TImage> Shadow = Host->ProvideNamedResource(S.GetResourceName());
  EXPECT_NE(Shadow, nullptr);
  RefPtr<TImage> Face = Host->ProvideNamedResource(u"CustomBtn:1:{}");
  ASSERT_NE(Face, nullptr);
  EXPECT_GT(Face->Params.Width, 0);
  // A host kept after its producer went makes no more pictures through the producer's generators.
  P.Reset();
  EXPECT_EQ(Host->ProvideNamedResource(FormatPresetMaskName(M)), nullptr);
}

// The loader thread produces slides (choosing transitions adds effect blocks to the project)
// while the UI thread asks for dialogs and sections of the same project.
TEST_F(SlideProductionTest, ProducingOnALoaderThreadWhileTheUiThreadReadsTheProject) {
  TProjectBuilder B = SlideShowProject({1000, 2000, 3000, 4000, 5000, 6000}, {{}, {}, {}, {}, {}, {}});
  for (int32_t I = 1; I <= 40; ++I) B.Section(u"dialog_" + IntToStr(I) + u"_").Key(u"help", I == 40 ? 1 : 0);
  TTestShow Show(B);
  RefPtr<TSlideProducer> P = Show.Producer();
  std::atomic<bool> Done{false};
  std::thread Loader([&] {
    for (int32_t I = 0; I < 60; ++I) P->Produce(I);
    Done = true;
  });
  // The loader may finish before this thread is first scheduled: a few rounds run regardless.
  int32_t Dialogs = 0;
  for (int32_t Round = 0; Round < 3 || !Done; ++Round) {
    if (P->CreateDialog(u"help")) ++Dialogs;
    EXPECT_NE(P->FindSection(u"Slide3"), nullptr);
  }
  Loader.join();
  EXPECT_GT(Dialogs, 0);
}

}  // namespace
}  // namespace app::show_test
