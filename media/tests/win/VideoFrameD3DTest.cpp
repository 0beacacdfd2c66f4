// GPU frames drawn on an off-screen Direct3D 11 device under Wine and read back: synthetic Y, U
// and V planes against the conversion worked out on the CPU (BT.709 and BT.2020, the fields of
// an interlaced frame, the chroma key, two frames blended), and the colour grades: a pair of
// tables that inverts the colours, one that mixes the identity with it, and identity tables that
// change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "media/kvVideoFrameUtils.h"
#include "media/tests/VideoFrameTestSupport.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "transitions/Transitions.h"

namespace app::d3d_test {
namespace {

using media_test::ExpectedRGB;
using media_test::TPlaneSource;

// Not a power of two, so that the planes' locks carry a border past the picture as the frame's
// own lock size gives it.
constexpr int32_t FrameSize = 48;

// Each channel of an expected colour scaled and rounded.
TFColorA Scaled(const std::array<double, 3>& C, double K, uint8_t A) {
  return RGBA(uint8_t(std::lround(C[0] * K)), uint8_t(std::lround(C[1] * K)), uint8_t(std::lround(C[2] * K)), A);
}
TFColorA Opaque(const std::array<double, 3>& C) { return Scaled(C, 1, 255); }
std::array<double, 3> Inverted(const std::array<double, 3>& C) { return {255 - C[0], 255 - C[1], 255 - C[2]}; }

class VideoFrameD3DTest : public SceneDeviceTest {
protected:
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_transitions();
  }
  void SetUp() override {
    SceneDeviceTest::SetUp();
    Factory = New<TVideoFrameFactory3D>(Screen.Get(), true);
  }
  void TearDown() override {
    Factory.Reset();
    SceneDeviceTest::TearDown();
  }

