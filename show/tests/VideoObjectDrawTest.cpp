// A clip object drawn through the scene drawer on the recording back end, with the engine's kind
// of frame factory (frames as Y, U and V plane textures): at each slide time the draw binds the
// planes of the frame the mapped clip time shows, and covers the object's box on the slide.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "show/objects/QorVideoObject2.h"
#include "media/kvVideoFrameUtils.h"
#include "show/tests/ClipShowSupport.h"
#include "media/tests/FFTestSupport.h"
#include "render3d/Dev3DTexStore.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/tests/SceneTestSupport.h"
#include "show/tests/ObjectKindsTestSupport.h"
#include "transitions/Transitions.h"

namespace app::object_model_test {
namespace {

using media_test::TClipShow;
using testsupport::TRecordedDraw;
using testsupport::TRecordingTexture;

class VideoObjectDrawTest : public ObjectKindsTest {
protected:
  static void SetUpTestSuite() {
    ObjectKindsTest::SetUpTestSuite();
    scene_test::StartLibraries();
    Initialize_transitions();
    ff_test::StartFFmpeg();
  }
  void SetUp() override {
    Scope = std::make_unique<testsupport::TRecordingEngineScope>();
    Device = New<testsupport::TRecordingDevice>(scene_test::Handle(1), 640, 480);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    Drawer->CaptureMode = true;  // the frame of the slide's time, waited for
  }
  void TearDown() override {
    Drawer.Reset();
    Screen.Reset();
    Device.Reset();
    for (const std::u16string& M : Scope->Log()->Misuses) ADD_FAILURE() << ExceptionTextToUtf8(M);
    Scope.reset();
  }

  // Draws the slide at slide time X through the drawer; the draws it made.
  std::vector<TRecordedDraw> DrawAt(TKindsSlide* Slide, double X) {
    Slide->SetTime(X, true, true);
    Slide->GetChild(0)->UpdateLayout(true);
    const size_t Before = Scope->Log()->Draws.size();
    EXPECT_TRUE(DrawSlideFrame(Drawer, Slide, 640, 480, 0));
    return {Scope->Log()->Draws.begin() + std::ptrdiff_t(Before), Scope->Log()->Draws.end()};
  }

  void DrawsTheFramesOfTrack2(const char* Keys);

