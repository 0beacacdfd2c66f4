// The post filters on the recording back end: which passes each filter draws for a radius
// (shader, source, target, constants as the shader received them, viewport), where the final
// pass puts the item, that the item's own target is only read and every working target goes
// back to its pool, and that a filter without a usable device draws nothing.
#include "render3d/tests/SceneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "render3d/DX11ShaderBlobs.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app::scene_test {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int32_t ViewW = 640, ViewH = 480;
// Pooled targets of the view (640 x 480) have its size; those of half the view are 512 x 256
// (powers of two, for room around the half-size item).
constexpr float InvW = 1.0f / 640, InvH = 1.0f / 480;

std::vector<float> KernelOf(double S) {
  const std::array<float, 4> K = BlurKernel(S);
  return {K.begin(), K.end()};
}
std::vector<float> DirectionOf(double A, double B, double Angle) {
  const TFlatVector D = DirectionVector(A, B, Angle);
  return {D.X, D.Y, 0, 0};
}

// The code a library shader's draws carry (its name in the portable build).
std::string Lib(int32_t Record) { return DrawShaderCode(Record); }

::testing::AssertionResult ParamsNear(const std::vector<float>& Got, const std::vector<float>& Want) {
  bool Same = Got.size() == Want.size();
  for (size_t I = 0; Same && I < Got.size(); ++I) Same = std::fabs(Got[I] - Want[I]) <= 1e-6f * std::max(1.0f, std::fabs(Want[I]));
  if (Same) return ::testing::AssertionSuccess();
  auto Text = [](const std::vector<float>& V) {
    std::string S = "(";
    for (float F : V) S += std::to_string(F) + " ";
    return S + ")";
  };
  return ::testing::AssertionFailure() << "got " << Text(Got) << " want " << Text(Want);
}

}  // namespace

class FiltersTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    ViewPool = New<TRenderTargetManager>(true, false, true);
    ViewPool->SetSize(ViewW, ViewH);
    Source = ViewPool->Acquire(Screen);
    Screen->GetCamera(Camera);
  }
  void TearDown() override {
    Source.Reset();
    ViewPool.Reset();
    SceneTest::TearDown();
  }

  // Runs the filter in a frame and answers the draws it made; the camera is set back
  // afterwards, as the drawer does.
  std::vector<TRecordedDraw> Run(TPostFilter* F) {
    Screen->BeginDraw();
    TScreenCamera Saved;
    Screen->GetCamera(Saved);
    F->Prepare();
    const size_t First = Log()->Draws.size();
    F->Apply(Source, Camera);
    Screen->SetCamera(Saved);
    Screen->EndDraw(false);
    return {Log()->Draws.begin() + std::ptrdiff_t(First), Log()->Draws.end()};
  }

  static int32_t TextureId(TCustomTexture* T) { return static_cast<TRecordingTexture*>(T->DeviceTexture.Get())->Id; }
  static int32_t SurfaceId(TCustomTexture* T) {
    return TRecordingRenderer::SurfaceId(T->DeviceTexture->GetSurface(0));
  }
  int32_t Screen0() const { return Renderer()->BackBuffer->Id; }
  // The surface a recorded texture draws into (0 when it is no texture of the renderer).
  int32_t SurfaceOfTexture(int32_t Id) const {
    for (int32_t I = 0; I < Renderer()->Textures->Count; ++I) {
      auto* T = static_cast<TRecordingTexture*>(Renderer()->Textures->Get(I));
      if (T->Id == Id) return TRecordingRenderer::SurfaceId(T->GetSurface(0));
    }
    return 0;
  }

  RefPtr<TBlurFilter> Blur() { return New<TBlurFilter>(Screen.Get()); }
  RefPtr<TDirectionBlurFilter> Direction() { return New<TDirectionBlurFilter>(Screen.Get()); }

  RefPtr<TRenderTargetManager> ViewPool;  // the drawer's pool of view-size targets
  RefPtr<TRenderTargetTexture> Source;    // the item drawn at full size
  TScreenCamera Camera;
};

// ---------------------------------------------------------------------------------------------
// The blur

