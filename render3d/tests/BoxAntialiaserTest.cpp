// Boxes drawn through the white texture on the recording back end: which edges fade, the
// corner colours, a colour grade selected by the caller, and the texture rebuilt with a new
// device.
#include "render3d/tests/SceneTestSupport.h"

#include <algorithm>

#include "render3d/Dev3DBoxExt2.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app::scene_test {

namespace {

// Draws one box through `Box->Draw` on the recording back end and checks the vertices, texture and
// shader code that the draw left behind. The fixture builds the antialiaser on the screen that
// SceneTest sets up, DrawBox wraps a draw in BeginDraw and EndDraw, and ExtentOf reduces the
// recorded vertices to their bounding rectangle. The tests share one box geometry and four corner
// colours, so the expected numbers all follow from the constants here.
const T3DPoint Eye{320, 240, -480};  // the drawer's eye for a 640 x 480 view
// A corner and two edge vectors: the box runs from (100, 50) to P1 + AX + AY = (300, 130).
const T3DPoint P1{100, 50, 0}, AX{200, 0, 0}, AY{0, 80, 0};
const uint32_t C1 = 0xFF102030, C2 = 0xFF405060, C3 = 0xFF708090, C4 = 0xFFA0B0C0;

// Starts inside out, so the first vertex replaces all four sides; a draw without vertices would
// keep Left above Right.
struct TExtent {
  float Left = 1e9f, Top = 1e9f, Right = -1e9f, Bottom = -1e9f;
};

TExtent ExtentOf(const TRecordedDraw& D) {
  TExtent E;
  for (const TVertexParams& V : D.Vertices) {
    E.Left = std::min(E.Left, V.Position.X);
    E.Right = std::max(E.Right, V.Position.X);
    E.Top = std::min(E.Top, V.Position.Y);
    E.Bottom = std::max(E.Bottom, V.Position.Y);
  }
  return E;
}

}  // namespace

class BoxAntialiaserTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Box = New<TBoxAntialiaser>(Screen.Get());
  }
  void TearDown() override {
    // The box was built on Screen, so it is let go before the base class tears down its part.
    Box.Reset();
    SceneTest::TearDown();
  }
  // Null while the white texture has no device texture, which the tests use to see a release;
  // WhiteTexture itself must exist.
  TRecordingTexture* White() const { return static_cast<TRecordingTexture*>(Box->WhiteTexture->DeviceTexture.Get()); }
  const TRecordedDraw& DrawBox(uint8_t Flags) {
    Screen->BeginDraw();
    Box->Draw(P1, Eye, AX, AY, C1, C2, C3, C4, Flags);
    Screen->EndDraw(false);
    return LastDraw();
  }

  RefPtr<TBoxAntialiaser> Box;
};

TEST_F(BoxAntialiaserTest, TheWhiteTextureIsUploadedWhenTheAntialiaserIsMade) {
  ASSERT_NE(White(), nullptr);
  EXPECT_EQ(White()->Width, 256);
  EXPECT_EQ(White()->Height, 256);
  EXPECT_GE(Log()->LevelUploads, 1);
  // The four corners and one inner texel stand for the whole 256 x 256 surface.
  for (auto [X, Y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 77}})
    EXPECT_EQ(White()->PixelAt(0, X, Y), 0xFFFFFFFFu) << X << ", " << Y;
}

TEST_F(BoxAntialiaserTest, EdgeFlagsChooseWhichEdgesFadeOverOnePixel) {
  struct Case {
    uint8_t Flags;
    TExtent Want;
  };
  // The flags are bits: 5 = 1 + 4 fades the two vertical edges, 10 = 2 + 8 the horizontal ones and
  // 15 all four. A fading edge moves out by one pixel, so with 5 the left side goes from 100 to 99
  // and the right from 300 to 301.
  const Case Cases[] = {
      {0, {100, 50, 300, 130}},
      {5, {99, 50, 301, 130}},   // left and right fade, top and bottom stay hard
      {10, {100, 49, 300, 131}},
      {15, {99, 49, 301, 131}},
  };
  for (const Case& C : Cases) {
    const TRecordedDraw& D = DrawBox(C.Flags);
    const TExtent E = ExtentOf(D);
    EXPECT_NEAR(E.Left, C.Want.Left, 1e-3) << int(C.Flags);
    EXPECT_NEAR(E.Top, C.Want.Top, 1e-3) << int(C.Flags);
    EXPECT_NEAR(E.Right, C.Want.Right, 1e-3) << int(C.Flags);
    EXPECT_NEAR(E.Bottom, C.Want.Bottom, 1e-3) << int(C.Flags);
    // Whatever lies outside the box is the transparent ring.
    for (const TVertexParams& V : D.Vertices) {
      // The tolerance keeps vertices on the box's own edge out of this check, as they carry the
      // corner colours; one at X = 99 counts as outside and must have alpha 0.
      const bool Outside = V.Position.X < 100 - 1e-3 || V.Position.X > 300 + 1e-3 || V.Position.Y < 50 - 1e-3 ||
                           V.Position.Y > 130 + 1e-3;
      if (Outside) {
        EXPECT_EQ(AlphaOf(V.Color), 0) << int(C.Flags);
      }
    }
  }
}

