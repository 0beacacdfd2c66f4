// The portable rules of the Direct3D 11 back end: parameter packing and buffer widths,
// matrices, what counts as compiled shader code, the shader-source folder, the surface buffer
// pool, vertex streams, the partial-clear rectangles, error texts, the gate that logs each kind of
// device failure once and the container checksum's MD5 transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/Foundation.h"
#include "foundation/kvMD5.h"
#include "imaging/Imaging.h"
#include "render3d/DX11Buffers.h"
#include "render3d/DX11Shader.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/DXBCChecksum.h"
#include "render3d/Render3D.h"

namespace app {
namespace backendlogic_test {

class BackEndLogicTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_render3d();
  }
};

TEST_F(BackEndLogicTest, ParametersPackBackToBack) {
  TDXParamsList L;
  const TDXParamType FloatVec4[] = {dxpt_Float, dxpt_Vector4};
  EXPECT_EQ(BuildParamsList(L, FloatVec4), 20);
  EXPECT_EQ(L.Count, 2);
  EXPECT_EQ(L.Offsets, (std::vector<int32_t>{0, 4, 20}));
  EXPECT_EQ(L.Names, (std::vector<std::u16string>{u"", u""}));

  const TDXParamType All[] = {dxpt_Word, dxpt_Vector3, dxpt_Matrix, dxpt_Vector2, dxpt_Float, dxpt_Vector4};
  const std::u16string Names[] = {u"A", u"B"};
  EXPECT_EQ(BuildParamsList(L, All, Names), 2 + 12 + 64 + 8 + 4 + 16);
  EXPECT_EQ(L.Offsets, (std::vector<int32_t>{0, 2, 14, 78, 86, 90, 106}));
  EXPECT_EQ(L.Names, (std::vector<std::u16string>{u"A", u"B", u"", u"", u"", u""}));

  EXPECT_EQ(BuildParamsList(L, {}), 0);
  EXPECT_EQ(L.Offsets, (std::vector<int32_t>{0}));
  EXPECT_THROW(ParamTypeSize(TDXParamType(6)), EAssertionFailed);
}

TEST_F(BackEndLogicTest, OnlyConstantBuffersRoundUpTo64Bytes) {
  struct Case {
    int32_t Bind, Width, Expected;
  };
  const Case Cases[] = {{BindConstantBuffer, 20, 64}, {BindConstantBuffer, 64, 64}, {BindConstantBuffer, 65, 128},
                        {BindConstantBuffer, 1, 64},  {BindVertexBuffer, 20, 20},   {BindIndexBuffer, 65, 65}};
  for (const Case& C : Cases) EXPECT_EQ(DynamicBufferByteWidth(C.Bind, C.Width), C.Expected) << C.Width;
}

TEST_F(BackEndLogicTest, MatricesMultiplyRowMajor) {
  TMatrix4 A, B, D, T;
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C) {
      A.M[R][C] = float(R * 4 + C + 1);
      B.M[R][C] = R == C ? 2.0f : (R == 0 && C == 3 ? 1.0f : 0.0f);
    }
  MultiplyMatrix4(D, A, B);  // columns doubled, column 3 gains column 0
  for (int R = 0; R < 4; ++R) {
    EXPECT_EQ(D.M[R][0], 2 * A.M[R][0]);
    EXPECT_EQ(D.M[R][3], 2 * A.M[R][3] + A.M[R][0]);
  }
  TransposeMatrix4(T, A);
  EXPECT_EQ(T.M[0][3], A.M[3][0]);
  EXPECT_EQ(T.M[2][1], A.M[1][2]);
  // Products in single precision, sums in double: 1e8 + 1 - 1e8 keeps the 1 that a sum in
  // single precision would lose.
  TMatrix4 P, Q, S;
  P.M[0][0] = 1e8f;
  P.M[0][1] = 1.0f;
  P.M[0][2] = -1e8f;
  Q.M[0][0] = Q.M[1][0] = Q.M[2][0] = 1.0f;
  MultiplyMatrix4(S, P, Q);
  EXPECT_EQ(S.M[0][0], 1.0f);
  MultiplyMatrix4(A, A, B);  // the result may be an operand
  EXPECT_EQ(A, D);
}

TEST_F(BackEndLogicTest, CompiledCodeNeedsFiveBytesAfterTheMagic) {
  EXPECT_FALSE(IsDXBC(std::string("DXBC")));
  EXPECT_TRUE(IsDXBC(std::string("DXBC\0", 5)));
  EXPECT_FALSE(IsDXBC(std::string("DXBX0")));
  EXPECT_FALSE(IsDXBC(std::string("float4 PS() : SV_TARGET { return 1; }")));
  TShadersCode C;
  const uint8_t Code[] = {'D', 'X', 'B', 'C', 7, 8};
  EXPECT_TRUE(C.SetCode(1, Code));
  EXPECT_TRUE(C.HasCode(1));
  EXPECT_FALSE(C.HasCode(0));
  EXPECT_FALSE(C.SetCode(2, Code));
  EXPECT_FALSE(C.SetCode(1, std::span(Code, 4)));
  EXPECT_FALSE(C.HasCode(1));  // a refused block empties the stage
}