TEST_F(FiltersTest, TheBlurRunsItsScheduleAsRecorded) {
  struct Pass {
    std::string Code;
    int32_t Step;
    double Strength;
  };
  struct Case {
    double Given;  // screen pixels; the blur works with half of it
    std::vector<Pass> Passes;
  };
  const Case Cases[] = {
      {14, {{Lib(dsb_Blur7Horz), 1, 1}, {Lib(dsb_Blur7Vert), 1, 1}}},                             // R = 7
      {28, {{Lib(dsb_Blur7Horz), 1, 1}, {Lib(dsb_Blur7Vert), 1, 1}, {Lib(dsb_Blur7Horz), 2, 1}, {Lib(dsb_Blur7Vert), 2, 1}}},  // R = 14
      {21,
       {{Lib(dsb_Blur7Horz), 1, 1},
        {Lib(dsb_Blur7Vert), 1, 1},
        {Lib(dsb_Blur7Horz), 2, std::log2(1.5)},
        {Lib(dsb_Blur7Vert), 2, std::log2(1.5)}}},                                            // R = 10.5
      {8, {{Lib(dsb_Blur7Horz), 1, 0.5}, {Lib(dsb_Blur7Vert), 1, 0.5}}},                         // R = 4
      {0, {{Lib(dsb_Blur7Horz), 1, 0}, {Lib(dsb_Blur7Vert), 1, 0}}},                             // a resampled copy
      {-5, {{Lib(dsb_Blur7Horz), 1, 0}, {Lib(dsb_Blur7Vert), 1, 0}}},
      {std::numeric_limits<double>::quiet_NaN(), {{Lib(dsb_Blur7Horz), 1, 0}, {Lib(dsb_Blur7Vert), 1, 0}}},
  };
  const TRect Item{100, 80, 180, 140};
  for (const Case& C : Cases) {
    RefPtr<TBlurFilter> F = Blur();
    F->SetParams(C.Given, Item, {0, 0, ViewW, ViewH}, false, false);
    const std::vector<TRecordedDraw> D = Run(F);
    ASSERT_EQ(D.size(), C.Passes.size() + 1) << C.Given;
    // The item at half size in the middle of the 512 x 256 buffer A: at (236, 113), 40 x 30.
    const int32_t A = D[0].TargetId;
    EXPECT_EQ(D[0].Stages[0].TextureId, TextureId(Source)) << C.Given;
    EXPECT_EQ(Bounds(D[0]).Left, 236);
    EXPECT_EQ(Bounds(D[0]).Top, 113);
    EXPECT_EQ(Bounds(D[0]).Right, 276);
    EXPECT_EQ(Bounds(D[0]).Bottom, 143);
    int32_t B = 0;
    for (size_t I = 0; I < C.Passes.size(); ++I) {
      const TRecordedDraw& P = D[I + 1];
      const Pass& W = C.Passes[I];
      const bool Vertical = I % 2 == 1, Final = I + 1 == C.Passes.size();
      EXPECT_EQ(P.Code, W.Code) << C.Given << " pass " << I;
      EXPECT_EQ(P.Option, BlendPremultipliedAlpha);
      ASSERT_EQ(P.Params.size(), 2u);
      EXPECT_TRUE(ParamsNear(P.Params[0], KernelOf(W.Strength))) << C.Given << " pass " << I;
      EXPECT_TRUE(ParamsNear(P.Params[1], {float(W.Step) / (Vertical ? 256 : 512)})) << C.Given << " pass " << I;
      // Horizontal passes read A into B, vertical ones B back into A or onto the screen.
      if (!Vertical) {
        EXPECT_EQ(SurfaceOfTexture(P.Stages[0].TextureId), A) << C.Given << " pass " << I;
        B = P.TargetId;
        EXPECT_NE(B, A);
      } else {
        EXPECT_EQ(SurfaceOfTexture(P.Stages[0].TextureId), B) << C.Given << " pass " << I;
        EXPECT_EQ(P.TargetId, Final ? Screen0() : A) << C.Given << " pass " << I;
      }
    }
    // Every working target is back in its pool; the item's own target was only read.
    EXPECT_EQ(F->Pool->FreeList->Count, 2);
    for (const TRecordedDraw& X : D) EXPECT_NE(X.TargetId, SurfaceId(Source));
  }
}

