// The scene: binding and replacing the renderer, frames and their pacing, the camera's matrices,
// the render-target stack, listeners, the quad shader cache and the quad operations.
#include "render3d/Dev3DApp2.h"

#include <algorithm>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/SysLock.h"
#include "foundation/kxLog.h"
#include "render3d/DX11ShaderBlobs.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {

bool IsEmptyRect(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
// Empty rectangles count as equal wherever they lie, so a window without area can move without
// looking changed.
bool SameRect(const TRect& A, const TRect& B) { return A == B || (IsEmptyRect(A) && IsEmptyRect(B)); }

// The lowest byte comes first: 0x80402010 gives {0x10, 0x20, 0x40, 0x80}.
TFColorA ColorOf(uint32_t C) { return {uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), uint8_t(C >> 24)}; }

TMatrix4 Identity() {
  TMatrix4 M;
  for (int32_t I = 0; I < 4; ++I) M.M[I][I] = 1;
  return M;
}

// The rectangle the renderer is made for, and whether the device is shown on a whole monitor.
void DeviceRectOf(TDrawDevice* Device, TRect& R, bool& Monitor) {
  Monitor = Device->MonitorMode != 0;
  // The device's own rectangle remains the answer in monitor mode too when no monitor rectangle is
  // found for its bounds.
  R = Device->Rect;
  if (!Monitor) return;
  TRect Bounds;
  Device->GetBounds(Bounds);
  TRect M;
  if (DisplayMonitorRect(Bounds, M)) R = M;
}

T3DPoint PointOnAxes(const T3DPoint& Origin, const T3DPoint& AxisX, const T3DPoint& AxisY, float X, float Y) {
  return Point3DAddVector(Point3DAddVector(Origin, ScaleVector3D(AxisX, X)), ScaleVector3D(AxisY, Y));
}

}  // namespace

T3DEngine* Get3DEngine() { return Global3DEngine(); }

// The pause starts at FirstRetryDelay and doubles with each failure up to MaxRetryDelay; a delay
// of 0 means that no failure is pending.
int32_t NextRetryDelay(int32_t Delay) {
  if (Delay <= 0) return FirstRetryDelay;
  return std::min(Delay * 2, MaxRetryDelay);
}