  std::unique_ptr<testsupport::TRecordingEngineScope> Scope;
  RefPtr<testsupport::TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<T3DDrawer> Drawer;
};

// Track 2 plays 200 ms of the clip from 40 ms on at twice its speed: slide time X shows clip
// time 40 + 2 X up to X = 100; frame N covers clip times 40 N to 40 N + 40. The track's length
// is the clip's: an object that names the track needs none of its own.
const char* const Tracks =
    "[Tracks]\n"
    "object T2:VideoClip\nClipGUID=track2\nFileName=clip.mkv\nStartVideoTime=40\nDuration=200\nFPSMultiplier=2\nend\n";

TEST_F(VideoObjectDrawTest, TheFrameOfTheMappedTimeIsDrawnInTheObjectsBox) {
  for (const char* Keys : {"ClipGUID=track2\nAntialiased=0\n", "ClipGUID=track2\nDuration=200\nAntialiased=0\n"}) {
    SCOPED_TRACE(Keys);
    DrawsTheFramesOfTrack2(Keys);
  }
}

void VideoObjectDrawTest::DrawsTheFramesOfTrack2(const char* Keys) {
  TClipShow Show(Tracks, New<TVideoFrameFactory3D>(Screen.Get(), true));
  TKindsTree T(Block("root", "Frame", Block("v", "Video", Keys)), Show.Host.Get(), Slide2s, Initialize_QorVideoObject2);
  T.Slide->SetSize({640, 480});
  T.Slide->Basis.Init({320, 240, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  T.Slide->BasisValid = true;
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  ASSERT_NE(V, nullptr);
  ASSERT_TRUE(V->Extractor && V->Extractor->IsOpen());
  EXPECT_FLOAT_EQ(V->Size.X, media_test::NumberedWidth);
  EXPECT_FLOAT_EQ(V->Size.Y, media_test::NumberedHeight);

  struct Case {
    double X;
    int32_t Frame;
  };
  for (const Case& C : {Case{0, 1}, Case{20, 2}, Case{60, 4}, Case{19, 1}, Case{500, 6}}) {
    const std::vector<TRecordedDraw> Draws = DrawAt(T.Slide, C.X);
    RefPtr<TVideoFrameExtractor> E = V->Extractor->GetExtractor();
    auto* F = dynamic_cast<TVideoFrame3D*>(E->GetReadyFrame(0));
    ASSERT_NE(F, nullptr) << C.X;
    auto* Y = static_cast<TRecordingTexture*>(F->Image3D->YPlane->DeviceTexture.Get());
    auto* U = static_cast<TRecordingTexture*>(F->Image3D->UPlane->DeviceTexture.Get());
    auto* Vp = static_cast<TRecordingTexture*>(F->Image3D->VPlane->DeviceTexture.Get());
    ASSERT_TRUE(Y && U && Vp) << C.X;
    // The frame: its luma names it.
    EXPECT_EQ(media_test::NumberedFrameOfLuma(Y->Levels[0].Pixels[0]), C.Frame) << "slide time " << C.X;
    EXPECT_EQ(Y->Levels[0].Pixels[0], media_test::NumberedLuma(C.Frame)) << "slide time " << C.X;
    // The draw that binds its planes.
    const TRecordedDraw* Frame = nullptr;
    for (const TRecordedDraw& D : Draws)
      if (D.Stages.size() >= 3 && D.Stages[0].TextureId == Y->Id && D.Stages[1].TextureId == U->Id &&
          D.Stages[2].TextureId == Vp->Id)
        Frame = &D;
    ASSERT_NE(Frame, nullptr) << "no draw of the frame's planes at slide time " << C.X;
    EXPECT_NE(V->DrawnFrameCounter, 0);
    // The box: the object's corners on the slide, with the whole picture across it.
    T3DPoint Corners[4];
    V->GetCorners(Corners, 3, 0);
    TFloatRect Box{1e30f, 1e30f, -1e30f, -1e30f};
    for (const T3DPoint& P : Corners) {
      Box.Left = std::min(Box.Left, P.X);
      Box.Top = std::min(Box.Top, P.Y);
      Box.Right = std::max(Box.Right, P.X);
      Box.Bottom = std::max(Box.Bottom, P.Y);
    }
    const TFloatRect Drawn = scene_test::Bounds(*Frame);
    EXPECT_NEAR(Drawn.Left, Box.Left, 0.01) << C.X;
    EXPECT_NEAR(Drawn.Top, Box.Top, 0.01) << C.X;
    EXPECT_NEAR(Drawn.Right, Box.Right, 0.01) << C.X;
    EXPECT_NEAR(Drawn.Bottom, Box.Bottom, 0.01) << C.X;
    EXPECT_GT(Box.Right - Box.Left, 1);
    EXPECT_GT(Box.Bottom - Box.Top, 1);
    for (const TVertexParams& P : Frame->Vertices) {
      // The luma texels run from the picture's left edge at the box's left to its right edge at
      // the box's right (coordinates over the 64 x 64 texture).
      const float U0 = (P.Position.X - Box.Left) / (Box.Right - Box.Left) * media_test::NumberedWidth / 64;
      const float V0 = (P.Position.Y - Box.Top) / (Box.Bottom - Box.Top) * media_test::NumberedHeight / 64;
      EXPECT_NEAR(P.TexCoords[0].X, U0, 1e-4) << C.X;
      EXPECT_NEAR(P.TexCoords[0].Y, V0, 1e-4) << C.X;
    }
  }
}

// A clip that cannot open shows its placeholder, a picture a pixel to a unit of the object: it is
// drawn from the level covering the size it takes on screen (an eighth of its own: level 2), in
// the object's box as at its own size.
TEST_F(VideoObjectDrawTest, APlaceholderIsDrawnFromTheLevelOfItsSizeOnScreen) {
  TClipShow Show(Tracks, New<TVideoFrameFactory3D>(Screen.Get(), true));
  TKindsTree T(Block("root", "Frame", Block("v", "Video", "FileName=gone.mp4\nDuration=1000\n")), Show.Host.Get(),
               Slide2s, Initialize_QorVideoObject2);
  T.Slide->SetSize({640, 480});
  T.Slide->Basis.Init({320, 240, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  T.Slide->BasisValid = true;
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  ASSERT_TRUE(V && V->Placeholder);
  ASSERT_GE(V->Placeholder->Params.Height, 16) << "the case cannot tell";
  V->ScreenSize = {V->Size.X / 8, V->Size.Y / 8};
  const std::vector<TRecordedDraw> Draws = DrawAt(T.Slide, 500);
  TTexStore* S = GetTexStore(V->Placeholder, false);
  ASSERT_NE(S, nullptr) << "the placeholder was not drawn";
  int32_t Finest = 99;
  for (TTexItem* First : S->Buckets)
    for (TTexItem* I = First; I; I = I->Next) Finest = std::min(Finest, I->Key.MipLevel);
  EXPECT_EQ(Finest, 2);
  T3DPoint Corners[4];
  V->GetCorners(Corners, 3, 0);
  ASSERT_FALSE(Draws.empty());
  const TFloatRect Drawn = scene_test::Bounds(Draws.back());
  EXPECT_NEAR(Drawn.Right - Drawn.Left, std::fabs(Corners[1].X - Corners[0].X), 1);
  EXPECT_NEAR(Drawn.Bottom - Drawn.Top, std::fabs(Corners[3].Y - Corners[0].Y), 1);
}

}  // namespace
}  // namespace app::object_model_test