TEST_F(FiltersTest, TheFinalBlurPassDrawsOnlyTheReachOfTheBlurAtTheItemsPlace) {
  // R = 7: the final pass at step 1 reads 7 texels around the item's 40 x 30 at (236, 113) of
  // the half-size buffer and draws them twice as large with the item's corner at (100, 80).
  RefPtr<TBlurFilter> F = Blur();
  F->SetParams(14, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, false, false);
  const TRecordedDraw Last = Run(F).back();
  const TFloatRect R = Bounds(Last);
  EXPECT_EQ(R.Left, 86);
  EXPECT_EQ(R.Top, 66);
  EXPECT_EQ(R.Right, 194);
  EXPECT_EQ(R.Bottom, 154);
  EXPECT_EQ(Last.Viewport, (TRect{0, 0, ViewW, ViewH}));
  // Texture coordinates of the half-size buffer from texel (229, 106) to (283, 150).
  float U0 = 1, V0 = 1, U1 = 0, V1 = 0;
  for (const TVertexParams& V : Last.Vertices) {
    U0 = std::min(U0, V.TexCoords[0].X), V0 = std::min(V0, V.TexCoords[0].Y);
    U1 = std::max(U1, V.TexCoords[0].X), V1 = std::max(V1, V.TexCoords[0].Y);
  }
  EXPECT_FLOAT_EQ(U0, 229.0f / 512);
  EXPECT_FLOAT_EQ(V0, 106.0f / 256);
  EXPECT_FLOAT_EQ(U1, 283.0f / 512);
  EXPECT_FLOAT_EQ(V1, 150.0f / 256);
}

TEST_F(FiltersTest, BelowOneTexelTheBlurMixesTheItemWithItsHalfSizeCopy) {
  RefPtr<TBlurFilter> F = Blur();
  F->SetParams(1, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, false, false);  // R = 0.5
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 2u);
  const TRecordedDraw& M = D[1];
  EXPECT_EQ(M.Code, Lib(dsb_Mix));
  ASSERT_EQ(M.Params.size(), 1u);
  EXPECT_TRUE(ParamsNear(M.Params[0], {float(0.49999 / 0.99999)}));
  ASSERT_EQ(M.Stages.size(), 2u);
  EXPECT_EQ(M.Stages[0].TextureId, TextureId(Source));
  EXPECT_EQ(M.TargetId, Screen0());
  // At the item's own place; the copy read where it was put, (236, 113) to (276, 143).
  const TFloatRect R = Bounds(M);
  EXPECT_EQ(R.Left, 100);
  EXPECT_EQ(R.Top, 80);
  EXPECT_EQ(R.Right, 180);
  EXPECT_EQ(R.Bottom, 140);
  float U0 = 1, U1 = 0;
  for (const TVertexParams& V : M.Vertices) U0 = std::min(U0, V.TexCoords[1].X), U1 = std::max(U1, V.TexCoords[1].X);
  EXPECT_FLOAT_EQ(U0, 236.0f / 512);
  EXPECT_FLOAT_EQ(U1, 276.0f / 512);
  EXPECT_EQ(F->Pool->FreeList->Count, 1);
}

TEST_F(FiltersTest, BlurModeOneContinuesTheCutEdgeBeforeBlurring) {
  // The clip cuts the item at x = 140: at half scale the item is (50, 40) 40 x 30 and the cut
  // at 70, inside the margin of R = 7, so the columns 70 and 71 are stretched over 7 pixels
  // to the left of where the cut falls in the padded target (7 + 20 = 27).
  RefPtr<TBlurFilter> F = Blur();
  F->SetParams(14, {100, 80, 180, 140}, {140, 0, ViewW, ViewH}, true, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 5u);  // the whole picture at half size, the item, one band, one pair
  EXPECT_EQ(Bounds(D[0]).Right, 320);  // the 640 x 480 picture at half scale
  const TRecordedDraw &Copy = D[1], &Band = D[2];
  EXPECT_EQ(Copy.TargetId, Band.TargetId);
  EXPECT_EQ(Copy.Viewport, (TRect{0, 0, 40 + 14, 30 + 14}));
  EXPECT_EQ(Bounds(Copy).Left, 7);
  EXPECT_EQ(Bounds(Copy).Top, 7);
  EXPECT_EQ(Bounds(Band).Left, 20);
  EXPECT_EQ(Bounds(Band).Right, 27);
  EXPECT_EQ(Bounds(Band).Top, 7 - 40);      // the clip's full height: from its top at 0 ...
  EXPECT_EQ(Bounds(Band).Bottom, 7 + 200);  // ... to its bottom at 240
  // The final pass puts P's (7, 7) on the item's corner and reads at most 7 texels around it.
  const TFloatRect R = Bounds(D.back());
  EXPECT_EQ(R.Left, 100 - 14);
  EXPECT_EQ(R.Right, 100 + 2 * (54 - 7));
  EXPECT_EQ(D.back().TargetId, Screen0());
  EXPECT_EQ(F->Pool->FreeList->Count, 3);
}