TEST_F(BackEndLogicTest, TheShaderSourceFolderIsOffUnlessAbsolute) {
  ScopeExit Restore([] { SetShaderSourceFolder(u""); });
  std::u16string Path;
  EXPECT_EQ(GetShaderSourceFolder(), u"");
  EXPECT_FALSE(ShaderSourceFileName("Blur.hlsl", Path));  // off by default
  EXPECT_EQ(Path, u"");

  EXPECT_FALSE(SetShaderSourceFolder(u"..\\..\\Shaders"));  // the old development default
  EXPECT_EQ(GetShaderSourceFolder(), u"");
  EXPECT_FALSE(SetShaderSourceFolder(u"C:Shaders"));  // relative to the drive's current folder
  EXPECT_FALSE(SetShaderSourceFolder(u"\\Shaders"));  // relative to the current drive

  EXPECT_TRUE(SetShaderSourceFolder(u"C:\\Dev\\Shaders"));
  EXPECT_TRUE(ShaderSourceFileName("Blur.hlsl", Path));
  EXPECT_EQ(Path, u"C:\\Dev\\Shaders\\Blur.hlsl");
  // Only plain names inside the folder; anything else is compiled as source text.
  for (const char* Code : {"..\\secret.hlsl", "../x", "C:\\x.hlsl", "a/b", "..", ".", "",
                           "float4 PS() : SV_TARGET\n{ return 1; }", "name\xC3\xA9"}) {
    EXPECT_FALSE(ShaderSourceFileName(Code, Path)) << Code;
    EXPECT_EQ(Path, u"");
  }
  EXPECT_FALSE(ShaderSourceFileName(std::string(256, 'a'), Path));

  EXPECT_TRUE(SetShaderSourceFolder(u"\\\\server\\share\\shaders\\"));
  EXPECT_TRUE(ShaderSourceFileName("a.hlsl", Path));
  EXPECT_EQ(Path, u"\\\\server\\share\\shaders\\a.hlsl");
  EXPECT_TRUE(SetShaderSourceFolder(u""));  // switched off again
  EXPECT_FALSE(ShaderSourceFileName("a.hlsl", Path));
}

TEST_F(BackEndLogicTest, ThePoolHandsOutTheLastReleasedBuffer) {
  RefPtr<TSurfMemoryPool> Pool = New<TSurfMemoryPool>();
  RefPtr<TPoolItem> A = Pool->Acquire(100);
  RefPtr<TPoolItem> B = Pool->Acquire(10);
  EXPECT_NE(A, B);
  EXPECT_EQ(A->Data.size(), 100u);
  TPoolItem* RawA = A.Get();
  TPoolItem* RawB = B.Get();
  Pool->Release(std::move(A));
  Pool->Release(std::move(B));
  RefPtr<TPoolItem> C = Pool->Acquire(7);
  EXPECT_EQ(C.Get(), RawB);
  EXPECT_EQ(C->Data.size(), 7u);
  RefPtr<TPoolItem> D = Pool->Acquire(3000);
  EXPECT_EQ(D.Get(), RawA);
  EXPECT_EQ(D->Data.size(), 3000u);
  EXPECT_EQ(Pool->Items->Count, 0);
}

