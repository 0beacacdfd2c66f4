// Shaders, input layouts, blend and sampler states, drawing states and the run-time compiler.
#include "render3d/dx11/DX11Shader.h"

#include <cstring>

#include <d3dcompiler.h>

#include "foundation/kvLibUtils.h"
#include "foundation/kxLog.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Input layouts

void BuildInputLayout(TDXInputLayoutDesc& Desc, const TDXParamsList& Layout) {
  // Starting from a fresh descriptor means nothing of an earlier layout survives when the caller
  // passes a used one.
  Desc = TDXInputLayoutDesc();
  Desc.Params = Layout;
  // All names are stored before any element is made, because each element keeps a bare pointer
  // into these strings. Resizing SemanticNames or changing a name afterwards would leave
  // SemanticName dangling, and a plain copy of Desc would still point at the strings of the
  // source.
  Desc.SemanticNames.resize(size_t(Layout.Count));
  for (int32_t I = 0; I < Layout.Count; ++I) {
    std::string& Name = Desc.SemanticNames[size_t(I)];
    // Direct3D takes semantic names as narrow strings, so only the low byte of each character is
    // kept; names have to be plain ASCII to match the shader.
    for (char16_t C : Layout.Names[size_t(I)]) Name += char(uint8_t(C));
  }
  for (int32_t I = 0; I < Layout.Count; ++I) {
    D3D11_INPUT_ELEMENT_DESC E = {};
    E.SemanticName = Desc.SemanticNames[size_t(I)].c_str();
    // With the index fixed at 0, two elements of one layout are told apart by name alone.
    E.SemanticIndex = 0;
    switch (Layout.Types[size_t(I)]) {
      case dxpt_Float: E.Format = DXGI_FORMAT_R32_FLOAT; break;
      case dxpt_Vector2: E.Format = DXGI_FORMAT_R32G32_FLOAT; break;
      case dxpt_Vector3: E.Format = DXGI_FORMAT_R32G32B32_FLOAT; break;
      case dxpt_Vector4: E.Format = DXGI_FORMAT_R32G32B32A32_FLOAT; break;
      default:
        E.Format = DXGI_FORMAT_UNKNOWN;
        APP_ASSERT(false, u"BuildInputLayout: not a float vertex element");
    }
    E.InputSlot = 0;
    // Offsets count bytes from the start of a vertex. A Vector3 at offset 0 fills bytes 0 to 11,
    // so the element after it can start at 12 at the earliest.
    E.AlignedByteOffset = UINT(Layout.Offsets[size_t(I)]);
    E.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    E.InstanceDataStepRate = 0;
    Desc.Elements.push_back(E);
  }
}

// ---------------------------------------------------------------------------------------------
// Shader stages

TDXShaderParams::TDXShaderParams(TDXDevice* ADevice, TDXParamsArray ABuffers)
    : TDXResource(ADevice), Count(int32_t(ABuffers.size())), Buffers(std::move(ABuffers)) {
  // A missing buffer is kept as a null entry so that positions stay equal to shader slots: {A,
  // none, C} still binds C at slot 2. The raw pointers hold no reference of their own and rely on
  // Buffers for their lifetime.
  for (const RefPtr<TDXConstantBuffer>& B : Buffers) D3DBuffers.push_back(B ? B->Buffer.Get() : nullptr);
}

// The raw pointers go first, since they are valid only while Buffers holds the references.
void TDXShaderParams::Dispose() {
  D3DBuffers.clear();
  for (RefPtr<TDXConstantBuffer>& B : Buffers) B.Reset();
  Buffers.clear();
  inherited::Dispose();
}

// Without a device context no shader is created and Valid keeps its initial value. Otherwise Valid
// records whether Direct3D accepted the bytecode, and Bind relies on it.
TDXPixelShader::TDXPixelShader(TDXDevice* ADevice, std::span<const uint8_t> Code, TDXParamsArray ABuffers)
    : TDXShaderParams(ADevice, std::move(ABuffers)) {
  if (!HasContext()) return;
  TDeviceLockGuard Lock;
  Valid = SUCCEEDED(Device->Device->CreatePixelShader(Code.data(), Code.size(), nullptr,
                                                     PixelShader.ReleaseAndGetAddressOf()));
}