TEST_F(FiltersTest, TheBlurDrawsNothingForAnItemWithoutArea) {
  const TRect Empty[] = {{100, 80, 100, 140}, {100, 80, 180, 80}, {180, 140, 100, 80}, {0, 0, 0, 0}};
  for (const TRect& Item : Empty)
    for (const bool KeepEdges : {false, true}) {
      RefPtr<TBlurFilter> F = Blur();
      F->SetParams(14, Item, {0, 0, ViewW, ViewH}, KeepEdges, false);
      EXPECT_TRUE(Run(F).empty()) << Item.Left << "," << Item.Top << "," << Item.Right << "," << Item.Bottom;
      // No working target was ever taken (each would be back in the pool).
      EXPECT_EQ(F->Pool->FreeList->Count, 0);
    }
}

TEST_F(FiltersTest, ClipViewPutsTheFinalViewportOnTheClipMovedByTheViewportOrigin) {
  Camera.Viewport = {5, 7, 5 + ViewW, 7 + ViewH};
  const TFloatRect Clip{40.5f, 30, 300, 200.5f};
  struct Case {
    bool ClipView;
    TRect Viewport;
  };
  // 40.5 + 5 and the width 259.5 round to even: 46 and 260.
  for (const Case& C : {Case{true, {46, 37, 46 + 260, 37 + 170}}, Case{false, {5, 7, 5 + ViewW, 7 + ViewH}}}) {
    RefPtr<TBlurFilter> F = Blur();
    F->SetParams(14, {100, 80, 180, 140}, Clip, false, C.ClipView);
    EXPECT_EQ(Run(F).back().Viewport, C.Viewport) << C.ClipView;
    RefPtr<TDirectionBlurFilter> G = Direction();
    G->SetParams(8, {100, 80, 180, 140}, Clip, BlurKindDirectional, 0, 0, false, C.ClipView);
    EXPECT_EQ(Run(G).back().Viewport, C.Viewport) << C.ClipView;
  }
}

// ---------------------------------------------------------------------------------------------
// Directional and hexagonal blurs

TEST_F(FiltersTest, TheDirectionalBlurAveragesForwardThenBack) {
  // Radius 3.5: taps one texel apart, 3.5 of them, along the angle and then against it.
  const double A = 0.3;
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(7, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindDirectional, 0, A, false, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 3u);
  // The item centred in S: at (280, 210) of 640 x 480.
  EXPECT_EQ(Bounds(D[0]).Left, 280);
  EXPECT_EQ(Bounds(D[0]).Top, 210);
  const int32_t S = D[0].TargetId;
  for (size_t I = 1; I < 3; ++I) {
    EXPECT_EQ(D[I].Code, Lib(dsb_DirectionBox));
    ASSERT_EQ(D[I].Params.size(), 2u);
    EXPECT_TRUE(ParamsNear(D[I].Params[0], DirectionOf(InvW, InvH, I == 1 ? A : A + Pi))) << I;
    EXPECT_TRUE(ParamsNear(D[I].Params[1], {3.5f, 3.5f})) << I;
  }
  EXPECT_EQ(SurfaceOfTexture(D[1].Stages[0].TextureId), S);
  EXPECT_NE(D[1].TargetId, S);
  EXPECT_EQ(SurfaceOfTexture(D[2].Stages[0].TextureId), D[1].TargetId);
  EXPECT_EQ(D[2].TargetId, Screen0());
  // Back at the item's place.
  EXPECT_EQ(Bounds(D[2]).Left, 100 - 280);
  EXPECT_EQ(Bounds(D[2]).Top, 80 - 210);
  EXPECT_EQ(F->Pool->FreeList->Count, 2);
}

