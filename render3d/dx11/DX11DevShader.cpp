// Device shaders and draw operators of the Direct3D 11 back end.
#include "render3d/dx11/DX11DevShader.h"

#include "foundation/kxFileUtils.h"
#include "render3d/DX11ShaderBlobs.h"

namespace app {

namespace {
// The span points into S and copies nothing, so it is valid only while S lives unchanged.
std::span<const uint8_t> Bytes(const std::string& S) {
  return {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
}
}  // namespace

bool TDX11DevShader::Validate() {
  if (!Codes.HasCode(1)) return false;
  // Vertex code that was already set stays; the default fills stage 0 only when it is empty.
  if (!Codes.HasCode(0)) Codes.SetCode(0, GetShaderBlob(sb_VSProjection));
  return true;
}

bool TDX11DevShader::LoadCode(const std::string& Code) {
  if (IsDXBC(Code)) return Codes.SetCode(1, Bytes(Code));
  return Compile(1, Code);
}

bool TDX11DevShader::LoadCodeBuffer(uint8_t Stage, std::span<const uint8_t> Data) {
  if (Stage > 1) return false;
  if (IsDXBC(Data)) return Codes.SetCode(Stage, Data);
  // Data that is not bytecode goes on to the base class, after the stage has been checked.
  return inherited::LoadCodeBuffer(Stage, Data);
}

bool TDX11DevShader::Compile(uint8_t Stage, const std::string& Code) {
  if (Stage > 1) return false;
  if (IsDXBC(Code)) return Codes.SetCode(Stage, Bytes(Code));
  const char* Entry = Stage == 0 ? "VS" : "PS";
  const char* Target = Stage == 0 ? "vs_4_0" : "ps_4_0";
  TShaderCode Compiled;
  std::u16string File;
  const int32_t HR = Stage == 1 && ShaderSourceFileName(Code, File) && FileExists(File)
                         ? CompileShaderFile(File, Entry, Target, Compiled)
                         : CompileShaderSource(Code, Entry, Target, Compiled);
  // A negative result drops whatever the compiler left behind, so SetCode gets empty code and not
  // part of a program.
  if (HR < 0) Compiled.clear();
  return Codes.SetCode(Stage, Compiled);
}

RefPtr<TDrawOperator> TDX11DevShader::CreateDrawOperator(T3DRenderer* Renderer) {
  // Validate runs before the operator exists, so an operator starts with code in both stages;
  // without pixel code the caller gets null.
  if (!Renderer || !Validate()) return nullptr;
  return New<TDX11DrawOperator>(this, Renderer);
}

TDX11DrawOperator::TDX11DrawOperator(TDX11DevShader* AShader, T3DRenderer* ARenderer)
    : TDrawOperator(AShader, ARenderer), DevShader(AShader) {}

void TDX11DrawOperator::Dispose() {
  {
    // The constants, parameters and drawing state go under the device lock; the block ends so that
    // the lock is free again before the base class is disposed.
    TDeviceLockGuard Lock;
    PSConstants.Reset();
    for (RefPtr<TConstBufferItem>& I : ParamItems) I.Reset();
    ParamItems.clear();
    DrawingState.Reset();
  }
  DevShader = nullptr;
  inherited::Dispose();
}

}  // namespace app
