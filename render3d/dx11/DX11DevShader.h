// The Direct3D 11 back end's device shader (compiled code of one vertex and one pixel stage)
// and its draw operator, which carries the shader's parameters and drawing state for one
// renderer.
#pragma once

#include "render3d/dx11/DX11Shader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render3d/Dev3DCore.h"

namespace app {

class TDX11DevShader : public TDevShader {
  using inherited = TDevShader;

public:
  TShadersCode Codes;

  using TDevShader::TDevShader;

  // Needs pixel code; a shader without vertex code gets the projection vertex shader.
  bool Validate() override;
  // Loads only the pixel stage: bytecode as it is, anything else compiled.
  bool LoadCode(const std::string& Code) override;
  bool LoadCodeBuffer(uint8_t Stage, std::span<const uint8_t> Data) override;
  // Stage 0 compiles entry "VS" for vs_4_0, stage 1 entry "PS" for ps_4_0; the pixel stage is
  // read from the shader-source folder when that is set and holds a file named by Code.
  bool Compile(uint8_t Stage, const std::string& Code) override;
  RefPtr<TDrawOperator> CreateDrawOperator(T3DRenderer* Renderer) override;
};

// The values of one float-vector parameter (1 to 4 in use).
class TConstBufferItem : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<float> Values;

  explicit TConstBufferItem(std::span<const float> AValues) : Values(AValues.begin(), AValues.end()) {}
  void SetValues(std::span<const float> AValues) { Values.assign(AValues.begin(), AValues.end()); }
};

class TDX11DrawOperator : public TDrawOperator {
  using inherited = TDrawOperator;

public:
  TDX11DevShader* DevShader = nullptr;  // Shader, typed for the back end
  std::vector<RefPtr<TConstBufferItem>> ParamItems;  // by parameter number
  TDXParamsList VertexLayout;  // of the vertex list the drawing state was made for
  TDXParamsList ConstLayout;   // of the vertex-stage constant buffer it was made with
  RefPtr<TDXConstantBuffer> PSConstants;  // made when the last parameter is set the first time
  RefPtr<TDXDrawingState> DrawingState;   // made at the first draw

  TDX11DrawOperator(TDX11DevShader* AShader, T3DRenderer* ARenderer);

protected:
  void Dispose() override;
};

}  // namespace app
