// The device model's own behaviour: engine access, device bookkeeping and the base operations.
#include "render3d/Dev3DCore.h"

#include <atomic>
#include <vector>

#include "foundation/SysLock.h"

namespace app {

namespace {

bool NoBackEnd() { return false; }

constinit std::atomic<T3DEngine*> TheEngine{nullptr};  // owned
// Guards only the making and the freeing of the engine.
constinit void* EngineMutex = nullptr;
constinit bool Initialized = false;

bool IsEmptyRect(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

}  // namespace

constinit TEngine3DFactory Engine3DFactory = nullptr;
constinit TIs3DAvailable Is3DAvailable = &NoBackEnd;

// ---------------------------------------------------------------------------------------------
// TDrawDevice

TDrawDevice::TDrawDevice(void* AHandle) : Handle(AHandle) {
  Renderers = New<TList>();
  Listeners = New<TList>();
}

void TDrawDevice::SetGeometry(const TRect& ARect, const TPoint& AOrigin, uint8_t AMonitorMode) {
  // When this holds, Rect keeps its stored value: going from {0, 0, 0, 0} to {3, 3, 3, 3} with the
  // same origin and mode returns early, and no renderer is told.
  const bool SameRect = ARect == Rect || (IsEmptyRect(ARect) && IsEmptyRect(Rect));
  if (SameRect && AOrigin == Origin && AMonitorMode == MonitorMode) return;
  Rect = ARect;
  Origin = AOrigin;
  MonitorMode = AMonitorMode;
  // A renderer may leave the list while it reacts; the others are told all the same.
  const std::vector<TRefObject*> Current(Renderers->Items.begin(), Renderers->Items.begin() + Renderers->Count);
  // The copy holds uncounted pointers, so each is looked up in the live list before it is used: a
  // renderer disposed meanwhile has removed itself there.
  for (TRefObject* R : Current)
    if (Renderers->IndexOf(R) >= 0) static_cast<T3DRenderer*>(R)->GeometryChanged();
}

void TDrawDevice::GetBounds(TRect& R) const {
  // Only the size of Rect counts, not its corner: {10, 10, 110, 60} at Origin (200, 300) gives
  // {200, 300, 300, 350}.
  R = {Origin.X, Origin.Y, Origin.X + Rect.Width(), Origin.Y + Rect.Height()};
}

void TDrawDevice::Dispose() {
  // Listeners go first, while Renderers still exists, so that a renderer released in answer to a
  // listener's disposal can still take itself off the list.
  if (Listeners) Listeners->Clear();
  Listeners.Reset();
  if (Renderers) {
    // Renderers may outlive the device. With Device null, their own Dispose no longer reaches for
    // it; the list then drops its entries without freeing them, as it doesn't own them.
    for (int32_t I = 0; I < Renderers->Count; ++I) static_cast<T3DRenderer*>(Renderers->Get(I))->Device = nullptr;
    Renderers->ClearPointers();
  }
  Renderers.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// T3DRenderer

T3DRenderer::T3DRenderer(TDrawDevice* ADevice) : Device(ADevice) {
  if (Device) Device->Renderers->Add(this);
}

void T3DRenderer::Dispose() {
  if (Device && Device->Renderers) Device->Renderers->Remove(this);
  Device = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TDevShader, TDrawOperator

bool TDevShader::LoadCode(const std::string& Code) { return Compile(0, Code) && Compile(1, Code); }

// Data is taken as source text for one stage; its length comes from the span, so it needs no
// terminating zero.
bool TDevShader::LoadCodeBuffer(uint8_t Stage, std::span<const uint8_t> Data) {
  return Compile(Stage, std::string(Data.begin(), Data.end()));
}

TDrawOperator::TDrawOperator(TDevShader* AShader, T3DRenderer* ARenderer) {
  APP_ASSERT(AShader != nullptr);
  APP_ASSERT(ARenderer != nullptr);
  Shader = AShader;
  Renderer = ARenderer;
}

void TDrawOperator::Dispose() {
  Shader.Reset();
  Renderer = nullptr;
  inherited::Dispose();
}

RefPtr<TDrawOperator> CreateDrawOperatorFromCode(T3DRenderer* Renderer, const std::string& Code, uint8_t Option,
                                                 int32_t ParamCount) {
  if (!Renderer) return nullptr;
  T3DEngine* Engine = Global3DEngine();
  if (!Engine) return nullptr;
  RefPtr<TDevShader> Shader = Engine->CreateDevShader(Option, ParamCount);
  if (!Shader) return nullptr;
  Shader->LoadCode(Code);  // a shader without code makes no operator below
  // The operator keeps its own counted reference to the shader, so the local one may end here.
  return Shader->CreateDrawOperator(Renderer);
}

// ---------------------------------------------------------------------------------------------
// The engine

T3DEngine* Global3DEngine() {
  // Once the engine exists, callers take this path without the lock.
  if (T3DEngine* E = TheEngine.load()) return E;
  Initialize_Dev3DCore();
  SysLockEnter(EngineMutex);
  ScopeExit Leave([] { SysLockLeave(EngineMutex); });
  // Checked again under the lock, since another thread may have made the engine after the first
  // look. Detach hands the reference over to TheEngine, and FreeGlobal3DEngine gives it up.
  if (!TheEngine.load() && Engine3DFactory) TheEngine.store(Engine3DFactory().Detach());
  return TheEngine.load();
}

void FreeGlobal3DEngine() {
  if (!EngineMutex) return;
  SysLockEnter(EngineMutex);
  ScopeExit Leave([] { SysLockLeave(EngineMutex); });
  // The pointer is cleared before the engine is freed, so a later Global3DEngine call makes a new
  // one through the factory.
  Free(TheEngine.exchange(nullptr));
}

void Initialize_Dev3DCore() {
  if (Initialized) return;
  Initialized = true;
  Initialize_SysLock();
  // Finalizing leaves the mutex in place, so a second initialization reuses it.
  if (!EngineMutex) SysLockCreate(EngineMutex);
  RegisterModuleFinalizer(&Finalize_Dev3DCore);
}

void Finalize_Dev3DCore() {
  if (!Initialized) return;
  Initialized = false;
  FreeGlobal3DEngine();
}

}  // namespace app
