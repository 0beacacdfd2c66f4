// The Direct3D 11 renderer: device and swap chain, frames, targets, camera and drawing.
#include "render3d/dx11/DX11Renderer.h"

#include <algorithm>
#include <optional>

#include "foundation/kxLog.h"
#include "imaging/kvBitmap.h"
#include "render3d/dx11/DX11Engine.h"
#include "render3d/DX11ShaderBlobs.h"

namespace app {

namespace {

HRESULT PresentThroughSwapChain(IDXGISwapChain* SwapChain, UINT SyncInterval, UINT Flags) {
  return SwapChain->Present(SyncInterval, Flags);
}

HRESULT ResizeThroughSwapChain(IDXGISwapChain* SwapChain, UINT Width, UINT Height) {
  // The count of 2, the format and the zero flags repeat the description MakeDevice creates the
  // swap chain with; change them in both places.
  return SwapChain->ResizeBuffers(2, Width, Height, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
}

HRESULT CreateWithD3D11(D3D_DRIVER_TYPE Driver, const DXGI_SWAP_CHAIN_DESC* Desc, IDXGISwapChain** SwapChain,
                        ID3D11Device** Device, D3D_FEATURE_LEVEL* Level, ID3D11DeviceContext** Context) {
  // Only level 10.0 is asked for, which fits the vs_4_0 and ps_4_0 targets of the device shaders.
  // A driver that cannot give this level refuses the device.
  const D3D_FEATURE_LEVEL Levels[] = {D3D_FEATURE_LEVEL_10_0};
  // No adapter is named, so the default one is used. With Desc and SwapChain null the same call
  // makes a device without a swap chain, which is how a device is probed or made ahead.
  return D3D11CreateDeviceAndSwapChain(nullptr, Driver, nullptr, 0, Levels, 1, D3D11_SDK_VERSION, Desc, SwapChain,
                                       Device, Level, Context);
}

const char16_t* DriverName(D3D_DRIVER_TYPE Driver) {
  return Driver == D3D_DRIVER_TYPE_WARP ? u"the software rasteriser (WARP)" : u"the hardware driver";
}

// The DXGI factory of Device's adapter.
HRESULT FactoryOf(const ComPtr<ID3D11Device>& Device, ComPtr<IDXGIFactory>& Factory) {
  // The way leads from the device to its DXGI side, to the adapter and to the adapter's parent. A
  // factory created afresh would not do, since a swap chain has to come from the factory the
  // device belongs to. Each step runs only if the one before succeeded, and the first failing code
  // is returned.
  ComPtr<IDXGIDevice> DXGIDevice;
  ComPtr<IDXGIAdapter> Adapter;
  HRESULT HR = Device.As(DXGIDevice);
  if (SUCCEEDED(HR)) HR = DXGIDevice->GetAdapter(Adapter.ReleaseAndGetAddressOf());
  if (SUCCEEDED(HR))
    HR = Adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(Factory.ReleaseAndGetAddressOf()));
  return HR;
}

// Each driver that refused a device is told (its code once per kind).
void LogRefusals(const std::vector<TRefusedDriver>& Refused) {
  for (const TRefusedDriver& R : Refused) {
    CheckWrapperResult(R.Result);
    GetGlobalLog()->Add(std::u16string(u"Direct3D 11: ") + DriverName(R.Driver) + u" made no device");
  }
}


// The layout of a constant buffer with a single parameter, used for the matrix buffer and for the
// viewport buffer.
TDXParamsList OneParam(TDXParamType Type) {
  TDXParamsList L;
  const TDXParamType Types[] = {Type};
  BuildParamsList(L, Types);
  return L;
}

// A surface of a texture (not a renderer's own target).
TDX11Surface* TextureSurface(T3DSurface* S) {
  auto* T = dynamic_cast<TDX11Surface*>(S);
  // Null, a foreign type, a renderer's own target and a surface whose texture is gone all give
  // null, so callers need only one test.
  return T && !Is<T3DSurfaceRT>(T) && T->Texture ? T : nullptr;
}

bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// The sampler of colour lookups: linear, clamped on every axis.
TShaderTextureParam LookupSamplerParam() {
  TShaderTextureParam P;
  P.Linear = 1;
  P.WrapU = 1;
  P.WrapV = 1;
  return P;
}

}  // namespace

// Presenting, resizing and device creation go through these pointers, so each can be replaced
// without touching the renderer. Being constant-initialised, they are set before any start-up code
// runs.
constinit TSwapChainPresent SwapChainPresent = &PresentThroughSwapChain;
constinit TSwapChainResize SwapChainResize = &ResizeThroughSwapChain;
constinit TCreateDeviceAndSwapChain CreateDeviceAndSwapChain = &CreateWithD3D11;

bool CanMakeDX11Device() {
  // While a device is made ahead its thread answers without waiting: yes while it is being made
  // (the first window, which asks, does not wait; should none come, it is told on its own thread
  // and turns to GDI) and once made, no once no driver gave one.
  if (const std::optional<bool> Ahead = PreparedDX11DeviceAnswer()) return *Ahead;
  // Asked by every form that wants Direct3D: the answer of the first probe stands.
  static const bool Can = [] {
    // The probe's device is released at once; only the answer is kept. The static is initialised
    // once, and other threads asking meanwhile wait for it.
    if (MakeDX11Device(nullptr).Device) return true;
    GetGlobalLog()->Add(u"Direct3D 11: no device can be made with any driver; windows draw through GDI");
    return false;
  }();
  return Can;
}

// ---------------------------------------------------------------------------------------------
// TDXDevice2

TDXDevice2::TDXDevice2(ID3D11Device* ADevice, ID3D11DeviceContext* AContext, int32_t AFeatureLevel) {
  Device = ComPtr<ID3D11Device>(ADevice);
  Context = ComPtr<ID3D11DeviceContext>(AContext);
  FeatureLevel = AFeatureLevel;
}

void TDXDevice2::Dispose() {
  {
    // The block ends the lock before the base class is disposed.
    TDeviceLockGuard Lock;
    Context.Reset();
    Device.Reset();
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Creation and release

TDX11Renderer::TDX11Renderer(TDrawDevice* ADevice, const TAdapterInfo&) : T3DRenderer(ADevice) {
  APP_ASSERT(ADevice != nullptr, u"TDX11Renderer: no device");
  Textures = New<TList>();
  VertexLists = New<TList>();
}

void TDX11Renderer::AfterConstruction() {
  inherited::AfterConstruction();
  // The outcome is not returned from here: a renderer whose device failed still exists and shows
  // it through DeviceState.
  InitDevice(Device->Handle, Device->Rect.Width(), Device->Rect.Height());
}

bool TDX11Renderer::MakeRasterizerState(D3D11_CULL_MODE Cull) {
  // The cache is asked with one flag, so a mode other than D3D11_CULL_BACK gets the same state as
  // D3D11_CULL_NONE. Without a cache or a device the answer is null and nothing is bound.
  ID3D11RasterizerState* S = States && DXDevice ? States->Rasterizer(Cull == D3D11_CULL_BACK) : nullptr;
  if (!S) return false;
  RasterizerState = ComPtr<ID3D11RasterizerState>(S);
  DXDevice->Context->RSSetState(S);
  return true;
}

bool TDX11Renderer::MakeBackBufferView() {
  ComPtr<ID3D11Device> D;
  // The device is asked of the swap chain and not taken from DXDevice, because MakeDevice calls
  // this method before DXDevice is made.
  if (CheckWrapperResult(SwapChain->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(D.ReleaseAndGetAddressOf()))))
    return false;
  ComPtr<ID3D11Texture2D> Buffer;
  if (CheckWrapperResult(
          SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(Buffer.ReleaseAndGetAddressOf()))))
    return false;
  // The local reference to the buffer ends here, but the view goes on holding the buffer.
  // ResizeBuffers must therefore reset the view before it resizes.
  return !CheckWrapperResult(D->CreateRenderTargetView(Buffer.Get(), nullptr, BackBufferView.ReleaseAndGetAddressOf()));
}

int32_t TDX11Renderer::InitDevice(void* Handle, int32_t Width, int32_t Height) {
  // Methods called under this lock take it again (MakeDevice calls ReleaseDevice and
  // CreateTexture), so the lock has to allow nesting on one thread.
  TDeviceLockGuard Lock;
  const int32_t HR = MakeDevice(Handle, Width, Height);
  // A renderer without its device is as good as lost: the scene makes another one.
  DeviceState = Initialized ? 0 : 1;
  return HR;
}

int32_t TDX11Renderer::MakeDevice(void* Handle, int32_t Width, int32_t Height) {
  HRESULT HR = E_FAIL;
  // A second call starts over: what the first one made is released before anything new is created.
  if (Initialized) ReleaseDevice();
  // Without a window or an area nothing is made, and InitDevice then marks the device as lost.
  if (!Handle || Width < 1 || Height < 1) return HR;
  // Set before the rest because it decides whether a prepared device is taken and, later, which
  // target is the default one.
  Offscreen = Is<TWinOffscreenDevice>(Device);
  HWND Window = static_cast<HWND>(Handle);

  // A window wider or taller than the device takes gets the largest buffer it takes, which the
  // system stretches onto the window.
  BufferSize = SwapChainBufferSize(Width, Height);
  DXGI_SWAP_CHAIN_DESC SD = {};
  SD.BufferDesc.Width = UINT(BufferSize.X);
  SD.BufferDesc.Height = UINT(BufferSize.Y);
  SD.BufferDesc.RefreshRate = {0, 1};
  SD.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  SD.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  SD.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  // One sample per pixel: ReadTargetToBitmap copies the buffer into a staging texture, and
  // CopyResource needs the same sample count on both sides.
  SD.SampleDesc = {1, 0};
  SD.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // ResizeThroughSwapChain passes the same count.
  SD.BufferCount = 2;
  SD.OutputWindow = Window;
  SD.Windowed = TRUE;
  SD.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
  SD.Flags = 0;
  // A window's first renderer takes the device made ahead; without one (or when it takes no
  // swap chain for the window) the drivers are tried here.
  TMadeDX11Device Made;
  // An off-screen renderer leaves the prepared device alone, so that it stays for the first
  // window.
  if (!Offscreen) Made = TakePreparedDevice(SD);
  // The swap chain is the test, not the device: a prepared device without one cannot be used here.
  if (!Made.SwapChain) {
    Made = MakeDX11Device(&SD);
    LogRefusals(Made.Refused);
  }
  // The caller gets the code of the last driver tried: if two refused, the second one's result is
  // returned.
  if (!Made.SwapChain) return Made.Refused.empty() ? E_FAIL : Made.Refused.back().Result;
  SwapChain = Made.SwapChain;
  Driver = Made.Driver;
  const ComPtr<ID3D11Device>& D = Made.Device;
  const ComPtr<ID3D11DeviceContext>& C = Made.Context;
  const D3D_FEATURE_LEVEL Obtained = Made.Level;
  // Logged only when the first choice in DeviceDrivers did not give the device.
  if (Driver != DeviceDrivers[0])
    GetGlobalLog()->Add(std::u16string(u"Direct3D 11: drawing with ") + DriverName(Driver));
  if (!Offscreen) GetGlobalLog()->Add(u"Direct3D 11: the window's device and swap chain made");

  // DXGI neither watches the window's messages nor switches modes on Alt+Enter.
  ComPtr<IDXGIFactory> Factory;
  // A failure here is passed over, since drawing works without this setting.
  if (SUCCEEDED(FactoryOf(D, Factory))) Factory->MakeWindowAssociation(Window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);

  // Failures from here on leave the swap chain and perhaps the view behind while Initialized is
  // still false. ReleaseDevice passes over them in that state, and Dispose lets them go.
  if (!MakeBackBufferView()) return E_FAIL;
  BackBufferSurface = New<T3DSurfaceRT>(this);
  CurrentTarget = BackBufferSurface.Get();
  SecondTarget = nullptr;
  ID3D11RenderTargetView* View = BackBufferView.Get();
  C->OMSetRenderTargets(1, &View, nullptr);

  // The device wrapper comes first, then the cache built on it; MakeRasterizerState needs both.
  DXDevice = New<TDXDevice2>(D.Get(), C.Get(), int32_t(Obtained));
  States = New<TDXStateCache>(DXDevice.Get());
  if (!MakeRasterizerState(D3D11_CULL_NONE)) {
    States.Reset();
    DXDevice.Reset();
    return E_FAIL;
  }
  // Holds the one matrix that SetMatrix uploads and that DrawVertexList gives to the drawing
  // states it makes.
  MatrixBuffer = New<TDXConstantBuffer>(DXDevice.Get(), OneParam(dxpt_Matrix));

  // Set before the textures below are made, because CreateTexture answers null while Initialized
  // is false.
  Initialized = true;
  if (Offscreen) {
    // The frame of a hidden window is drawn into a texture that can be read back (a window's
    // frame is read through a staging copy made on the first read); the end of a scene only
    // flushes it.
    const TPoint Size{Width, Height};
    ReadBackTexture =
        StaticRefCast<TDX11Texture>(CreateTexture(TexReadBack, Size, Size, false));
    RenderTexture =
        StaticRefCast<TDX11Texture>(CreateTexture(TexRenderTarget, Size, Size, false));
    CurrentTarget = RenderTexture->GetSurface(0);
    // Replaces the back buffer bound above with the texture that off-screen frames are drawn into.
    BindDefaultTarget();
  }
  return S_OK;
}

TMadeDX11Device TDX11Renderer::TakePreparedDevice(const DXGI_SWAP_CHAIN_DESC& SD) {
  // This empties the preparer whatever follows: if no swap chain comes of it, the device is
  // dropped on return and MakeDevice tries the drivers itself.
  TMadeDX11Device Made = TakePreparedDX11Device();
  // The drivers that refused it are told as if they had been tried here.
  LogRefusals(Made.Refused);
  if (!Made.Device) return {};
  ComPtr<IDXGIFactory> Factory;
  HRESULT HR = FactoryOf(Made.Device, Factory);
  // CreateSwapChain takes a pointer it may write through, so it gets a copy and SD stays as it was
  // for the drivers tried afterwards.
  DXGI_SWAP_CHAIN_DESC Desc = SD;
  if (SUCCEEDED(HR)) HR = Factory->CreateSwapChain(Made.Device.Get(), &Desc, Made.SwapChain.ReleaseAndGetAddressOf());
  if (FAILED(HR)) {
    CheckWrapperResult(HR);
    GetGlobalLog()->Add(u"Direct3D 11: the device made ahead took no swap chain for the window; it is made again");
    return {};
  }
  return Made;
}

int32_t TDX11Renderer::ReleaseDevice() {
  TDeviceLockGuard Lock;
  if (!Initialized) return S_OK;
  // Cleared before anything is let go, so that a method reached during the release finds the
  // renderer closed and a second call returns at once.
  Initialized = false;
  // These three are plain pointers to objects kept elsewhere; they are forgotten before what they
  // point to can go.
  OverrideOperator = nullptr;
  CurrentTarget = nullptr;
  SecondTarget = nullptr;
  // Only the device's resources are released; the texture objects stay in the list until Dispose.
  for (int32_t I = 0; I < Textures->Count; ++I) static_cast<TDX11Texture*>(Textures->Get(I))->ReleaseResources();
  // What was made from the device goes before DXDevice, and the back buffer's view before the swap
  // chain. The fill operator is dropped too, and MakeFillOperator makes it again when needed.
  FillList.Reset();
  FillOperator.Reset();
  RenderTexture.Reset();
  ReadBackTexture.Reset();
  SurfaceReadBack.Reset();
  MatrixBuffer.Reset();
  ViewportBuffer.Reset();
  WindowReadBack.Reset();
  States.Reset();
  TargetViews.clear();
  RasterizerState.Reset();
  BackBufferView.Reset();
  DXDevice.Reset();
  SwapChain.Reset();
  // Someone may still hold the surface; with Renderer null it no longer leads back here, and
  // CopyPlaceOf refuses it.
  if (BackBufferSurface) BackBufferSurface->Renderer = nullptr;
  BackBufferSurface.Reset();
  return S_OK;
}

void TDX11Renderer::Dispose() {
  // Does nothing when the set-up never finished, hence the separate resets that follow.
  ReleaseDevice();
  // What an incomplete set-up made is let go too.
  RasterizerState.Reset();
  BackBufferView.Reset();
  SwapChain.Reset();
  States.Reset();
  DXDevice.Reset();
  if (BackBufferSurface) BackBufferSurface->Renderer = nullptr;
  BackBufferSurface.Reset();
  // Textures and vertex lists can outlive the renderer, so their way back to it is cut before the
  // lists go.
  for (int32_t I = 0; I < Textures->Count; ++I) static_cast<TDX11Texture*>(Textures->Get(I))->Renderer = nullptr;
  Textures->ClearPointers();
  Textures.Reset();
  for (int32_t I = 0; I < VertexLists->Count; ++I) static_cast<TDX11VertexList*>(VertexLists->Get(I))->Renderer = nullptr;
  VertexLists->ClearPointers();
  VertexLists.Reset();
  inherited::Dispose();
}

void TDX11Renderer::GetDeviceRect(TRect& R) {
  TDeviceLockGuard Lock;
  R = Device ? Device->Rect : TRect{};
}

// DefaultTarget and DefaultView must name the same place: the render texture off screen, the swap
// chain's buffer for a window.
T3DSurface* TDX11Renderer::DefaultTarget() {
  if (Offscreen) return RenderTexture ? RenderTexture->GetSurface(0) : nullptr;
  return BackBufferSurface.Get();
}

ID3D11RenderTargetView* TDX11Renderer::DefaultView() {
  if (Offscreen) return RenderTexture ? RenderTexture->TargetView.Get() : nullptr;
  return BackBufferView.Get();
}

void TDX11Renderer::BindDefaultTarget() {
  ID3D11DeviceContext* C = DXDevice->Context.Get();
  // Everything is unbound first, so that without a default view no earlier target stays bound.
  C->OMSetRenderTargets(0, nullptr, nullptr);
  ID3D11RenderTargetView* View = DefaultView();
  if (View) C->OMSetRenderTargets(1, &View, nullptr);
}

void TDX11Renderer::ForgetSurface(T3DSurface* Surface) {
  // The targets are plain pointers, so a surface that goes away has to be taken out here before
  // GetRenderTarget or Clear could use it.
  if (CurrentTarget == Surface) CurrentTarget = nullptr;
  if (SecondTarget == Surface) SecondTarget = nullptr;
}

void TDX11Renderer::GeometryChanged() {
  TDeviceLockGuard Lock;
  APP_ASSERT(Device != nullptr, u"TDX11Renderer.GeometryChanged: no device");
  // Without a finished device there is nothing to resize; InitDevice is given the size when it
  // makes one.
  if (!BackBufferView || !Initialized) return;
  // An empty rectangle (a minimised window) keeps the buffers it has until it has a size again.
  if (IsEmpty(Device->Rect)) return;
  if (ResizeBuffers(Device->Rect.Width(), Device->Rect.Height())) return;
  // Without its buffers the renderer cannot draw: it reports its device lost, and the scene
  // makes a new one at the next frame.
  GetGlobalLog()->Add(u"Direct3D 11: the swap chain could not be resized; the device is made again");
  DeviceState = 1;
}

bool TDX11Renderer::ResizeBuffers(int32_t W, int32_t H) {
  ID3D11DeviceContext* C = DXDevice->Context.Get();
  // DXGI refuses to resize while anything refers to the buffers, and a bound view counts. Clearing
  // the context unbinds it, and resetting BackBufferView drops the renderer's own reference.
  // Target and rasterizer state are bound again at the end.
  C->ClearState();
  BackBufferView.Reset();
  // The staging copy has the old size; ReadTargetToBitmap makes a new one at the next read.
  WindowReadBack.Reset();
  const TPoint Buffer = SwapChainBufferSize(W, H);
  if (CheckWrapperResult(SwapChainResize(SwapChain.Get(), UINT(Buffer.X), UINT(Buffer.Y)))) return false;
  // Stored only after the resize succeeded, so SetViewport scales to the size the buffer really
  // has.
  BufferSize = Buffer;
  if (!MakeBackBufferView()) return false;
  if (Offscreen) {
    const TPoint Size{W, H};
    // Each old texture is released before its successor is made, so the two sizes do not take up
    // memory together.
    ReadBackTexture.Reset();
    ReadBackTexture =
        StaticRefCast<TDX11Texture>(CreateTexture(TexReadBack, Size, Size, false));
    RenderTexture.Reset();
    RenderTexture =
        StaticRefCast<TDX11Texture>(CreateTexture(TexRenderTarget, Size, Size, false));
    if (!RenderTexture || !ReadBackTexture) return false;
    // The previous target was a surface of the texture just replaced.
    CurrentTarget = RenderTexture->GetSurface(0);
  }
  ID3D11RenderTargetView* View = BackBufferView.Get();
  // This binds the window's buffer off screen as well; BeginScene puts the render texture back
  // before a frame is drawn.
  C->OMSetRenderTargets(1, &View, nullptr);
  RasterizerState.Reset();
  return MakeRasterizerState(D3D11_CULL_NONE);
}

// ---------------------------------------------------------------------------------------------
// Frames

bool TDX11Renderer::BeginScene() {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  // Only an off-screen frame selects its target here; a window goes on drawing into whatever is
  // bound.
  if (Offscreen) SetRenderTarget(RenderTexture ? RenderTexture->GetSurface(0) : nullptr, false);
  return true;
}

bool TDX11Renderer::EndScene() {
  TDeviceLockGuard Lock;
  if (Initialized && Offscreen) {
    // A null surface selects the default target and forgets the second one, so a scene that ended
    // in another texture leaves no trace in the next.
    SetRenderTarget(nullptr, false);
    DXDevice->Context->Flush();  // the frame is complete before it is read back
  }
  return true;
}

// The rectangles, the window and the flags are ignored: the whole buffer is shown in the window
// the swap chain was made for.
bool TDX11Renderer::Present(const TRect&, void*, const TRect&, void*, int32_t) {
  TDeviceLockGuard Lock;
  if (!Initialized || Offscreen) return false;
  // An interval of 1 ties each frame to the display's vertical refresh.
  const HRESULT HR = SwapChainPresent(SwapChain.Get(), 1, 0);
  ID3D11RenderTargetView* View = BackBufferView.Get();
  // The back buffer is bound again whatever Present answered, so the next drawing lands in the
  // window's frame.
  DXDevice->Context->OMSetRenderTargets(1, &View, nullptr);
  // Success codes other than S_OK pass too, for example DXGI_STATUS_OCCLUDED for a window that
  // cannot be seen.
  if (SUCCEEDED(HR)) return true;
  CheckWrapperResult(HR);
  // Other failures return false but leave DeviceState alone, so the same renderer goes on with the
  // next frame.
  if (HR == DXGI_ERROR_DEVICE_REMOVED || HR == DXGI_ERROR_DEVICE_RESET) {
    // The device is gone for good: the scene must make a new renderer instead of drawing on.
    GetGlobalLog()->Add(u"Direct3D device lost: the renderer stops drawing");
    DeviceState = 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Clearing

void TDX11Renderer::MakeFillOperator() {
  if (FillOperator) return;
  RefPtr<TDX11DevShader> Shader = New<TDX11DevShader>(BlendStraightAlpha, 1);
  Shader->LoadCode(ShaderBlobCode(sb_PSVertexColor));
  // The shader has only pixel code so far, so creating the operator makes Validate put the
  // projection code into stage 0.
  FillOperator = StaticRefCast<TDX11DrawOperator>(Shader->CreateDrawOperator(this));
  // Fill vertices are given in pixels, so the projection code is replaced. This must happen before
  // Clear makes the drawing state, which reads Codes.
  Shader->Codes.SetCode(0, GetShaderBlob(sb_VSPixelSpace));
  FillList = StaticRefCast<TDX11VertexList>(CreateVertexList());
  // Made last and tested by Clear together with the operator and the list; it carries the width
  // and height of the viewport.
  ViewportBuffer = New<TDXConstantBuffer>(DXDevice.Get(), OneParam(dxpt_Vector4));
}

// The depth and the flags are ignored, since targets are bound here without a depth buffer.
bool TDX11Renderer::Clear(std::span<const TRect> Rects, int32_t Count, TFColorA Color, float, uint8_t) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  APP_ASSERT(Count <= int32_t(Rects.size()), u"TDX11Renderer.Clear: fewer rectangles than Count");
  const TRect DR = Device ? Device->Rect : TRect{};
  // One rectangle covering the device is cleared directly; anything else is drawn as triangles. On
  // a device of 800 by 600, (-10, 0, 800, 600) covers it, while (0, 0, 799, 600) misses a column
  // and is drawn.
  if (Count == 1 && Rects[0].Left <= DR.Left && Rects[0].Right >= DR.Right && Rects[0].Top <= DR.Top &&
      Rects[0].Bottom >= DR.Bottom) {
    // Direct3D takes the colour as floats from 0 to 1, so a byte of 255 becomes 1.0 and 128 about
    // 0.502.
    const FLOAT C[4] = {Color.R / 255.0f, Color.G / 255.0f, Color.B / 255.0f, Color.A / 255.0f};
    ID3D11DeviceContext* Context = DXDevice->Context.Get();
    if (CurrentTarget && CurrentTarget == BackBufferSurface.Get()) {
      if (ID3D11RenderTargetView* V = DefaultView()) Context->ClearRenderTargetView(V, C);
    } else {
      // Both targets are cleared, as after SetRenderTargets with two surfaces; a null one is
      // passed over because TextureSurface answers null for it.
      for (T3DSurface* Target : {CurrentTarget, SecondTarget}) {
        TDX11Surface* S = TextureSurface(Target);
        // A texture of another renderer belongs to another device, and its view cannot be used
        // with this context.
        if (!S || S->Texture->Renderer != this) continue;
        // Called before the view is read, since the view may not exist until the resources do.
        S->Texture->CreateResources();
        if (S->Texture->TargetView) Context->ClearRenderTargetView(S->Texture->TargetView.Get(), C);
      }
    }
    return true;
  }
  if (Count <= 0) return true;
  MakeFillOperator();
  if (!FillOperator || !FillList || !ViewportBuffer) return true;
  // This is the rectangle as the caller gave it, not scaled to the buffer, so it is in the same
  // units as the rectangles to fill.
  const float W = float(ViewportRect.Width()), H = float(ViewportRect.Height());
  if (ViewportBuffer->Map()) {
    // The buffer is unmapped at the end of this block, before the draws below: Direct3D does not
    // draw from a buffer that is still mapped.
    ScopeExit Unmap([&] { ViewportBuffer->Unmap(); });
    ViewportBuffer->SetVector4(0, MakeFloat4(W, H, 0, 0));
  }
  // Packed with alpha in the top byte, then red, green and blue: A 255, R 255, G 128, B 0 gives
  // 0xFFFF8000.
  const uint32_t ColorA = uint32_t(Color.A) << 24 | uint32_t(Color.R) << 16 | uint32_t(Color.G) << 8 | Color.B;
  for (int32_t I = 0; I < Count; ++I) {
    // Two triangles of three corners each. The one list is overwritten for every rectangle, so
    // each must be drawn before the next is filled in.
    TVertexParams V[6];
    FillRectVertices(Rects[size_t(I)], ViewportRect, ColorA, V);
    FillList->SetTriangleCount(0, 2);
    FillList->SetVertices(0, V, 0, 6);
    // Made here and not left to DrawVertexList, which would give the vertex stage the matrix
    // buffer in place of the viewport's size.
    if (!FillOperator->DrawingState)
      FillOperator->DrawingState =
          CreateDrawingState(DXDevice.Get(), FillOperator->DevShader->Codes, VertexStreamLayout(), {ViewportBuffer}, {});
    // DrawVertexList lets the fill operator through even while an override is set, so clearing
    // does not use the caller's shader.
    DrawVertexList({}, 0, FillList.Get(), FillOperator.Get());
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Targets, viewport, matrices, rasterizer

bool TDX11Renderer::SetRenderTarget(T3DSurface* Surface, bool) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  // A single target ends a pair set by SetRenderTargets, so Clear no longer touches the second
  // one.
  SecondTarget = nullptr;
  if (auto* S = dynamic_cast<TDX11Surface*>(Surface)) {
    CurrentTarget = S;
    // The renderer's own target gives null here and goes on to BindDefaultTarget, which binds the
    // view that belongs to it.
    TDX11Surface* T = TextureSurface(S);
    if (T && T->Texture->Renderer == this) {
      T->Texture->CreateResources();
      if (ID3D11RenderTargetView* View = T->Texture->TargetView.Get()) {
        DXDevice->Context->OMSetRenderTargets(1, &View, nullptr);
        return true;
      }
    }
  } else {
    CurrentTarget = DefaultTarget();
  }
  BindDefaultTarget();
  return true;
}

bool TDX11Renderer::SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  APP_ASSERT(Count <= int32_t(Surfaces.size()), u"TDX11Renderer.SetRenderTargets: fewer surfaces than Count");
  if (Count >= 1 && TextureSurface(Surfaces[0])) CurrentTarget = Surfaces[0];
  if (Count >= 2 && TextureSurface(Surfaces[1])) SecondTarget = Surfaces[1];
  // These references keep the views alive while they are bound; Views below holds the same ones as
  // the plain array Direct3D expects.
  TargetViews.assign(size_t(std::max(Count, 0)), nullptr);
  std::vector<ID3D11RenderTargetView*> Views;
  for (int32_t I = 0; I < Count; ++I) {
    TDX11Surface* S = TextureSurface(Surfaces[size_t(I)]);
    APP_ASSERT(S != nullptr, u"TDX11Renderer.SetRenderTargets: not a texture surface");
    // The view is read only afterwards, when the texture has had the chance to make it.
    S->Texture->CreateResources();
    TargetViews[size_t(I)] = S->Texture->TargetView;
    Views.push_back(S->Texture->TargetView.Get());
  }
  // The order of Surfaces is the order of the shader's outputs; with a Count of 0 all targets are
  // unbound.
  DXDevice->Context->OMSetRenderTargets(UINT(Views.size()), Views.data(), nullptr);
  return true;
}

T3DSurface* TDX11Renderer::GetRenderTarget() {
  TDeviceLockGuard Lock;
  return CurrentTarget;
}

bool TDX11Renderer::GetBackBuffer(T3DSurface*& Surface) {
  TDeviceLockGuard Lock;
  // The out parameter is null exactly when the answer is false.
  Surface = Initialized ? BackBufferSurface.Get() : nullptr;
  return Initialized;
}

bool TDX11Renderer::SetViewport(const TRect& Rect, float MinDepth, float MaxDepth) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  // Kept unscaled, because Clear measures its rectangles against it.
  ViewportRect = Rect;
  // A window larger than its buffer is drawn at the buffer's scale.
  const TRect R = !Offscreen && CurrentTarget == BackBufferSurface.Get() && Device
                      ? ScaleRectToBuffer(Rect, {Device->Rect.Width(), Device->Rect.Height()}, BufferSize)
                      : Rect;
  // R is scaled only for the window's own buffer. If a window 20000 wide had a buffer of 10000, a
  // rectangle from 0 to 20000 would become one from 0 to 10000.
  Viewport = {float(R.Left), float(R.Top), float(R.Width()), float(R.Height()), MinDepth, MaxDepth};
  DXDevice->Context->RSSetViewports(1, &Viewport);
  return true;
}

bool TDX11Renderer::SetMatrix(uint8_t Kind, const TMatrix4& M) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  // The kinds build on each other and must be set in the order 0, 1, 2: kind 1 combines with the
  // stored base, kind 2 with that result. Only kind 2 reaches the shader, so a new base matrix has
  // no effect until 1 and 2 are set again.
  switch (Kind) {
    case 0: BaseMatrix = M; return true;
    case 1: MultiplyMatrix4(ViewMatrix, BaseMatrix, M); return true;
    case 2: {
      MultiplyMatrix4(FinalMatrix, ViewMatrix, M);
      if (!MatrixBuffer->Map()) return false;
      MatrixBuffer->SetMatrix(0, FinalMatrix, true);
      return MatrixBuffer->Unmap();
    }
    default: APP_ASSERT(false, u"TDX11Renderer.SetMatrix: unknown matrix kind"); return false;
  }
}

