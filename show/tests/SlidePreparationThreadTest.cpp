// Slides are produced and prepared on the slide loader's thread while the drawing thread goes on
// with its frames: here the drawing thread replaces the renderer before every frame (the window
// changed, the device was lost) while the loader prepares slides whose pictures are colour
// graded, so that the loader makes grade lookups and picture textures at the very moments the
// renderer goes. The address sanitizer watches the freed renderers and textures; the recording
// back end logs any object used with a renderer that did not make it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render3d/DrawManager3D3.h"
#include "render3d/tests/SceneTestSupport.h"
#include "show/objects/kvQorImage.h"
#include "show/tests/SlideTestSupport.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

class SlidePreparationThreadTest : public scene_test::SceneTest {
protected:
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    SlideTest::SetUpTestSuite();
  }
  void SetUp() override {
    SceneTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  void TearDown() override {
    Drawer.Reset();
    SceneTest::TearDown();
  }
  // The grade lookups of a slide's pictures that have a device texture.
  static std::vector<TCustomColorGradeTexture*> GradeTextures(TQorSlide* Slide) {
    std::vector<TCustomColorGradeTexture*> R;
    for (int32_t I = 0; I < Slide->ChildCount(); ++I)
      for (const RefPtr<TColorGradeWrapper>& W : Slide->GetChild(I)->GradeWrappers)
        if (W && W->Texture && W->Texture->DeviceTexture) R.push_back(W->Texture.Get());
    return R;
  }
  RefPtr<T3DDrawer> Drawer;
};

// Two pictures, one inverted (a lookup of curves), one coloured (a volume lookup).
TProjectBuilder GradedShow() {
  TTestSlide S;
  S.Objects = [](TProjectBuilder& B) {
    ObjectBlock(B, u"inverted", u"Image", [](TProjectBuilder& K) {
      K.Key(u"ImageName", u"a.png");
      K.Object(u"k", u"KeyPoint").Object(u"Invert", u"Filter").EndObject().EndObject();
    });
    ObjectBlock(B, u"coloured", u"Image", [](TProjectBuilder& K) {
      K.Key(u"ImageName", u"b.png");
      K.Object(u"k", u"KeyPoint").Object(u"Colorization", u"Filter").Key(u"Color", 255).EndObject().EndObject();
    });
  };
  return SlideShowProject({5000, 10000}, {S, S});
}

TEST_F(SlidePreparationThreadTest, PreparingGradedPicturesMakesTheirLookupsForTheLiveRenderer) {
  TTestShow Show(GradedShow());
  Show.Pictures.Table[u"a.png"] = {{64, 48}, 0xFF336699};
  Show.Pictures.Table[u"b.png"] = {{40, 30}, 0x80CC8844};
  RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
  ASSERT_NE(Made->Slide, nullptr);
  const int32_t Before = Log()->TexturesMade;
  Made->Slide->PrepareDraw(Drawer.Get());
  const std::vector<TCustomColorGradeTexture*> Grades = GradeTextures(Made->Slide.Get());
  ASSERT_EQ(Grades.size(), 2u) << "both pictures are graded";
  for (TCustomColorGradeTexture* G : Grades)
    EXPECT_EQ(static_cast<scene_test::TRecordingTexture*>(G->DeviceTexture.Get())->RendererId, Renderer()->Id);
  EXPECT_GE(Log()->TexturesMade, Before + 4) << "two lookups and two pictures";
}

TEST_F(SlidePreparationThreadTest, SlidesPreparedOnALoadingThreadWhileTheRendererIsReplacedMeetNoFreedRenderer) {
  constexpr int32_t Swaps = 60;
  TTestShow Show(GradedShow());
  Show.Pictures.Table[u"a.png"] = {{64, 48}, 0xFF336699};
  Show.Pictures.Table[u"b.png"] = {{40, 30}, 0x80CC8844};
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Rounds{0};
  RefPtr<TDrawContainer> Last;  // the loader's last slide, looked at after it stopped
  std::thread Loader([&] {
    RefPtr<TSlideProducer> Producer = Show.Producer();
    for (int32_t I = 0; !Stop; ++I) {
      // A new slide every round: its pictures make their lookups at their first preparation.
      RefPtr<TDrawContainer> Made = Producer->Produce(I % 2);
      if (Made->Slide) Made->Slide->PrepareDraw(Drawer.Get());
      Last = std::move(Made);
      ++Rounds;
    }
  });
  for (int32_t I = 0; I < Swaps; ++I) {
    // Let the loader prepare (or be preparing) with the renderer about to go; bounded, so a
    // stuck loader fails the test instead of hanging it.
    const int64_t Before = Rounds;
    for (int32_t Spin = 0; Rounds == Before && Spin < 2'000'000; ++Spin) std::this_thread::yield();
    Device->Handle = scene_test::Handle(uintptr_t(2 + I % 2));
    Screen->BeginDraw();
    Screen->EndDraw(false);
  }
  Stop = true;
  Loader.join();
  EXPECT_EQ(Log()->RenderersMade, Swaps + 1);
  EXPECT_GT(Rounds, Swaps / 2);
  ASSERT_NE(Last, nullptr);
  ASSERT_NE(Last->Slide, nullptr);
  for (TCustomColorGradeTexture* G : GradeTextures(Last->Slide.Get()))
    EXPECT_EQ(static_cast<scene_test::TRecordingTexture*>(G->DeviceTexture.Get())->RendererId, Renderer()->Id);
  Last.Reset();
}

}  // namespace
}  // namespace app::show_test
