// An off-screen device under Wine: clears, locked uploads, volume boxes, the compiled shaders'
// formulas, blend modes and shader parameters, read back from the frame.
#include "render3d/tests/win/D3DTestSupport.h"

namespace app::d3d_test {

// Draws small quads and clears on a real device and checks the resulting pixels, mostly to within
// one step a channel. SetUp makes the 64 x 64 device, sets a camera in which one unit is one
// pixel, and opens the scene, so a test can draw at once. Frame closes that scene and reads the
// target back, so it comes after all the drawing of a test. Between them, tests pair a shader
// record with a blend mode; the replace blend is used where the target has to hold the shader's
// bare output.
class OffscreenTest : public D3DTest {
protected:
  void SetUp() override {
    MakeOffscreen(64, 64);
    PixelCamera(Renderer, 64, 64);
    ASSERT_TRUE(Renderer->BeginScene());
  }
  void ClearAll(uint32_t Color) {
    const TRect All[] = {{0, 0, 64, 64}};
    // TFColorA is filled from the lowest byte up: blue, green, red, alpha. ColorA(200, 100, 50,
    // 0x80) is 0x80C86432 and becomes 0x32, 0x64, 0xC8, 0x80.
    const TFColorA C{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
    ASSERT_TRUE(Renderer->Clear(All, 1, C, 0, 1));
  }
  RefPtr<TSysBitmap> Frame() {
    // EXPECT rather than ASSERT, since ASSERT returns without a value and works only in void
    // functions.
    EXPECT_TRUE(Renderer->EndScene());
    return ReadFrame(Renderer, 64, 64);
  }
};

TEST_F(OffscreenTest, AWholeClearReplacesEveryByte) {
  // The alpha of 128 tells replacing from blending: a blended clear would not leave exactly these
  // four values.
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
  // One pixel outside each edge: left of 16, above 8, at 48 and at 40. The right and bottom of a
  // rectangle are exclusive, so 47 and 39 above are the last pixels covered.
  for (auto [X, Y] : {std::pair{15, 8}, {16, 7}, {48, 20}, {30, 40}})
    EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(0, 0, 255, 255), 0)) << X << "," << Y;
}

// What is written into a locked rectangle lands at that rectangle of the level (it once landed
// at the level's top-left corner whatever the rectangle).
TEST_F(OffscreenTest, LockingARectangleFillsThatRectangleOfTheLevel) {
  RefPtr<T3DTexture> T = SolidTexture(64, 64, ColorA(10, 20, 30, 255));
  T3DSurface* S = T->GetSurface(0);
  RefPtr<TBitmap> B = S->LockRect({10, 10, 20, 20}, 0);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 10);
  EXPECT_EQ(B->Height, 10);
  // The locked bitmap has its own origin: its (0, 0) is texel (10, 10) of the level, so the fill
  // runs from 0 to 10, not from 10 to 20.
  static_cast<TSysBitmap*>(B.Get())->FillRect({0, 0, 10, 10}, ColorA(250, 200, 150, 255));
  ASSERT_TRUE(S->UnlockRect(B));
  // A 64 x 64 texture copied onto a 64 x 64 quad puts each texel on the pixel of the same
  // coordinates, so the frame can be checked as if it were the texture.
  RefPtr<TDrawOperator> Copy = BlobOperator(sb_PSCopy, BlendReplace);
  ASSERT_TRUE(DrawQuad({0, 0, 64, 64}, T, Copy, 0xFFFFFFFF));
  RefPtr<TSysBitmap> F = Frame();
  for (auto [X, Y] : {std::pair{10, 10}, {19, 19}, {10, 19}, {19, 10}, {15, 15}})
    EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(250, 200, 150, 255), 0)) << X << "," << Y;
  for (auto [X, Y] : {std::pair{0, 0}, {9, 9}, {20, 20}, {9, 15}, {63, 63}})
    EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(10, 20, 30, 255), 0)) << X << "," << Y;
}

