// A viewport drawn by the scene drawer on an off-screen Direct3D 11 device under Wine and read
// back, with colour management on: a stencil white on its left half and empty on its right shows
// the content only where it is white, in the content's converted colour.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/kvColorProfile.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "show/objects/QorViewPort.h"
#include "show/objects/kvQorBox.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

using d3d_test::Near;
using d3d_test::RGBA;

class ViewPortPixelTest : public d3d_test::SceneDeviceTest {
protected:
  // These static functions are not virtual, so this one hides the base's, and the base set-up has
  // to be called by name, before the packages are initialised.
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_imagefiles();
    Initialize_show();
    Initialize_text();
  }
};

// The expected edges and colour are read back from the laid-out boxes, not written as constants,
// so the check follows whatever scale and colour conversion the layout applies.
TEST_F(ViewPortPixelTest, AHalfWhiteStencilShowsTheContentInItsWhiteHalfOnly) {
  const bool SavedOff = ColorManagementOff;
  // ColorManagementOff is global. This guard is declared before the show and the tree, so it
  // restores the flag after they are destroyed, also when a failed ASSERT returns early.
  struct TRestore {
    bool V;
    ~TRestore() { ColorManagementOff = V; }
  } Restore{SavedOff};
  ColorManagementOff = false;
  TTestShow Show;
  Show.Host->SetColorProfile(RefPtr<TColorProfile>(AdobeRGBProfile()));
  TKindsTree T(Block("root", "Frame",
                     Block("vp", "ViewPort",
                           "Size=64,64\n" +
                               Block("s", "MaskStencil",
                                     Block("w", "Box", "Size=32,64\nColor1=255,255,255\nFitMode=None\n")) +
                               Block("c", "MaskContent", Block("g", "Box", "Size=64,64\nColor1=0,200,0\n")))),
               Show.Host.Get(), Slide2s, Initialize_QorViewPort);
  T.Slide->SetSize({64, 64});
  T.Slide->Basis.Init({32, 32, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  T.Slide->BasisValid = true;
  T.Slide->SetTime(500, false, true);
  TQorObject* V = T.Child(0);
  V->UpdateLayout(true);
  auto* White = dynamic_cast<TQorBox*>(V->GetChild(0)->GetChild(0));
  auto* Green = dynamic_cast<TQorBox*>(V->GetChild(1)->GetChild(0));
  ASSERT_TRUE(White && Green);
  // If both colours were equal, the pixel check below could not tell converted content from
  // unconverted content.
  ASSERT_NE(Green->DrawColor1, Green->Color1) << "the content is colour managed";
  T3DPoint C[4];
  White->GetCorners(C, 3, 0);
  // Taking the smaller and the larger of two opposite corners gives the left and right edges
  // whichever way round the corners are listed.
  const float X0 = std::min(C[0].X, C[2].X), X1 = std::max(C[0].X, C[2].X);
  // The inside band loses two pixels at each edge; a width above 8 leaves at least three whole
  // pixels in it.
  ASSERT_GT(X1 - X0, 8);

  RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
  Drawer->InitShaders();
  Drawer->CaptureMode = true;
  ASSERT_TRUE(DrawSlideFrame(Drawer, T.Slide, Size, Size, 0));
  RefPtr<TSysBitmap> F = ReadFrame(Screen->Renderer, Size, Size);
  const TFColorA Want = RGBA(Green->DrawColor1.R, Green->DrawColor1.G, Green->DrawColor1.B, 255);
  int32_t Inside = 0, InsideWrong = 0, Outside = 0, OutsideShown = 0;
  for (int32_t Y = 2; Y < Size - 2; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      const TFColorA P = PixelAt(F, X, Y);
      // Pixel X covers X to X + 1. With edges at 10 and 42, pixels 12 to 39 count as inside, and
      // those up to 7 or from 44 as outside; 8 to 11 and 40 to 43 count as neither, because edge
      // smoothing may blend them.
      if (X >= X0 + 2 && X + 1 <= X1 - 2) {
        ++Inside;
        if (!Near(P, Want, 3)) ++InsideWrong;
      } else if (X + 1 <= X0 - 2 || X >= X1 + 2) {
        ++Outside;
        if (P.G > 8) ++OutsideShown;
      }
    }
  // An empty band would make the zero-error checks below pass without testing anything.
  EXPECT_GT(Inside, 0);
  EXPECT_GT(Outside, 0);
  std::string Row;
  for (int32_t X = 0; X < Size; X += 4) {
    const TFColorA P = PixelAt(F, X, Size / 2);
    Row += std::to_string(P.R) + "," + std::to_string(P.G) + "," + std::to_string(P.B) + "," + std::to_string(P.A) + " ";
  }
  EXPECT_EQ(InsideWrong, 0) << "pixels under the white half without the content's colour; X " << X0 << ".." << X1
                            << " want " << int(Want.G) << " row " << Row;
  EXPECT_EQ(OutsideShown, 0) << "content shown where the stencil is empty";
  Drawer.Reset();
}

}  // namespace
}  // namespace app::object_model_test