TEST_F(BackEndLogicTest, VerticesBecomeThreeFloat4Streams) {
  TVertexParams V;
  V.Position = {1.5f, -2, 3};
  V.TexCoords[0] = {0.25f, 0.5f};
  V.TexCoords[1] = {0.75f, 1};
  V.TexCoords[2] = {9, 9};
  V.Color = 0x80FF3300;  // alpha 0x80, red 0xFF, green 0x33, blue 0
  const TVertexColumns C = VertexColumns(V);
  EXPECT_EQ(C.Position, (TFloat4{1.5f, -2, 3, 1}));
  EXPECT_EQ(C.TexCoord, (TFloat4{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(C.Color, (TFloat4{1, 0x33 / 255.0f, 0, 0x80 / 255.0f}));
}

TEST_F(BackEndLogicTest, AFilledRectangleIsTwoTrianglesAroundTheViewportCentre) {
  TVertexParams V[6];
  FillRectVertices({10, 20, 30, 60}, {0, 0, 100, 80}, 0x11223344, V);
  const float Expected[6][2] = {{-40, 20}, {-40, -20}, {-20, -20}, {-40, 20}, {-20, -20}, {-20, 20}};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(V[I].Position.X, Expected[I][0]) << I;
    EXPECT_EQ(V[I].Position.Y, Expected[I][1]) << I;
    EXPECT_EQ(V[I].Position.Z, 0);
    EXPECT_EQ(V[I].Color, 0x11223344u);
  }
  FillRectVertices({0, 0, 100, 80}, {0, 0, 100, 80}, 0, V);  // the whole viewport: its corners
  EXPECT_EQ(V[0].Position.X, -50);
  EXPECT_EQ(V[0].Position.Y, 40);
  EXPECT_EQ(V[4].Position.X, 50);
  EXPECT_EQ(V[4].Position.Y, -40);
}

// A failure that lasts is told once, and however many kinds come, the gate remembers a bounded
// number of them.
TEST_F(BackEndLogicTest, EachKindOfFailureIsLoggedOnceAndTheKindsAreBounded) {
  TFailureLogGate Gate;
  EXPECT_TRUE(Gate.FirstOfKind(u"A"));
  EXPECT_TRUE(Gate.FirstOfKind(u"B"));
  for (int32_t I = 0; I < 1000; ++I) EXPECT_FALSE(Gate.FirstOfKind(u"A"));
  int32_t Told = 2;
  for (int32_t I = 0; I < 1000; ++I) Told += Gate.FirstOfKind(u"code " + std::u16string(1, char16_t(u'0' + I % 10)) +
                                                              std::u16string(1, char16_t(0x100 + I)))
                                                ? 1
                                                : 0;
  EXPECT_EQ(Told, int32_t(TFailureLogGate::MaxKinds));
}

TEST_F(BackEndLogicTest, ErrorTexts) {
  // The code as a signed number less 0x80000000, in 64 bits.
  EXPECT_EQ(DXErrorText(int32_t(0x80070057)), u"DX11Error code= -4294508457");
  EXPECT_EQ(DXErrorText(1), u"DX11Error code= -2147483647");
  std::u16string Log, Debug;
  WrapperErrorTexts(int32_t(0x80004005), Log, Debug);  // E_FAIL; a negative value shows 16 digits
  EXPECT_EQ(Log, u"DX11Wrapper err = FFFFFFFF00004005 -4294950907");
  EXPECT_EQ(Debug, u"DX11Wrapper err = FFFFFFFF00004005 16389");
  WrapperErrorTexts(1, Log, Debug);  // S_FALSE
  EXPECT_EQ(Log, u"DX11Wrapper err = FFFFFFFF80000001 -2147483647");
  EXPECT_EQ(Debug, u"DX11Wrapper err = FFFFFFFF80000001 -2147483647");
  CompileErrorTexts(int32_t(0x80004005), Log, Debug);
  EXPECT_EQ(Log, u"DX11SaderCompiler err: ($4005) -4294950907");
  EXPECT_EQ(Debug, u"DX11SaderCompiler err: ($4005) 16389");
  CompileErrorTexts(int32_t(0x80004001), Log, Debug);  // E_NOTIMPL
  EXPECT_EQ(Log, u"DX11SaderCompiler err: ($4001) -4294950911");
  EXPECT_EQ(Debug, u"DX11SaderCompiler err: ($4001) 16385");
  CompileErrorTexts(5, Log, Debug);
  EXPECT_EQ(Log, u"DX11SaderCompiler err: ($0005) -2147483643");
  EXPECT_EQ(Debug, u"DX11SaderCompiler err: ($0005) -2147483643");
}

TEST_F(BackEndLogicTest, FormatCodesAndTheirSurfaces) {
  for (uint8_t Code = 0; Code < 12; ++Code)
    EXPECT_EQ(IsRenderTargetFormat(Code), Code == 1 || Code == 2 || Code == 3 || Code == 6) << int(Code);
  EXPECT_EQ(SurfacePixelFormat(TexReadBack), PixelFormatA8R8G8B8);
  EXPECT_EQ(SurfacePixelFormat(TexVolume), PixelFormatA8R8G8B8);
  EXPECT_EQ(SurfacePixelFormat(TexAlpha8), PixelFormatA8);
  EXPECT_EQ(SurfacePixelFormat(TexRGB565), PixelFormatB5G6R5);
  EXPECT_EQ(SurfacePixelFormat(TexRenderTarget16), PixelFormatA16R16G16B16);
  EXPECT_EQ(SurfacePixelFormat(TexY16), PixelFormatY16);
}

// The container checksum runs the shared MD5 block transform; plain MD5 digests, as state
// words, check that transform as the checksum sees it.
TEST_F(BackEndLogicTest, TheChecksumTransformIsMd5s) {
  struct Case {
    std::string Text;
    dxbc::TDigest Digest;  // the digest's bytes read as little-endian words
  };
  const Case Cases[] = {
      {"", {0xd98c1dd4, 0x04b2008f, 0x980980e9, 0x7e42f8ec}},                 // d41d8cd98f00b204e9800998ecf8427e
      {"abc", {0x98500190, 0xb04fd23c, 0x7d3f96d6, 0x727fe128}},              // 900150983cd24fb0d6963f7d28e17f72
      {std::string(56, 'a'), {0xc78a0c3b, 0xb028f803, 0x70196c4c, 0x1872d106}},  // two tail blocks
  };
  for (const Case& C : Cases)
    EXPECT_EQ(MD5Words(std::span(reinterpret_cast<const uint8_t*>(C.Text.data()), C.Text.size())), C.Digest)
        << C.Text.size();
}

}  // namespace backendlogic_test
}  // namespace app