// The interval is in milliseconds and a little shorter than a refresh period: 144 Hz gives 1000 /
// 144 - 1 = 5. Rates up to 60 share 15, a rate below 1 is treated as 60, and very high rates stop
// at 1 so that the interval never reaches zero.
int32_t FrameIntervalForRate(int32_t Rate) {
  if (Rate < 1) Rate = 60;
  if (Rate <= 60) return 15;
  return std::max(1000 / Rate - 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Listeners and the device's messenger

TScreenEvent::TScreenEvent(T3DScreen* AScreen) : Screen(AScreen) {
  if (!Screen) return;
  // A new listener goes to the head of the list, so the latest one is notified first.
  Next = Screen->FirstEvent;
  Screen->FirstEvent = this;
}

void TScreenEvent::Notify(int32_t Code, void* Data) {
  if (OnNotify) OnNotify(Screen, Code, Data);
}

// Unlinks the listener from its screen's list. If the screen went first, its Dispose has already
// cleared Screen, and the list is not touched.
void TScreenEvent::Dispose() {
  if (Screen) {
    if (Screen->FirstEvent == this) {
      Screen->FirstEvent = Next;
    } else {
      for (TScreenEvent* P = Screen->FirstEvent; P; P = P->Next)
        if (P->Next == this) {
          P->Next = Next;
          break;
        }
    }
  }
  Screen = nullptr;
  Next = nullptr;
  OnNotify = {};
  inherited::Dispose();
}

// With Screen still set, the messenger is going away before the screen: the screen's pointers to
// the device and to this messenger are cleared so that it uses neither again. T3DScreen::Dispose
// clears Screen beforehand to skip this.
void TDeviceKilledMessenger::Dispose() {
  if (Screen) {
    Screen->DrawDevice = nullptr;
    Screen->Messenger = nullptr;
    Screen = nullptr;
  }
  inherited::Dispose();
}

void T3DScreen::NotifyListeners(int32_t Code, void* Data) {
  for (TScreenEvent* E = FirstEvent; E;) {
    // Next is read before the call because a listener disposed during it has its Next cleared,
    // which would end the walk early.
    TScreenEvent* Next = E->Next;
    if (E->Screen) E->Notify(Code, Data);
    E = Next;
  }
}

// ---------------------------------------------------------------------------------------------
// Construction, binding and the renderer

T3DScreen::T3DScreen() {
  TargetStack = New<TList>();
  ObjList = New<TList>();
  ObjListLock = New<TCriticalSection>();
  DeviceLock = New<TCriticalSection>();
  QuadBuffer = New<TVertexBuffer>(this);
  ColorBuffer = New<TVertexBuffer>(this);
  RefreshRate = DisplayRefreshRate();
  FrameInterval = FrameIntervalForRate(RefreshRate);
  FollowedChanges = DisplayChangeCount();
}

void T3DScreen::FollowDisplay() {
  TRect Bounds;
  DrawDevice->GetBounds(Bounds);
  const uint32_t Changes = DisplayChangeCount();
  // Runs at every outermost BeginDraw, so the profile and rate are looked up only after the
  // window's bounds or the display change count differ.
  if (SameRect(Bounds, FollowedBounds) && Changes == FollowedChanges) return;
  FollowedBounds = Bounds;
  FollowedChanges = Changes;
  // A monitor of another colour profile (or a profile the new display mode brought) is told to
  // whoever prepares colours for the display.
  if (std::u16string Profile = DisplayColorProfileNameAt(Bounds); Profile != MonitorProfileName) {
    MonitorProfileName = std::move(Profile);
    ++MonitorProfileChanges;
  }
  // A window moved to a monitor of another rate (or a new display mode) is paced for it; the
  // same rate keeps the interval as it was set.
  const int32_t Rate = DisplayRefreshRateAt(Bounds);
  // A reported rate of 0 or 1 is not taken as a real one; the previous pace stays.
  if (Rate <= 1 || Rate == RefreshRate) return;
  RefreshRate = Rate;
  FrameInterval = FrameIntervalForRate(Rate);
}

bool T3DScreen::IsDeviceReady() const {
  // Loading threads ask too: the renderer cannot be replaced while the lock is held.
  ScopedEnter Guard(*DeviceLock);
  return Renderer && Renderer->DeviceState != 1 && !RendererKilled;
}

// The reference returned keeps the renderer alive after the lock is left, even if the screen
// replaces it meanwhile. IsDeviceReady enters the same lock again, so the lock must allow re-entry
// by its own thread.
RefPtr<T3DRenderer> T3DScreen::ReadyRenderer() const {
  ScopedEnter Guard(*DeviceLock);
  return IsDeviceReady() ? Renderer : nullptr;
}

void T3DScreen::SetDrawDevice(TDrawDevice* Device) {
  APP_ASSERT(Device != nullptr, u"DrawDevice=nil");
  TRect R;
  bool M = false;
  DeviceRectOf(Device, R, M);
  // Nothing is rebuilt when device, mode and rectangle are all as before, so repeated calls are
  // cheap.
  if (Device == DrawDevice && M == MonitorMode && SameRect(R, Rect)) return;
  const bool NewDevice = Device != DrawDevice;
  if (NewDevice) {
    if (!Messenger) {
      RefPtr<TDeviceKilledMessenger> K = New<TDeviceKilledMessenger>();
      K->Screen = this;
      Messenger = K.Detach();  // the device's listener list holds it from here on
    } else if (DrawDevice) {
      // The one messenger moves along with the screen: it leaves the old device's list before it
      // joins the new one, or the end of the old device would still reach this screen.
      DrawDevice->Listeners->Remove(Messenger);
    }
    Device->Listeners->Add(Messenger);
  }
  if (NewDevice || MonitorMode || M) ReleaseDeviceObjects();
  Rect = R;
  DrawDevice = Device;
  MonitorMode = M;
  WindowHandle = Device->Handle;
  MakeRendererAgain();
}

void T3DScreen::CreateRenderer() {
  // Without an area there is nothing to draw on; the current renderer and camera are left as they
  // are.
  if (IsEmptyRect(Rect)) return;
  // The camera is reset to the whole rectangle at scale 1 even if no renderer results; the first
  // BeginDraw of a new renderer applies it.
  Camera.Viewport = {0, 0, Rect.Width(), Rect.Height()};
  Camera.View = RectToFloatRect(Rect);
  Camera.Size = {float(Rect.Width()), float(Rect.Height())};
  ReleaseRenderer();
  T3DEngine* Engine = Get3DEngine();
  // This and the later early returns leave Renderer null, which MakeRendererAgain counts as a
  // failed attempt.
  if (!DrawDevice || !Engine || !Engine->IsAvailable()) return;
  TRect Bounds;
  DrawDevice->GetBounds(Bounds);
  AdapterIndex = Engine->GetAdapterIndex(Bounds);
  TAdapterInfo Info;
  if (!Engine->GetAdapterInfo(Info, AdapterIndex)) return;
  Info.AdapterIndex = AdapterIndex;
  RefPtr<T3DRenderer> Made = Engine->CreateRenderer(DrawDevice, Info);
  if (!Made) return;
  Made->OnKilled = BindMethod<&T3DScreen::RendererKilledHandler>(this);
  // The lock covers only the hand-over, not the creation, so loading threads are not held up while
  // the device is made. The loss handler is bound before any of them can get the renderer.
  ScopedEnter Guard(*DeviceLock);
  Renderer = std::move(Made);
}

void T3DScreen::ReleaseRenderer() {
  // Quads still waiting in a batch are drawn while their renderer exists.
  FlushQuads();
  RefPtr<T3DRenderer> Old;
  {
    // From here on no loading thread can make a device object with it; one that was making
    // or filling a texture has finished.
    ScopedEnter Guard(*DeviceLock);
    Old = std::move(Renderer);
  }
  if (Old) {
    // Textures lose their resources with the renderer, and vertex lists and operators refer to
    // it: nothing made by it may be used once it is gone, or with another renderer.
    ReleaseDeviceObjects();
    // The handler is removed before the last reference held here goes, so the old renderer's
    // teardown cannot report a loss to the screen.
    Old->OnKilled = {};
    Old.Reset();
  }
  // Clearing the loss mark keeps the next renderer from looking lost at once, and clearing
  // WasReady makes BeginDraw prepare the shader operators for it.
  RendererKilled = false;
  WasReady = false;
  // The stacked surfaces belong to the old renderer. With the stack empty, BeginDraw pushes the
  // new renderer's own target.
  if (TargetStack) TargetStack->Clear();
  TargetOrigin = {};
  NotifyListeners(ScreenEventRendererReleased, nullptr);
}

// Comparing the sender ignores a report from a renderer that has already been replaced.
void T3DScreen::RendererKilledHandler(TRefObject* Sender) {
  // A renderer may report its loss from inside one of its own calls: it is only marked here and
  // replaced at the next outermost BeginDraw.
  if (Sender == Renderer.Get()) RendererKilled = true;
}

// Chooses between doing nothing, resizing and making the renderer again. A changed size or mode on
// the same window handle only needs GeometryChanged; a missing or lost renderer, or a new handle,
// needs a new one.
void T3DScreen::CheckDevice() {
  if (!DrawDevice) return;
  FollowDisplay();
  TRect R;
  bool M = false;
  DeviceRectOf(DrawDevice, R, M);
  const bool Lost = Renderer && !IsDeviceReady();
  const bool SameHandle = DrawDevice->Handle == WindowHandle;
  const bool Same = SameRect(R, Rect) && SameHandle && M == MonitorMode;
  if (Renderer && !Lost && Same) return;
  // A renderer that could not be made (or lost its device again at once) is tried again after a
  // growing pause, unless the window changed meanwhile.
  if (Same && RetryDelay > 0 && int32_t(SysTimeMs() - RetryAt) < 0) return;
  // The new state is stored first because CreateRenderer reads Rect, and because the next call
  // compares against these values.
  MonitorMode = M;
  Rect = R;
  WindowHandle = DrawDevice->Handle;
  // A resize that fails marks the renderer lost: it is made again at the next frame.
  if (Renderer && !Lost && SameHandle) Renderer->GeometryChanged();
  else MakeRendererAgain();
}

void T3DScreen::MakeRendererAgain() {
  CreateRenderer();
  if (IsDeviceReady()) {
    // A pending retry delay means that an earlier failure was logged, so only then is the recovery
    // logged.
    if (RetryDelay > 0) GetGlobalLog()->Add(u"T3DScreen: the graphics device was made again");
    RetryDelay = 0;
    return;
  }
  if (IsEmptyRect(Rect)) return;  // nothing to make a renderer for: not a failure
  if (RetryDelay == 0)
    GetGlobalLog()->Add(u"T3DScreen: no graphics device could be made for the window; it is tried again");
  RetryDelay = NextRetryDelay(RetryDelay);
  // The sum may wrap around with the 32-bit clock. CheckDevice therefore tests the sign of the
  // difference: at clock 0xFFFFFF00 with a delay of 0x200 the time is 0x100, and the difference is
  // still negative until then.
  RetryAt = SysTimeMs() + uint32_t(RetryDelay);
}

void T3DScreen::ReleaseDeviceObjects() {
  // Waiting quads refer to textures that are about to lose their resources, so they are drawn
  // first.
  FlushQuads();
  if (!ObjListLock) return;
  ScopedEnter Guard(*ObjListLock);
  for (int32_t I = 0; I < ObjList->Count; ++I) static_cast<T3DObject*>(ObjList->Get(I))->ReleaseDeviceTexture();
}

// Batches nest: inner ends only lower the count, and the outermost one draws what was collected.
void T3DScreen::EndQuadBatch() {
  APP_ASSERT(BatchNesting > 0, u"T3DScreen.EndQuadBatch without BeginQuadBatch");
  if (--BatchNesting == 0) FlushQuads();
}

void T3DScreen::FlushQuads() {
  // OpenBatch is cleared before Flush runs, so a FlushQuads reached from inside it finds nothing
  // open and does not recurse.
  if (TVertexBuffer* B = std::exchange(OpenBatch, nullptr)) B->Flush();
}

// For callers that use the renderer directly: collected quads are drawn first, which keeps the
// drawing order. The result is null when there is no renderer.
T3DRenderer* T3DScreen::DrawingRenderer() {
  FlushQuads();
  return Renderer;
}

// The age is counted in finished frames. With Frames = 2 at frame 100, a texture last used in
// frame 98 is released and one used in frame 99 is kept.
void T3DScreen::ReleaseUnusedTextures(int32_t Frames) {
  if (!ObjListLock) return;
  ScopedEnter Guard(*ObjListLock);
  for (int32_t I = 0; I < ObjList->Count; ++I)
    if (auto* T = dynamic_cast<TCustomTexture*>(ObjList->Get(I)); T && FrameCount - T->LastUsedFrame >= Frames)
      T->ReleaseDeviceTexture();
}

// ---------------------------------------------------------------------------------------------
// Frames

void T3DScreen::BeginDraw() {
  // Only the outermost call does the work. The count rises even when no device is ready, so each
  // BeginDraw needs its EndDraw in any case.
  if (++DrawNesting > 1) return;
  CheckDevice();
  // The flag is read and cleared in one step, so a shortage reported by another thread just
  // afterwards is kept for the next frame.
  if (VideoMemoryShort.exchange(false)) {
    GetGlobalLog()->Add(u"T3DScreen: video memory ran out; textures not used lately are freed");
    ReleaseUnusedTextures(2);
  }
  const bool Ready = IsDeviceReady();
  if (Ready && !WasReady && Renderer) {
    // A new renderer: every shader gets its operator at once, not at its first draw.
    ScopedEnter Guard(*ObjListLock);
    for (int32_t I = 0; I < ObjList->Count; ++I)
      if (auto* S = dynamic_cast<TShader*>(ObjList->Get(I))) S->GetDeviceShader();
  }
  WasReady = Ready;
  if (!Ready) return;
  Renderer->SetTwoSided(true);
  ColorBuffer->Allocate(2, 2);
  QuadBuffer->Allocate(18, 2);
  // The stack is empty at the first frame of a renderer. Its own target becomes the bottom entry,
  // and the camera is applied without a shift.
  if (TargetStack->Count == 0) {
    PushTarget({0, 0}, Renderer->GetRenderTarget());
    TScreenCamera C = Camera;
    C.ShiftX = 0;
    C.ShiftY = 0;
    SetCamera(C);
  }
  Renderer->BeginScene();
}

bool T3DScreen::EndDraw(bool DoPresent) {
  APP_ASSERT(DrawNesting >= 1, u"T3DScreen.EndDraw without BeginDraw");
  // The flush comes before anything else, so inner calls also draw their quads before the code
  // around them continues.
  FlushQuads();
  --DrawNesting;
  // An inner call answers true; the outermost one answers false when the device is not ready, and
  // that frame is neither counted nor presented.
  if (DrawNesting > 0 || !IsDeviceReady()) return DrawNesting > 0;
  ++FrameCount;
  bool Result = Renderer->EndScene();
  // When presenting, the result of Present replaces that of EndScene.
  if (DoPresent) Result = Present({0, 0, Rect.Width(), Rect.Height()}, nullptr, 1);
  return Result;
}

bool T3DScreen::Present(const TRect& R, void* Window, int32_t Flag) {
  WaitFrameInterval();
  // A device lost here marks the renderer; it is replaced at the next frame.
  const bool Result = Renderer && Renderer->Present(R, Window, R, Window, Flag);
  // The time is taken after the call, so the interval runs from the end of one present to the
  // start of the next. It is also set after a failure, which keeps failing frames paced.
  LastPresentTime = SysTimeMs();
  return Result;
}

void T3DScreen::WaitFrameInterval() {
  // Unsigned subtraction stays right when the millisecond clock wraps.
  const uint32_t Elapsed = SysTimeMs() - LastPresentTime;
  // The sleep is one millisecond short of the remainder, as sleeping tends to overrun: with an
  // interval of 15 and 5 elapsed it asks for 9.
  if (int64_t(Elapsed) < FrameInterval) SleepMs(uint32_t(std::max<int64_t>(FrameInterval - int64_t(Elapsed) - 1, 0)));
}

// Gives a frame that presents nothing the same pace, so that a loop which skips drawing does not
// spin.
void T3DScreen::PaceSkippedFrame() {
  WaitFrameInterval();
  LastPresentTime = SysTimeMs();
}

void T3DScreen::Clear(uint32_t Color, bool WithDepth) {
  FlushQuads();
  if (!IsDeviceReady()) return;
  TRect T;
  GetTargetRect(T);
  // The rectangle covers the larger of target and screen with a pixel to spare on each side: a 256
  // x 256 target on an 800 x 600 screen gives {-1, -1, 801, 601}.
  const TRect All[1] = {{-1, -1, std::max(T.Width(), Rect.Width()) + 1, std::max(T.Height(), Rect.Height()) + 1}};
  Renderer->Clear(All, 1, ColorOf(Color), 1.0f, WithDepth ? 3 : 1);
}

void T3DScreen::ClearRect(uint32_t Color, const TRect& R) {
  FlushQuads();
  if (!IsDeviceReady()) return;
  const TRect One[1] = {R};
  Renderer->Clear(One, 1, ColorOf(Color), 0.0f, 1);
}

// ---------------------------------------------------------------------------------------------
// Camera and targets

void T3DScreen::SetCamera(const TScreenCamera& C) {
  // Collected quads belong to the old matrices and must be drawn before these change.
  FlushQuads();
  // An empty viewport would lead to divisions by zero below. In that case, or without a device,
  // the stored camera does not change either.
  if (!IsDeviceReady() || IsEmptyRect(C.Viewport)) return;
  Renderer->SetViewport(C.Viewport, 0.0f, 1.0f);
  Camera = C;
  const double VW = C.Viewport.Width(), VH = C.Viewport.Height();
  InvViewWidth = 1.0 / VW;
  InvViewHeight = 1.0 / VH;
  const double ViewW = double(C.View.Right) - C.View.Left, ViewH = double(C.View.Bottom) - C.View.Top;
  // The scale shows an area of C.Size within C.View: a size of 800 in a view 400 wide gives 0.5.
  // C.Size must not be zero.
  ScaleX = ViewW / C.Size.X;
  ScaleY = ViewH / C.Size.Y;
  InvScaleX = 1.0 / ScaleX;
  InvScaleY = 1.0 / ScaleY;
  // With a viewport as wide as C.Size this is simply C.View.Left; otherwise it also centres the
  // difference. A viewport of 400 with size and view of 800 gives 0 - 200 + 400 = 200.
  CenterX = C.View.Left - VW * ScaleX * 0.5 + ViewW * 0.5;
  CenterY = C.View.Top - VH * ScaleY * 0.5 + ViewH * 0.5;

  const TFloatPoint PO = Renderer->GetPixelOffset();
  const double IW = InvViewWidth, IH = InvViewHeight;
  const double A = -2.0 * PO.X * IW, B = 2.0 * PO.Y * IH, T = PerspectiveFactor;
  auto F = [](double V) { return static_cast<float>(V); };
  // Target pixels to clip space, with the depth that divides for the perspective.
  TMatrix4 M0 = Identity();
  // In an 800 x 600 viewport at the camera's origin and without a pixel offset, x = 0 and 800 map
  // to -1 and 1, and y = 0 and 600 map to 1 and -1, since y points up in clip space.
  M0.M[0][0] = F(2 * IW);
  M0.M[1][1] = F(-2 * IH);
  M0.M[2][0] = F(A * IH);
  M0.M[2][1] = F(B * IH);
  M0.M[2][2] = F(T / C.Size.Y);
  M0.M[3][0] = F(A - 2 * (C.Viewport.Left - double(C.Origin.X)) * IW - 1);
  M0.M[3][1] = F(2 * (C.Viewport.Top - double(C.Origin.Y)) * IH + B + 1);
  // Depth 0 comes out of this matrix as 1, and M2 turns that into the divisor, so flat content
  // keeps its pixel positions.
  M0.M[3][2] = 1;
  M0.M[3][3] = 1;
  // The view's place in the viewport, and the shift.
  TMatrix4 M1 = Identity();
  // These terms are in the depth row, so they grow with the depth and the later division cancels
  // that. For 800 pixels shown in a view of 400 at 0 the term is -1: x = 0 goes from -1 to -2, and
  // the scale 0.5 brings it back to -1.
  M1.M[2][0] = F(CenterX * 2 * IW * InvScaleX + (1 - InvScaleX));
  M1.M[2][1] = F((InvScaleY - 1) - CenterY * 2 * IH * InvScaleY);
  // The shift is in the constant row instead, so the division makes it smaller for deeper points.
  // Its y is negated because clip space points up.
  M1.M[3][0] = F(C.ShiftX);
  M1.M[3][1] = F(-C.ShiftY);
  // Scale and perspective, near plane 0.01, far plane 1e6.
  constexpr double Near = 0.01, Far = 1e6;
  TMatrix4 M2 = Identity();
  M2.M[0][0] = F(ScaleX);
  M2.M[1][1] = F(ScaleY);
  M2.M[2][2] = F(Far / (Far - Near));
  // Copies the incoming depth into w, the value everything is divided by.
  M2.M[2][3] = 1;
  // After the division a depth of 0.01 gives 0 and a depth of 1e6 gives 1.
  M2.M[3][2] = F(-Near * Far / (Far - Near));
  M2.M[3][3] = 0;
  Renderer->SetMatrix(0, M0);
  Renderer->SetMatrix(1, M1);
  Renderer->SetMatrix(2, M2);
}

void T3DScreen::GetTargetRect(TRect& R) {
  // The screen's rectangle stays the answer without a ready device or a target.
  R = {0, 0, Rect.Width(), Rect.Height()};
  if (!IsDeviceReady()) return;
  // A target that reports no size (a window's own buffer) counts as the screen's rectangle.
  if (T3DSurface* S = Renderer->GetRenderTarget()) {
    const TPoint Size = S->GetSize();
    if (Size.X > 0 && Size.Y > 0) R = {TargetOrigin.X, TargetOrigin.Y, TargetOrigin.X + Size.X, TargetOrigin.Y + Size.Y};
  }
}

// Only records the target; binding it to the renderer is left to the caller.
void T3DScreen::PushTarget(const TPoint& Origin, T3DSurface* Surface) {
  RefPtr<TRenderTargetWrapper> W = New<TRenderTargetWrapper>();
  W->Origin = Origin;
  W->Surface = Surface;
  TargetStack->Add(W.Detach());  // the stack owns its entries
}

TRenderTargetWrapper* T3DScreen::TopTarget() const {
  auto* W = dynamic_cast<TRenderTargetWrapper*>(TargetStack->Last());
  APP_ASSERT(W != nullptr, u"T3DScreen: the render-target stack holds no target wrapper");
  return W;
}

void T3DScreen::SetRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y, bool Flag) {
  FlushQuads();
  if (!IsDeviceReady()) return;
  if (TargetStack->Count == 0) PushTarget({0, 0}, Renderer->GetRenderTarget());
  if (Texture) {
    TargetOrigin = {X, Y};
    T3DSurface* S = Texture->GetSurface(0);
    PushTarget(TargetOrigin, S);
    Renderer->SetRenderTarget(S, Flag);
  } else {
    // The bottom entry, the renderer's own target, is never removed: a null Texture with nothing
    // pushed just binds it again.
    if (TargetStack->Count > 1) {
      // Called only for its check that the entry about to be freed is a target wrapper.
      TopTarget();
      Free(TargetStack->ExtractAt(TargetStack->Count - 1));
    }
    TRenderTargetWrapper* Top = TopTarget();
    Renderer->SetRenderTarget(Top->Surface, true);
    TargetOrigin = Top->Origin;
  }
  TScreenCamera C = Camera;
  GetTargetRect(C.Viewport);
  // The viewport is relative to the target: a 256 x 256 texture at (100, 50) has the target
  // rectangle {100, 50, 356, 306} and gets the viewport {0, 0, 256, 256}.
  C.Viewport = {C.Viewport.Left - TargetOrigin.X, C.Viewport.Top - TargetOrigin.Y, C.Viewport.Right - TargetOrigin.X,
                C.Viewport.Bottom - TargetOrigin.Y};
  C.ShiftX = 0;
  C.ShiftY = 0;
  SetCamera(C);
}

void T3DScreen::SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) {
  FlushQuads();
  if (!IsDeviceReady()) return;
  APP_ASSERT(Count >= 1 && size_t(Count) <= Surfaces.size(), u"T3DScreen.SetRenderTargets: too few surfaces");
  // The renderer's own target stays at the bottom, so that popping this entry rebinds it.
  if (TargetStack->Count == 0) PushTarget({0, 0}, Renderer->GetRenderTarget());
  // The whole group takes one entry, standing for its first surface, so a single SetRenderTarget
  // without a texture undoes it. Camera and TargetOrigin are not changed here.
  PushTarget({0, 0}, Surfaces[0]);
  Renderer->SetRenderTargets(Surfaces, Count);
}

