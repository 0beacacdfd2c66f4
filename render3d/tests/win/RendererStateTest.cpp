// Renderer state without pixels: the matrix chain, frames of an off-screen device, render
// targets, vertex lists, textures outliving their renderer, and operators chosen for a draw.
#include "render3d/tests/win/D3DTestSupport.h"

namespace app::d3d_test {

// Checks the fields a renderer keeps after its calls succeed, fail or throw, reading them directly
// instead of reading pixels back. SetUp gives each test its own 32 x 32 off-screen renderer, so
// bound targets, matrices and operators don't carry over. Within a test the order of calls
// matters: later lines rely on the target, list or operator left by earlier ones.
class RendererStateTest : public D3DTest {
protected:
  void SetUp() override { MakeOffscreen(32, 32); }
};

TEST_F(RendererStateTest, TheMatrixChainMultipliesInOrder) {
  TMatrix4 M;
  for (int I = 0; I < 4; ++I) M.M[I][I] = 2;
  // The view matrix comes out as a product with the base, so with a zero base it stays zero
  // whatever M holds.
  ASSERT_TRUE(Renderer->SetMatrix(1, M));  // before any base matrix: the base is all zero
  EXPECT_EQ(Renderer->ViewMatrix, TMatrix4());
  ASSERT_TRUE(Renderer->SetMatrix(0, M));
  ASSERT_TRUE(Renderer->SetMatrix(1, M));
  ASSERT_TRUE(Renderer->SetMatrix(2, M));
  // Each of the three matrices has 2 along its whole diagonal, so the product has 2 x 2 x 2 = 8
  // there and 0 elsewhere; a matrix left out would give 4.
  EXPECT_EQ(Renderer->FinalMatrix.M[3][3], 8);
  EXPECT_EQ(Renderer->FinalMatrix.M[0][1], 0);
  try {
    // Index 3 is one past the last matrix. The exception is caught by hand because its message has
    // to be examined too.
    Renderer->SetMatrix(3, M);
    ADD_FAILURE();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("DX11Renderer.cpp"), std::string::npos);
  }
}

TEST_F(RendererStateTest, AnOffscreenFrameIsDrawnIntoItsRenderTexture) {
  EXPECT_FALSE(Renderer->Present({}, nullptr, {}, nullptr, 1));  // nothing to show
  ASSERT_TRUE(Renderer->BeginScene());
  EXPECT_EQ(Renderer->GetRenderTarget(), Renderer->RenderTexture->GetSurface(0));
  T3DSurface* Back = nullptr;
  ASSERT_TRUE(Renderer->GetBackBuffer(Back));
  EXPECT_EQ(Back, Renderer->BackBufferSurface.Get());
  EXPECT_TRUE(Renderer->EndScene());
  EXPECT_EQ(Renderer->ReadBackTexture->TexSize, (TPoint{32, 32}));
  EXPECT_EQ(Renderer->ReadBackTexture->GetSurface(0)->GetPixelFormat(), PixelFormatA8R8G8B8);
}

TEST_F(RendererStateTest, RenderTargetsAndTheirDefault) {
  RefPtr<T3DTexture> A = Renderer->CreateTexture(TexRenderTarget, {8, 8}, {8, 8}, false);
  RefPtr<T3DTexture> B = Renderer->CreateTexture(3, {8, 8}, {8, 8}, false);
  RefPtr<T3DTexture> Plain = Renderer->CreateTexture(TexOrdinary, {8, 8}, {8, 8}, false);
  ASSERT_TRUE(Renderer->SetRenderTarget(A->GetSurface(0), false));
  EXPECT_EQ(Renderer->GetRenderTarget(), A->GetSurface(0));
  // A null surface selects the default target, which off screen is the render texture and not the
  // back buffer.
  ASSERT_TRUE(Renderer->SetRenderTarget(nullptr, false));
  EXPECT_EQ(Renderer->GetRenderTarget(), Renderer->RenderTexture->GetSurface(0));
  T3DSurface* Two[] = {A->GetSurface(0), B->GetSurface(0)};
  // The position in the array decides the role: the first surface becomes the current target, the
  // next one the second.
  ASSERT_TRUE(Renderer->SetRenderTargets(Two, 2));
  EXPECT_EQ(Renderer->CurrentTarget, A->GetSurface(0));
  EXPECT_EQ(Renderer->SecondTarget, B->GetSurface(0));
  EXPECT_EQ(Renderer->TargetViews.size(), 2u);
  T3DSurface* WithBack[] = {Renderer->BackBufferSurface.Get()};
  EXPECT_THROW(Renderer->SetRenderTargets(WithBack, 1), EAssertionFailed);
  EXPECT_THROW(Renderer->SetRenderTargets(Two, 3), EAssertionFailed);
  // A target that goes away stops being one.
  A.Reset();
  // The renderer doesn't keep a bound target alive: dropping A clears the field. The pointers in
  // Two are stale from here on.
  EXPECT_EQ(Renderer->CurrentTarget, nullptr);
  B.Reset();
  EXPECT_EQ(Renderer->SecondTarget, nullptr);
}

