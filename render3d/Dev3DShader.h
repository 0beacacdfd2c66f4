// Pixel shaders as scene objects: the engine's device shader made once from compiled code or
// source text, and its draw operator, which follows the device (dropped with it and made again
// while the device is ready). Also the table of the seven quad shaders the scene's vertex
// buffers draw with.
#pragma once

#include <cstdint>
#include <string>

#include "render3d/Dev3DObjects.h"

namespace app {

class TShader : public T3DObject {
  using inherited = T3DObject;

public:
  RefPtr<TDevShader> DevShader;        // null when the engine makes no shaders
  RefPtr<TDrawOperator> DrawOperator;  // null until made for the screen's renderer

  // Code: compiled shader code or source text; Option: the blend mode of its draws. The
  // device shader is made and loaded here.
  TShader(T3DScreen* AScreen, const std::string& Code, uint8_t Option, int32_t ParamCount);
  // Joins the screen's objects and makes the operator when the device is ready.
  void AfterConstruction() override;

  // The operator for the screen's renderer; null while the device is not ready or when there
  // is no device shader.
  TDrawOperator* GetDeviceShader();
  void ReleaseDeviceTexture() override { DrawOperator.Reset(); }

protected:
  void Dispose() override;
};

// Quad flag set bits: sample the bound textures, multiply by the vertex colour, multiply
// alpha by the vertex alpha. The vertex buffers produce only 1, 5, 6 and 7.
inline constexpr uint8_t QuadTextured = 1;
inline constexpr uint8_t QuadModulate = 2;
inline constexpr uint8_t QuadVertexAlpha = 4;

inline constexpr int32_t QuadShaderCount = 7;

// The cached shader for a flag set and whether the first texture is premultiplied: its entry
// in the screen's table (-1 for a flag set the table lacks), the compiled shader record and
// the blend mode it is made with.
struct TQuadShaderChoice {
  int32_t Entry = -1;
  int32_t Record = -1;
  uint8_t Option = 0;
};
TQuadShaderChoice ChooseQuadShader(uint8_t Flags, bool Premultiplied);

}  // namespace app
