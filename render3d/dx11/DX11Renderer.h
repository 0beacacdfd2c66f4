// The Direct3D 11 renderer of one draw device: the device and swap chain, resizing, frames
// (begin, end, present), clearing, render targets, viewport, matrices and rasterizer state,
// and drawing vertex lists with textures through draw operators and their shader parameters.
#pragma once

#include "render3d/dx11/DX11DevShader.h"
#include "render3d/dx11/DX11DevicePreparer.h"
#include "render3d/dx11/DX11Textures.h"

#include <dxgi.h>

#include <cstdint>
#include <span>
#include <vector>

#include "render3d/Dev3DCore.h"

namespace app {

// The device and immediate context the renderer makes; released under the device lock.
class TDXDevice2 : public TDXDevice {
  using inherited = TDXDevice;

public:
  TDXDevice2(ID3D11Device* ADevice, ID3D11DeviceContext* AContext, int32_t AFeatureLevel);

protected:
  void Dispose() override;
};

// How the renderer shows a frame: IDXGISwapChain::Present. Tests put a failing one in its place.
using TSwapChainPresent = HRESULT (*)(IDXGISwapChain* SwapChain, UINT SyncInterval, UINT Flags);
extern constinit TSwapChainPresent SwapChainPresent;

// How a device is made with one driver on the default adapter, with a swap chain for Desc
// (D3D11CreateDeviceAndSwapChain; Desc and SwapChain null: the device alone). Tests put one
// that refuses a driver in its place.
using TCreateDeviceAndSwapChain = HRESULT (*)(D3D_DRIVER_TYPE Driver, const DXGI_SWAP_CHAIN_DESC* Desc,
                                              IDXGISwapChain** SwapChain, ID3D11Device** Device,
                                              D3D_FEATURE_LEVEL* Level, ID3D11DeviceContext** Context);
extern constinit TCreateDeviceAndSwapChain CreateDeviceAndSwapChain;
// The drivers tried in turn: the hardware one, then the software rasteriser every Windows ships.
inline constexpr D3D_DRIVER_TYPE DeviceDrivers[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
// Whether a device can be made with one of DeviceDrivers: the device made ahead answers while
// there is one (see TDX11DevicePreparer::Answer); else asked once, then remembered.
bool CanMakeDX11Device();
// How a swap chain's buffers are resized: IDXGISwapChain::ResizeBuffers. Tests put a failing one
// in its place.
using TSwapChainResize = HRESULT (*)(IDXGISwapChain* SwapChain, UINT Width, UINT Height);
extern constinit TSwapChainResize SwapChainResize;

class TDX11Renderer : public T3DRenderer {
  using inherited = T3DRenderer;

public:
  bool Initialized = false;  // device, swap chain and back-buffer view exist
  bool Offscreen = false;    // the device is a TWinOffscreenDevice
  D3D_DRIVER_TYPE Driver = D3D_DRIVER_TYPE_UNKNOWN;  // the driver the device was made with
  TPoint BufferSize;  // of the swap chain: the device's size, cut to what the device takes
  TRect ViewportRect;
  RefPtr<TDXConstantBuffer> ViewportBuffer;  // viewport size for the fill shader
  T3DSurface* CurrentTarget = nullptr;  // not owned
  T3DSurface* SecondTarget = nullptr;   // not owned
  RefPtr<T3DSurfaceRT> BackBufferSurface;
  TMatrix4 BaseMatrix, ViewMatrix, FinalMatrix;
  D3D11_VIEWPORT Viewport = {};
  RefPtr<TDXConstantBuffer> MatrixBuffer;  // "ProjMatrix" of the projection vertex shader
  ComPtr<IDXGISwapChain> SwapChain;
  RefPtr<TDX11Texture> RenderTexture;    // off-screen devices: the frame's default target
  RefPtr<TDX11Texture> ReadBackTexture;  // staging copy of RenderTexture
  RefPtr<TDX11Texture> SurfaceReadBack;  // staging copy for reading render-target textures
  ComPtr<ID3D11Texture2D> WindowReadBack;  // staging copy of a window's swap-chain buffer
  ComPtr<ID3D11RenderTargetView> BackBufferView;
  ComPtr<ID3D11RasterizerState> RasterizerState;
  RefPtr<TDXDevice2> DXDevice;
  RefPtr<TDXStateCache> States;  // the blend and sampler states draws have used
  int64_t DrawCalls = 0;         // DrawIndexed calls made (for the benchmarks)
  RefPtr<TDX11VertexList> FillList;
  RefPtr<TDX11DrawOperator> FillOperator;
  RefPtr<TList> Textures;     // of TDX11Texture, not owned: each joins and leaves itself
  RefPtr<TList> VertexLists;  // of TDX11VertexList, not owned: each joins and leaves itself
  TDX11DrawOperator* OverrideOperator = nullptr;  // not owned
  std::vector<ComPtr<ID3D11RenderTargetView>> TargetViews;

  // The device must be given. The Direct3D device is made on the default adapter; Info is not
  // used. A renderer whose device could not be made stays uninitialised and reports its device
  // lost (DeviceState 1), so that the scene makes another one later.
  TDX11Renderer(TDrawDevice* ADevice, const TAdapterInfo& Info);
  void AfterConstruction() override;

  // Makes the device with the first driver of DeviceDrivers that gives one; DeviceState tells
  // the result.
  int32_t InitDevice(void* Handle, int32_t Width, int32_t Height);
  int32_t ReleaseDevice();
  void GetDeviceRect(TRect& R);
  // The target drawn into when none is set, and its view.
  T3DSurface* DefaultTarget();
  ID3D11RenderTargetView* DefaultView();
  // A surface that is about to go away stops being a target.
  void ForgetSurface(T3DSurface* Surface);

  bool IsAvailable() override { return true; }
  void GeometryChanged() override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(const TRect& SourceRect, void* SourceWindow, const TRect& DestRect, void* DestWindow,
               int32_t Flags) override;
  bool Clear(std::span<const TRect> Rects, int32_t Count, TFColorA Color, float Depth, uint8_t Flags) override;
  bool OptionalCapability() override { return false; }
  bool SetRenderTarget(T3DSurface* Surface, bool Flag) override;
  bool SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) override;
  T3DSurface* GetRenderTarget() override;
  bool GetBackBuffer(T3DSurface*& Surface) override;
  bool SetViewport(const TRect& Rect, float MinDepth, float MaxDepth) override;
  bool DrawVertexList(std::span<T3DTexture* const> ATextures, int32_t Count, T3DVertexList* List,
                      TDrawOperator* Operator) override;
  bool SetTexture(int32_t Stage, T3DTexture* Texture) override;
  RefPtr<T3DTexture> CreateTexture(uint8_t Format, const TPoint& RequestedSize, const TPoint& Size,
                                   bool MipMapped) override;
  RefPtr<T3DTexture> CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) override;
  RefPtr<T3DVertexList> CreateVertexList() override;
  // Region copies between surfaces of one format (texture levels or this renderer's own
  // target); each pair is clipped to both surfaces.
  bool CopyRects(T3DSurface* Source, T3DSurface* Dest, std::span<const TRect> SourceRects,
                 std::span<const TRect> DestRects, int32_t Count) override;
  bool SetMatrix(uint8_t Kind, const TMatrix4& M) override;
  bool SetTwoSided(bool Enabled) override;
  TFloatPoint GetPixelOffset() override { return {0.0f, 0.0f}; }
  bool SetDrawOperator(TDrawOperator* Operator) override;
  bool SetShaderParam(int32_t Index, std::span<const float> Values) override;

  // Copies the frame of this renderer's own target into Dest (the staging copy of a window's
  // swap chain or of the off-screen render texture).
  bool ReadTargetToBitmap(TBitmap* Dest);

protected:
  void Dispose() override;

private:
  int32_t MakeDevice(void* Handle, int32_t Width, int32_t Height);
  // The device made ahead with a swap chain for SD; nothing (no swap chain) when there is none.
  TMadeDX11Device TakePreparedDevice(const DXGI_SWAP_CHAIN_DESC& SD);
  RefPtr<T3DTexture> KeepMadeTexture(RefPtr<TDX11Texture> T);
  bool ResizeBuffers(int32_t Width, int32_t Height);
  bool MakeRasterizerState(D3D11_CULL_MODE Cull);
  bool MakeBackBufferView();
  void MakeFillOperator();
  void BindDefaultTarget();
};

}  // namespace app
