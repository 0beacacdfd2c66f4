// The Direct3D effecter on the recording back end: its grid and pools, the slide targets, the
// order of the targets rendered into, the edge extension's pixel copies in batches, and the
// vertices and shaders its tiles draw with.
#include <gtest/gtest.h>

#include <vector>

#include "render3d/DX11ShaderBlobs.h"
#include "render3d/Dev3DShader.h"
#include "render3d/tests/SceneTestSupport.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/Transitions.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/tests/FilterTestSupport.h"

namespace app::scene_test {
namespace {

using filter_test::AssertionText;

class EffecterTest : public SceneTest {
protected:
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    Initialize_transitions();
    // The display's process-wide screen object is made on first use and kept: made here, it
    // does not count as an object a test left alive.
    DisplayRefreshRate();
  }
  void SetUp() override {
    SceneTest::SetUp();
    Shared = New<TRenderTargetManager>(true, false, true);
    Shared->SetSize(640, 480);
  }
  void TearDown() override {
    Shared.Reset();
    SceneTest::TearDown();
  }

  RefPtr<TCustomD3DEffecter> Effecter(const TRect& R) {
    RefPtr<TCustomD3DEffecter> E = New<TCustomD3DEffecter>(Screen.Get(), Shared.Get());
    E->SetRect(R);
    E->SetViewRect(R);
    return E;
  }
  static int32_t SurfaceOf(TRenderTargetTexture* T) {
    return TRecordingRenderer::SurfaceId(T->GetDeviceTexture()->GetSurface(0));
  }

  RefPtr<TRenderTargetManager> Shared;
};

// Records what the effecter hands to a render callback.
struct TCallbackLog {
  explicit TCallbackLog(TRecordingRenderer* R) : Renderer(R) {}

  TRecordingRenderer* Renderer = nullptr;
  std::vector<TRect> Clips;
  std::vector<int32_t> Targets;  // the surface bound while the callback runs

  void Render(const TRect& Clip) {
    Clips.push_back(Clip);
    Targets.push_back(TRecordingRenderer::SurfaceId(Renderer->CurrentTarget));
  }
  TEffectRenderCallback Callback() { return BindMethod<&TCallbackLog::Render>(this); }
};

TEST_F(EffecterTest, TheStartedLibraryMakesTheEffecterForTheDrawer) {
  RefPtr<TTransitionEffecter> E = CreateTransitionEffecter(Screen.Get(), Shared.Get());
  ASSERT_TRUE(IsExactly<TCustomD3DEffecter>(E.Get()));
  auto* D = static_cast<TCustomD3DEffecter*>(E.Get());
  EXPECT_EQ(D->Screen3D, Screen.Get());
  EXPECT_EQ(D->SharedPool, Shared.Get());
  // Its own pool starts at the screen's size.
  EXPECT_EQ(D->OwnPool->Size, (TPoint{1024, 512}));
}

class EffecterContractTest : public filter_test::FilterTest {};

TEST_F(EffecterContractTest, TheEffecterNeedsAScreen) {
  EXPECT_EQ(AssertionText([] { New<TCustomD3DEffecter>(nullptr, nullptr); }),
            "TCustomD3DEffecter: no screen (Dev3DEffects2.cpp");
}

TEST_F(EffecterTest, SetRectMakesAOneTileGridAndSizesTheOwnPool) {
  RefPtr<TCustomD3DEffecter> E = Effecter({10, 20, 110, 220});
  TD3DTriController* C = E->Controller;
  EXPECT_EQ(C->Columns, 1);
  EXPECT_EQ(C->Rows, 1);
  EXPECT_EQ(C->XEdges, (std::vector<float>{10, 110}));
  EXPECT_EQ(C->YEdges, (std::vector<float>{20, 220}));
  EXPECT_EQ(E->EffectRect, (TRect{10, 20, 110, 220}));
  EXPECT_EQ(E->OwnPool->Size, (TPoint{128, 256}));  // 100 x 200 in powers of two
  EXPECT_EQ(C->GetTile(0, 0)->Rect, (TRect{10, 20, 110, 220}));
  TRect V;
  C->GetViewRect(V);
  EXPECT_EQ(V, E->ViewRect);
}

TEST_F(EffecterTest, SlideTargetsComeFromThePoolsAndGoBack) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 640, 480});
  E->AcquireTargets(false);
  ASSERT_NE(E->GetSlideTarget(0), nullptr);
  EXPECT_EQ(E->GetSlideTarget(0)->Owner, E->OwnPool);
  EXPECT_EQ(E->GetSlideTarget(1), nullptr);
  E->ReleaseTargets();
  EXPECT_EQ(E->OwnPool->FreeList->Count, 1);
  // Both from the drawer's pool; a later single request keeps them.
  E->AcquireTargets(true);
  TRenderTargetTexture* First = E->GetSlideTarget(0);
  TRenderTargetTexture* Second = E->GetSlideTarget(1);
  EXPECT_EQ(First->Owner, Shared);
  EXPECT_EQ(Second->Owner, Shared);
  E->AcquireTargets(false);
  EXPECT_EQ(E->GetSlideTarget(0), First);
  EXPECT_EQ(E->GetSlideTarget(1), Second);
  E->ReleaseTargets();
  EXPECT_EQ(E->GetSlideTarget(0), nullptr);
  EXPECT_EQ(Shared->FreeList->Count, 2);
  for (const int32_t I : {2, -1})
    EXPECT_EQ(AssertionText([&] { E->GetSlideTarget(I); }),
              "TCustomD3DEffecter.GetSlideTarget: no such slide target (Dev3DEffects2.cpp")
        << I;
}