TEST_F(OffscreenTest, ABitmapNotMadeByLockIsRefusedAndKept) {
  RefPtr<T3DTexture> T = SolidTexture(8, 8, 0);
  RefPtr<TBitmap> Foreign = CreateSysBitmap(8, 8, PixelFormatA8R8G8B8);
  // A refused bitmap stays with the caller, whereas a successful UnlockBox empties the reference
  // it is given, as the volume test shows.
  EXPECT_FALSE(T->GetSurface(0)->UnlockRect(Foreign));
  EXPECT_NE(Foreign, nullptr);
  EXPECT_EQ(T->GetSurface(0)->GetPixelFormat(), PixelFormatA8R8G8B8);
  RefPtr<T3DTexture> ReadBack = Renderer->CreateTexture(TexReadBack, {8, 8}, {8, 8}, false);
  EXPECT_EQ(ReadBack->GetSurface(0)->GetPixelFormat(), PixelFormatA8R8G8B8);
  EXPECT_EQ(T->GetSurface(0), T->GetSurface(0));  // surfaces are kept per level
}

TEST_F(OffscreenTest, AVolumeBoxIsItsSlicesOneBelowTheOther) {
  RefPtr<T3DTexture> T = Renderer->CreateVolumeTexture(32, 32, 32);
  ASSERT_NE(T, nullptr);
  auto* V = dynamic_cast<TVolumeSurface*>(T->GetSurface(0));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->GetPixelFormat(), PixelFormatA8R8G8B8);
  RefPtr<TBitmap> B = V->LockBox(0, 0, 0, 0, 32, 32, 32);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 32);
  // 32 slices of 32 rows each make 1024 rows in one ordinary bitmap.
  EXPECT_EQ(B->Height, 1024);
  EXPECT_EQ(B->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_TRUE(V->UnlockBox(B));
  EXPECT_EQ(B, nullptr);
  EXPECT_EQ(T->GetMipLevelCount(), 1);
}

// What each compiled pixel shader makes of a known texel t and vertex colour c, drawn with the
// replace blend so that the target holds the shader's output.
TEST_F(OffscreenTest, EachShaderGivesItsFormula) {
  const double T[4] = {120 / 255.0, 80 / 255.0, 40 / 255.0, 160 / 255.0};  // r, g, b, a (premultiplied)
  const double C[4] = {128 / 255.0, 64 / 255.0, 255 / 255.0, 192 / 255.0};
  RefPtr<T3DTexture> Tex = SolidTexture(4, 4, ColorA(120, 80, 40, 160));
  const uint32_t Vertex = ColorA(128, 64, 255, 192);
  // Clamps each channel to 0 .. 1 and rounds to the nearest byte, as expected values are computed
  // here in floating point.
  auto Bytes = [](double R, double G, double B, double A) {
    auto U = [](double V) { return uint8_t(std::lround(std::clamp(V, 0.0, 1.0) * 255)); };
    return RGBA(U(R), U(G), U(B), U(A));
  };
  // The texel is stored premultiplied, so dividing by its alpha gives the straight colour: 120 /
  // 160 = 0.75, 80 / 160 = 0.5 and 40 / 160 = 0.25.
  const double SR = T[0] / T[3], SG = T[1] / T[3], SB = T[2] / T[3];  // straight texel
  const double UA = T[3] * C[3];
  struct Case {
    int32_t Record;
    TFColorA Want;
  };
  // Worked for red: sb_PSModulate gives 120 x 128 / 255 = 60. sb_PSPremulModulate gives 0.75 x
  // 0.502 x 0.472 x 255 = 45, where 0.472 is UA, the product of both alphas (byte 120).
  // sb_PSAlphaModulate keeps the colour at 120 and changes only the alpha, to 120.
  const Case Cases[] = {
      {sb_PSCopy, Bytes(T[0], T[1], T[2], T[3])},
      {sb_PSModulate, Bytes(T[0] * C[0], T[1] * C[1], T[2] * C[2], T[3] * C[3])},
      {sb_PSModulate2, Bytes(T[0] * C[0], T[1] * C[1], T[2] * C[2], T[3] * C[3])},
      {sb_PSAlphaModulate, Bytes(T[0], T[1], T[2], UA)},
      {sb_PSPremulModulate, Bytes(SR * C[0] * UA, SG * C[1] * UA, SB * C[2] * UA, UA)},
      {sb_PSPremulModulate2, Bytes(SR * C[0] * UA, SG * C[1] * UA, SB * C[2] * UA, UA)},
      {sb_PSPremulAlpha, Bytes(SR * UA, SG * UA, SB * UA, UA)},
      {sb_PSVertexColor, Bytes(C[0], C[1], C[2], C[3])},
  };
  int32_t X = 0;
  for (const Case& K : Cases) {
    RefPtr<TDrawOperator> Op = BlobOperator(K.Record, BlendReplace);
    ASSERT_NE(Op, nullptr);
    ASSERT_TRUE(DrawQuad({X, 0, X + 8, 8}, Tex, Op, Vertex));
    X += 8;
  }
  RefPtr<TSysBitmap> F = Frame();
  for (size_t I = 0; I < std::size(Cases); ++I)
    EXPECT_TRUE(Near(PixelAt(F, int32_t(I) * 8 + 4, 4), Cases[I].Want, 1)) << "record " << int(Cases[I].Record);
}

