// A clip object drawn by the scene drawer on an off-screen Direct3D 11 device under Wine and read
// back: the clip ffmpeg encoded for the tests shows, inside the object's box, the grey of the
// frame its slide time maps to, and nothing outside the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "show/objects/QorVideoObject2.h"
#include "media/kvVideoFrameUtils.h"
#include "show/tests/ClipShowSupport.h"
#include "media/tests/FFTestSupport.h"
#include "media/tests/VideoFrameTestSupport.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "show/tests/ObjectKindsTestSupport.h"
#include "transitions/Transitions.h"

namespace app::object_model_test {
namespace {

using d3d_test::Near;
using d3d_test::RGBA;
using media_test::TClipShow;

class VideoObjectD3DTest : public d3d_test::SceneDeviceTest {
protected:
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_imagefiles();
    Initialize_show();
    Initialize_text();
    Initialize_transitions();
    ff_test::StartFFmpeg();
  }
};

// Track 2 plays 200 ms of the clip from 40 ms on at twice its speed: slide time X shows clip
// time 40 + 2 X; frame N covers clip times 40 N to 40 N + 40.
const char* const Tracks =
    "[Tracks]\n"
    "object T2:VideoClip\nClipGUID=track2\nFileName=clip.mkv\nStartVideoTime=40\nDuration=200\nFPSMultiplier=2\nend\n";

TEST_F(VideoObjectD3DTest, TheObjectsBoxShowsTheFrameOfTheSlideTime) {
  TClipShow Show(Tracks, New<TVideoFrameFactory3D>(Screen.Get(), true));
  TKindsTree T(Block("root", "Frame", Block("v", "Video", "ClipGUID=track2\nDuration=200\nAntialiased=0\n")),
               Show.Host.Get(), Slide2s, Initialize_QorVideoObject2);
  T.Slide->SetSize({Size, Size});
  T.Slide->Basis.Init({Size / 2.0f, Size / 2.0f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  T.Slide->BasisValid = true;
  auto* V = dynamic_cast<TQorVideo*>(T.Child(0));
  ASSERT_NE(V, nullptr);
  ASSERT_TRUE(V->Extractor && V->Extractor->IsOpen());

  RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
  Drawer->InitShaders();
  Drawer->CaptureMode = true;  // the frame of the slide's time, waited for
  const TFColorA Background = RGBA(200, 0, 200, 255);
  struct Case {
    double X;
    int32_t Frame;
  };
  for (const Case& C : {Case{20, 2}, Case{60, 4}, Case{19, 1}}) {
    T.Slide->SetTime(C.X, true, true);
    V->UpdateLayout(true);
    T3DPoint Corners[4];
    V->GetCorners(Corners, 3, 0);
    float X0 = 1e30f, Y0 = 1e30f, X1 = -1e30f, Y1 = -1e30f;
    for (const T3DPoint& P : Corners) {
      X0 = std::min(X0, P.X), Y0 = std::min(Y0, P.Y);
      X1 = std::max(X1, P.X), Y1 = std::max(Y1, P.Y);
    }
    ASSERT_TRUE(DrawSlideFrame(Drawer, T.Slide, Size, Size, 0xFFC800C8u)) << C.X;
    RefPtr<TSysBitmap> F = ReadFrame(Screen->Renderer, Size, Size);
    ASSERT_NE(F, nullptr);
    const uint8_t L = media_test::NumberedLuma(C.Frame);
    const std::array<double, 3> E = media_test::ExpectedRGB(L, 128, 128, 0);
    const TFColorA Want = RGBA(uint8_t(std::lround(E[0])), uint8_t(std::lround(E[1])), uint8_t(std::lround(E[2])), 255);
    int32_t Inside = 0, InsideWrong = 0, Outside = 0, OutsideWrong = 0;
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X) {
        const TFColorA P = PixelAt(F, X, Y);
        if (X >= X0 + 1 && X + 1 <= X1 - 1 && Y >= Y0 + 1 && Y + 1 <= Y1 - 1) {
          ++Inside;
          if (!Near(P, Want, 3)) ++InsideWrong;
        } else if (X + 1 <= X0 - 1 || X >= X1 + 1 || Y + 1 <= Y0 - 1 || Y >= Y1 + 1) {
          ++Outside;
          if (!Near(P, Background, 1)) ++OutsideWrong;
        }
      }
    const TFColorA Mid = PixelAt(F, Size / 2, Size / 2);
    EXPECT_GT(Inside, 0) << C.X;
    EXPECT_GT(Outside, 0) << C.X << ": the box should leave part of the slide free";
    EXPECT_EQ(InsideWrong, 0) << "slide time " << C.X << ": want the grey of frame " << C.Frame << " ("
                              << int(Want.R) << "), the middle shows " << int(Mid.R) << "," << int(Mid.G) << ","
                              << int(Mid.B) << "; box " << X0 << "," << Y0 << " - " << X1 << "," << Y1;
    EXPECT_EQ(OutsideWrong, 0) << "slide time " << C.X << ": drawn outside the box " << X0 << "," << Y0 << " - "
                               << X1 << "," << Y1 << " (" << Outside << " pixels outside)";
  }
  Drawer.Reset();
}

}  // namespace
}  // namespace app::object_model_test