TEST_F(FiltersTest, ALongDirectionalBlurSplitsIntoStridedPassesEachWay) {
  // Radius 30: L = 31, a pass of 20 taps at stride 1 and one of 1.55 taps at stride 20, along
  // the angle and then against it, then the result drawn as it is.
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(60, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindDirectional, 0, 0, false, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 6u);
  struct Pass {
    double Stride, N, M, Angle;
  };
  const double M2 = 1 + std::sqrt(0.55);
  const Pass Passes[4] = {{1, 20, 20, 0}, {20, 1.55, M2, 0}, {1, 20, 20, Pi}, {20, 1.55, M2, Pi}};
  for (size_t I = 0; I < 4; ++I) {
    const TRecordedDraw& P = D[I + 1];
    EXPECT_EQ(P.Code, Lib(dsb_DirectionBox));
    EXPECT_TRUE(ParamsNear(P.Params[0], DirectionOf(Passes[I].Stride / 639, Passes[I].Stride / 479, Passes[I].Angle)))
        << I;
    EXPECT_TRUE(ParamsNear(P.Params[1], {float(Passes[I].N), float(Passes[I].M)})) << I;
    // Each pass reads what the one before wrote.
    EXPECT_EQ(SurfaceOfTexture(P.Stages[0].TextureId), D[I].TargetId) << I;
    EXPECT_NE(P.TargetId, Screen0());
  }
  EXPECT_EQ(D[5].Code, ShaderBlobCode(sb_PSPremulModulate));  // no shader of its own: the scene's copy
  EXPECT_EQ(D[5].TargetId, Screen0());
  EXPECT_EQ(SurfaceOfTexture(D[5].Stages[0].TextureId), D[4].TargetId);
}

TEST_F(FiltersTest, TheHexagonalBoxIgnoresTheAngle) {
  std::vector<std::vector<std::vector<float>>> Seen;
  for (double A : {0.0, 1.3}) {
    RefPtr<TDirectionBlurFilter> F = Direction();
    F->SetParams(60, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBox, 0, A, false, false);
    const std::vector<TRecordedDraw> D = Run(F);
    ASSERT_EQ(D.size(), 4u);
    std::vector<std::vector<float>> P;
    for (size_t I = 1; I < 4; ++I) {
      EXPECT_TRUE(ParamsNear(D[I].Params[1], {15, 15}));
      P.push_back(D[I].Params[0]);
    }
    // g = 30 / 15 texels along 90, -30 and -150 degrees.
    EXPECT_TRUE(ParamsNear(P[0], DirectionOf(2 * InvW, 2 * InvH, Pi / 2)));
    EXPECT_TRUE(ParamsNear(P[1], DirectionOf(2 * InvW, 2 * InvH, -Pi / 6)));
    EXPECT_TRUE(ParamsNear(P[2], DirectionOf(2 * InvW, 2 * InvH, -5 * Pi / 6)));
    Seen.push_back(P);
  }
  EXPECT_EQ(Seen[0], Seen[1]);
}

TEST_F(FiltersTest, TheTwoLevelHexagonalBoxTakesSixPassesOfFiveTaps) {
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(50, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBox2, 0, 0.7, false, false);  // 25
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 7u);
  const double Steps[6] = {1, 5, 1, 5, 1, 5}, Angles[6] = {Pi / 2, Pi / 2, -Pi / 6, -Pi / 6, -5 * Pi / 6, -5 * Pi / 6};
  for (size_t I = 0; I < 6; ++I) {
    const TRecordedDraw& P = D[I + 1];
    EXPECT_TRUE(ParamsNear(P.Params[0], DirectionOf(Steps[I] * InvW, Steps[I] * InvH, Angles[I]))) << I;
    EXPECT_TRUE(ParamsNear(P.Params[1], {5, 5})) << I;
    EXPECT_EQ(P.TargetId == Screen0(), I == 5) << I;
  }
}