TEST_F(OffscreenTest, PremultipliedBlendOfAnOpaqueSourceEqualsReplace) {
  ClearAll(ColorA(10, 200, 30, 100));
  RefPtr<TDrawOperator> Premul = BlobOperator(sb_PSVertexColor, BlendPremultipliedAlpha);
  RefPtr<TDrawOperator> Replace = BlobOperator(sb_PSVertexColor, BlendReplace);
  RefPtr<TDrawOperator> Straight = BlobOperator(sb_PSVertexColor, BlendStraightAlpha);
  const uint32_t Opaque = ColorA(90, 60, 30, 255);
  // With source alpha 255 the premultiplied blend keeps nothing of the target, so neither its
  // colour nor its alpha of 100 may show through.
  ASSERT_TRUE(DrawQuad({0, 0, 8, 8}, nullptr, Premul, Opaque));
  ASSERT_TRUE(DrawQuad({8, 0, 16, 8}, nullptr, Replace, Opaque));
  // A transparent colour: replace writes it, straight alpha leaves the frame's colour.
  ASSERT_TRUE(DrawQuad({16, 0, 24, 8}, nullptr, Replace, ColorA(90, 60, 30, 0)));
  ASSERT_TRUE(DrawQuad({24, 0, 32, 8}, nullptr, Straight, ColorA(90, 60, 30, 0)));
  RefPtr<TSysBitmap> F = Frame();
  EXPECT_TRUE(Near(PixelAt(F, 4, 4), RGBA(90, 60, 30, 255), 0));
  EXPECT_TRUE(Near(PixelAt(F, 12, 4), RGBA(90, 60, 30, 255), 0));
  EXPECT_TRUE(Near(PixelAt(F, 20, 4), RGBA(90, 60, 30, 0), 0));
  EXPECT_TRUE(Near(PixelAt(F, 28, 4), RGBA(10, 200, 30, 100), 0));
}

TEST_F(OffscreenTest, TransparentTexelsThroughThePremultipliedShadersLeaveTheTargetAlone) {
  ClearAll(ColorA(40, 80, 120, 200));
  // A texel of alpha 0 has no straight colour (0 / 0), yet the shaders must put out zero in every
  // channel: the premultiplied blend adds the source colour, so any remainder would show against
  // the exact comparison below.
  RefPtr<T3DTexture> Clear = SolidTexture(4, 4, 0);
  int32_t X = 0;
  for (int32_t Record : {sb_PSPremulModulate, sb_PSPremulAlpha, sb_PSPremulModulate2}) {
    RefPtr<TDrawOperator> Op = BlobOperator(Record, BlendPremultipliedAlpha);
    ASSERT_TRUE(DrawQuad({X, 0, X + 8, 8}, Clear, Op, ColorA(255, 255, 255, 255)));
    X += 8;
  }
  RefPtr<TSysBitmap> F = Frame();
  for (int32_t I = 0; I < 3; ++I) EXPECT_TRUE(Near(PixelAt(F, I * 8 + 4, 4), RGBA(40, 80, 120, 200), 0)) << I;
}