bool TDX11Renderer::SetTwoSided(bool Enabled) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  // Bound at once and in force until the next call or a resize, which goes back to no culling.
  return MakeRasterizerState(Enabled ? D3D11_CULL_NONE : D3D11_CULL_BACK);
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool TDX11Renderer::DrawVertexList(std::span<T3DTexture* const> ATextures, int32_t Count, T3DVertexList* List,
                                   TDrawOperator* Operator) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  APP_ASSERT(Count >= 0 && Count <= int32_t(ATextures.size()), u"TDX11Renderer.DrawVertexList: fewer textures than Count");
  TDX11DrawOperator* Op = nullptr;
  // An override stands in for every operator except the fill operator. The null test matters while
  // FillOperator has not been made: both pointers are then null, and comparing them alone would
  // send a null operator to the assertion below.
  if (OverrideOperator && (!Operator || Operator != FillOperator.Get())) {
    Op = OverrideOperator;
  } else {
    Op = dynamic_cast<TDX11DrawOperator*>(Operator);
    APP_ASSERT(Op != nullptr, u"TDX11Renderer.DrawVertexList: not a Direct3D 11 draw operator");
  }
  auto* VL = dynamic_cast<TDX11VertexList*>(List);
  APP_ASSERT(VL != nullptr, u"TDX11Renderer.DrawVertexList: not a Direct3D 11 vertex list");

  TDXShaderTextureParamsArray Stages(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    auto* T = dynamic_cast<TDX11Texture*>(ATextures[size_t(I)]);
    // A missing texture leaves its entry at the default, so the textures after it keep their stage
    // numbers.
    if (!T) continue;
    // Must come before ShaderView is read in the next step.
    T->CreateResources();
    Stages[size_t(I)] = {T->ShaderView, uint8_t(T->Filter != 0), T->WrapU, T->WrapV, T->LodBias,
                         uint8_t(T->SamplerInt & 0xFF)};
  }
  RefPtr<TDXPixelShaderParams> Params = New<TDXPixelShaderParams>(States.Get(), Op->Shader->Option, Stages);
  // Made at the operator's first draw and reused afterwards. It takes the layout of that first
  // vertex list and the pixel constants present at that moment, so parameters have to be set
  // before the first draw and later lists need the same layout.
  if (!Op->DrawingState) {
    Op->VertexLayout = VL->VertexStreams ? VL->VertexStreams->Params : VertexStreamLayout();
    Op->ConstLayout = MatrixBuffer->Params;
    TDXParamsArray PSBuffers;
    if (Op->PSConstants) PSBuffers.push_back(Op->PSConstants);
    Op->DrawingState = CreateDrawingState(DXDevice.Get(), Op->DevShader->Codes, Op->VertexLayout, {MatrixBuffer},
                                          std::move(PSBuffers));
    if (!Op->DrawingState) return false;
  }
  // Each step runs only if the one before it succeeded; when one fails, nothing is drawn or
  // counted, yet the method still answers true.
  if (Op->DrawingState->Apply(Params) && VL->VertexStreams && VL->VertexStreams->Bind() && VL->IndexList &&
      VL->IndexList->Bind()) {
    ID3D11SamplerState* Lookup = States->Sampler(LookupSamplerParam());
    // Bound after Apply, so this slot holds the lookup sampler at the draw whatever Apply put
    // there.
    DXDevice->Context->PSSetSamplers(UINT(LookupSamplerSlot), 1, &Lookup);
    // Negative counts are raised to 0 first, because as unsigned numbers they would become huge.
    DXDevice->Context->DrawIndexed(UINT(std::max(VL->IndexCount, 0)), UINT(std::max(VL->StartIndex, 0)), 0);
    ++DrawCalls;
  }
  return true;
}