// ---------------------------------------------------------------------------------------------
// Quad shaders and quads

TShader* T3DScreen::GetQuadShader(uint8_t Flags, std::span<T3DTexture* const> Textures, int32_t Count) {
  // The first texture alone decides whether the shader treats the texels as premultiplied.
  const bool Premultiplied = Count > 0 && !Textures.empty() && Textures[0] && Textures[0]->Premultiplied;
  const TQuadShaderChoice Choice = ChooseQuadShader(Flags, Premultiplied);
  if (Choice.Entry < 0) return nullptr;
  RefPtr<TShader>& S = QuadShaders[Choice.Entry];
  // Made on first use and then shared by all quads with the same choice. ReleaseRenderer leaves
  // the cache filled; BeginDraw renews the device operators.
  if (!S) S = New<TShader>(this, ShaderBlobCode(Choice.Record), Choice.Option, 1);
  return S;
}

void T3DScreen::DrawAntialiasedQuad(std::span<TCustomTexture* const> Textures, int32_t Count,
                                    const TQuadGrid& Grid, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4,
                                    uint8_t Flags) {
  APP_ASSERT(Count == 0 || Count == 1 || Count == 3 || Count == 6,
             u"T3DScreen.DrawAntialiasedQuad: 0, 1, 3 or 6 textures");
  TVertexBuffer* B = QuadBuffer;
  B->SetTextures(Textures, Count);
  B->DrawBatch(true, [&] {
    // Three- and six-plane video textures read their chroma planes at half the coordinates.
    TFloatPoint Sets[16][6];
    uint32_t Colors[16];
    for (int32_t I = 0; I < 16; ++I) {
      // A point at (0.5, 1.0) has the halved pair (0.25, 0.5). Sets 0 and 3 use the full pair, the
      // others the half; all six are built, but only the first Count are passed on.
      const TFloatPoint T = Grid.TexCoords[I], H{T.X * 0.5f, T.Y * 0.5f};
      const TFloatPoint Six[6] = {T, H, H, T, H, H};
      std::copy(Six, Six + 6, Sets[I]);
      Colors[I] = QuadGridColor(I, C1, C2, C3, C4);
    }
    const TQuadTriangles Tris = QuadGridTriangles(Flags);
    for (int32_t K = 0; K < Tris.Count; ++K) {
      const auto [A, P, C] = Tris.Items[size_t(K)];
      B->AddTriangle(Grid.Points[A], Grid.Points[P], Grid.Points[C], {Sets[A], size_t(Count)},
                     {Sets[P], size_t(Count)}, {Sets[C], size_t(Count)}, Colors[A], Colors[P], Colors[C], Count);
    }
  });
}

