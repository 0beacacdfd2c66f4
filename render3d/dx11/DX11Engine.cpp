// The Direct3D 11 engine, the off-screen device and the wrapper's result check.
#include "render3d/dx11/DX11Engine.h"

#include <vector>

#include "foundation/kxLog.h"
#include "foundation/kxStringUtils.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/dx11/DX11DevShader.h"
#include "render3d/dx11/DX11Renderer.h"
#include "winapp/win/kxScreen.h"

namespace app {

namespace {
// Set by the first Initialize_DX11Engine, so that a later call leaves the two hooks as they are.
constinit bool Initialized = false;

RefPtr<T3DEngine> MakeDX11Engine() { return New<TDX11Engine>(); }
// A form asks before it draws through Direct3D: without any device it draws through GDI.
bool HasDX11() { return CanMakeDX11Device(); }
}  // namespace

bool CheckWrapperResult(int32_t HR) {
  // Only zero counts as success here: a positive code such as S_FALSE (1) is reported as a failure
  // too, unlike with the SUCCEEDED macro.
  if (HR == 0) return false;
  std::u16string LogText, DebugText;
  WrapperErrorTexts(HR, LogText, DebugText);
  // The gate decides only about logging; a repeated failure still answers true.
  if (!DeviceFailureLogGate().FirstOfKind(LogText)) return true;
  GetGlobalLog()->Add(LogText);
  DebugOutputText(DebugText);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TDX11Engine

RefPtr<TRendererDevice> TDX11Engine::CreateOffscreenDevice(int32_t Width, int32_t Height) {
  RefPtr<TWinOffscreenDevice> D = New<TWinOffscreenDevice>(nullptr);
  // Made here because SetSize can return before it makes a window, for instance when the size
  // asked for is empty.
  D->Window = New<TDumbWindow>();
  D->SetSize(Width, Height);
  return D;
}

int32_t TDX11Engine::GetAdapterIndex(const TRect& Rect) {
  TScreen* S = Screen();
  // The rectangles are gathered in monitor order, so the index found in the list is the monitor's
  // own number.
  std::vector<TRect> Monitors(size_t(S->GetMonitorCount()));
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) S->GetMonitor(I)->GetBoundsRect(Monitors[size_t(I)]);
  return AdapterIndexForRect(Monitors, Rect);
}

int32_t AdapterIndexForRect(std::span<const TRect> MonitorRects, const TRect& Rect) {
  // A negative answer from BestOverlap is raised to 0, so the result can be used as an index.
  return std::max(BestOverlap(MonitorRects, Rect), 0);
}

bool TDX11Engine::GetAdapterDesc(const std::u16string& Name, int32_t AdapterIndex, DXGI_ADAPTER_DESC& Desc) {
  // A failed call leaves Factory null, so the next question tries again; a factory once made is
  // kept until Dispose.
  if (!Factory) CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(Factory.ReleaseAndGetAddressOf()));
  // The name is compared in lower case, so "Vendor" is accepted as well.
  if (!Factory || AdapterIndex < 0 || LowerCase(Name) != u"vendor") return false;
  ComPtr<IDXGIAdapter> Adapter;
  if (FAILED(Factory->EnumAdapters(UINT(AdapterIndex), Adapter.ReleaseAndGetAddressOf()))) return false;
  Desc = {};
  return SUCCEEDED(Adapter->GetDesc(&Desc));
}

int32_t TDX11Engine::GetAdapterInt(const std::u16string& Name, int32_t AdapterIndex) {
  DXGI_ADAPTER_DESC Desc;
  return GetAdapterDesc(Name, AdapterIndex, Desc) ? int32_t(Desc.VendorId) : 0;
}

void TDX11Engine::GetAdapterString(std::u16string& Text, const std::u16string& Name, int32_t AdapterIndex) {
  Text.clear();
  DXGI_ADAPTER_DESC Desc;
  if (GetAdapterDesc(Name, AdapterIndex, Desc)) Text = FromWide(Desc.Description, int32_t(std::size(Desc.Description)));
}