TEST_F(BoxAntialiaserTest, TheCornersTakeTheirColoursThroughTheWhiteTexture) {
  const TRecordedDraw& D = DrawBox(15);
  ASSERT_EQ(D.Stages.size(), 1u);
  EXPECT_EQ(D.Stages[0].TextureId, White()->Id);
  // In order P1, P1 + AX, P1 + AY and P1 + AX + AY, which pins C1 to C4 to their corners.
  const std::pair<T3DPoint, uint32_t> Corners[] = {
      {{100, 50, 0}, C1}, {{300, 50, 0}, C2}, {{100, 130, 0}, C3}, {{300, 130, 0}, C4}};
  for (const auto& [P, Color] : Corners) {
    bool Found = false;
    // Position and colour must match in the same vertex; one match is enough, so the order and
    // number of vertices stay free.
    for (const TVertexParams& V : D.Vertices)
      if (std::abs(V.Position.X - P.X) < 1e-3 && std::abs(V.Position.Y - P.Y) < 1e-3 && V.Color == Color) Found = true;
    EXPECT_TRUE(Found) << P.X << ", " << P.Y;
  }
  // The box's texels span the white texture: its far corner reads the texture's far corner.
  const auto Far = std::find_if(D.Vertices.begin(), D.Vertices.end(), [](const TVertexParams& V) {
    return std::abs(V.Position.X - 300) < 1e-3 && std::abs(V.Position.Y - 130) < 1e-3;
  });
  ASSERT_NE(Far, D.Vertices.end());
  EXPECT_NEAR(Far->TexCoords[0].X, 1.0f, 1e-6);
  EXPECT_NEAR(Far->TexCoords[0].Y, 1.0f, 1e-6);
}

TEST_F(BoxAntialiaserTest, ABoxWithoutFeatheredEdgesDrawsThroughTheGradeTheCallerSelected) {
  RefPtr<TShader> Grade = New<TShader>(Screen.Get(), DrawShaderCode(dsb_ColorGradePrem), 1, 1);
  ASSERT_NE(Grade->GetDeviceShader(), nullptr);
  Screen->BeginDraw();
  Renderer()->SetDrawOperator(Grade->GetDeviceShader());
  Box->Draw(P1, Eye, AX, AY, C1, C2, C3, C4, 0);
  // Deselected before EndDraw, so the grade covers the box alone.
  Renderer()->SetDrawOperator(nullptr);
  Screen->EndDraw(false);
  const TRecordedDraw& D = LastDraw();
  EXPECT_TRUE(D.Code == DrawShaderCode(dsb_ColorGradePrem)) << "the grade stays selected";
  ASSERT_EQ(D.Stages.size(), 1u);
  EXPECT_EQ(D.Stages[0].TextureId, White()->Id);
  const TExtent E = ExtentOf(D);
  EXPECT_NEAR(E.Left, 100, 1e-3);
  EXPECT_NEAR(E.Right, 300, 1e-3);
}

TEST_F(BoxAntialiaserTest, ANewDeviceGetsTheWhiteTextureAgain) {
  // Kept by value, because White() is null once the device objects are released.
  const int32_t FirstId = White()->Id;
  Screen->ReleaseDeviceObjects();
  EXPECT_EQ(White(), nullptr);
  // The draw itself brings the texture back: White() is null before it and set after it.
  const TRecordedDraw& D = DrawBox(15);
  ASSERT_NE(White(), nullptr);
  EXPECT_NE(White()->Id, FirstId);
  EXPECT_EQ(D.Stages[0].TextureId, White()->Id);
  EXPECT_EQ(White()->PixelAt(0, 200, 200), 0xFFFFFFFFu);
}

}  // namespace app::scene_test
