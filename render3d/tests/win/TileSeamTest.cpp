// Tiled textures on an off-screen Direct3D 11 device: a large smooth gradient drawn smaller and
// rotated, bilinearly filtered, shows no seam where its tiles meet.
#include <algorithm>
#include <cmath>

#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DExt2.h"
#include "render3d/tests/win/D3DTestSupport.h"

namespace app::d3d_test {

namespace {

constexpr int32_t SourceW = 1100, SourceH = 700;
constexpr int32_t FrameW = 960, FrameH = 720;

// The gradient's channels at a source position (in pixels, texel centres at +0.5).
double GradR(double U) { return U * 255.0 / (SourceW - 1); }
double GradG(double V) { return V * 255.0 / (SourceH - 1); }

RefPtr<TSysBitmap> Gradient() {
  RefPtr<TSysBitmap> B = CreateSysBitmap(SourceW, SourceH, PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < SourceH; ++Y)
    for (int32_t X = 0; X < SourceW; ++X)
      B->Row32(Y)[X] = ColorA(uint8_t(Round32(GradR(X))), uint8_t(Round32(GradG(Y))), 96, 255);
  return B;
}

}  // namespace

class TileSeamTest : public D3DTest {
protected:
  void SetUp() override {
    Device = Engine()->CreateOffscreenDevice(FrameW, FrameH);
    ASSERT_NE(Device, nullptr);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    ASSERT_TRUE(Screen->IsDeviceReady());
    Manager = New<TTextureManager6>(Screen.Get());
    Manager->PreparePause = 0;
  }
  void TearDown() override {
    Manager.Reset();
    Screen.Reset();
    D3DTest::TearDown();
  }
  RefPtr<T3DScreen> Screen;
  RefPtr<TTextureManager6> Manager;
};

TEST_F(TileSeamTest, ARotatedScaledGradientShowsNoStepWhereItsTilesMeet) {
  RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager.Get());
  T->SetSource(Gradient(), {0, 0, SourceW, SourceH}, 1, 1, false, false);
  T->Antialias = true;
  const double Scale = 0.73, Angle = 10 * 3.14159265358979323846 / 180;
  const double C = std::cos(Angle) * Scale, S = std::sin(Angle) * Scale;
  const TFloatPoint O{120, 40};
  T3DBasis Basis;
  Basis.Init({O.X, O.Y, 0}, {float(C), float(S), 0}, {float(-S), float(C), 0}, {0, 0, 1});
  Screen->BeginDraw();
  Screen->Clear(ColorA(255, 0, 255, 255), false);  // a gap would show magenta
  T->Draw(Basis, {0, 0}, {FrameW * 0.5f, FrameH * 0.5f, -float(FrameH)}, {0, 0, SourceW, SourceH});
  Screen->EndDraw(false);
  ASSERT_EQ(T->Tiles->Count, 6);  // bands of 510 rows; columns of 510, 510 and 80 pixels
  RefPtr<TSysBitmap> F = ReadFrame(Screen->Renderer, FrameW, FrameH);

  // The source position seen at the centre of pixel (X, Y).
  auto SourceAt = [&](int32_t X, int32_t Y, double& U, double& V) {
    const double DX = X + 0.5 - O.X, DY = Y + 0.5 - O.Y;
    const double K = 1.0 / (Scale * Scale);
    U = (DX * C + DY * S) * K;
    V = (-DX * S + DY * C) * K;
  };
  auto Inside = [](double U, double V) { return U >= 4 && U <= SourceW - 4 && V >= 4 && V <= SourceH - 4; };
  auto NearSeam = [](double U, double V) {
    return std::fabs(U - 510) < 3 || std::fabs(U - 1020) < 3 || std::fabs(V - 510) < 3;
  };
  int32_t OwnStep = 0, SeamStep = 0, SeamPixels = 0, Checked = 0, Off = 0;
  for (int32_t Y = 0; Y + 1 < FrameH; ++Y)
    for (int32_t X = 0; X + 1 < FrameW; ++X) {
      double U, V, U1, V1, U2, V2;
      SourceAt(X, Y, U, V);
      SourceAt(X + 1, Y, U1, V1);
      SourceAt(X, Y + 1, U2, V2);
      if (!Inside(U, V) || !Inside(U1, V1) || !Inside(U2, V2)) continue;
      const TFColorA P = PixelAt(F, X, Y), Right = PixelAt(F, X + 1, Y), Down = PixelAt(F, X, Y + 1);
      int32_t Step = 0;
      for (const TFColorA& N : {Right, Down})
        Step = std::max({Step, std::abs(int32_t(N.R) - P.R), std::abs(int32_t(N.G) - P.G), std::abs(int32_t(N.B) - P.B)});
      const bool Seam = NearSeam(U, V) || NearSeam(U1, V1) || NearSeam(U2, V2);
      if (Seam) {
        SeamStep = std::max(SeamStep, Step);
        ++SeamPixels;
      } else {
        OwnStep = std::max(OwnStep, Step);
      }
      // Every pixel shows the gradient where it samples it (texel centres lie at +0.5).
      ++Checked;
      if (std::fabs(P.R - GradR(U - 0.5)) > 2.5 || std::fabs(P.G - GradG(V - 0.5)) > 2.5 || P.A != 255) ++Off;
    }
  EXPECT_GT(SeamPixels, 1000);
  EXPECT_GT(Checked, 300000);
  EXPECT_LE(OwnStep, 2);
  EXPECT_LE(SeamStep, OwnStep) << "the gradient's own largest step is " << OwnStep;
  EXPECT_EQ(Off, 0) << "of " << Checked << " pixels";
  // The feathered outer edge: just outside a corner the background, just inside the image.
  EXPECT_TRUE(Near(PixelAt(F, 20, 20), RGBA(255, 0, 255, 255), 0));
}

}  // namespace app::d3d_test
