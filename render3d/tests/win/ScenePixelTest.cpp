// The scene on an off-screen Direct3D 11 device: quads blended as their shaders and blend modes
// compute, and the feathered edge of an antialiased quad.
#include "render3d/tests/win/D3DTestSupport.h"

#include "render3d/Dev3DApp2.h"

namespace app::d3d_test {

namespace {

// A texture of one colour, given as stored (premultiplied when the texture is).
class TSolidTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  uint32_t Color = 0;
  TSolidTexture(T3DScreen* S, int32_t W, int32_t H, uint32_t AColor) : TCustomTexture(S), Color(AColor) {
    SetSize({W, H});
  }
  void FillContent(TBitmap* B) override {
    auto* S = static_cast<TSysBitmap*>(B);
    for (int32_t Y = 0; Y < S->Height; ++Y)
      for (int32_t X = 0; X < S->Width; ++X) S->Row32(Y)[X] = Color;
  }
};

T3DBasis Flat(float X, float Y) {
  T3DBasis B;
  B.Init({X, Y, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return B;
}

}  // namespace

class ScenePixelTest : public SceneDeviceTest {
protected:
  // A quad over the texture's whole content, feathered at the edges in Flags.
  void DrawAntialiased(TCustomTexture* T, float X, float Y, uint8_t Flags) {
    TQuadGrid G;
    const TFloatRect R{0, 0, float(T->TexSize.X), float(T->TexSize.Y)};
    BuildAntialiasedQuad(Screen, G, Flat(X, Y), {0, 0}, {Size * 0.5f, Size * 0.5f, -float(Size)}, R, Flags);
    TCustomTexture* One[1] = {T};
    Screen->DrawAntialiasedQuad(One, 1, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Flags);
  }
};

TEST_F(ScenePixelTest, ATexturedQuadAtOpacity128BlendsAsComputed) {
  RefPtr<TSolidTexture> Red = New<TSolidTexture>(Screen.Get(), 16, 16, ColorA(255, 0, 0, 255));
  // Red at half opacity, premultiplied: (128, 0, 0, 128).
  RefPtr<TSolidTexture> HalfRed = New<TSolidTexture>(Screen.Get(), 16, 16, ColorA(128, 0, 0, 128));
  HalfRed->SetPremultiplied(true);
  Red->Opacity = 128;
  HalfRed->Opacity = 128;
  Begin(ColorA(0, 0, 255, 255));
  const T3DPoint AX{1, 0, 0}, AY{0, 1, 0};
  Screen->DrawTexture(Red, {8, 8, 0}, {0, 0}, AX, AY, {0, 0, 16, 16});
  Screen->DrawTexture(HalfRed, {40, 8, 0}, {0, 0}, AX, AY, {0, 0, 16, 16});
  RefPtr<TSysBitmap> F = Frame();
  // Straight red at alpha 128/255 over opaque blue: red 128, blue 255 x 127/255.
  EXPECT_TRUE(Near(PixelAt(F, 15, 15), RGBA(128, 0, 127, 255), 1));
  // Premultiplied: the texel's alpha times the opacity, 0.252: red 64, blue 191.
  EXPECT_TRUE(Near(PixelAt(F, 47, 15), RGBA(64, 0, 191, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 4, 4), RGBA(0, 0, 255, 255), 0));
  EXPECT_TRUE(Near(PixelAt(F, 24, 15), RGBA(0, 0, 255, 255), 0));  // just right of the first quad
}

TEST_F(ScenePixelTest, AFeatheredEdgePixelLiesBetweenItsNeighbours) {
  RefPtr<TSolidTexture> White = New<TSolidTexture>(Screen.Get(), 20, 20, ColorA(255, 255, 255, 255));
  Begin(ColorA(0, 0, 0, 255));
  DrawAntialiased(White, 20, 20, 15);
  RefPtr<TSysBitmap> F = Frame();
  // The quad covers columns 20 .. 39; column 19 is its one-pixel ring, half covered.
  const uint8_t Outside = PixelAt(F, 18, 30).R, Edge = PixelAt(F, 19, 30).R, Inside = PixelAt(F, 20, 30).R;
  EXPECT_EQ(Outside, 0);
  EXPECT_EQ(Inside, 255);
  EXPECT_GT(Edge, Outside);
  EXPECT_LT(Edge, Inside);
  EXPECT_NEAR(Edge, 128, 8);
  const uint8_t Above = PixelAt(F, 30, 18).R, TopEdge = PixelAt(F, 30, 19).R;
  EXPECT_EQ(Above, 0);
  EXPECT_NEAR(TopEdge, 128, 8);
  // The right and bottom rings fade the same way: they sample the texel past the content, which
  // repeats the edge.
  EXPECT_NEAR(PixelAt(F, 40, 30).R, 128, 8);
  EXPECT_NEAR(PixelAt(F, 30, 40).R, 128, 8);
  EXPECT_EQ(PixelAt(F, 41, 30).R, 0);
}

TEST_F(ScenePixelTest, WithoutEdgeFlagsTheQuadEndsSharply) {
  RefPtr<TSolidTexture> White = New<TSolidTexture>(Screen.Get(), 20, 20, ColorA(255, 255, 255, 255));
  Begin(ColorA(0, 0, 0, 255));
  DrawAntialiased(White, 20, 20, 0);
  RefPtr<TSysBitmap> F = Frame();
  EXPECT_EQ(PixelAt(F, 19, 30).R, 0);
  EXPECT_EQ(PixelAt(F, 20, 30).R, 255);
}

TEST_F(ScenePixelTest, ALostDeviceIsReplacedAndDrawsAgain) {
  RefPtr<TSolidTexture> Green = New<TSolidTexture>(Screen.Get(), 16, 16, ColorA(0, 255, 0, 255));
  auto DrawGreen = [&] {
    Begin(ColorA(0, 0, 0, 255));
    Screen->DrawTexture(Green, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
    return Frame();
  };
  RefPtr<TSysBitmap> First = DrawGreen();
  EXPECT_TRUE(Near(PixelAt(First, 10, 10), RGBA(0, 255, 0, 255), 0));
  T3DRenderer* Old = Screen->Renderer;
  Old->DeviceState = 1;  // as a present that found the device removed leaves it
  RefPtr<TSysBitmap> F = DrawGreen();
  EXPECT_NE(Screen->Renderer.Get(), nullptr);
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_TRUE(Near(PixelAt(F, 10, 10), RGBA(0, 255, 0, 255), 0));
}

}  // namespace app::d3d_test