  // A read frame of FrameSize x FrameSize from plane functions.
  RefPtr<TVideoFrame3D> Frame3D(const media_test::TPlaneFn& Y, uint8_t U, uint8_t V) {
    RefPtr<TPlaneSource> S = New<TPlaneSource>(FrameSize, FrameSize);
    S->Y = Y;
    S->U = [U](int32_t, int32_t) { return U; };
    S->V = [V](int32_t, int32_t) { return V; };
    return Read(S);
  }
  RefPtr<TVideoFrame3D> Read(TVideoSource* S) {
    RefPtr<TVideoFrame> F = Factory->CreateFrame(S);
    EXPECT_TRUE(F->ReadFrame(S));
    return RefPtr<TVideoFrame3D>(static_cast<TVideoFrame3D*>(F.Get()));
  }
  static TVideoDrawParams Params() {
    TVideoDrawParams P;
    P.SourceRect = {0, 0, FrameSize, FrameSize};
    return P;
  }
  // The frame drawn with its top-left corner at pixel At, a texel per pixel, over opaque black.
  RefPtr<TSysBitmap> Draw(TVideoFrame3D* F, TVideoDrawParams P, TVideoFrame3D* Second = nullptr, float At = 0) {
    Begin(0xFF000000u);
    F->DrawFrame(Second, {At, At, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
    return Frame();
  }
  // A volume grade of the identity, or of a table Edit changes.
  RefPtr<TCustomColorGradeTexture> Grade(const std::function<void(TSysBitmap*)>& Edit = nullptr) {
    RefPtr<TCustomColorGradeTexture> G = New<TCustomColorGradeTexture>(Screen.Get(), GradeKindVolume);
    if (Edit) {
      RefPtr<TSysBitmap> T = CreateSysBitmap(32, 1024, PixelFormatA8R8G8B8);
      FillIdentityLut32(T.Get());
      Edit(T);
      G->SetOwnedBitmap(T);
    }
    return G;
  }
  static void Invert(TSysBitmap* T) {
    for (int32_t Y = 0; Y < T->Height; ++Y)
      for (int32_t X = 0; X < T->Width; ++X) T->Row32(Y)[X] ^= 0x00FFFFFFu;
  }

  static uint8_t Ramp(int32_t X, int32_t) { return uint8_t(16 + 4 * X); }
  // Also of a frame read back just now.
  static TFColorA PixelAt(const RefPtr<TSysBitmap>& B, int32_t X, int32_t Y) { return D3DTest::PixelAt(B.Get(), X, Y); }

  RefPtr<TVideoFrameFactory3D> Factory;
};

TEST_F(VideoFrameD3DTest, PlanesConvertWithTheStreamsMatrix) {
  RefPtr<TVideoFrame3D> F = Frame3D(Ramp, 90, 170);
  struct Case {
    uint8_t Matrix, Expected;
  };
  // Matrix 0, 3 and above are BT.709.
  for (const Case C : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{7, 0}}) {
    TVideoDrawParams P = Params();
    P.Matrix = C.Matrix;
    RefPtr<TSysBitmap> B = Draw(F, P);
    for (int32_t X : {0, 3, 17, 47})
      for (int32_t Y : {0, 20, 47})
        EXPECT_TRUE(Near(PixelAt(B, X, Y), Opaque(ExpectedRGB(Ramp(X, Y), 90, 170, C.Expected)), 2))
            << "matrix " << int(C.Matrix) << " at " << X << ", " << Y;
  }
  // The two matrices differ on this colour.
  EXPECT_GT(std::abs(ExpectedRGB(100, 90, 170, 0)[1] - ExpectedRGB(100, 90, 170, 1)[1]), 4);
}

TEST_F(VideoFrameD3DTest, FieldModesShowTheEvenOrTheOddLines) {
  RefPtr<TVideoFrame3D> F = Frame3D([](int32_t, int32_t Y) { return uint8_t(Y % 2 == 0 ? 40 : 200); }, 128, 128);
  const TFColorA Even = Opaque(ExpectedRGB(40, 128, 128, 0)), Odd = Opaque(ExpectedRGB(200, 128, 128, 0));
  TVideoDrawParams P = Params();
  RefPtr<TSysBitmap> Progressive = Draw(F, P);
  EXPECT_TRUE(Near(PixelAt(Progressive, 4, 4), Even, 2));
  EXPECT_TRUE(Near(PixelAt(Progressive, 4, 5), Odd, 2));
  P.FieldMode = 1;
  RefPtr<TSysBitmap> First = Draw(F, P);
  P.FieldMode = 2;
  RefPtr<TSysBitmap> Second = Draw(F, P);
  for (int32_t Y = 1; Y < FrameSize - 1; ++Y)
    for (int32_t X : {2, 11}) {
      EXPECT_TRUE(Near(PixelAt(First, X, Y), Even, 2)) << "first field, line " << Y;
      EXPECT_TRUE(Near(PixelAt(Second, X, Y), Odd, 2)) << "second field, line " << Y;
    }
}

TEST_F(VideoFrameD3DTest, TheKeyColourFadesOutAndAThresholdOfZeroKeysNothing) {
  RefPtr<TVideoFrame3D> F = Frame3D([](int32_t, int32_t) { return uint8_t(200); }, 128, 128);
  const std::array<double, 3> Grey = ExpectedRGB(200, 128, 128, 0);
  TVideoDrawParams P = Params();
  P.ChromaKey = true;
  P.KeyU = P.KeyV = 128 / 255.0f;
  P.KeyThreshold = 0.1f;
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 8, 8), RGBA(0, 0, 0, 255), 2)) << "the key colour shows the background";
  P.KeyThreshold = 0;
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 8, 8), Opaque(Grey), 2));
  P.KeyThreshold = -0.5f;
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 8, 8), Opaque(Grey), 2));
  // Half the threshold away: alpha (0.05 / 0.1)^2 = 1/4 over black.
  P.KeyThreshold = 0.1f;
  P.KeyU = 128 / 255.0f - 0.1f;
  const TFColorA Got = PixelAt(Draw(F, P), 8, 8);
  EXPECT_TRUE(Near({Got.B, Got.G, Got.R, 0}, Scaled(Grey, 0.25, 0), 2));
  // With a field mode too.
  P.KeyU = 128 / 255.0f;
  P.FieldMode = 1;
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 8, 8), RGBA(0, 0, 0, 255), 2));
}

TEST_F(VideoFrameD3DTest, ABlendAtWeightZeroIsTheFirstFrameAndWeightsAreClamped) {
  RefPtr<TVideoFrame3D> A = Frame3D(Ramp, 100, 150);
  RefPtr<TVideoFrame3D> B = Frame3D([](int32_t, int32_t) { return uint8_t(235); }, 128, 128);
  TVideoDrawParams P = Params();
  RefPtr<TSysBitmap> Plain = Draw(A, P);
  for (const double W : {0.0, -1.0}) {
    P.BlendWeight = W;
    RefPtr<TSysBitmap> Blend = Draw(A, P, B);
    for (int32_t X : {0, 5, 47}) EXPECT_TRUE(Near(PixelAt(Blend, X, 7), PixelAt(Plain, X, 7), 1)) << W << " " << X;
  }
  P.BlendWeight = 2;
  EXPECT_TRUE(Near(PixelAt(Draw(A, P, B), 3, 3), Opaque(ExpectedRGB(235, 128, 128, 0)), 2));
  // Half way: each plane half way, then converted; the key and the field mode are ignored.
  P.BlendWeight = 0.5;
  P.ChromaKey = true;
  P.KeyU = P.KeyV = 114 / 255.0f;
  P.KeyThreshold = 0.5f;
  P.FieldMode = 2;
  const uint8_t Y = uint8_t((Ramp(4, 0) + 235) / 2), U = 114, V = 139;
  EXPECT_TRUE(Near(PixelAt(Draw(A, P, B), 4, 9), Opaque(ExpectedRGB(Y, U, V, 0)), 2));
}