// Binds buffers, shader and, when PixelParams is set, the blend state, samplers and views of the
// draw. With no PixelParams, those last three stay as the context had them. TDXDrawingState::Apply
// sets the parameters just before this call.
bool TDXPixelShader::Bind() {
  if (!Valid || !HasContext()) return false;
  TDeviceLockGuard Lock;
  ID3D11DeviceContext* C = Device->Context.Get();
  if (!D3DBuffers.empty()) C->PSSetConstantBuffers(0, UINT(Count), D3DBuffers.data());
  C->PSSetShader(PixelShader.Get(), nullptr, 0);
  if (PixelParams) {
    const FLOAT Factor[4] = {0, 0, 0, 0};
    // None of the blend states made here uses a blend factor, so zeros do no harm. The sample mask
    // has every bit set, so no sample is masked out.
    C->OMSetBlendState(PixelParams->BlendState.Get(), Factor, 0xFFFFFFFFu);
    for (size_t I = 0; I < PixelParams->Samplers.size(); ++I) {
      ID3D11SamplerState* S = PixelParams->Samplers[I].Get();
      C->PSSetSamplers(UINT(I), 1, &S);
    }
    for (size_t I = 0; I < PixelParams->Views.size(); ++I) {
      ID3D11ShaderResourceView* V = PixelParams->Views[I].Get();
      C->PSSetShaderResources(UINT(I), 1, &V);
    }
  }
  return true;
}

void TDXPixelShader::Dispose() {
  PixelShader.Reset();
  PixelParams = nullptr;
  inherited::Dispose();
}

TDXVertexShader::TDXVertexShader(TDXDevice* ADevice, const TDXParamsList& ALayout, std::span<const uint8_t> Code,
                                 TDXParamsArray ABuffers)
    : TDXShaderParams(ADevice, std::move(ABuffers)) {
  // The layout description is built before the context check, so it is filled in even when no
  // Direct3D object can be made.
  BuildInputLayout(Layout, ALayout);
  if (!HasContext()) return;
  TDeviceLockGuard Lock;
  ID3D11Device* D = Device->Device.Get();
  if (FAILED(D->CreateVertexShader(Code.data(), Code.size(), nullptr, VertexShader.ReleaseAndGetAddressOf()))) {
    Valid = 0;
    return;
  }
  // The vertex bytecode is passed again because Direct3D checks the elements against the shader's
  // input signature. A layout with no elements makes no input layout.
  if (!Layout.Elements.empty() &&
      FAILED(D->CreateInputLayout(Layout.Elements.data(), UINT(Layout.Elements.size()), Code.data(), Code.size(),
                                  InputLayout.ReleaseAndGetAddressOf())))
    InputLayout.Reset();
  // A vertex shader is usable only together with its input layout. If that is absent, through
  // failure or an empty layout, the shader is dropped too, so Bind never sets one without the
  // other.
  Valid = InputLayout ? 1 : 0;
  if (!Valid) VertexShader.Reset();
}

bool TDXVertexShader::Bind() {
  if (!Valid || !HasContext()) return false;
  TDeviceLockGuard Lock;
  ID3D11DeviceContext* C = Device->Context.Get();
  if (!D3DBuffers.empty() && Count > 0) C->VSSetConstantBuffers(0, UINT(Count), D3DBuffers.data());
  C->IASetInputLayout(InputLayout.Get());
  C->VSSetShader(VertexShader.Get(), nullptr, 0);
  return true;
}