TEST_F(FiltersTest, TheLensBlurPreBlursThenRunsThreeGlowPassesAHundredAndTwentyDegreesApart) {
  // Radius 24 / 4 = 6: taps two pixels apart, 6 of them.
  const double A = 0.2;
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(24, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBokeh, 0.8, A, false, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 5u);
  EXPECT_EQ(D[0].Code, Lib(dsb_BinomVert));  // the item drawn into S through the vertical binomial
  EXPECT_EQ(D[0].Option, BlendReplace);
  EXPECT_TRUE(ParamsNear(D[0].Params[0], {InvW, InvH}));
  EXPECT_EQ(D[1].Code, Lib(dsb_BinomHorz));
  EXPECT_TRUE(ParamsNear(D[1].Params[0], {InvW, InvH}));
  const double Angles[3] = {A + Pi / 2, A - Pi / 6, A - 5 * Pi / 6};
  for (size_t I = 0; I < 3; ++I) {
    const TRecordedDraw& P = D[I + 2];
    EXPECT_EQ(P.Code, Lib(dsb_GlowBox));
    std::vector<float> Dir = DirectionOf(1.0 / 639, 1.0 / 479, Angles[I]);
    Dir[0] *= 2, Dir[1] *= 2;
    EXPECT_TRUE(ParamsNear(P.Params[0], Dir)) << I;
    EXPECT_TRUE(ParamsNear(P.Params[1], {6, 0.8f})) << I;
  }
  EXPECT_EQ(D[4].TargetId, Screen0());
}

TEST_F(FiltersTest, ASmallLensBlurIsABinomialAtAFractionOfATexel) {
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(2, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBokeh, 0.5, 0, false, false);  // 0.5
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 3u);
  EXPECT_EQ(D[0].Code, ShaderBlobCode(sb_PSPremulModulate));  // no pre-blur at this radius
  EXPECT_EQ(D[1].Code, Lib(dsb_BinomVert));
  EXPECT_TRUE(ParamsNear(D[1].Params[0], {0.5f * InvW, 0.5f * InvH}));
  EXPECT_EQ(D[2].Code, Lib(dsb_BinomHorz));
  EXPECT_TRUE(ParamsNear(D[2].Params[0], {0.5f * InvW, 0.5f * InvH}));
  EXPECT_EQ(D[2].TargetId, Screen0());
}

TEST_F(FiltersTest, AWideLensBlurKeepsTheAverageAndTheMaximumInTargetsItDoesNotRead) {
  // Radius 100 / 4 = 25: each of the three directions splits into 20 taps at stride 1 and 1.25
  // taps at stride 20, writing two targets at once, then mixes them by BlurParam.
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(100, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBokeh, 0.6, 0, false, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 2u + 3 * 3);
  for (size_t K = 0; K < 3; ++K) {
    const TRecordedDraw &First = D[2 + K * 3], &Second = D[3 + K * 3], &Mix = D[4 + K * 3];
    EXPECT_EQ(First.Code, Lib(dsb_SplitMax));
    EXPECT_EQ(Second.Code, Lib(dsb_SplitMaxNext));
    EXPECT_EQ(Mix.Code, Lib(dsb_Mix));
    EXPECT_TRUE(ParamsNear(First.Params[1], {20, 20}));
    EXPECT_TRUE(ParamsNear(Second.Params[1], {1.25f, 1.5f}));
    EXPECT_TRUE(ParamsNear(Mix.Params[0], {0.6f}));
    for (const TRecordedDraw* P : {&First, &Second}) {
      ASSERT_EQ(P->MoreTargetIds.size(), 1u);
      EXPECT_NE(P->TargetId, P->MoreTargetIds[0]);
    }
    // The second pass reads the average and the maximum the first wrote, into the other two.
    ASSERT_EQ(Second.Stages.size(), 2u);
    const std::vector<int32_t> Written = {First.TargetId, First.MoreTargetIds[0]};
    const std::vector<int32_t> Read = {SurfaceOfTexture(Second.Stages[0].TextureId),
                                       SurfaceOfTexture(Second.Stages[1].TextureId)};
    EXPECT_EQ(Read, Written);
    for (int32_t W : {Second.TargetId, Second.MoreTargetIds[0]})
      EXPECT_TRUE(std::find(Written.begin(), Written.end(), W) == Written.end());
    EXPECT_EQ(SurfaceOfTexture(Mix.Stages[0].TextureId), Second.TargetId);
    EXPECT_EQ(SurfaceOfTexture(Mix.Stages[1].TextureId), Second.MoreTargetIds[0]);
    EXPECT_EQ(Mix.TargetId == Screen0(), K == 2);
  }
  EXPECT_EQ(F->Pool->FreeList->Count, 5);  // S, Q and three more, all back
}

