// Direct3D 11 pipeline objects made from shader code: vertex and pixel shaders with their
// constant buffers, the input layout matching a vertex list, the blend state and samplers of
// one draw, the pair of shaders applied together, and the run-time shader compiler (loaded on
// first use).
#pragma once

#include "render3d/dx11/DX11Buffers.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render3d/DX11Shader.h"

namespace app {

struct TShaderTextureParam {
  ComPtr<ID3D11ShaderResourceView> View;
  uint8_t Linear = 0;
  uint8_t WrapU = 0;
  uint8_t WrapV = 0;
  float MipLodBias = 0;
  uint8_t Anisotropic = 0;
};
using TDXShaderTextureParamsArray = std::vector<TShaderTextureParam>;

// The input layout of a vertex list; the names stay alive as long as the elements point at them.
struct TDXInputLayoutDesc {
  std::vector<std::string> SemanticNames;
  std::vector<D3D11_INPUT_ELEMENT_DESC> Elements;
  TDXParamsList Params;
};
// One per-vertex float element per parameter, named after it (UTF-16 units narrowed to bytes);
// a parameter that is not a float or float vector is an assertion failure.
void BuildInputLayout(TDXInputLayoutDesc& Desc, const TDXParamsList& Layout);

// A shader stage with its constant buffers (one reference held on each).
class TDXShaderParams : public TDXResource {
  using inherited = TDXResource;

public:
  int32_t Count = 0;
  TDXParamsArray Buffers;
  std::vector<ID3D11Buffer*> D3DBuffers;  // the buffers' own objects, kept alive by Buffers

  TDXShaderParams(TDXDevice* ADevice, TDXParamsArray ABuffers);
  bool Bind() override { return Valid != 0; }

protected:
  void Dispose() override;
};

class TDXPixelShaderParams;

class TDXPixelShader : public TDXShaderParams {
  using inherited = TDXShaderParams;

public:
  ComPtr<ID3D11PixelShader> PixelShader;
  TDXPixelShaderParams* PixelParams = nullptr;  // not owned; set just before binding

  TDXPixelShader(TDXDevice* ADevice, std::span<const uint8_t> Code, TDXParamsArray ABuffers);
  // The shader, its constant buffers and, with PixelParams, the blend state, samplers and views.
  bool Bind() override;

protected:
  void Dispose() override;
};

class TDXVertexShader : public TDXShaderParams {
  using inherited = TDXShaderParams;

public:
  ComPtr<ID3D11VertexShader> VertexShader;
  TDXInputLayoutDesc Layout;
  ComPtr<ID3D11InputLayout> InputLayout;

  // Valid only with an input layout, which needs at least one parameter.
  TDXVertexShader(TDXDevice* ADevice, const TDXParamsList& ALayout, std::span<const uint8_t> Code,
                  TDXParamsArray ABuffers);
  bool Bind() override;

protected:
  void Dispose() override;
};

// The blend state (by blend mode) and one sampler per texture stage of one draw.
// The blend and sampler states of one device, each made once per description and kept (as the
// Direct3D helper libraries keep theirs): draws only look them up.
class TDXStateCache : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TDXDevice> Device;
  ComPtr<ID3D11BlendState> Blends[3];  // by blend mode
  ComPtr<ID3D11RasterizerState> Rasterizers[2];  // culling none, culling back faces
  std::vector<std::pair<uint64_t, ComPtr<ID3D11SamplerState>>> Samplers;  // by SamplerKey
  int64_t StatesMade = 0;  // states created through the device so far

  explicit TDXStateCache(TDXDevice* ADevice) : Device(ADevice) {}
  ID3D11BlendState* Blend(uint8_t BlendMode);
  ID3D11SamplerState* Sampler(const TShaderTextureParam& P);
  // Solid fill, clockwise front faces, depth clipping, antialiased lines; null when the device
  // refuses it.
  ID3D11RasterizerState* Rasterizer(bool CullBack);

protected:
  void Dispose() override;
};

// What tells two samplers apart: the filter, both wrap modes and the level-of-detail bias.
uint64_t SamplerKey(const TShaderTextureParam& P);

class TDXPixelShaderParams : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<ComPtr<ID3D11ShaderResourceView>> Views;
  ComPtr<ID3D11BlendState> BlendState;
  std::vector<ComPtr<ID3D11SamplerState>> Samplers;

  // The states come from Cache.
  TDXPixelShaderParams(TDXStateCache* Cache, uint8_t BlendMode, const TDXShaderTextureParamsArray& Textures);

protected:
  void Dispose() override;
};

// The vertex and pixel shaders applied together.
class TDXDrawingState : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Valid = 0;
  RefPtr<TDXPixelShader> PixelShader;
  RefPtr<TDXVertexShader> VertexShader;

  TDXDrawingState(RefPtr<TDXVertexShader> AVertexShader, RefPtr<TDXPixelShader> APixelShader);
  bool Apply(TDXPixelShaderParams* Params);

protected:
  void Dispose() override;
};

// Null unless both stages have code and both shaders could be made.
RefPtr<TDXDrawingState> CreateDrawingState(TDXDevice* Device, const TShadersCode& Codes, const TDXParamsList& Layout,
                                           TDXParamsArray VSBuffers, TDXParamsArray PSBuffers);

// The shader compiler library; Windows looks it up once per process.
extern constinit const char16_t* ShaderCompilerLibrary;
// Loads the library on the first call; whether both entry points are known.
bool LoadShaderCompiler();
// Forgets the library (module end; tests that load another one).
void UnloadShaderCompiler();
// HLSL source or a file compiled for EntryPoint and Target; E_NOTIMPL without the compiler.
int32_t CompileShaderSource(const std::string& Source, const std::string& EntryPoint, const std::string& Target,
                            TShaderCode& Code);
int32_t CompileShaderFile(const std::u16string& FileName, const std::string& EntryPoint, const std::string& Target,
                          TShaderCode& Code);

void Initialize_DX11Shader();
void Finalize_DX11Shader();

}  // namespace app