void TDXVertexShader::Dispose() {
  InputLayout.Reset();
  VertexShader.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Blend state and samplers of one draw

namespace {

// Zero, like any value other than 1 and 2, means wrap.
D3D11_TEXTURE_ADDRESS_MODE AddressMode(uint8_t Wrap) {
  switch (Wrap) {
    case 1: return D3D11_TEXTURE_ADDRESS_CLAMP;
    case 2: return D3D11_TEXTURE_ADDRESS_MIRROR;
    default: return D3D11_TEXTURE_ADDRESS_WRAP;
  }
}

// Result is source times SrcBlend plus target times DestBlend. For straight alpha, red 1 at alpha
// 0.5 over opaque black gives red 1*0.5 + 0*0.5 = 0.5 and alpha 0.5*1 + 1*0.5 = 1. Premultiplied
// colour already contains its alpha, so its source factor is ONE; that same pixel arrives as red
// 0.5 and gives the same result.
ComPtr<ID3D11BlendState> MakeBlendState(ID3D11Device* Device, uint8_t BlendMode) {
  D3D11_BLEND_DESC D = {};
  D.AlphaToCoverageEnable = FALSE;
  // With independent blending off, the settings of RenderTarget[0] apply to all bound targets.
  D.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& T = D.RenderTarget[0];
  T.BlendEnable = TRUE;
  T.BlendOp = D3D11_BLEND_OP_ADD;
  T.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  T.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  switch (BlendMode) {
    case BlendStraightAlpha:
      T.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      T.SrcBlendAlpha = D3D11_BLEND_ONE;
      T.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      T.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
      break;
    case BlendPremultipliedAlpha:
      T.SrcBlend = D3D11_BLEND_ONE;
      T.SrcBlendAlpha = D3D11_BLEND_ONE;
      T.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      T.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
      break;
    default:  // replace; other values are not blend modes
      APP_ASSERT(BlendMode == BlendReplace, u"Invalid blend mode");
      // Blending stays enabled for replace as well; factors ONE and ZERO give source*1 + target*0,
      // which is the source unchanged.
      T.SrcBlend = D3D11_BLEND_ONE;
      T.SrcBlendAlpha = D3D11_BLEND_ONE;
      T.DestBlend = D3D11_BLEND_ZERO;
      T.DestBlendAlpha = D3D11_BLEND_ZERO;
      break;
  }
  ComPtr<ID3D11BlendState> S;
  // The creating call is itself the asserted condition, so a null device trips the assertion just
  // as a failed creation does.
  APP_ASSERT(Device && SUCCEEDED(Device->CreateBlendState(&D, S.ReleaseAndGetAddressOf())));
  return S;
}

ComPtr<ID3D11SamplerState> MakeSampler(ID3D11Device* Device, const TShaderTextureParam& P) {
  D3D11_SAMPLER_DESC D = {};
  // Anisotropic counts only together with Linear; on its own it still gives point sampling.
  D.Filter = P.Linear && P.Anisotropic ? D3D11_FILTER_ANISOTROPIC
             : P.Linear               ? D3D11_FILTER_MIN_MAG_MIP_LINEAR
                                      : D3D11_FILTER_MIN_MAG_MIP_POINT;
  D.AddressU = AddressMode(P.WrapU);
  D.AddressV = AddressMode(P.WrapV);
  // There is no separate setting for the third coordinate, so volume textures use the V mode for
  // depth.
  D.AddressW = D.AddressV;
  D.MipLODBias = P.MipLodBias;
  D.MaxAnisotropy = P.Anisotropic ? 4 : 1;
  D.ComparisonFunc = D3D11_COMPARISON_NEVER;
  // The wide range leaves the choice of mip level unclamped.
  D.MinLOD = -999.0f;
  D.MaxLOD = 999.0f;
  ComPtr<ID3D11SamplerState> S;
  APP_ASSERT(Device && SUCCEEDED(Device->CreateSamplerState(&D, S.ReleaseAndGetAddressOf())));
  return S;
}

}  // namespace

// Packs what distinguishes samplers into one number: the bits of MipLodBias from bit 32, the
// filter from 16, WrapU from 8 and WrapV from 0. Linear filtering with bias 0, WrapU 1 and WrapV 2
// gives 0x10102. A field added to MakeSampler must be added here too, or different samplers would
// share an entry.
uint64_t SamplerKey(const TShaderTextureParam& P) {
  uint32_t Bias = 0;
  std::memcpy(&Bias, &P.MipLodBias, sizeof Bias);
  // Anisotropic without Linear maps to 0 like plain point sampling, matching the filter
  // MakeSampler picks.
  const uint64_t Filter = P.Linear ? (P.Anisotropic ? 2 : 1) : 0;
  return uint64_t(Bias) << 32 | Filter << 16 | uint64_t(P.WrapU) << 8 | P.WrapV;
}

// Makes each blend state on first use and keeps it. The cache owns the result, so a caller that
// holds on to it must take its own reference, as TDXPixelShaderParams does. The mode indexes
// Blends directly, hence the range assertion first.
ID3D11BlendState* TDXStateCache::Blend(uint8_t BlendMode) {
  APP_ASSERT(BlendMode < 3, u"Invalid blend mode");
  ComPtr<ID3D11BlendState>& S = Blends[BlendMode];
  if (!S) {
    TDeviceLockGuard Lock;
    S = MakeBlendState(Device ? Device->Device.Get() : nullptr, BlendMode);
    ++StatesMade;
  }
  return S.Get();
}

// Looks the key up in a linear scan and adds a sampler on a miss. Growing the vector moves only
// the smart pointers, so sampler pointers returned earlier stay valid.
ID3D11SamplerState* TDXStateCache::Sampler(const TShaderTextureParam& P) {
  const uint64_t Key = SamplerKey(P);
  for (const auto& [K, S] : Samplers)
    if (K == Key) return S.Get();
  TDeviceLockGuard Lock;
  Samplers.emplace_back(Key, MakeSampler(Device ? Device->Device.Get() : nullptr, P));
  ++StatesMade;
  return Samplers.back().second.Get();
}

// Unlike Blend and Sampler, this can return null: with no device, or when creation fails. The slot
// then stays empty, so the next call tries again.
ID3D11RasterizerState* TDXStateCache::Rasterizer(bool CullBack) {
  ComPtr<ID3D11RasterizerState>& S = Rasterizers[CullBack ? 1 : 0];
  if (S || !Device || !Device->Device) return S.Get();
  D3D11_RASTERIZER_DESC D = {};
  D.FillMode = D3D11_FILL_SOLID;
  D.CullMode = CullBack ? D3D11_CULL_BACK : D3D11_CULL_NONE;
  D.FrontCounterClockwise = FALSE;  // clockwise triangles face the viewer
  D.DepthBias = 0;
  D.DepthBiasClamp = 0.0f;
  D.SlopeScaledDepthBias = 0.0f;
  D.DepthClipEnable = TRUE;
  D.ScissorEnable = FALSE;
  D.MultisampleEnable = FALSE;
  D.AntialiasedLineEnable = TRUE;
  TDeviceLockGuard Lock;
  // A true result from CheckDXResult is treated as failure, so StatesMade counts only states that
  // exist.
  if (CheckDXResult(Device->Device->CreateRasterizerState(&D, S.ReleaseAndGetAddressOf()))) S.Reset();
  else ++StatesMade;
  return S.Get();
}

// The states are released under the device lock and before the reference to the device that made
// them.
void TDXStateCache::Dispose() {
  TDeviceLockGuard Lock;
  for (ComPtr<ID3D11BlendState>& B : Blends) B.Reset();
  for (ComPtr<ID3D11RasterizerState>& R : Rasterizers) R.Reset();
  Samplers.clear();
  Device.Reset();
  inherited::Dispose();
}

TDXPixelShaderParams::TDXPixelShaderParams(TDXStateCache* Cache, uint8_t BlendMode,
                                           const TDXShaderTextureParamsArray& Textures) {
  APP_ASSERT(Cache != nullptr, u"TDXPixelShaderParams: no state cache");
  // The cache returns a bare pointer; wrapping it takes a reference, so the state outlives the
  // cache's own entry if need be.
  BlendState = ComPtr<ID3D11BlendState>(Cache->Blend(BlendMode));
  for (const TShaderTextureParam& T : Textures) {
    Views.push_back(T.View);
    Samplers.push_back(ComPtr<ID3D11SamplerState>(Cache->Sampler(T)));
  }
}

void TDXPixelShaderParams::Dispose() {
  Views.clear();
  Samplers.clear();
  BlendState.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Drawing states

TDXDrawingState::TDXDrawingState(RefPtr<TDXVertexShader> AVertexShader, RefPtr<TDXPixelShader> APixelShader)
    : PixelShader(std::move(APixelShader)), VertexShader(std::move(AVertexShader)) {
  // Computed once from both stages; Apply trusts this value and does not look for null shaders
  // again.
  Valid = PixelShader && VertexShader && PixelShader->Valid && VertexShader->Valid ? 1 : 0;
}

// Binds the vertex stage first and stops if that fails, leaving the pixel stage untouched. If the
// pixel stage fails, the vertex stage is already bound, so the caller must not draw on false.
bool TDXDrawingState::Apply(TDXPixelShaderParams* Params) {
  if (!Valid || !VertexShader->Bind()) return false;
  PixelShader->PixelParams = Params;
  const bool Bound = PixelShader->Bind();
  PixelShader->PixelParams = nullptr;  // the parameters live for one draw only
  return Bound;
}

void TDXDrawingState::Dispose() {
  PixelShader.Reset();
  VertexShader.Reset();
  inherited::Dispose();
}

// Code 0 is the vertex shader and code 1 the pixel shader. Returns null if either code is absent
// or either stage is not valid, so a state returned from here has two valid stages. The buffer
// arrays are moved into the shaders.
RefPtr<TDXDrawingState> CreateDrawingState(TDXDevice* Device, const TShadersCode& Codes, const TDXParamsList& Layout,
                                           TDXParamsArray VSBuffers, TDXParamsArray PSBuffers) {
  if (!Codes.HasCode(0) || !Codes.HasCode(1)) return nullptr;
  RefPtr<TDXVertexShader> VS = New<TDXVertexShader>(Device, Layout, Codes.Codes[0], std::move(VSBuffers));
  if (!VS->Valid) return nullptr;
  RefPtr<TDXPixelShader> PS = New<TDXPixelShader>(Device, Codes.Codes[1], std::move(PSBuffers));
  if (!PS->Valid) return nullptr;
  return New<TDXDrawingState>(std::move(VS), std::move(PS));
}

// ---------------------------------------------------------------------------------------------
// The run-time compiler

constinit const char16_t* ShaderCompilerLibrary = u"d3dcompiler_47.dll";

namespace {

using TD3DCompileFromFile = HRESULT(WINAPI*)(const WCHAR*, const D3D_SHADER_MACRO*, ID3DInclude*, const char*,
                                             const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

// Remembers the attempt, not its success, so a missing library is searched for and reported once
// rather than at each compile.
constinit bool CompilerAttempted = false;
constinit void* CompilerLib = nullptr;
constinit pD3DCompile D3DCompileFn = nullptr;
constinit TD3DCompileFromFile D3DCompileFromFileFn = nullptr;
constinit bool Initialized = false;

// Turns each byte into one character and stops at the first zero byte or at Size, so the text need
// not be terminated.
std::u16string Widened(const void* Text, size_t Size) {
  std::u16string S;
  const auto* P = static_cast<const uint8_t*>(Text);
  for (size_t I = 0; I < Size && P[I] != 0; ++I) S += char16_t(P[I]);
  return S;
}

// Logs a failed compilation with the compiler's message (or ErrorDefault when it gave none).
void CheckCompileResult(int32_t HR, ID3DBlob* Errors, const std::u16string& ErrorDefault) {
  std::u16string LogText, DebugText;
  CompileErrorTexts(HR, LogText, DebugText);
  GetGlobalLog()->Add(LogText);
  DebugOutputText(DebugText);
  // The compiler may fail without giving a message, for example when a file cannot be opened; the
  // caller's default text is logged then.
  const std::u16string Error =
      Errors && Errors->GetBufferSize() ? Widened(Errors->GetBufferPointer(), Errors->GetBufferSize()) : ErrorDefault;
  GetGlobalLog()->Add(u"Shader compiled Error: " + Error);
  DebugOutputText(u"ERR:" + Error);
}

// Shared end of both compile functions. On failure it logs and leaves Code as the callers cleared
// it, empty. Messages that come with a successful compile, such as warnings, are not logged.
int32_t TakeResult(HRESULT HR, ComPtr<ID3DBlob>& Blob, ComPtr<ID3DBlob>& Errors, const std::u16string& ErrorDefault,
                   TShaderCode& Code) {
  if (FAILED(HR) || !Blob) {
    CheckCompileResult(HR, Errors.Get(), ErrorDefault);
    return HR;
  }
  const auto* P = static_cast<const uint8_t*>(Blob->GetBufferPointer());
  // The bytes are copied because the blob is released when the calling compile function returns.
  Code.assign(P, P + Blob->GetBufferSize());
  if (Code.size() >= 5) DebugOutputText(u"Shader Prefix " + Widened(Code.data(), 4));
  return HR;
}

}  // namespace

// Loads the library on the first call and afterwards only reports the outcome. Both entry points
// are required: if one is missing, the answer is false although the library stays loaded until
// UnloadShaderCompiler.
bool LoadShaderCompiler() {
  if (!CompilerAttempted) {
    CompilerAttempted = true;
    CompilerLib = LoadLib(ShaderCompilerLibrary);
    if (!CompilerLib) {
      DebugOutputText(u"ERROR: Shader compile .dll not loaded: \"" + std::u16string(ShaderCompilerLibrary) + u"\"");
    } else {
      D3DCompileFn = reinterpret_cast<pD3DCompile>(GetLibProc(CompilerLib, "D3DCompile"));
      D3DCompileFromFileFn = reinterpret_cast<TD3DCompileFromFile>(GetLibProc(CompilerLib, "D3DCompileFromFile"));
      if (!D3DCompileFn) DebugOutputText(u"ERROR: Shader compile function not loaded");
      if (!D3DCompileFromFileFn) DebugOutputText(u"ERROR: Shader compile from file function not loaded");
    }
  }
  return D3DCompileFn && D3DCompileFromFileFn;
}

// The function pointers are cleared before the library goes, since they point into its code.
// Resetting CompilerAttempted lets a later compile load it again.
void UnloadShaderCompiler() {
  D3DCompileFn = nullptr;
  D3DCompileFromFileFn = nullptr;
  UnloadLib(std::exchange(CompilerLib, nullptr));
  CompilerAttempted = false;
}

// Returns E_NOTIMPL with empty Code when the compiler is unavailable, otherwise the compiler's own
// result. No include handler is passed, so the source cannot use #include.
int32_t CompileShaderSource(const std::string& Source, const std::string& EntryPoint, const std::string& Target,
                            TShaderCode& Code) {
  Code.clear();
  if (!LoadShaderCompiler()) return E_NOTIMPL;
  ComPtr<ID3DBlob> Blob, Errors;
  const HRESULT HR = D3DCompileFn(Source.data(), Source.size(), nullptr, nullptr, nullptr, EntryPoint.c_str(),
                                  Target.c_str(), D3DCOMPILE_ENABLE_STRICTNESS, 0, Blob.ReleaseAndGetAddressOf(),
                                  Errors.ReleaseAndGetAddressOf());
  return TakeResult(HR, Blob, Errors, u"Unknown Error", Code);
}

// Works as CompileShaderSource does, except that the compiler reads the file itself. A file that
// cannot be opened yields no compiler message, which is why the default text names the file.
int32_t CompileShaderFile(const std::u16string& FileName, const std::string& EntryPoint, const std::string& Target,
                          TShaderCode& Code) {
  Code.clear();
  if (!LoadShaderCompiler()) return E_NOTIMPL;
  ComPtr<ID3DBlob> Blob, Errors;
  const HRESULT HR = D3DCompileFromFileFn(AsWide(FileName), nullptr, nullptr, EntryPoint.c_str(), Target.c_str(),
                                          D3DCOMPILE_ENABLE_STRICTNESS, 0, Blob.ReleaseAndGetAddressOf(),
                                          Errors.ReleaseAndGetAddressOf());
  return TakeResult(HR, Blob, Errors, u"File not Found: \"" + FileName + u"\"", Code);
}

// The flag keeps repeated calls from registering the finalizer twice.
void Initialize_DX11Shader() {
  if (Initialized) return;
  Initialized = true;
  RegisterModuleFinalizer(&Finalize_DX11Shader);
}

// Does nothing unless initialisation ran. Clearing the flag first makes a second call harmless and
// allows the module to be initialised again.
void Finalize_DX11Shader() {
  if (!Initialized) return;
  Initialized = false;
  UnloadShaderCompiler();
}

}  // namespace app