TEST_F(FiltersTest, ARadiusOfZeroCopiesInsteadOfDividingByZeroTaps) {
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(0, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindDirectional, 0, 0, false, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 3u);
  EXPECT_TRUE(ParamsNear(D[1].Params[0], {0, 0, 0, 0}));
  EXPECT_TRUE(ParamsNear(D[1].Params[1], {1, 1}));
}

TEST_F(FiltersTest, CutEdgesAreContinuedInTheWorkingTargetBeforeTheDirectionalBlur) {
  // The clip's right edge at 160 cuts the item (100 .. 180): a band of the columns 158 and 159
  // is stretched over the 4 pixels right of where the cut falls in S (280 + 60).
  RefPtr<TDirectionBlurFilter> F = Direction();
  F->SetParams(8, {100, 80, 180, 140}, {0, 0, 160, ViewH}, BlurKindDirectional, 0, 0, true, false);
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 4u);
  EXPECT_EQ(D[0].TargetId, D[1].TargetId);
  EXPECT_EQ(Bounds(D[1]).Left, 340);
  EXPECT_EQ(Bounds(D[1]).Right, 344);
}

// ---------------------------------------------------------------------------------------------
// The edge-extending copy

TEST_F(FiltersTest, TheEnlargingCopyStretchesEveryCutEdgeAndDrawsTheTargetAtTheItem) {
  Camera.Viewport = {3, 4, 3 + ViewW, 4 + ViewH};
  RefPtr<TNormalMapEnlargeFilter> F = New<TNormalMapEnlargeFilter>(Screen.Get());
  F->SetParams(8, {100, 80, 164, 144}, {100, 80, 164, 144});  // reach 4 past every side
  const std::vector<TRecordedDraw> D = Run(F);
  ASSERT_EQ(D.size(), 10u);
  for (size_t I = 0; I < 9; ++I) {
    EXPECT_EQ(D[I].Code, ShaderBlobCode(sb_PSPremulModulate));
    EXPECT_EQ(D[I].Option, BlendReplace) << I;
    EXPECT_EQ(D[I].TargetId, D[0].TargetId);
  }
  EXPECT_EQ(Bounds(D[0]).Left, 0);  // the item at the target's corner
  EXPECT_EQ(Bounds(D[0]).Right, 64);
  // The right band from 64 to 68, the bottom band from 64 to 68.
  EXPECT_EQ(Bounds(D[3]).Left, 64);
  EXPECT_EQ(Bounds(D[3]).Right, 68);
  EXPECT_EQ(Bounds(D[4]).Top, 64);
  EXPECT_EQ(Bounds(D[4]).Bottom, 68);
  const TRecordedDraw& Last = D[9];
  EXPECT_EQ(Last.Option, BlendPremultipliedAlpha);
  EXPECT_EQ(Last.TargetId, Screen0());
  EXPECT_EQ(Last.Viewport, (TRect{3, 4, 3 + ViewW, 4 + ViewH}));
  EXPECT_EQ(Bounds(Last).Left, 100);
  EXPECT_EQ(Bounds(Last).Top, 80);
  EXPECT_EQ(F->Pool->FreeList->Count, 1);
}

// ---------------------------------------------------------------------------------------------
// Without a device

TEST_F(FiltersTest, AFilterWithoutAUsableDeviceDrawsNothing) {
  RefPtr<TBlurFilter> B = Blur();
  RefPtr<TDirectionBlurFilter> D = Direction();
  RefPtr<TNormalMapEnlargeFilter> N = New<TNormalMapEnlargeFilter>(Screen.Get());
  B->SetParams(30, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, true, false);
  D->SetParams(100, {100, 80, 180, 140}, {0, 0, ViewW, ViewH}, BlurKindHexBokeh, 1, 0, true, false);
  N->SetParams(8, {100, 80, 180, 140}, {0, 0, ViewW, ViewH});
  Screen->BeginDraw();
  for (TPostFilter* F : std::initializer_list<TPostFilter*>{B, D, N}) F->Prepare();
  const size_t Draws = Log()->Draws.size();
  Renderer()->DeviceState = 1;
  for (TPostFilter* F : std::initializer_list<TPostFilter*>{B, D, N}) F->Apply(Source, Camera);
  EXPECT_EQ(Log()->Draws.size(), Draws);
  EXPECT_EQ(Renderer()->CallsWhileLost, 0);
  Renderer()->DeviceState = 0;
  Screen->EndDraw(false);
}

}  // namespace app::scene_test
