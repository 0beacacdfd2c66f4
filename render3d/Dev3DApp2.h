// The scene: everything the system draws with the GPU goes through a T3DScreen bound to one draw
// device. It makes (and replaces) the renderer through the process's engine, brackets and paces
// frames, turns its camera into the renderer's three matrices, keeps a stack of render targets,
// keeps the list of its device-dependent objects so that they drop and rebuild their device
// resources with the renderer, and draws the system's quads (plain, textured, edge-antialiased)
// through two vertex buffers and seven cached quad shaders. UI thread only, except that scene
// objects may join and leave the object list from any thread, and that loading threads (video
// decoders, tile loaders, the slide loader preparing pictures and colour lookups) may make and
// fill device objects. The rule every such access keeps: it holds the screen's device lock for
// as long as it uses the renderer or a device object, and takes the renderer from
// ReadyRenderer (a counted reference) under that lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvLists.h"
#include "foundation/kxThreads2.h"
#include "render3d/Dev3DCore.h"
#include "render3d/Dev3DObjects.h"
#include "render3d/Dev3DQuads.h"
#include "render3d/Dev3DShader.h"

namespace app {

class T3DScreen;

// The camera, exchanged by value with the drawer and the engine.
struct TScreenCamera {
  TRect Viewport;      // pixels of the current target the renderer's viewport covers
  TFloatRect View;     // pixels in which the scene of Size is shown
  TFloatPoint Size;    // the scene's width and height in scene units
  TFloatPoint Origin;  // target pixel of the scene origin
  double ShiftX = 0, ShiftY = 0;  // translation added by the second matrix
};

// Code 1, the only one sent: the renderer was released (the drawer drops its pools).
inline constexpr int32_t ScreenEventRendererReleased = 1;

using TScreenNotifyEvent = Method<void(T3DScreen* Screen, int32_t Code, void* Data)>;

// A listener in the screen's chain; its owner sets OnNotify.
class TScreenEvent : public TRefObject {
  using inherited = TRefObject;

public:
  T3DScreen* Screen = nullptr;   // not owned
  TScreenEvent* Next = nullptr;  // not owned
  TScreenNotifyEvent OnNotify;