bool TDX11Renderer::SetTexture(int32_t Stage, T3DTexture* Texture) {
  TDeviceLockGuard Lock;
  auto* T = dynamic_cast<TDX11Texture*>(Texture);
  // A texture of another type, null included, and a negative stage are refused before the context
  // is touched.
  if (!Initialized || !T || Stage < 0) return false;
  T->CreateResources();
  ID3D11ShaderResourceView* View = T->ShaderView.Get();
  DXDevice->Context->PSSetShaderResources(UINT(Stage), 1, &View);
  return true;
}

RefPtr<T3DTexture> TDX11Renderer::CreateTexture(uint8_t Format, const TPoint&, const TPoint& Size, bool MipMapped) {
  TDeviceLockGuard Lock;
  if (!Initialized) return nullptr;
  // Only the second size counts; the first one is ignored. The depth of 1 makes it a flat texture.
  return KeepMadeTexture(New<TDX11Texture>(this, Size.X, Size.Y, 1, Format, MipMapped));
}

RefPtr<T3DTexture> TDX11Renderer::CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) {
  TDeviceLockGuard Lock;
  if (!Initialized) return nullptr;
  return KeepMadeTexture(New<TDX11Texture>(this, Width, Height, Depth, TexVolume, false));
}

RefPtr<T3DTexture> TDX11Renderer::KeepMadeTexture(RefPtr<TDX11Texture> T) {
  // A texture whose resource the device refused is no texture: the caller sees the failure
  // (and, through ResourceState, whether video memory ran out) instead of an empty texture.
  const bool OutOfMemory = T->CreateResult == E_OUTOFMEMORY;
  // Written at every creation, so it describes only the latest one and has to be read before the
  // next texture is made.
  ResourceState = OutOfMemory ? 2 : 0;
  if (!T->Resource()) return nullptr;
  return T;
}