TEST_F(RendererStateTest, TheIndexListOnlyGrows) {
  RefPtr<T3DVertexList> L = Renderer->CreateVertexList();
  auto* DX = static_cast<TDX11VertexList*>(L.Get());
  // 1000 triangles take 3000 indices. Asking for 2 afterwards lowers only the used count, to 6,
  // and keeps the same list object with its 3000 elements.
  ASSERT_TRUE(L->SetTriangleCount(0, 1000));
  TDXIndexList* Big = DX->IndexList.Get();
  ASSERT_TRUE(L->SetTriangleCount(0, 2));
  EXPECT_EQ(DX->IndexList.Get(), Big);
  EXPECT_EQ(DX->IndexCount, 6);
  EXPECT_EQ(Big->ElementCount, 3000);
  TVertexParams V[4];
  // Start 2 plus count 3 needs five vertices and V has four; start 1 plus count 3 just fits.
  EXPECT_THROW(L->SetVertices(0, V, 2, 3), EAssertionFailed);
  EXPECT_TRUE(L->SetVertices(0, V, 1, 3));
  EXPECT_EQ(DX->VertexStreams->ElementCount, 3);
  EXPECT_EQ(DX->VertexStreams->Params.Names, (std::vector<std::u16string>{u"POSITION", u"TEXCOORD", u"COLOR"}));
}

TEST_F(RendererStateTest, TexturesAndVertexListsOutliveTheirRenderer) {
  RefPtr<T3DTexture> T = SolidTexture(8, 8, ColorA(1, 2, 3, 4));
  RefPtr<T3DVertexList> L = Renderer->CreateVertexList();
  auto* DX = static_cast<TDX11Texture*>(T.Get());
  EXPECT_GE(Renderer->Textures->IndexOf(DX), 0);
  // T and L still hold their objects, so later calls must find a cleared link to the renderer and
  // fail quietly with null or false.
  Renderer.Reset();
  EXPECT_EQ(DX->Renderer, nullptr);
  EXPECT_EQ(DX->Texture2D, nullptr);  // released with the device
  DX->CreateResources();              // does nothing any more
  EXPECT_EQ(DX->Texture2D, nullptr);
  EXPECT_EQ(T->GetSurface(0)->LockRect({0, 0, 4, 4}, 0), nullptr);
  TVertexParams V[3];
  EXPECT_FALSE(L->SetVertices(0, V, 0, 3));
  EXPECT_FALSE(L->SetTriangleCount(0, 1));
}

TEST_F(RendererStateTest, TheOverrideTakesEveryDrawButTheRenderersOwn) {
  PixelCamera(Renderer, 32, 32);
  ASSERT_TRUE(Renderer->BeginScene());
  RefPtr<TDrawOperator> Override = BlobOperator(sb_PSVertexColor, BlendReplace);
  RefPtr<TDrawOperator> Passed = BlobOperator(sb_PSVertexColor, BlendReplace);
  ASSERT_TRUE(Renderer->SetDrawOperator(Override));
  ASSERT_TRUE(DrawQuad({0, 0, 4, 4}, nullptr, Passed, 0));
  ASSERT_TRUE(DrawQuad({0, 0, 4, 4}, nullptr, nullptr, 0));  // even none is replaced
  // An operator gets its drawing state when it is used, so this field tells which of the two drew.
  EXPECT_NE(static_cast<TDX11DrawOperator*>(Override.Get())->DrawingState, nullptr);
  EXPECT_EQ(static_cast<TDX11DrawOperator*>(Passed.Get())->DrawingState, nullptr);
  const TRect Part[] = {{0, 0, 4, 4}};
  ASSERT_TRUE(Renderer->Clear(Part, 1, RGBA(1, 1, 1, 255), 0, 1));  // the fill keeps its own
  EXPECT_NE(Renderer->FillOperator->DrawingState, nullptr);
  ASSERT_TRUE(Renderer->SetDrawOperator(nullptr));
  // With the override gone, a draw without an operator is an assertion failure; the same call
  // passed above only because of the override.
  EXPECT_THROW(DrawQuad({0, 0, 4, 4}, nullptr, nullptr, 0), EAssertionFailed);
  T3DTexture* None[1] = {nullptr};
  EXPECT_THROW(Renderer->DrawVertexList(None, 2, Quad, Passed), EAssertionFailed);
  EXPECT_TRUE(Renderer->EndScene());
}

}  // namespace app::d3d_test
