// Pixel shaders as scene objects, and the table of the quad shaders.
#include "render3d/Dev3DShader.h"

#include "render3d/DX11ShaderBlobs.h"
#include "render3d/Dev3DApp2.h"

namespace app {

TShader::TShader(T3DScreen* AScreen, const std::string& Code, uint8_t Option, int32_t ParamCount)
    : T3DObject(AScreen) {
  if (T3DEngine* Engine = Get3DEngine()) DevShader = Engine->CreateDevShader(Option, ParamCount);
  if (DevShader) DevShader->LoadCode(Code);
}

void TShader::AfterConstruction() {
  inherited::AfterConstruction();
  GetDeviceShader();
}

TDrawOperator* TShader::GetDeviceShader() {
  if (!DrawOperator && DevShader && IsDeviceReady()) DrawOperator = DevShader->CreateDrawOperator(Screen->Renderer);
  return DrawOperator.Get();
}

void TShader::Dispose() {
  DevShader.Reset();
  inherited::Dispose();
}

TQuadShaderChoice ChooseQuadShader(uint8_t Flags, bool Premultiplied) {
  // Entries 0 to 2 modulate premultiplied texels (blended as premultiplied colour), 3 to 5 their
  // straight twins; 6 is the vertex colour alone. Entry N uses compiled record N + 3.
  int32_t Entry = -1;
  switch (Flags) {
    case QuadTextured | QuadModulate | QuadVertexAlpha: Entry = Premultiplied ? 0 : 3; break;
    case QuadTextured | QuadVertexAlpha: Entry = Premultiplied ? 1 : 4; break;
    case QuadTextured: Entry = Premultiplied ? 2 : 5; break;
    case QuadModulate | QuadVertexAlpha: return {6, sb_PSVertexColor, BlendStraightAlpha};
    default: return {};
  }
  return {Entry, Entry + sb_PSPremulModulate, Premultiplied ? BlendPremultipliedAlpha : BlendStraightAlpha};
}

}  // namespace app