// The run-time compiler's path: a small pixel shader given as source, with two parameters set
// through the renderer.
TEST_F(OffscreenTest, ParametersReachACompiledShader) {
  const char* Source =
      "cbuffer PSBuffer : register(b0) { float4 P0; float P1; };\n"
      "struct PixelInput { float4 Position : SV_POSITION0; float4 TexCoord : TEXCOORD0; float4 Color : COLOR0; };\n"
      "float4 PS(PixelInput I) : SV_TARGET0 { return float4(P0.x * 0.2, P0.y * 0.2, P0.z * 0.2, P0.w * P1 * 0.4); }\n";
  // The last argument matches the number of parameters in the source, two here, which makes index
  // 1 the last one.
  RefPtr<TDrawOperator> Op = CreateDrawOperatorFromCode(Renderer, Source, BlendReplace, 2);
  ASSERT_NE(Op, nullptr);
  auto* DX = static_cast<TDX11DrawOperator*>(Op.Get());
  EXPECT_TRUE(IsDXBC(DX->DevShader->Codes.Codes[1]));
  // Only the pixel stage comes from the source; the vertex stage is the built-in projection
  // shader, byte for byte.
  EXPECT_EQ(DX->DevShader->Codes.Codes[0], TShaderCode(GetShaderBlob(sb_VSProjection).begin(),
                                                       GetShaderBlob(sb_VSProjection).end()));
  ASSERT_TRUE(Renderer->SetDrawOperator(Op));
  const float P0[] = {1, 2, 3, 4}, P1[] = {0.5f};
  EXPECT_TRUE(Renderer->SetShaderParam(1, P1));  // before 0 was ever set: nothing happens
  EXPECT_TRUE(DX->ParamItems.empty());
  EXPECT_TRUE(Renderer->SetShaderParam(0, P0));
  EXPECT_EQ(DX->PSConstants, nullptr);  // only the last parameter reaches the GPU
  EXPECT_TRUE(Renderer->SetShaderParam(1, P1));
  ASSERT_NE(DX->PSConstants, nullptr);
  // Four floats and one more: 16 + 4 bytes. The GPU buffer is larger, 64 bytes, as Direct3D 11
  // takes constant buffers only in multiples of 16.
  EXPECT_EQ(DX->PSConstants->Params.Size, 20);
  D3D11_BUFFER_DESC Desc;
  DX->PSConstants->Buffer->GetDesc(&Desc);
  EXPECT_EQ(Desc.ByteWidth, 64u);
  RefPtr<TDrawOperator> Other = BlobOperator(sb_PSVertexColor, BlendStraightAlpha);
  // Vertex colour 0 drawn with Other would leave no colour, so what is read at (4, 4) comes from
  // the override: 1, 2 and 3 times 0.2 give 51, 102 and 153, and alpha 4 x 0.5 x 0.4 = 0.8 gives
  // 204.
  ASSERT_TRUE(DrawQuad({0, 0, 8, 8}, nullptr, Other, 0));  // the override draws instead
  ASSERT_TRUE(Renderer->SetDrawOperator(nullptr));
  ASSERT_TRUE(DrawQuad({8, 0, 16, 8}, nullptr, Other, ColorA(1, 2, 3, 255)));
  RefPtr<TSysBitmap> F = Frame();
  EXPECT_TRUE(Near(PixelAt(F, 4, 4), RGBA(51, 102, 153, 204), 1));
  EXPECT_TRUE(Near(PixelAt(F, 12, 4), RGBA(1, 2, 3, 255), 0));
}

TEST_F(OffscreenTest, WithoutAnOverrideSetShaderParamChangesNothing) {
  const float V[] = {1};
  // The call still reports success, so its result does not show whether a parameter was taken.
  EXPECT_TRUE(Renderer->SetShaderParam(0, V));
  EXPECT_EQ(Renderer->OverrideOperator, nullptr);
}

TEST_F(OffscreenTest, AnOperatorDrawnBeforeItsParametersKeepsNoPixelConstants) {
  const char* Source =
      "cbuffer PSBuffer : register(b0) { float4 P0; };\n"
      "struct PixelInput { float4 Position : SV_POSITION0; float4 TexCoord : TEXCOORD0; float4 Color : COLOR0; };\n"
      "float4 PS(PixelInput I) : SV_TARGET0 { return P0; }\n";
  RefPtr<TDrawOperator> Op = CreateDrawOperatorFromCode(Renderer, Source, BlendReplace, 1);
  ASSERT_NE(Op, nullptr);
  auto* DX = static_cast<TDX11DrawOperator*>(Op.Get());
  // The first draw builds the drawing state from the constants that exist by then, here none. An
  // operator whose shader reads parameters therefore needs them set before it is first drawn, the
  // order the test of two parameters above follows.
  ASSERT_TRUE(DrawQuad({0, 0, 8, 8}, nullptr, Op, 0));
  ASSERT_NE(DX->DrawingState, nullptr);
  EXPECT_TRUE(DX->DrawingState->PixelShader->Buffers.empty());
  ASSERT_TRUE(Renderer->SetDrawOperator(Op));
  const float P0[] = {1, 1, 1, 1};
  EXPECT_TRUE(Renderer->SetShaderParam(0, P0));
  EXPECT_TRUE(DX->DrawingState->PixelShader->Buffers.empty());  // made once, kept for its life
  ASSERT_TRUE(Renderer->SetDrawOperator(nullptr));
}

}  // namespace app::d3d_test
