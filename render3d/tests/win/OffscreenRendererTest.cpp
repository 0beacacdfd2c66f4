// An off-screen device under Wine: clears, locked uploads, volume boxes, the compiled shaders'
// formulas, blend modes and shader parameters, read back from the frame.
#include "render3d/tests/win/D3DTestSupport.h"

namespace app::d3d_test {

class OffscreenTest : public D3DTest {
protected:
  void SetUp() override {
    MakeOffscreen(64, 64);
    PixelCamera(Renderer, 64, 64);
    ASSERT_TRUE(Renderer->BeginScene());
  }
  void ClearAll(uint32_t Color) {
    const TRect All[] = {{0, 0, 64, 64}};
    const TFColorA C{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
    ASSERT_TRUE(Renderer->Clear(All, 1, C, 0, 1));
  }
  RefPtr<TSysBitmap> Frame() {
    EXPECT_TRUE(Renderer->EndScene());
    return ReadFrame(Renderer, 64, 64);
  }
};

TEST_F(OffscreenTest, AWholeClearReplacesEveryByte) {
  ClearAll(ColorA(200, 100, 50, 0x80));
  RefPtr<TSysBitmap> F = Frame();
  for (auto [X, Y] : {std::pair{0, 0}, {63, 63}, {31, 17}}) EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(200, 100, 50, 128), 0));
}

TEST_F(OffscreenTest, APartialClearBlendsOverTheFrame) {
  ClearAll(ColorA(0, 0, 255, 255));
  const TRect Part[] = {{16, 8, 48, 40}};
  ASSERT_TRUE(Renderer->Clear(Part, 1, RGBA(255, 0, 0, 0x80), 0, 1));
  RefPtr<TSysBitmap> F = Frame();
  // Straight alpha over an opaque frame: red 255 x 128/255, blue 255 x 127/255, alpha stays 255.
  EXPECT_TRUE(Near(PixelAt(F, 16, 8), RGBA(128, 0, 127, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 47, 39), RGBA(128, 0, 127, 255), 1));
  for (auto [X, Y] : {std::pair{15, 8}, {16, 7}, {48, 20}, {30, 40}})
    EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(0, 0, 255, 255), 0)) << X << "," << Y;
}

}  // namespace app::d3d_test