RefPtr<T3DVertexList> TDX11Renderer::CreateVertexList() {
  TDeviceLockGuard Lock;
  // Unlike a texture, a vertex list is made even while the renderer has no device.
  return New<TDX11VertexList>(this);
}

bool TDX11Renderer::SetDrawOperator(TDrawOperator* Operator) {
  TDeviceLockGuard Lock;
  // Null or an operator of another kind ends the override. The pointer holds no reference, so the
  // operator has to stay alive while it is set.
  OverrideOperator = dynamic_cast<TDX11DrawOperator*>(Operator);
  return true;
}

bool TDX11Renderer::SetShaderParam(int32_t Index, std::span<const float> Values) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  TDX11DrawOperator* Op = OverrideOperator;
  // Parameters go to the override operator only; without one, or with an index outside its range,
  // the call is ignored and still answers true.
  if (!Op || Index < 0 || Index >= Op->Shader->ParamCount) return true;
  std::vector<RefPtr<TConstBufferItem>>& Items = Op->ParamItems;
  // The first time, parameters must arrive as 0, 1, 2 and so on: with one stored, index 1 is
  // appended and index 2 is ignored.
  if (Index < int32_t(Items.size())) Items[size_t(Index)]->SetValues(Values);
  else if (Index == int32_t(Items.size())) Items.push_back(New<TConstBufferItem>(Values));
  else return true;  // parameters are set in order the first time
  // Only the last parameter triggers the upload. With three parameters, 0 and 1 are just stored
  // and setting 2 sends all three; a change to 0 alone waits until 2 is set again.
  if (Index != Op->Shader->ParamCount - 1) return true;

  if (!Op->PSConstants) {
    TDXParamTypeArray Types;
    for (const RefPtr<TConstBufferItem>& I : Items) {
      const size_t N = I->Values.size();
      APP_ASSERT(N >= 1 && N <= 4, u"TDX11Renderer.SetShaderParam: 1 to 4 values per parameter");
      // Relies on the float and vector types following each other in the enumeration: three values
      // give dxpt_Float + 2.
      Types.push_back(TDXParamType(dxpt_Float + (N - 1)));
    }
    TDXParamsList L;
    BuildParamsList(L, Types);
    // The layout is fixed by the number of values each parameter had at this point, so later calls
    // must keep those numbers.
    Op->PSConstants = New<TDXConstantBuffer>(DXDevice.Get(), L);
  }
  if (!Op->PSConstants->Map()) return true;
  // Runs on each way out of the method, so the buffer is not left mapped when it is drawn with.
  ScopeExit Unmap([&] { Op->PSConstants->Unmap(); });
  for (size_t I = 0; I < Items.size(); ++I) {
    const std::vector<float>& V = Items[I]->Values;
    switch (V.size()) {
      case 1: Op->PSConstants->SetFloat(int32_t(I), V[0]); break;
      case 2: Op->PSConstants->SetVector2(int32_t(I), {V[0], V[1]}); break;
      case 3: Op->PSConstants->SetVector3(int32_t(I), {V[0], V[1], V[2]}); break;
      case 4: Op->PSConstants->SetVector4(int32_t(I), {V[0], V[1], V[2], V[3]}); break;
      default: APP_ASSERT(false, u"TDX11Renderer.SetShaderParam: 1 to 4 values per parameter");
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Copies and read-back

namespace {

// Where a surface's pixels live for a copy.
struct TCopyPlace {
  // A reference of its own, so the resource stays alive until the copy has been issued.
  ComPtr<ID3D11Resource> Resource;
  // The mip level for a texture's surface; the render texture and the swap chain's buffer use 0.
  UINT Subresource = 0;
  TPoint Size;
  DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
};

bool CopyPlaceOf(TDX11Renderer* R, T3DSurface* Surface, TCopyPlace& P) {
  if (TDX11Surface* S = TextureSurface(Surface)) {
    TDX11Texture* T = S->Texture;
    // Textures of another renderer, volumes and read-back textures take no part in these copies.
    if (T->Renderer != R || T->Format == TexVolume || T->Format == TexReadBack) return false;
    T->CreateResources();
    // The level must exist in the texture. With a single array slice, the subresource number
    // equals the mip level.
    if (!T->Texture2D || S->Level >= T->GetMipLevelCount()) return false;
    P.Resource = ComPtr<ID3D11Resource>(T->Texture2D.Get());
    P.Subresource = UINT(S->Level);
    P.Size = T->LevelSize(S->Level);
    P.Format = DXGIFormatOfCode(T->Format);
    return true;
  }
  auto* RT = dynamic_cast<T3DSurfaceRT*>(Surface);
  if (!RT || RT->Renderer != R) return false;
  // Off screen, the renderer's own target stands for the render texture, since that is where the
  // frame is drawn.
  if (R->Offscreen) {
    if (!R->RenderTexture || !R->RenderTexture->Texture2D) return false;
    P.Resource = ComPtr<ID3D11Resource>(R->RenderTexture->Texture2D.Get());
    P.Size = R->RenderTexture->TexSize;
    P.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    return true;
  }
  ComPtr<ID3D11Texture2D> Buffer;
  if (FAILED(R->SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(Buffer.ReleaseAndGetAddressOf()))))
    return false;
  D3D11_TEXTURE2D_DESC D;
  Buffer->GetDesc(&D);
  P.Resource = ComPtr<ID3D11Resource>(Buffer.Get());
  // Size and format come from the buffer itself, which can be smaller than the window.
  P.Size = {int32_t(D.Width), int32_t(D.Height)};
  P.Format = D.Format;
  return true;
}

}  // namespace

bool TDX11Renderer::CopyRects(T3DSurface* Source, T3DSurface* Dest, std::span<const TRect> SourceRects,
                              std::span<const TRect> DestRects, int32_t Count) {
  TDeviceLockGuard Lock;
  if (!Initialized) return false;
  APP_ASSERT(Count <= int32_t(SourceRects.size()) && Count <= int32_t(DestRects.size()),
             u"TDX11Renderer.CopyRects: fewer rectangles than Count");
  TCopyPlace From, To;
  // The copy moves bytes without converting them, so both formats must be equal: a window's R, G,
  // B, A buffer cannot be copied to a B, G, R, A texture.
  if (!CopyPlaceOf(this, Source, From) || !CopyPlaceOf(this, Dest, To) || From.Format != To.Format) return false;
  const bool SameSubresource = From.Resource == To.Resource && From.Subresource == To.Subresource;
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& S = SourceRects[size_t(I)];
    const TRect& D = DestRects[size_t(I)];
    // Nothing is stretched; the smaller extent counts on each axis. A source of 100 by 50 and a
    // destination of 80 by 60 copy 80 by 50.
    int32_t X = D.Left, Y = D.Top, W = std::min(S.Width(), D.Width()), H = std::min(S.Height(), D.Height());
    int32_t SX = S.Left, SY = S.Top;
    // ClipCopyRects adjusts position, size and source corner together; a rectangle with nothing
    // left is skipped and the others still go ahead.
    if (W <= 0 || H <= 0 ||
        !ClipCopyRects(X, Y, W, H, SX, SY, {To.Size.X, To.Size.Y}, {From.Size.X, From.Size.Y}))
      continue;
    // Direct3D leaves a copy within one subresource undefined where the regions overlap.
    if (SameSubresource && X < SX + W && SX < X + W && Y < SY + H && SY < Y + H) continue;
    // Right and bottom are exclusive, so SX 5 with a width of 10 gives 5 to 15; a flat texture has
    // the depth range 0 to 1.
    const D3D11_BOX Box = {UINT(SX), UINT(SY), 0, UINT(SX + W), UINT(SY + H), 1};
    DXDevice->Context->CopySubresourceRegion(To.Resource.Get(), To.Subresource, UINT(X), UINT(Y), 0,
                                             From.Resource.Get(), From.Subresource, &Box);
  }
  return true;
}