TEST_F(EffecterTest, RenderToTargetFillsTheTargetsInTurn) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 640, 480});
  E->AcquireTargets(true);
  TCallbackLog L(Renderer());
  Screen->BeginDraw();
  const int32_t Stack = Screen->TargetStack->Count;
  E->RenderToTarget(L.Callback());
  E->SwapSlides();
  E->RenderToTarget(L.Callback());
  E->SwapSlides();
  E->RenderToTarget(L.Callback());
  const std::vector<int32_t> Want = {SurfaceOf(E->GetSlideTarget(0)), SurfaceOf(E->GetSlideTarget(1)),
                                     SurfaceOf(E->GetSlideTarget(0))};
  EXPECT_EQ(L.Targets, Want);
  EXPECT_EQ(Screen->TargetStack->Count, Stack);  // each render pops its target
  Screen->EndDraw(false);
  for (const TRect& Clip : L.Clips) EXPECT_EQ(Clip, (TRect{0, 0, 640, 480}));
  // Cleared to transparent black with the depth.
  ASSERT_GE(Renderer()->Clears.size(), 3u);
  const testsupport::TRecordedClear& Last = Renderer()->Clears.back();
  EXPECT_EQ(Last.Color, (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(Last.Flags, 3);
  E->ReleaseTargets();
}

TEST_F(EffecterTest, RenderSlideExtendsTheLastColumnAndRowThroughTheScratch) {
  // 100 x 60 in a 128 x 64 target: the column 99 goes to 100, then the row 59 (101 wide) to 60.
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 100, 60});
  E->AcquireTargets(false);
  TCallbackLog L(Renderer());
  TEffController* C = E->RenderSlide(L.Callback(), true);
  EXPECT_EQ(C, E->Controller.Get());
  EXPECT_EQ(L.Clips, (std::vector<TRect>{{0, 0, 100, 60}}));
  EXPECT_EQ(Renderer()->Clears.back().Color, (TFColorA{0, 0, 0, 255}));
  ASSERT_NE(E->Scratch, nullptr);
  EXPECT_EQ(E->Scratch->TexSize, (TPoint{256, 256}));
  EXPECT_EQ(E->Scratch->FormatCode, 2);
  const int32_t Target = SurfaceOf(E->GetSlideTarget(0)), Scratch = SurfaceOf(E->Scratch);
  const std::vector<testsupport::TRecordedCopy>& K = Renderer()->Copies;
  ASSERT_EQ(K.size(), 4u);
  EXPECT_EQ(K[0].SourceId, Target);
  EXPECT_EQ(K[0].DestId, Scratch);
  EXPECT_EQ(K[0].SourceRects, (std::vector<TRect>{{99, 0, 100, 60}}));
  EXPECT_EQ(K[0].DestRects, (std::vector<TRect>{{0, 0, 1, 60}}));
  EXPECT_EQ(K[1].SourceId, Scratch);
  EXPECT_EQ(K[1].DestId, Target);
  EXPECT_EQ(K[1].DestRects, (std::vector<TRect>{{100, 0, 101, 60}}));
  EXPECT_EQ(K[2].SourceRects, (std::vector<TRect>{{0, 59, 101, 60}}));
  EXPECT_EQ(K[3].DestRects, (std::vector<TRect>{{0, 60, 101, 61}}));
  // Without the extension, and where the content reaches the target's edges, nothing is copied.
  Renderer()->Copies.clear();
  E->RenderSlide(L.Callback(), false);
  E->ReleaseTargets();
  RefPtr<TCustomD3DEffecter> Full = Effecter({0, 0, 128, 64});
  Full->AcquireTargets(false);
  Full->RenderSlide(L.Callback(), true);
  EXPECT_TRUE(Renderer()->Copies.empty());
  Full->ReleaseTargets();
}

