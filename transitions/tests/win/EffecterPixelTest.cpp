// The effecter on an off-screen Direct3D 11 device under Wine: which slide target a render
// fills, the edge extension's pixel copies, the tiles' edge points and their shading, and a
// cross-fade frame read back.
#include <gtest/gtest.h>

#include <functional>

#include "render3d/tests/win/D3DTestSupport.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/tests/FilterTestSupport.h"

namespace app::d3d_test {
namespace {

using filter_test::AssertionText;

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

// Runs a drawing function as a render callback.
struct TPainter {
  std::function<void(const TRect&)> Paint;
  void Render(const TRect& Clip) { Paint(Clip); }
  TEffectRenderCallback Callback() { return BindMethod<&TPainter::Render>(this); }
};

class EffecterPixelTest : public SceneDeviceTest {
protected:
  void SetUp() override {
    SceneDeviceTest::SetUp();
    Shared = New<TRenderTargetManager>(true, false, true);
    Shared->SetSize(Size, Size);
  }
  void TearDown() override {
    Shared.Reset();
    SceneDeviceTest::TearDown();
  }

  RefPtr<TCustomD3DEffecter> Effecter(const TRect& R) {
    RefPtr<TCustomD3DEffecter> E = New<TCustomD3DEffecter>(Screen.Get(), Shared.Get());
    E->SetRect(R);
    E->SetViewRect({0, 0, Size, Size});
    return E;
  }
  // A rectangle of one colour in the current target's pixels (the scene maps its units one to
  // one onto a target of the screen's size).
  void Fill(float L, float T, float R, float B, uint32_t C) {
    Screen->FillQuad({L, T, 0}, {R, T, 0}, {L, B, 0}, {R, B, 0}, C, C, C, C);
  }
  RefPtr<TSysBitmap> ReadTarget(TRenderTargetTexture* T) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(T->TexSize.X, T->TexSize.Y, PixelFormatA8R8G8B8);
    EXPECT_TRUE(T->GetDeviceTexture()->GetSurface(0)->ReadToBitmap(B));
    return B;
  }

  RefPtr<TRenderTargetManager> Shared;
};

TEST_F(EffecterPixelTest, ThereAreTwoSlideTargets) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, Size, Size});
  E->AcquireTargets(true);
  EXPECT_NE(E->GetSlideTarget(1), nullptr);
  EXPECT_EQ(AssertionText([&] { E->GetSlideTarget(2); }),
            "TCustomD3DEffecter.GetSlideTarget: no such slide target (Dev3DEffects2.cpp");
  E->ReleaseTargets();
}

TEST_F(EffecterPixelTest, TwoRendersAroundASwapFillTargetZeroThenOne) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, Size, Size});
  E->AcquireTargets(true);
  Begin(0xFF000000u);
  uint32_t Colour = Red;
  TPainter P{[&](const TRect&) { Fill(0, 0, Size, Size / 2, Colour); }};
  E->RenderToTarget(P.Callback());
  E->SwapSlides();
  Colour = Blue;
  E->RenderToTarget(P.Callback());
  E->SwapSlides();
  Frame();
  RefPtr<TSysBitmap> First = ReadTarget(E->GetSlideTarget(0)), Second = ReadTarget(E->GetSlideTarget(1));
  EXPECT_TRUE(Near(PixelAt(First, 10, 10), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(Second, 10, 10), RGBA(0, 0, 255, 255), 0));
  // Cleared to transparent black where nothing was drawn.
  EXPECT_TRUE(Near(PixelAt(First, 10, 50), RGBA(0, 0, 0, 0), 0));
  E->ReleaseTargets();
}

TEST_F(EffecterPixelTest, RenderSlideContinuesTheLastColumnAndRow) {
  // The slide covers 40 x 40 of a 64 x 64 target: green, its last column red, its last row blue.
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, 40, 40});
  E->SetViewRect({0, 0, 40, 40});  // as the drawer has it: the view bounds the slide
  E->AcquireTargets(false);
  Begin(0xFF000000u);
  TPainter P{[&](const TRect& Clip) {
    EXPECT_EQ(Clip, (TRect{0, 0, 40, 40}));
    Fill(0, 0, 40, 40, Green);
    Fill(39, 0, 40, 40, Red);
    Fill(0, 39, 40, 40, Blue);
  }};
  E->RenderSlide(P.Callback(), true);
  Frame();
  RefPtr<TSysBitmap> T = ReadTarget(E->GetSlideTarget(0));
  EXPECT_TRUE(Near(PixelAt(T, 40, 10), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(T, 10, 40), RGBA(0, 0, 255, 255), 0));
  EXPECT_TRUE(Near(PixelAt(T, 40, 40), RGBA(0, 0, 255, 255), 0));
  // One pixel only; the rest keeps the clear colour, opaque black.
  EXPECT_TRUE(Near(PixelAt(T, 41, 10), RGBA(0, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(T, 10, 41), RGBA(0, 0, 0, 255), 0));
  E->ReleaseTargets();
}