bool TDX11Renderer::ReadTargetToBitmap(TBitmap* Dest) {
  TDeviceLockGuard Lock;
  if (!Initialized || !Dest) return false;
  ID3D11DeviceContext* C = DXDevice->Context.Get();
  if (Offscreen) {
    if (!RenderTexture || !RenderTexture->Texture2D || !ReadBackTexture || !ReadBackTexture->Texture2D) return false;
    TRect R;
    GetDeviceRect(R);
    // The render texture cannot be read by the processor, so it goes through the read-back
    // texture. CopyResource needs equal sizes, which is why both are always made with the same
    // Size.
    C->CopyResource(ReadBackTexture->Texture2D.Get(), RenderTexture->Texture2D.Get());
    // The smaller of the device's and the texture's size, so no row or column beyond the texture
    // is read.
    const TPoint Size{std::min(R.Width(), ReadBackTexture->Width), std::min(R.Height(), ReadBackTexture->Height)};
    return ReadStagingToBitmap(C, ReadBackTexture->Texture2D.Get(), Size, PixelFormatA8r8g8b8, false, Dest);
  }
  // A window's frame is the swap chain's buffer: it is copied into a staging texture of the
  // swap chain's own format (R, G, B, A bytes) and turned into B, G, R, A on the way out.
  ComPtr<ID3D11Texture2D> Buffer;
  if (FAILED(SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(Buffer.ReleaseAndGetAddressOf()))))
    return false;
  D3D11_TEXTURE2D_DESC D;
  Buffer->GetDesc(&D);
  D3D11_TEXTURE2D_DESC Have = {};
  if (WindowReadBack) WindowReadBack->GetDesc(&Have);
  // The staging texture is kept between reads and made anew only when the buffer's size or format
  // differs from it.
  if (!WindowReadBack || Have.Width != D.Width || Have.Height != D.Height || Have.Format != D.Format) {
    D3D11_TEXTURE2D_DESC S = {};
    S.Width = D.Width;
    S.Height = D.Height;
    S.MipLevels = 1;
    S.ArraySize = 1;
    S.Format = D.Format;
    S.SampleDesc = {1, 0};
    // A staging texture is the kind the processor can map for reading; it cannot be bound for
    // drawing, so no bind flags are set.
    S.Usage = D3D11_USAGE_STAGING;
    S.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (CheckWrapperResult(DXDevice->Device->CreateTexture2D(&S, nullptr, WindowReadBack.ReleaseAndGetAddressOf())))
      return false;
  }
  C->CopyResource(WindowReadBack.Get(), Buffer.Get());
  const bool RGBA = D.Format == DXGI_FORMAT_R8G8B8A8_UNORM;
  // Only the two 8-bit orders can be turned into the bitmap's format; RGBA tells
  // ReadStagingToBitmap whether red and blue change places.
  if (!RGBA && D.Format != DXGI_FORMAT_B8G8R8A8_UNORM) return false;
  return ReadStagingToBitmap(C, WindowReadBack.Get(), {int32_t(D.Width), int32_t(D.Height)}, PixelFormatA8r8g8b8, RGBA,
                             Dest);
}

}  // namespace app