TEST_F(EffecterTest, PixelCopiesGoInPiecesAndBatches) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 640, 480});
  E->AcquireTargets(false);
  TRenderTargetTexture* T = E->GetSlideTarget(0);
  // A one-pixel column of 300 rows: 256 and 44 rows, side by side in the scratch, one batch.
  E->CopyTargetRect(T, 5, 0, 1, 300, 6, 0);
  const std::vector<testsupport::TRecordedCopy>& K = Renderer()->Copies;
  ASSERT_EQ(K.size(), 2u);
  EXPECT_EQ(K[0].SourceRects, (std::vector<TRect>{{5, 0, 6, 256}, {5, 256, 6, 300}}));
  EXPECT_EQ(K[0].DestRects, (std::vector<TRect>{{0, 0, 1, 256}, {1, 0, 2, 44}}));
  EXPECT_EQ(K[1].DestRects, (std::vector<TRect>{{6, 0, 7, 256}, {6, 256, 7, 300}}));
  // 21 pieces: the first 20 in one batch, the 21st in the next.
  Renderer()->Copies.clear();
  E->CopyTargetRect(T, 0, 0, 21 * 256, 1, 0, 1);
  ASSERT_EQ(K.size(), 4u);
  EXPECT_EQ(K[0].SourceRects.size(), 20u);
  EXPECT_EQ(K[2].SourceRects, (std::vector<TRect>{{20 * 256, 0, 21 * 256, 1}}));
  // Wide pieces stack down the scratch.
  EXPECT_EQ(K[0].DestRects[1], (TRect{0, 1, 256, 2}));
  E->ReleaseTargets();
}

TEST_F(EffecterTest, GrowingEdgesDoubleTheContinuedStripWithinTheTarget) {
  // 100 x 60 content in a 128 x 64 target: columns while 2k - 1 fits in 29, rows while it fits
  // in 5; the rows are as wide as the target (the content and its 29 further columns would
  // reach one column past it).
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 100, 60});
  E->AcquireTargets(false);
  TRenderTargetTexture* T = E->GetSlideTarget(0);
  E->ExtendTileEdges(T, {0, 0, 100, 60}, true);
  const std::vector<testsupport::TRecordedCopy>& K = Renderer()->Copies;
  ASSERT_EQ(K.size(), 12u);
  const TRect Want[6][2] = {{{99, 0, 100, 60}, {100, 0, 101, 60}},  {{99, 0, 101, 60}, {101, 0, 103, 60}},
                            {{99, 0, 103, 60}, {103, 0, 107, 60}},  {{99, 0, 107, 60}, {107, 0, 115, 60}},
                            {{0, 59, 128, 60}, {0, 60, 128, 61}},   {{0, 59, 128, 61}, {0, 61, 128, 63}}};
  for (size_t I = 0; I < 6; ++I) {
    EXPECT_EQ(K[2 * I].SourceRects, (std::vector<TRect>{Want[I][0]})) << I;
    EXPECT_EQ(K[2 * I + 1].DestRects, (std::vector<TRect>{Want[I][1]})) << I;
  }
  E->ReleaseTargets();
}