TEST_F(VideoFrameD3DTest, AnInvertingGradePairInvertsAndIdentityTablesChangeNothing) {
  RefPtr<TVideoFrame3D> F = Frame3D(Ramp, 80, 180);
  RefPtr<TCustomColorGradeTexture> Identity = Grade(), Inverse = Grade(&Invert);
  TVideoDrawParams P = Params();
  RefPtr<TSysBitmap> Plain = Draw(F, P);
  P.Grade = {0.5f, Inverse, Inverse, 1};
  RefPtr<TSysBitmap> Inverted3 = Draw(F, P);
  P.Grade = {0.3f, Identity, Identity, 1};
  RefPtr<TSysBitmap> Same = Draw(F, P);
  P.Grade = {0.25f, Identity, Inverse, 1};
  RefPtr<TSysBitmap> Mixed = Draw(F, P);
  for (int32_t X : {0, 4, 29, 47}) {
    const std::array<double, 3> E = ExpectedRGB(Ramp(X, 0), 80, 180, 0);
    EXPECT_TRUE(Near(PixelAt(Inverted3, X, 2), Opaque(Inverted(E)), 2)) << X;
    EXPECT_TRUE(Near(PixelAt(Same, X, 2), PixelAt(Plain, X, 2), 1)) << X;
    const std::array<double, 3> M{E[0] * 0.75 + (255 - E[0]) * 0.25, E[1] * 0.75 + (255 - E[1]) * 0.25,
                                  E[2] * 0.75 + (255 - E[2]) * 0.25};
    EXPECT_TRUE(Near(PixelAt(Mixed, X, 2), Opaque(M), 2)) << X;
  }
}

TEST_F(VideoFrameD3DTest, AnRGBAFrameIsGradedThroughTheDrawersGradingShader) {
  RefPtr<TPlaneSource> S = New<TPlaneSource>(FrameSize, FrameSize, true);
  S->RGBA = [](int32_t X, int32_t) { return ColorA(uint8_t(10 * X), 100, 200, 255); };
  RefPtr<TVideoFrame3D> F = Read(S);
  TVideoDrawParams P = Params();
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 5, 5), RGBA(50, 100, 200, 255), 1));
  RefPtr<TCustomColorGradeTexture> Inverse = Grade(&Invert);
  P.Grade = {0, Inverse, Inverse, 1};
  EXPECT_TRUE(Near(PixelAt(Draw(F, P), 5, 5), RGBA(205, 155, 55, 255), 2));
}

TEST_F(VideoFrameD3DTest, OpacityAndFeatheredEdges) {
  RefPtr<TVideoFrame3D> F = Frame3D([](int32_t, int32_t) { return uint8_t(235); }, 128, 128);
  TVideoDrawParams P = Params();
  P.Opacity = 50;
  const TFColorA Half = PixelAt(Draw(F, P), 8, 8);
  EXPECT_TRUE(Near({Half.B, Half.G, Half.R, 0}, RGBA(127, 127, 127, 0), 2));
  // Drawn from pixel 8 on: the line above it stays black, unless the edge is feathered.
  P.Opacity = 100;
  RefPtr<TSysBitmap> Hard = Draw(F, P, nullptr, 8);
  EXPECT_TRUE(Near(PixelAt(Hard, 16, 7), RGBA(0, 0, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(Hard, 16, 8), RGBA(255, 255, 255, 255), 2));
  P.Antialias = true;
  RefPtr<TSysBitmap> Soft = Draw(F, P, nullptr, 8);
  EXPECT_TRUE(Near(PixelAt(Soft, 16, 16), RGBA(255, 255, 255, 255), 2));
  const TFColorA Outside = PixelAt(Soft, 16, 7), Inside = PixelAt(Soft, 16, 8);
  EXPECT_TRUE((Outside.R > 5 && Outside.R < 250) || (Inside.R > 5 && Inside.R < 250))
      << int(Outside.R) << " " << int(Inside.R);
}

}  // namespace
}  // namespace app::d3d_test