TEST_F(EffecterPixelTest, PointsOnTheLeftEdgeMoveTwoPixelsOutWithTheirTexturePoints) {
  // The slide's first four columns are green, the rest blue; the effect area starts at 10.
  RefPtr<TCustomD3DEffecter> E = Effecter({10, 10, 50, 50});
  E->AcquireTargets(false);
  Begin(Red);
  TPainter P{[&](const TRect&) {
    Fill(0, 0, 4, 40, Green);
    Fill(4, 0, 40, 40, Blue);
  }};
  RefPtr<TAlphaFilter> F = New<TAlphaFilter>();
  filter_test::SetupAt(F, {10, 10, 50, 50}, 1);
  F->Draw(E->RenderSlide(P.Callback(), false));
  RefPtr<TSysBitmap> S = Frame();
  EXPECT_TRUE(Near(PixelAt(S, 7, 30), RGBA(255, 0, 0, 255), 0));  // beyond the 2 pixels
  EXPECT_TRUE(Near(PixelAt(S, 8, 30), RGBA(0, 255, 0, 255), 1));  // the edge texel, repeated
  EXPECT_TRUE(Near(PixelAt(S, 9, 30), RGBA(0, 255, 0, 255), 1));
  // Screen x sits on texel x - 10 throughout: columns 10..13 green, 14 on blue.
  EXPECT_TRUE(Near(PixelAt(S, 13, 30), RGBA(0, 255, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(S, 14, 30), RGBA(0, 0, 255, 255), 1));
  EXPECT_TRUE(Near(PixelAt(S, 30, 8), RGBA(0, 0, 255, 255), 1));  // the top edge likewise
  EXPECT_TRUE(Near(PixelAt(S, 30, 7), RGBA(255, 0, 0, 255), 0));
  E->ReleaseTargets();
}

TEST_F(EffecterPixelTest, ShadedTrianglesMultiplyTheSlideByTheirBrightness) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, Size, Size});
  E->AcquireTargets(false);
  Begin(0xFF000000u);
  TPainter P{[&](const TRect&) { Fill(0, 0, Size, Size, 0xFFFFC880u); }};
  TEffTile* Tile = E->RenderSlide(P.Callback(), false)->GetTile(0, 0);
  Tile->BeginTriangles(true, true);
  const float S = float(Size);
  const LevelPoint Src[3] = {{0, 0, 128}, {S, 0, 128}, {0, S, 128}};
  const T3DPoint Dst[3] = {{0, 0, 0}, {S, 0, 0}, {0, S, 0}};
  Tile->AddMappedTriangles3D(Src, Dst);
  Tile->EndTriangles();
  RefPtr<TSysBitmap> F = Frame();
  // (255, 200, 128) x 128 / 255.
  EXPECT_TRUE(Near(PixelAt(F, 10, 10), RGBA(128, 100, 64, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 60, 60), RGBA(0, 0, 0, 255), 0));
  E->ReleaseTargets();
}

TEST_F(EffecterPixelTest, ACrossFadeAtAQuarterMixesTheSlides) {
  RefPtr<TCustomD3DEffecter> E = Effecter({0, 0, Size, Size});
  RefPtr<TQorEffect> Dissolve = New<TQorEffect>(qe_Dissolve);
  RefPtr<TDrawFilter> F = CreateTransitionFilter({0, 0, Size, Size}, Dissolve, 2000, 0, nullptr);
  F->TargetRect = {0, 0, Size, Size};
  F->SetPosition(500);
  // The outgoing slide red on the screen, the incoming one blue through the filter.
  Begin(Red);
  E->AcquireTargets(false);
  TPainter P{[&](const TRect&) { Fill(0, 0, Size, Size, Blue); }};
  F->Draw(E->RenderSlide(P.Callback(), F->ExtendEdges));
  E->ReleaseTargets();
  RefPtr<TSysBitmap> Mixed = Frame();
  // Alpha 255 x 0.25 = 63.75, sent as 63: blue 63, red 255 - 63.
  for (const int32_t X : {1, 32, 62}) EXPECT_TRUE(Near(PixelAt(Mixed, X, 32), RGBA(192, 0, 63, 255), 1)) << X;
}

}  // namespace
}  // namespace app::d3d_test