void T3DScreen::DrawColoredQuad(std::span<TCustomTexture* const> Textures, int32_t Count, const T3DPoint& Origin,
                                const TFloatPoint& Offset, const T3DPoint& AxisX, const T3DPoint& AxisY,
                                std::span<const TFloatRect> Rects, uint32_t C1, uint32_t C2, uint32_t C3,
                                uint32_t C4) {
  // Seven is the size of the coordinate arrays below, so a larger Count would write past them.
  APP_ASSERT(Count <= 7, u"Too Many Textures at T3DScreen.DrawColoredQuad");
  APP_ASSERT(Count >= 0 && !Rects.empty() && Rects.size() >= size_t(Count),
             u"T3DScreen.DrawColoredQuad: a rectangle for the geometry and for every texture");
  TVertexBuffer* B = ColorBuffer;
  B->SetTextures(Textures, Count);
  B->DrawBatch(true, [&] {
    // The first rectangle serves twice: as the quad's geometry and as the coordinates of texture
    // 0.
    const TFloatRect& R = Rects[0];
    // Offset is the point of the rectangle that lands on Origin; the axes carry every other point
    // from there.
    auto At = [&](float X, float Y) { return PointOnAxes(Origin, AxisX, AxisY, X - Offset.X, Y - Offset.Y); };
    const T3DPoint LB = At(R.Left, R.Bottom), LT = At(R.Left, R.Top), RB = At(R.Right, R.Bottom),
                   RT = At(R.Right, R.Top);
    TFloatPoint TLB[7], TLT[7], TRB[7], TRT[7];
    for (int32_t I = 0; I < Count; ++I) {
      const TFloatRect& Q = Rects[size_t(I)];
      TLB[I] = {Q.Left, Q.Bottom};
      TLT[I] = {Q.Left, Q.Top};
      TRB[I] = {Q.Right, Q.Bottom};
      TRT[I] = {Q.Right, Q.Top};
    }
    const size_t N = size_t(Count);
    // C1 to C4 colour the left bottom, left top, right bottom and right top corners. Both
    // triangles share the edge from left top to right bottom with the same colours, so the blend
    // meets there without a seam.
    B->AddTriangle(LB, LT, RB, {TLB, N}, {TLT, N}, {TRB, N}, C1, C2, C3, Count);
    B->AddTriangle(RB, LT, RT, {TRB, N}, {TLT, N}, {TRT, N}, C3, C2, C4, Count);
  });
}