  // Links itself at the head of the screen's chain.
  explicit TScreenEvent(T3DScreen* AScreen);
  virtual void Notify(int32_t Code, void* Data);

protected:
  void Dispose() override;
};

// Lives in the bound device's listener list, which owns it: its disposal tells the screen that
// the device is gone.
class TDeviceKilledMessenger : public TRefObject {
  using inherited = TRefObject;

public:
  T3DScreen* Screen = nullptr;  // not owned

protected:
  void Dispose() override;
};

// One entry of the render-target stack.
class TRenderTargetWrapper : public TRefObject {
  using inherited = TRefObject;

public:
  TPoint Origin;
  T3DSurface* Surface = nullptr;  // not owned
};

class T3DScreen : public TRefObject {
  using inherited = TRefObject;

public:
  // Replaced by the UI thread only, under DeviceLock; other threads read it only under that lock.
  RefPtr<T3DRenderer> Renderer;
  TDrawDevice* DrawDevice = nullptr;  // not owned; cleared when the device is destroyed
  TRect Rect;  // what the renderer was made for: the device's rectangle or its monitor's
  double InvViewWidth = 0, InvViewHeight = 0;
  bool MonitorMode = false;
  int32_t AdapterIndex = 0;
  void* WindowHandle = nullptr;
  TPoint TargetOrigin;  // of the current render target, in screen pixels
  RefPtr<TVertexBuffer> QuadBuffer;   // antialiased quads: 18 triangles per frame reset
  RefPtr<TVertexBuffer> ColorBuffer;  // coloured quads and fills: 2 triangles per frame reset
  RefPtr<TList> TargetStack;  // of TRenderTargetWrapper, owned; the bottom is the renderer's own
  TDeviceKilledMessenger* Messenger = nullptr;  // owned by the bound device's listener list
  // The device's screen bounds and the display's change count at FollowDisplay's last look.
  TRect FollowedBounds;
  uint32_t FollowedChanges = 0;
  TScreenCamera Camera;
  double CenterX = 0, CenterY = 0;
  double ScaleX = 1, ScaleY = 1;  // pixels per scene unit
  double InvScaleX = 1, InvScaleY = 1;
  bool WasReady = false;
  TScreenEvent* FirstEvent = nullptr;  // not owned
  int32_t DrawNesting = 0;
  int32_t FrameInterval = 15;    // ms between two presents at least
  // The refresh rate FrameInterval was set for: the primary monitor's at first, then that of
  // the monitor the device lies on (followed when the window moves or the display changes).
  int32_t RefreshRate = 0;
  // The colour profile file the monitor the device lies on reports (empty: none, or not looked
  // at yet), followed with RefreshRate; MonitorProfileChanges counts the changes of it, so that
  // the show's colour management can follow the display (user-interface thread only).
  std::u16string MonitorProfileName;
  uint32_t MonitorProfileChanges = 0;
  uint32_t LastPresentTime = 0;  // SysTimeMs after the last present
  RefPtr<TShader> QuadShaders[QuadShaderCount];
  // Completed outermost frames with a usable device; tile pools read it from loading threads.
  std::atomic<int32_t> FrameCount{0};
  RefPtr<TList> ObjList;   // of T3DObject, which register themselves; not owned
  RefPtr<TCriticalSection> ObjListLock;
  // Held while the renderer is replaced and while a device texture is made, filled or dropped,
  // so that a loading thread never meets a renderer or device texture on its way out. Taken
  // last: after a texture's own lock and the object-list lock, with nothing taken inside.
  RefPtr<TCriticalSection> DeviceLock;
  // Within BeginQuadBatch .. EndQuadBatch, the vertex buffer whose quads are still open.
  TVertexBuffer* OpenBatch = nullptr;  // not owned
  int32_t BatchNesting = 0;
  // A texture was refused for want of video memory (set from any thread): the next outermost
  // frame first frees the textures that were not used lately.
  std::atomic<bool> VideoMemoryShort{false};
  // After a renderer could not be made: ms to wait before the next try (0: none failed), and
  // the SysTimeMs from which it is due.
  int32_t RetryDelay = 0;
  uint32_t RetryAt = 0;
  // The renderer reported its own loss (OnKilled, possibly from a loading thread's call): it is
  // replaced at the next frame.
  std::atomic<bool> RendererKilled{false};

  // Sets the frame interval from the display's refresh rate.
  T3DScreen();

  // Binds the screen to Device (which must be given); a new device, or monitor mode on either
  // side, first makes every object drop its device resources.
  void SetDrawDevice(TDrawDevice* Device);
  // A renderer exists and is neither lost nor reported killed. Any thread may ask; the answer
  // holds for a thread other than the UI thread only while it holds DeviceLock.
  bool IsDeviceReady() const;
  // The renderer when the device is ready, else null. A thread other than the UI thread asks
  // and uses the answer with DeviceLock held: device objects are made and filled only there,
  // with a counted renderer, so that a renderer replaced meanwhile is never met half-freed.
  RefPtr<T3DRenderer> ReadyRenderer() const;

  // Frames nest; only the outermost pair acts. BeginDraw replaces a lost renderer; EndDraw
  // answers true for an inner pair, else the end (and present) of the frame.
  void BeginDraw();
  bool EndDraw(bool DoPresent);
  // Waits out the frame interval, then presents.
  bool Present(const TRect& R, void* Window, int32_t Flag);
  // A frame that changed nothing is not presented: it takes its frame interval all the same,
  // so that a loop of such frames keeps the display's pace instead of spinning.
  void PaceSkippedFrame();
  void Clear(uint32_t Color, bool WithDepth);
  void ClearRect(uint32_t Color, const TRect& R);

