// An image object's atlas frame drawn by the scene drawer on an off-screen Direct3D 11 device
// under Wine and read back: frame 5 of an atlas of flat-coloured cells, enlarged four times,
// shows its own colour to its edges with nothing of its neighbours; so does a frame of an atlas
// held a page at a time, and a grid finer than its picture shows the pixel the frame's cell
// starts in over the whole object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render3d/DrawManager3D3.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "show/objects/kvQorImage.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

using d3d_test::Near;
using d3d_test::RGBA;

class AtlasPixelTest : public d3d_test::SceneDeviceTest {
protected:
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_imagefiles();
    Initialize_show();
    Initialize_text();
  }

  struct TDrawnFrame {
    RefPtr<TSysBitmap> Frame;  // the device's frame read back
    TFloatPoint ObjectSize;    // the image object's size in the slide
  };
  // The slide of one image object of Cells animated by Keys, at 550 ms, where its frame must be
  // Frame, drawn on the device and read back.
  TDrawnFrame DrawFrameAt550(RefPtr<TSysBitmap> Cells, const std::string& Keys, int32_t Frame) {
    TTestShow Show;
    Show.Pictures[u"cells.png"] = ImageFromBitmap(Cells, u"cells.png");
    TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=cells.png\nAnimEnable=1\n" + Keys)),
                 Show.Host.Get());
    T.Slide->SetSize({64, 64});
    T.Slide->Basis.Init({32, 32, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    T.Slide->BasisValid = true;
    T.Slide->SetTime(550, false, true);
    auto* A = T.Child<TQorImage>(0);
    A->UpdateLayout(false);
    EXPECT_EQ(A->CurrentAnimFrame(), Frame);
    RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    Drawer->CaptureMode = true;
    EXPECT_TRUE(DrawSlideFrame(Drawer, T.Slide, Size, Size, 0));
    return {ReadFrame(Screen->Renderer, Size, Size), A->Size};
  }
};

TEST_F(AtlasPixelTest, FrameFiveShowsItsColourWithoutBleeding) {
  // 4 x 2 cells of 16 x 16, each of its own colour; frame 5 is column 1 of row 1.
  const uint32_t Colours[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                               0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF808080u};
  RefPtr<TSysBitmap> Cells = CreateSysBitmap(64, 32, PixelFormatA8R8G8B8);
  for (int32_t I = 0; I < 8; ++I) Cells->FillRect({(I % 4) * 16, (I / 4) * 16, (I % 4) * 16 + 16, (I / 4) * 16 + 16}, Colours[I]);
  const TDrawnFrame Drawn =
      DrawFrameAt550(Cells, "AnimColumns=4\nAnimRows=2\nAnimCount=6\nAnimInterval=100\nAnimRepCount=1\nFiltering=Bilinear\n", 5);
  ASSERT_FLOAT_EQ(Drawn.ObjectSize.X, 16);
  TSysBitmap* F = Drawn.Frame.Get();
  // The cell's own edge fades into the transparent border every atlas cell has; a neighbour's
  // colour (magenta left, green above, white right) would show as red or as green unequal to blue.
  int32_t Bleeding = 0, Faded = 0;
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      const TFColorA P = PixelAt(F, X, Y);
      if (P.R > 2 || std::abs(int32_t(P.G) - int32_t(P.B)) > 2 || std::abs(int32_t(P.G) - int32_t(P.A)) > 2) ++Bleeding;
      const bool Inner = X >= 3 && X < Size - 3 && Y >= 3 && Y < Size - 3;
      if (Inner && !Near(P, RGBA(0, 255, 255, 255), 2)) ++Faded;
    }
  EXPECT_EQ(Bleeding, 0) << "pixels with a neighbour's colour";
  EXPECT_EQ(Faded, 0) << "inner pixels not of the frame's colour";
  EXPECT_GT(PixelAt(F, 0, 0).A, 0) << "the frame reaches the corner";
}

// Frame 549 (column 37, row 8) of a grid of 64 x 64 cells: cyan where column and row add up
// odd, red elsewhere, so that every neighbour across an edge is red.
TEST_F(AtlasPixelTest, AFrameOfAPagedAtlasOrOfAGridFinerThanItsPictureShowsItsOwnColour) {
  struct TCase {
    const char* What;
    int32_t Width, Height;
    TPoint Pixel;  // the picture's pixel frame 549 shows, for a grid finer than the picture
  };
  const TCase Cases[] = {
      // 64 x 64 cells of 32 pixels: bordered, 2176 pixels a side, more than a page.
      {"a page of cells of 32 pixels", 2048, 2048, {-1, -1}},
      // Cells of a quarter pixel across and an eighth down: the frame's starts in pixel (9, 1).
      {"a grid finer than the picture", 16, 8, {9, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    RefPtr<TSysBitmap> Cells = CreateSysBitmap(C.Width, C.Height, PixelFormatA8R8G8B8);
    Cells->FillRect({0, 0, C.Width, C.Height}, 0xFFFF0000u);
    if (C.Pixel.X >= 0) {
      Cells->FillRect({C.Pixel.X, C.Pixel.Y, C.Pixel.X + 1, C.Pixel.Y + 1}, 0xFF00FFFFu);
    } else {
      const int32_t W = C.Width / 64, H = C.Height / 64;
      for (int32_t Row = 0; Row < 64; ++Row)
        for (int32_t Column = (Row + 1) % 2; Column < 64; Column += 2)
          Cells->FillRect({Column * W, Row * H, Column * W + W, Row * H + H}, 0xFF00FFFFu);
    }
    // A frame a millisecond: at 550 ms the frame is 549.
    const TDrawnFrame Drawn =
        DrawFrameAt550(Cells, "AnimColumns=64\nAnimRows=64\nAnimCount=4096\nAnimInterval=1\nFiltering=Bilinear\n", 549);
    TSysBitmap* F = Drawn.Frame.Get();
    int32_t Bleeding = 0, Cyan = 0;
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X) {
        const TFColorA P = PixelAt(F, X, Y);
        if (P.R > 2) ++Bleeding;
        if (Near(P, RGBA(0, 255, 255, 255), 2)) ++Cyan;
      }
    EXPECT_EQ(Bleeding, 0) << "pixels with a neighbour's colour";
    EXPECT_TRUE(Near(PixelAt(F, Size / 2, Size / 2), RGBA(0, 255, 255, 255), 2)) << "the frame's colour";
    // The finer grid's object is twice as wide as high: half the view.
    EXPECT_GE(Cyan, Size * Size / 2) << "the frame covers the object";
  }
}

}  // namespace
}  // namespace app::object_model_test