void T3DScreen::DrawTexture(TCustomTexture* Texture, const T3DPoint& Origin, const TFloatPoint& Offset,
                            const T3DPoint& AxisX, const T3DPoint& AxisY, const TFloatRect& R) {
  APP_ASSERT(Texture != nullptr, u"T3DScreen.DrawTexture: no texture");
  if (Texture->Opacity == 0) return;
  // Opacity goes into the alpha byte over white, so 128 gives 0x80FFFFFF and the colour channels
  // stay unchanged.
  const uint32_t White = uint32_t(Texture->Opacity) << 24 | 0x00FFFFFFu;
  TCustomTexture* One[1] = {Texture};
  const TFloatRect Rects[1] = {R};
  DrawColoredQuad(One, 1, Origin, Offset, AxisX, AxisY, Rects, White, White, White, White);
}

void T3DScreen::FillQuad(const T3DPoint& P1, const T3DPoint& P2, const T3DPoint& P3, const T3DPoint& P4,
                         uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4) {
  TVertexBuffer* B = ColorBuffer;
  B->SetTextures({}, 0);
  try {
    B->AddTriangle(P1, P2, P3, {}, {}, {}, C1, C2, C3, 0);
    // The triangles share the edge P2 to P3, so P1 and P4 must be opposite corners.
    B->AddTriangle(P2, P4, P3, {}, {}, {}, C2, C4, C3, 0);
    B->EndQuad();
  } catch (...) {
    // A quad that failed halfway is dropped, or its first triangle would stay in the buffer for a
    // later draw.
    B->DiscardBatch();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Disposal

void T3DScreen::Dispose() {
  // Listeners are detached, not freed, since they can outlive the screen. As the list is empty
  // from here on, they do not get the renderer-released event sent further down.
  for (TScreenEvent* E = FirstEvent; E;) {
    TScreenEvent* Next = E->Next;
    E->Screen = nullptr;
    E->Next = nullptr;
    E = Next;
  }
  FirstEvent = nullptr;
  if (Messenger) {
    if (DrawDevice && DrawDevice->Listeners) DrawDevice->Listeners->Remove(Messenger);
    // Cleared before the messenger is freed, so that its own Dispose leaves this screen's fields
    // alone.
    Messenger->Screen = nullptr;
    Free(Messenger);
    Messenger = nullptr;
  }
  for (RefPtr<TShader>& S : QuadShaders) S.Reset();
  // Must run before the buffers, the target stack and the object list go, because it flushes
  // quads, clears the stack and walks the list.
  ReleaseRenderer();
  ColorBuffer.Reset();
  QuadBuffer.Reset();
  if (TargetStack) TargetStack->Clear();
  TargetStack.Reset();
  if (ObjListLock) {
    ScopedEnter Guard(*ObjListLock);
    // Objects may live longer than the screen; the cleared pointer tells them that it is gone.
    for (int32_t I = 0; I < ObjList->Count; ++I) static_cast<T3DObject*>(ObjList->Get(I))->Screen = nullptr;
    ObjList->ClearPointers();
  }
  ObjList.Reset();
  // The guard's block has ended, so the lock is no longer held when it is released. Its null
  // pointer makes later calls of ReleaseDeviceObjects return early.
  ObjListLock.Reset();
  DrawDevice = nullptr;
  inherited::Dispose();
}

}  // namespace app