TEST_F(EffecterTest, AnEffectAreaWithoutSizeRendersNothing) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 0, 0});
  E->AcquireTargets(false);
  TCallbackLog L(Renderer());
  Screen->BeginDraw();
  const int32_t Stack = Screen->TargetStack->Count;
  const size_t Bound = Renderer()->TargetsBound.size();
  EXPECT_EQ(E->RenderSlide(L.Callback(), true), E->Controller.Get());
  E->RenderToTarget(L.Callback());
  EXPECT_TRUE(L.Clips.empty());
  EXPECT_EQ(Screen->TargetStack->Count, Stack);
  EXPECT_EQ(Renderer()->TargetsBound.size(), Bound);
  Screen->EndDraw(false);
  // A filter draws through the empty grid without failing.
  RefPtr<TAlphaFilter> F = New<TAlphaFilter>();
  F->Setup({0, 0, 0, 0}, 1000, 0);
  F->Draw(E->Controller);
  E->ReleaseTargets();
}

TEST_F(EffecterTest, AViewThatMissesTheEffectAreaClipsToTheEmptyRectangle) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 100, 100});
  E->SetViewRect({200, 200, 300, 300});
  E->AcquireTargets(false);
  TCallbackLog L(Renderer());
  E->RenderSlide(L.Callback(), true);
  EXPECT_EQ(L.Clips, (std::vector<TRect>{EmptyEffectClip}));
  EXPECT_TRUE(Renderer()->Copies.empty());
  E->ReleaseTargets();
}

TEST_F(EffecterTest, TilesMoveLeftAndTopEdgePointsOutAndMapTexturePointsIntoTheTarget) {
  RefPtr<TCustomD3DEffecter> E = Effecter({10, 20, 110, 220});
  E->AcquireTargets(false);
  TEffTile* Tile = E->Controller->GetTile(0, 0);
  const int64_t Counted = EffectTriangleCount;
  Tile->BeginTriangles(true, false);
  const LevelPoint P[3] = {{10, 50, 255}, {60, 20, 255}, {60, 50, 128}};
  Tile->AddTriangles(P);
  Tile->EndTriangles();
  EXPECT_EQ(EffectTriangleCount - Counted, 1);
  const TRecordedDraw& D = LastDraw();
  ASSERT_EQ(D.Vertices.size(), 3u);
  // The target is 128 x 256; its texel (0, 0) holds the effect area's corner (10, 20).
  const float Expected[3][4] = {{8, 50, -2.0f / 128, 30.0f / 256}, {60, 18, 50.0f / 128, -2.0f / 256},
                                {60, 50, 50.0f / 128, 30.0f / 256}};
  for (int32_t I = 0; I < 3; ++I) {
    const TVertexParams& V = D.Vertices[size_t(I)];
    EXPECT_EQ(V.Position.X, Expected[I][0]) << I;
    EXPECT_EQ(V.Position.Y, Expected[I][1]) << I;
    EXPECT_EQ(V.Position.Z, 0);
    EXPECT_FLOAT_EQ(V.TexCoords[0].X, Expected[I][2]) << I;
    EXPECT_FLOAT_EQ(V.TexCoords[0].Y, Expected[I][3]) << I;
  }
  EXPECT_EQ(D.Vertices[0].Color, 0xFFFFFFFFu);
  EXPECT_EQ(D.Vertices[2].Color, 0x80FFFFFFu);  // the alpha, white
  ASSERT_EQ(D.Stages.size(), 1u);
  EXPECT_EQ(D.Stages[0].TextureId, static_cast<TRecordingTexture*>(E->GetSlideTarget(0)->DeviceTexture.Get())->Id);
  // The vertex alpha only: the straight textured shader that takes alpha from the vertex.
  EXPECT_EQ(D.Code, ShaderBlobCode(ChooseQuadShader(QuadTextured | QuadVertexAlpha, false).Record));
  E->ReleaseTargets();
}