  void GetCamera(TScreenCamera& C) const { C = Camera; }
  // Nothing while the device is not ready or for an empty viewport.
  void SetCamera(const TScreenCamera& C);
  void GetTargetRect(TRect& R);
  // Pushes Texture's level 0 as the target at (X, Y), or pops with null (the bottom entry, the
  // renderer's own target, stays and is bound again); the camera then covers the target.
  void SetRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y, bool Flag);
  void SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count);

  // Between these, quads that follow each other with the same texture and sampling go to the
  // device as one draw: a quad operation leaves its triangles open, and they are drawn before
  // anything else reaches the renderer (another texture, a target, the camera, a clear, a
  // shader through DrawingRenderer) and at the end. Pairs nest; UI thread only.
  void BeginQuadBatch() { ++BatchNesting; }
  void EndQuadBatch();
  // Draws the quads left open.
  void FlushQuads();
  // The renderer for a call that sets its state or reads its target: the open quads are drawn
  // first, so that they are drawn with the state they were made with.
  T3DRenderer* DrawingRenderer();
  // Every object drops its device resources.
  void ReleaseDeviceObjects();
  // Textures not asked for in the last Frames frames drop their device textures (they are made
  // again at their next use).
  void ReleaseUnusedTextures(int32_t Frames);
  // The cached quad shader for a flag set; null for a flag set outside the table.
  TShader* GetQuadShader(uint8_t Flags, std::span<T3DTexture* const> Textures, int32_t Count);

  // Quads. Colours are A8R8G8B8; texture coordinates are texels. Each call draws at once.
  // Count: 0, 1, 3 or 6 textures.
  void DrawAntialiasedQuad(std::span<TCustomTexture* const> Textures, int32_t Count, const TQuadGrid& Grid,
                           uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4, uint8_t Flags);
  // Up to 7 textures, Rects[i] the texel rectangle of texture i; Rects[0] also gives the
  // geometry. C1..C4: left bottom, left top, right bottom, right top.
  void DrawColoredQuad(std::span<TCustomTexture* const> Textures, int32_t Count, const T3DPoint& Origin,
                       const TFloatPoint& Offset, const T3DPoint& AxisX, const T3DPoint& AxisY,
                       std::span<const TFloatRect> Rects, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4);
  // White at the texture's opacity; nothing at opacity 0.
  void DrawTexture(TCustomTexture* Texture, const T3DPoint& Origin, const TFloatPoint& Offset,
                   const T3DPoint& AxisX, const T3DPoint& AxisY, const TFloatRect& R);
  void FillQuad(const T3DPoint& P1, const T3DPoint& P2, const T3DPoint& P3, const T3DPoint& P4, uint32_t C1,
                uint32_t C2, uint32_t C3, uint32_t C4);

  int32_t GetFrameCount() const { return FrameCount; }

protected:
  void Dispose() override;

private:
  friend class TDeviceKilledMessenger;

  void WaitFrameInterval();
  // Paces frames for the monitor the device now lies on, when the device moved or the display
  // changed since the last look.
  void FollowDisplay();
  void CreateRenderer();
  void ReleaseRenderer();
  void CheckDevice();
  // CreateRenderer, and the pause before the next try when it made no ready renderer.
  void MakeRendererAgain();
  void RendererKilledHandler(TRefObject* Sender);
  void NotifyListeners(int32_t Code, void* Data);
  void PushTarget(const TPoint& Origin, T3DSurface* Surface);
  TRenderTargetWrapper* TopTarget() const;
};

// The process-wide engine.
T3DEngine* Get3DEngine();

// The pauses between tries to make a renderer: the first, doubled after every failure up to the
// longest.
inline constexpr int32_t FirstRetryDelay = 250, MaxRetryDelay = 4000;
int32_t NextRetryDelay(int32_t Delay);

// The minimum time between two presents for a display refresh rate (below 1 counts as 60):
// 15 ms up to 60 Hz, else one refresh period less 1 ms, at least 1.
int32_t FrameIntervalForRate(int32_t Rate);

// The display as the scene needs it (the Windows build asks the system's screen object; the
// portable build has no display). The refresh rate in Hz, 0 or less when none is reported.
int32_t DisplayRefreshRate();
// The refresh rate of the monitor sharing the largest area with Bounds (the primary one's when
// it reports none); 0 or less when none is reported.
int32_t DisplayRefreshRateAt(const TRect& Bounds);
// The bounds of the monitor sharing the largest area with Bounds (the first on ties, the first
// monitor when none does); false when there are no monitors.
bool DisplayMonitorRect(const TRect& Bounds, TRect& Monitor);
// The colour profile file name of the monitor sharing the largest area with Bounds (the
// primary one's when none does); empty when it reports none (always in the portable build).
std::u16string DisplayColorProfileNameAt(const TRect& Bounds);

}  // namespace app
