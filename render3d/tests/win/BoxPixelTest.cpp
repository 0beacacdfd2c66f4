// Boxes through the white texture on an off-screen Direct3D 11 device: the edges that fade and
// the ones that stay hard, and a colour grade selected around the box.
#include "render3d/tests/win/D3DTestSupport.h"

#include "render3d/Dev3DBoxExt2.h"
#include "render3d/Dev3DShader.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app::d3d_test {

// Draws one box on a black frame and compares single pixels of the frame read back. Each test
// calls Begin, then DrawBox, then Frame, and the flags given to DrawBox select which edges get a
// faded pixel outside the box. The grading test also sets a draw operator, its amount and two
// lookup volumes between Begin and DrawBox.
class BoxPixelTest : public SceneDeviceTest {
protected:
  void SetUp() override {
    SceneDeviceTest::SetUp();
    Box = New<TBoxAntialiaser>(Screen.Get());
  }
  void TearDown() override {
    // Box was made from Screen, so it is released before the base fixture is torn down.
    Box.Reset();
    SceneDeviceTest::TearDown();
  }
  // A 20 x 20 box at (20, 20) of one colour.
  void DrawBox(uint32_t Color, uint8_t Flags) {
    // The box lies in the plane z = 0, where one unit covers one pixel: it spans 20 to 40 on both
    // axes, so the last full column and row is 39.
    Box->Draw({20, 20, 0}, {Size * 0.5f, Size * 0.5f, -float(Size)}, {20, 0, 0}, {0, 20, 0}, Color, Color, Color,
              Color, Flags);
  }

  RefPtr<TBoxAntialiaser> Box;
};

TEST_F(BoxPixelTest, LeftAndRightFadeOverOnePixelWhileTopAndBottomStayHard) {
  Begin(ColorA(0, 0, 0, 255));
  DrawBox(0xFFFFFFFF, 5);
  RefPtr<TSysBitmap> F = Frame();
  EXPECT_EQ(PixelAt(F, 18, 30).R, 0);
  // The ramp runs outside the box, from nothing at x = 19 to full at x = 20. The centre of column
  // 19 is at 19.5, which gives half of 255, about 128.
  EXPECT_NEAR(PixelAt(F, 19, 30).R, 128, 8);
  EXPECT_EQ(PixelAt(F, 20, 30).R, 255);
  EXPECT_EQ(PixelAt(F, 39, 30).R, 255);
  EXPECT_NEAR(PixelAt(F, 40, 30).R, 128, 8);
  EXPECT_EQ(PixelAt(F, 41, 30).R, 0);
  EXPECT_EQ(PixelAt(F, 30, 19).R, 0);
  EXPECT_EQ(PixelAt(F, 30, 20).R, 255);
  EXPECT_EQ(PixelAt(F, 30, 39).R, 255);
  EXPECT_EQ(PixelAt(F, 30, 40).R, 0);
}

TEST_F(BoxPixelTest, AGradedBoxWithoutFeatheredEdgesTakesTheGrade) {
  RefPtr<TShader> Grade = New<TShader>(Screen.Get(), DrawShaderCode(dsb_ColorGradePrem), BlendPremultipliedAlpha, 1);
  struct Case {
    const char* Name;
    bool SecondIdentity;
    float Amount;
    TFColorA Want;
  };
  // At amount 1 the result comes wholly from the second lookup: an identity leaves 200, 100, 50 as
  // drawn, a constant one turns it into 10, 20, 30.
  const Case Cases[] = {{"identity lookups", true, 1, RGBA(200, 100, 50, 255)},
                        {"the second lookup at amount 1", false, 1, RGBA(10, 20, 30, 255)}};
  for (const Case& C : Cases) {
    RefPtr<T3DTexture> Lut1 = LookupVolume(Screen->Renderer, IdentityLutEntry);
    RefPtr<T3DTexture> Lut2 = C.SecondIdentity ? LookupVolume(Screen->Renderer, IdentityLutEntry)
                                               : LookupVolume(Screen->Renderer, [](int32_t, int32_t, int32_t) {
                                                   return ColorA(10, 20, 30, 255);
                                                 });
    Begin(ColorA(0, 0, 0, 255));
    T3DRenderer* R = Screen->Renderer;
    ASSERT_TRUE(R->SetDrawOperator(Grade->GetDeviceShader()));
    const float Amount[4] = {C.Amount, 0, 0, 0};
    ASSERT_TRUE(R->SetShaderParam(0, Amount));
    ASSERT_TRUE(R->SetTexture(1, Lut1));
    ASSERT_TRUE(R->SetTexture(2, Lut2));
    DrawBox(ColorA(200, 100, 50, 255), 0);
    ASSERT_TRUE(R->SetDrawOperator(nullptr));
    RefPtr<TSysBitmap> F = Frame();
    EXPECT_TRUE(Near(PixelAt(F, 30, 30), C.Want, 2)) << C.Name;
    EXPECT_TRUE(Near(PixelAt(F, 20, 20), C.Want, 2)) << C.Name;
    EXPECT_TRUE(Near(PixelAt(F, 19, 30), RGBA(0, 0, 0, 255), 0)) << C.Name << ": no edge fades";
    EXPECT_TRUE(Near(PixelAt(F, 30, 40), RGBA(0, 0, 0, 255), 0)) << C.Name << ": no edge fades";
  }
}

}  // namespace app::d3d_test