bool TDX11Engine::GetAdapterInfo(TAdapterInfo& Info, int32_t AdapterIndex) {
  TScreen* S = Screen();
  // AdapterIndex is used as a monitor number; when the screen knows no such monitor, a temporary
  // one with a null handle answers for its bounds.
  if (TScreen::TMonitor* M = S->GetMonitor(AdapterIndex)) M->GetBoundsRect(Info.MonitorRect);
  else kxScreen::TMonitor(nullptr, AdapterIndex).GetBoundsRect(Info.MonitorRect);
  // Rate and depth are asked of the screen as a whole, so they do not depend on AdapterIndex.
  Info.RefreshRate = S->GetRefreshRate();
  Info.BitsPerPixel = S->GetBitsPerPixel();
  return true;
}

RefPtr<T3DRenderer> TDX11Engine::CreateRenderer(TDrawDevice* Device, const TAdapterInfo& Info) {
  return New<TDX11Renderer>(Device, Info);
}

RefPtr<TDevShader> TDX11Engine::CreateDevShader(uint8_t Option, int32_t ParamCount) {
  return New<TDX11DevShader>(Option, ParamCount);
}

void TDX11Engine::PrepareDevice() {
  if (Preparer) return;
  Preparer = New<TDX11DevicePreparer>();
  // A preparer whose thread did not start is dropped, so AnswerAhead gives no answer and
  // CanMakeDX11Device makes its own probe.
  if (!Preparer->Begin()) Preparer.Reset();
}

TPreparedState TDX11Engine::PreparedState() { return Preparer ? Preparer->State() : TPreparedState::NoneMade; }

std::optional<bool> TDX11Engine::AnswerAhead() {
  if (Preparer) return Preparer->Answer();
  if (MadeAheadTaken) return true;
  return std::nullopt;
}

TMadeDX11Device TDX11Engine::TakePreparedDevice() {
  if (!Preparer) return {};
  // Take waits for the thread, so the preparer is dropped only after its work has ended.
  TMadeDX11Device Made = Preparer->Take();
  Preparer.Reset();
  // Set only for a real device: after a failed preparation AnswerAhead answers nothing, and the
  // ordinary probe decides.
  if (Made.Device) MadeAheadTaken = true;
  return Made;
}

TMadeDX11Device TakePreparedDX11Device() {
  // The cast gives null both for no engine and for an engine of another kind.
  auto* E = dynamic_cast<TDX11Engine*>(Global3DEngine());
  return E ? E->TakePreparedDevice() : TMadeDX11Device();
}

std::optional<bool> PreparedDX11DeviceAnswer() {
  auto* E = dynamic_cast<TDX11Engine*>(Global3DEngine());
  return E ? E->AnswerAhead() : std::nullopt;
}

void TDX11Engine::Dispose() {
  // Its thread ends before the engine does.
  if (Preparer) Preparer->Take();
  Preparer.Reset();
  Factory.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TWinOffscreenDevice

void TWinOffscreenDevice::SetSize(int32_t Width, int32_t Height) {
  const TRect R{0, 0, Width, Height};
  if (R == Rect) return;
  if ((Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) && (Width <= 0 || Height <= 0)) return;
  if (!Window) Window = New<TDumbWindow>();
  Window->SetBounds(R);
  // Handle is stored before SetGeometry tells the renderers, so they find the window that belongs
  // to the new size.
  Handle = Window->Handle;
  SetGeometry(R, {0, 0}, 0);
}

void TWinOffscreenDevice::Dispose() {
  Window.Reset();
  inherited::Dispose();
}

void Initialize_DX11Engine() {
  if (Initialized) return;
  Initialized = true;
  Engine3DFactory = &MakeDX11Engine;
  Is3DAvailable = &HasDX11;
}

}  // namespace app
