// Compiled shader records and device shaders: every block the build made is a valid container
// that Windows accepts, the drawer's constant structs are as large as its shaders' constant
// buffers, the stages a device shader keeps, and the run-time compiler (present,
// missing, and reading sources from the shader-source folder).
#include "render3d/tests/win/D3DTestSupport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <fstream>
#include <vector>

#include "foundation/win/WinApi.h"
#include "render3d/DXBCChecksum.h"
#include "render3d/Dev3DShaderBlobs.h"
#include "render3d/DrawerShaders.h"
#include "render3d/dx11/DX11DevShader.h"
#include "render3d/shaders/CoreShaders.h"

namespace app::d3d_test {

namespace {

// The bytes of the first constant buffer a compiled shader declares, read from its reflection
// chunk ("RDEF": buffer count, buffer table offset; each buffer: name, variable count, variable
// offset, size); 0 without one.
size_t FirstConstantBufferBytes(std::span<const uint8_t> Code) {
  auto U32 = [Code](size_t At) -> uint32_t {
    uint32_t V = 0;
    if (At + 4 <= Code.size()) std::memcpy(&V, Code.data() + At, 4);
    return V;
  };
  const uint32_t Chunks = U32(28);
  for (uint32_t I = 0; I < Chunks; ++I) {
    const size_t At = U32(32 + 4 * size_t(I));
    if (At + 8 > Code.size() || std::memcmp(Code.data() + At, "RDEF", 4) != 0) continue;
    const size_t Data = At + 8;
    return U32(Data) == 0 ? 0 : U32(Data + U32(Data + 4) + 12);
  }
  return 0;
}


// The debugger output of the process, caught by a vectored handler while it is installed.
class DebugOutputCapture {
public:
  DebugOutputCapture() {
    Current = this;
    Handler = AddVectoredExceptionHandler(1, &Catch);
  }
  ~DebugOutputCapture() {
    RemoveVectoredExceptionHandler(Handler);
    Current = nullptr;
  }
  // The lines holding Text, counted once per call of the output function.
  int32_t Count(const std::u16string& Text) const {
    int32_t N = 0;
    for (const std::u16string& L : Lines) N += L.find(Text) != std::u16string::npos;
    return N;
  }
  std::vector<std::u16string> Lines;

private:
  static LONG CALLBACK Catch(EXCEPTION_POINTERS* E) {
    const EXCEPTION_RECORD* R = E->ExceptionRecord;
    if (!Current || R->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    if (R->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
      Current->Lines.push_back(FromWide(reinterpret_cast<const wchar_t*>(R->ExceptionInformation[1])));
      Current->SawWide = true;
      return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (R->ExceptionCode == DBG_PRINTEXCEPTION_C) {
      // Some systems raise the narrow form after the wide one for the same call.
      if (!Current->SawWide) {
        std::u16string L;
        for (const char* P = reinterpret_cast<const char*>(R->ExceptionInformation[1]); *P; ++P) L += char16_t(uint8_t(*P));
        Current->Lines.push_back(L);
      }
      return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  static inline DebugOutputCapture* Current = nullptr;
  void* Handler = nullptr;
  bool SawWide = false;
};

std::string Text(std::span<const uint8_t> B) { return std::string(B.begin(), B.end()); }

}  // namespace

class ShaderTest : public D3DTest {};

// The constants the drawer hands a shader fill its constant buffer exactly: a struct that grew
// or shrank apart from its shader would be caught here, its size being checked at compile time
// against the size written down beside it.
TEST(DrawerShaderConstantsTest, EachStructIsAsLargeAsItsShadersConstantBuffer) {
  struct Case {
    int32_t Record;
    size_t Bytes;
  };
  const Case Cases[] = {{dsb_Unsharp, sizeof(TUnsharpConstants)},
                        {dsb_ColorGrading, sizeof(TColorGradeConstants)},
                        {dsb_ColorGradeLinear, sizeof(TColorGradeConstants)},
                        {dsb_ColorGradePrem, sizeof(TColorGradeConstants)},
                        {dsb_ColorGradeLinearPrem, sizeof(TColorGradeConstants)},
                        {dsb_MotionBlur, sizeof(TMotionBlurConstants)},
                        {dsb_HeightMap, sizeof(THeightMapConstants)},
                        {dsb_NormalMap, sizeof(TNormalMapConstants)},
                        {dsb_ChromaMap, sizeof(TChromaMapConstants)},
                        {dsb_PremulInterval, sizeof(TThresholdConstants)},
                        {dsb_Premul3, 0},
                        {dsb_Premul4, 0}};
  for (const Case& C : Cases) EXPECT_EQ(FirstConstantBufferBytes(GetDrawShaderBlob(C.Record)), C.Bytes) << C.Record;
}

TEST_F(ShaderTest, EveryCompiledBlockIsAContainerWindowsAccepts) {
  ASSERT_EQ(std::size(CoreShaders::AllShaders), 8u);
  for (const CoreShaders::TCompiledShader& S : CoreShaders::AllShaders) {
    const std::span<const uint8_t> Code(S.Code, S.Size);
    EXPECT_TRUE(IsDXBC(Code)) << S.Name;
    EXPECT_TRUE(dxbc::HasValidChecksum(Code)) << S.Name;
    std::vector<uint8_t> Damaged(Code.begin(), Code.end());
    Damaged[Damaged.size() / 2] ^= 1;  // the checksum notices any changed byte
    EXPECT_FALSE(dxbc::HasValidChecksum(Damaged)) << S.Name;
  }
  for (int32_t R = 0; R < ShaderBlobCount; ++R) EXPECT_TRUE(dxbc::HasValidChecksum(GetShaderBlob(R))) << R;
  EXPECT_EQ(Text(GetShaderBlob(sb_PSPremulModulate)), Text(GetShaderBlob(sb_PSPremulModulate2)));
  EXPECT_EQ(Text(GetShaderBlob(sb_PSModulate)), Text(GetShaderBlob(sb_PSModulate2)));
  EXPECT_NE(Text(GetShaderBlob(sb_PSModulate)), Text(GetShaderBlob(sb_PSPremulModulate)));
  EXPECT_TRUE(GetShaderBlob(-1).empty());
  EXPECT_TRUE(GetShaderBlob(ShaderBlobCount).empty());
}

TEST_F(ShaderTest, ADeviceShaderKeepsBytecodeAndGetsTheProjectionStage) {
  RefPtr<TDX11DevShader> S = New<TDX11DevShader>(0, 0);
  EXPECT_FALSE(S->Validate());  // no pixel code
  EXPECT_TRUE(S->LoadCodeBuffer(0, GetShaderBlob(sb_VSPixelSpace)));
  EXPECT_FALSE(S->Validate());  // vertex code alone is not enough
  EXPECT_TRUE(S->LoadCode(ShaderBlobCode(sb_PSCopy)));
  EXPECT_TRUE(S->Validate());
  EXPECT_EQ(Text(S->Codes.Codes[0]), Text(GetShaderBlob(sb_VSPixelSpace)));  // kept

  RefPtr<TDX11DevShader> P = New<TDX11DevShader>(0, 0);
  EXPECT_TRUE(P->LoadCode(ShaderBlobCode(sb_PSCopy)));
  EXPECT_FALSE(P->Codes.HasCode(0));  // only the pixel stage is loaded
  EXPECT_TRUE(P->Validate());
  EXPECT_EQ(Text(P->Codes.Codes[0]), Text(GetShaderBlob(sb_VSProjection)));
  EXPECT_FALSE(P->Compile(2, ShaderBlobCode(sb_PSCopy)));
  EXPECT_FALSE(P->LoadCodeBuffer(2, GetShaderBlob(sb_PSCopy)));
  EXPECT_EQ(P->CreateDrawOperator(nullptr), nullptr);
}

TEST_F(ShaderTest, SourceCompilesForBothStages) {
  RefPtr<TDX11DevShader> S = New<TDX11DevShader>(0, 0);
  const std::string VS =
      "struct V { float4 P : POSITION0; float4 T : TEXCOORD0; float4 C : COLOR0; };\n"
      "struct O { float4 P : SV_POSITION0; float4 T : TEXCOORD0; float4 C : COLOR0; };\n"
      "O VS(V I) { O R; R.P = I.P; R.T = I.T; R.C = I.C; return R; }\n";
  EXPECT_TRUE(S->Compile(0, VS));
  EXPECT_TRUE(IsDXBC(S->Codes.Codes[0]));
  EXPECT_FALSE(S->Compile(1, "this is not HLSL"));
  EXPECT_FALSE(S->Codes.HasCode(1));
}

TEST_F(ShaderTest, WithoutTheCompilerSourceFailsAndTheLoadIsReportedOnce) {
  const char16_t* Saved = ShaderCompilerLibrary;
  ScopeExit Restore([&] {
    ShaderCompilerLibrary = Saved;
    UnloadShaderCompiler();
  });
  ShaderCompilerLibrary = u"qor-no-such-compiler.dll";
  UnloadShaderCompiler();
  DebugOutputCapture Out;
  TShaderCode Code{1, 2, 3};
  EXPECT_EQ(CompileShaderSource("float4 PS() : SV_TARGET0 { return 1; }", "PS", "ps_4_0", Code), E_NOTIMPL);
  EXPECT_TRUE(Code.empty());
  EXPECT_EQ(CompileShaderSource("float4 PS() : SV_TARGET0 { return 1; }", "PS", "ps_4_0", Code), E_NOTIMPL);
  EXPECT_EQ(CompileShaderFile(u"C:\\x.hlsl", "PS", "ps_4_0", Code), E_NOTIMPL);
  RefPtr<TDX11DevShader> S = New<TDX11DevShader>(0, 0);
  EXPECT_FALSE(S->Compile(1, "float4 PS() : SV_TARGET0 { return 1; }"));
  EXPECT_FALSE(S->Codes.HasCode(1));
  EXPECT_TRUE(S->LoadCode(ShaderBlobCode(sb_PSCopy)));  // compiled code needs no compiler
  EXPECT_EQ(Out.Count(u"ERROR: Shader compile .dll not loaded: \"qor-no-such-compiler.dll\""), 1);
}

TEST_F(ShaderTest, ACompileErrorIsLoggedAndLeavesNoCode) {
  DebugOutputCapture Out;
  TShaderCode Code;
  const int32_t HR = CompileShaderSource("float4 PS( : SV_TARGET0", "PS", "ps_4_0", Code);
  EXPECT_LT(HR, 0);
  EXPECT_TRUE(Code.empty());
  EXPECT_EQ(Out.Count(u"DX11SaderCompiler err: ($"), 1);
  EXPECT_EQ(Out.Count(u"ERR:"), 1);
  EXPECT_EQ(CompileShaderSource("float4 PS() : SV_TARGET0 { return float4(1, 0, 0, 1); }", "PS", "ps_4_0", Code), S_OK);
  EXPECT_TRUE(IsDXBC(Code));
  EXPECT_EQ(Out.Count(u"Shader Prefix DXBC"), 1);
}

TEST_F(ShaderTest, PipelineObjectsNeedAllTheirParts) {
  MakeOffscreen(8, 8);
  TDXDevice* Dev = Renderer->DXDevice.Get();
  const TDXParamsList Streams = VertexStreamLayout();
  const TShaderCode Projection(GetShaderBlob(sb_VSProjection).begin(), GetShaderBlob(sb_VSProjection).end());
  const TShaderCode Copy(GetShaderBlob(sb_PSCopy).begin(), GetShaderBlob(sb_PSCopy).end());
  EXPECT_TRUE(New<TDXVertexShader>(Dev, Streams, Projection, TDXParamsArray())->Valid);
  EXPECT_FALSE(New<TDXVertexShader>(Dev, TDXParamsList(), Projection, TDXParamsArray())->Valid);  // no layout
  EXPECT_FALSE(New<TDXVertexShader>(Dev, Streams, Copy, TDXParamsArray())->Valid);  // pixel code
  EXPECT_TRUE(New<TDXPixelShader>(Dev, Copy, TDXParamsArray())->Valid);
  EXPECT_FALSE(New<TDXPixelShader>(Dev, Projection, TDXParamsArray())->Valid);
  TDXParamsList Matrix;
  const TDXParamType M[] = {dxpt_Matrix};
  BuildParamsList(Matrix, M);
  EXPECT_THROW(New<TDXVertexShader>(Dev, Matrix, Projection, TDXParamsArray()), EAssertionFailed);

  TShadersCode Codes;
  Codes.SetCode(1, Copy);
  EXPECT_EQ(CreateDrawingState(Dev, Codes, Streams, {}, {}), nullptr);  // no vertex stage
  Codes.SetCode(0, Copy);
  EXPECT_EQ(CreateDrawingState(Dev, Codes, Streams, {}, {}), nullptr);  // a stage that does not build
  Codes.SetCode(0, Projection);
  RefPtr<TDXConstantBuffer> Buffer = New<TDXConstantBuffer>(Dev, Matrix);
  RefPtr<TDXDrawingState> State = CreateDrawingState(Dev, Codes, Streams, {Buffer}, {});
  ASSERT_NE(State, nullptr);
  EXPECT_TRUE(State->Valid);
  EXPECT_EQ(Buffer->RefCount, 2);  // the vertex stage holds one
  State.Reset();
  EXPECT_EQ(Buffer->RefCount, 1);
  EXPECT_EQ(CreateDrawingState(Dev, Codes, TDXParamsList(), {Buffer}, {}), nullptr);
  EXPECT_EQ(Buffer->RefCount, 1);  // a refused state gives its references back
}

// A folder set for development work: a pixel shader named by a plain file name in it is read
// from the file; other code, or the folder off, compiles the text itself.
TEST_F(ShaderTest, PixelSourcesComeFromTheFolderOnlyWhenOneIsSet) {
  ScopeExit Off([] { SetShaderSourceFolder(u""); });
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "shader-sources";
  std::filesystem::create_directories(Dir);
  std::ofstream(Dir / "Red.hlsl") << "float4 PS() : SV_TARGET0 { return float4(1, 0, 0, 1); }\n";
  std::u16string Folder = u"Z:";
  for (char C : Dir.string()) Folder += C == '/' ? u'\\' : char16_t(uint8_t(C));

  RefPtr<TDX11DevShader> S = New<TDX11DevShader>(0, 0);
  EXPECT_FALSE(S->Compile(1, "Red.hlsl"));  // off: the name is compiled as source and fails
  ASSERT_TRUE(SetShaderSourceFolder(Folder));
  EXPECT_TRUE(S->Compile(1, "Red.hlsl"));
  EXPECT_TRUE(IsDXBC(S->Codes.Codes[1]));
  EXPECT_FALSE(S->Compile(1, "Missing.hlsl"));  // no such file: compiled as source
  EXPECT_FALSE(S->Compile(1, "..\\shader-sources\\Red.hlsl"));  // not a plain name
  EXPECT_FALSE(SetShaderSourceFolder(u"shader-sources"));  // relative: switched off
  EXPECT_FALSE(S->Compile(1, "Red.hlsl"));
}

}  // namespace app::d3d_test