TEST_F(EffecterTest, TheFlagShadesByTheVertexColourUntilTheTileCloses) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 100, 100});
  E->AcquireTargets(false);
  TD3DTriTile* Tile = static_cast<TD3DTriTile*>(E->Controller->GetTile(0, 0));
  Tile->BeginTriangles(true, true);
  EXPECT_EQ(Tile->Buffer, E->TexturedBuffer);
  EXPECT_TRUE(E->TexturedBuffer->VertexAlpha);
  EXPECT_EQ(AssertionText([&] { Tile->BeginTriangles(true, true); }),
            "TD3DTriTile.BeginTriangles: called twice without EndTriangles (Dev3DEffects2.cpp");
  const LevelPoint S[3] = {{0, 0, 100.9f}, {100, 0, 200}, {0, 100, 300}};
  const T3DPoint T[3] = {{5, 5, 10}, {95, 5, 0}, {5, 95, 0}};
  Tile->AddMappedTriangles3D(S, T);
  Tile->EndTriangles();
  EXPECT_FALSE(E->TexturedBuffer->VertexAlpha);
  EXPECT_EQ(Tile->Buffer, nullptr);
  const TRecordedDraw& D = LastDraw();
  EXPECT_EQ(D.Code, ShaderBlobCode(ChooseQuadShader(QuadTextured | QuadModulate | QuadVertexAlpha, false).Record));
  ASSERT_EQ(D.Vertices.size(), 3u);
  EXPECT_EQ(D.Vertices[0].Position.Z, 10);
  // Grey from the brightness, truncated, clamped to a byte.
  EXPECT_EQ(D.Vertices[0].Color, 0xFF646464u);
  EXPECT_EQ(D.Vertices[1].Color, 0xFFC8C8C8u);
  EXPECT_EQ(D.Vertices[2].Color, 0xFFFFFFFFu);
  // Untextured: the plain buffer and the vertex colour alone.
  Tile->BeginTriangles(false, false);
  EXPECT_EQ(Tile->Buffer, E->PlainBuffer);
  const TFloatPoint Q[3] = {{0, 0}, {100, 0}, {0, 100}};
  const uint32_t K[3] = {0xFF000000u, 0xFF000000u, 0xFF000000u};
  Tile->AddColoredTriangles(Q, K);
  Tile->EndTriangles();
  EXPECT_EQ(LastDraw().Stages.size(), 0u);
  EXPECT_EQ(LastDraw().Code, ShaderBlobCode(ChooseQuadShader(QuadModulate | QuadVertexAlpha, false).Record));
  EXPECT_EQ(AssertionText([&] { Tile->EndTriangles(); }),
            "TD3DTriTile.EndTriangles: without BeginTriangles (Dev3DEffects2.cpp");
  E->ReleaseTargets();
}

TEST_F(EffecterTest, ACrossFadeDrawsTheRenderedSlideThroughTheTile) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 640, 480});
  RefPtr<TDrawFilter> F = CreateTransitionFilter({0, 0, 640, 480}, New<TQorEffect>(qe_Dissolve).Get(), 1000, 0, nullptr);
  F->TargetRect = {0, 0, 640, 480};
  F->SetPosition(250);
  E->AcquireTargets(false);
  TCallbackLog L(Renderer());
  const size_t Draws = Log()->Draws.size();
  F->Draw(E->RenderSlide(L.Callback(), F->ExtendEdges));
  ASSERT_EQ(Log()->Draws.size(), Draws + 1);
  const TRecordedDraw& D = LastDraw();
  EXPECT_EQ(D.Triangles, 2);
  for (const TVertexParams& V : D.Vertices) EXPECT_EQ(V.Color, 0x3FFFFFFFu);  // 63.75 truncated
  E->ReleaseTargets();
}

}  // namespace
}  // namespace app::scene_test
