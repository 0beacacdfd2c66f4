// The device model: the interfaces through which the scene, the drawer and the forms' 3D drawer
// use a 3D back end (one process-wide engine, draw devices, renderers bound to a device, device
// shaders and their draw operators, textures with their surfaces, vertex lists). No back-end
// type appears here; the Direct3D 11 back end (render3d/dx11/) plugs in through the two hooks
// Engine3DFactory and Is3DAvailable at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvLists.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

class T3DEngine;
class TDrawDevice;
class TRendererDevice;
class T3DRenderer;
class TDevShader;
class TDrawOperator;
class T3DTexture;
class T3DSurface;
class T3DVertexList;

// A 4 x 4 matrix of Singles, row-major: M[Row][Column].
struct TMatrix4 {
  float M[4][4] = {};
  friend bool operator==(const TMatrix4&, const TMatrix4&) = default;
};

struct TAdapterInfo {
  TRect MonitorRect;
  int32_t RefreshRate = 0;  // Hz
  int32_t BitsPerPixel = 0;
  int32_t AdapterIndex = 0;
};

// One vertex as the scene's vertex buffers fill it: one (u, v) pair per bound texture.
struct TVertexParams {
  T3DPoint Position;
  TFloatPoint TexCoords[8];
  uint32_t Color = 0;  // A8R8G8B8
};

// Blend modes of a device shader.
inline constexpr uint8_t BlendStraightAlpha = 0;
inline constexpr uint8_t BlendPremultipliedAlpha = 1;
inline constexpr uint8_t BlendReplace = 2;

// The sampler slot of colour lookups: every draw has a linear, clamped sampler there, whatever
// the filtering of the textures it draws (the shaders read their lookups through it).
inline constexpr int32_t LookupSamplerSlot = 7;

class T3DEngine : public TRefObject {
  using inherited = TRefObject;

public:
  virtual RefPtr<TRendererDevice> CreateOffscreenDevice(int32_t Width, int32_t Height) = 0;
  // The adapter (monitor) index to use for a screen rectangle.
  virtual int32_t GetAdapterIndex(const TRect& Rect) = 0;
  virtual int32_t GetAdapterInt(const std::u16string& Name, int32_t AdapterIndex) = 0;
  virtual void GetAdapterString(std::u16string& Text, const std::u16string& Name, int32_t AdapterIndex) = 0;
  // Fills MonitorRect, RefreshRate and BitsPerPixel, not AdapterIndex.
  virtual bool GetAdapterInfo(TAdapterInfo& Info, int32_t AdapterIndex) = 0;
  virtual RefPtr<T3DRenderer> CreateRenderer(TDrawDevice* Device, const TAdapterInfo& Info) = 0;
  virtual RefPtr<TDevShader> CreateDevShader(uint8_t Option, int32_t ParamCount) = 0;
  virtual bool IsAvailable() { return true; }
  // 2 allows motion blur; any non-zero level allows masked drawing.
  virtual uint8_t GetDeviceLevel(int32_t AdapterIndex) = 0;
  // Whether decoded video may be held as separate Y, U and V textures.
  virtual bool SupportsYUVPlanes(int32_t AdapterIndex) = 0;
};

// What a renderer draws into: a window (Handle) or a hidden window for off-screen work.
class TDrawDevice : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TList> Renderers;  // of T3DRenderer, not owned: each renderer registers itself
  // When non-zero the scene draws on the whole monitor holding most of the rectangle.
  uint8_t MonitorMode = 0;
  TRect Rect;    // its width and height are the back-buffer size
  TPoint Origin;  // screen position of Rect's top-left corner
  void* Handle = nullptr;  // window drawn into
  RefPtr<TList> Listeners;  // owned; freed with the device (how the scene learns it is gone)

  explicit TDrawDevice(void* AHandle);

  // Stores the geometry and tells every renderer, unless nothing changed (two empty rectangles
  // count as equal).
  virtual void SetGeometry(const TRect& ARect, const TPoint& AOrigin, uint8_t AMonitorMode);
  virtual bool IsAvailable() { return true; }
  // (Origin, Origin + size of Rect).
  void GetBounds(TRect& R) const;

protected:
  void Dispose() override;
};

class TRendererDevice : public TDrawDevice {
  using inherited = TDrawDevice;

public:
  using TDrawDevice::TDrawDevice;
  virtual void SetSize(int32_t Width, int32_t Height) = 0;
};

using TRendererKilledEvent = Method<void(TRefObject* Sender)>;

class T3DRenderer : public TRefObject {
  using inherited = TRefObject;

public:
  TDrawDevice* Device = nullptr;  // not owned; null once the device is gone
  // 1: the device is lost (or could not be made), the renderer draws nothing more. Written by
  // the renderer, read by loading threads through the scene.
  std::atomic<uint8_t> DeviceState{0};
  std::atomic<uint8_t> ResourceState{0};  // 2: video memory ran out
  TRendererKilledEvent OnKilled;

  // Registers with ADevice (when given).
  explicit T3DRenderer(TDrawDevice* ADevice);

  virtual bool IsAvailable() { return true; }
  virtual void GeometryChanged() = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(const TRect& SourceRect, void* SourceWindow, const TRect& DestRect, void* DestWindow,
                       int32_t Flags) = 0;
  // Flags bit 0: colour, bit 1: depth.
  virtual bool Clear(std::span<const TRect> Rects, int32_t Count, TFColorA Color, float Depth, uint8_t Flags) = 0;
  virtual bool OptionalCapability() = 0;
  virtual bool SetRenderTarget(T3DSurface* Surface, bool Flag) = 0;
  virtual bool SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& Surface) = 0;
  virtual bool SetViewport(const TRect& Rect, float MinDepth, float MaxDepth) = 0;
  virtual bool DrawVertexList(std::span<T3DTexture* const> Textures, int32_t Count, T3DVertexList* List,
                              TDrawOperator* Operator) = 0;
  virtual bool SetTexture(int32_t Stage, T3DTexture* Texture) = 0;
  virtual RefPtr<T3DTexture> CreateTexture(uint8_t Format, const TPoint& RequestedSize, const TPoint& Size,
                                           bool MipMapped) = 0;
  virtual RefPtr<T3DTexture> CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) = 0;
  virtual RefPtr<T3DVertexList> CreateVertexList() = 0;
  // Copies SourceRects[i] of Source to DestRects[i] of Dest.
  virtual bool CopyRects(T3DSurface* Source, T3DSurface* Dest, std::span<const TRect> SourceRects,
                         std::span<const TRect> DestRects, int32_t Count) = 0;
  // Kind 0: base matrix, 1: view matrix (base times M), 2: final matrix (view times M).
  virtual bool SetMatrix(uint8_t Kind, const TMatrix4& M) = 0;
  virtual bool SetTwoSided(bool Enabled) = 0;
  virtual TFloatPoint GetPixelOffset() = 0;
  // The operator every following draw uses instead of the one it is given; null restores them.
  virtual bool SetDrawOperator(TDrawOperator* Operator) = 0;
  virtual bool SetShaderParam(int32_t Index, std::span<const float> Values) = 0;

protected:
  void Dispose() override;
};

// A shader of the back end: pixel (and vertex) code with a blend mode and a number of
// float-vector parameters. Stage 0 is the vertex stage, 1 the pixel stage.
class TDevShader : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Option = 0;  // blend mode of every draw made with it
  int32_t ParamCount = 0;

  TDevShader(uint8_t AOption, int32_t AParamCount) : Option(AOption), ParamCount(AParamCount) {}

  virtual bool Validate() { return true; }
  // Compiles Code for both stages; true only when both succeed.
  virtual bool LoadCode(const std::string& Code);
  virtual bool LoadCodeBuffer(uint8_t Stage, std::span<const uint8_t> Data);
  virtual bool Compile(uint8_t Stage, const std::string& Code) = 0;
  virtual RefPtr<TDrawOperator> CreateDrawOperator(T3DRenderer* Renderer) = 0;
};

// A shader prepared for one renderer: what the renderer draws with.
class TDrawOperator : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TDevShader> Shader;
  T3DRenderer* Renderer = nullptr;  // not counted

  // Both must be given.
  TDrawOperator(TDevShader* AShader, T3DRenderer* ARenderer);

protected:
  void Dispose() override;
};

// Wrap codes: 0 wrap, 1 clamp, 2 mirror. Filter 0 samples the nearest texel, any other value
// filters linearly; a non-zero sampler integer makes linear filtering anisotropic.
class T3DTexture : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Format = 0;  // texture format code
  bool Premultiplied = false;

  // The surface of one level, owned by the texture.
  virtual T3DSurface* GetSurface(int32_t Index) = 0;
  virtual void Prepare() = 0;
  virtual int32_t GetMipLevelCount() = 0;
  virtual void SetWrapModes(uint8_t U, uint8_t V) = 0;
  virtual void GetWrapModes(uint8_t& U, uint8_t& V) = 0;
  virtual void SetFilter(uint8_t Filter) = 0;
  virtual uint8_t GetFilter(uint8_t& Filter) = 0;
  virtual void SetSamplerInt(int32_t Value) = 0;
  virtual void SetMipLodBias(float Bias) = 0;
};

// One sub-resource of a texture, or a renderer's own target.
class T3DSurface : public TRefObject {
  using inherited = TRefObject;

public:
  virtual bool ReadToBitmap(TBitmap* Bitmap) = 0;
  virtual TPoint GetSize() = 0;
  virtual TPixelFormat* GetPixelFormat() = 0;
  // A bitmap over a pooled buffer, to be filled by the caller and handed to UnlockRect.
  virtual RefPtr<TBitmap> LockRect(const TRect& Rect, uint8_t Flag) = 0;
  // Uploads the bitmap made by LockRect and frees it (Bitmap becomes null).
  virtual bool UnlockRect(RefPtr<TBitmap>& Bitmap) = 0;
};

class TVolumeSurface : public T3DSurface {
  using inherited = T3DSurface;

public:
  // A bitmap of the box's slices one below the other.
  virtual RefPtr<TBitmap> LockBox(int32_t Level, int32_t Left, int32_t Top, int32_t Front, int32_t Right,
                                  int32_t Bottom, int32_t Back) = 0;
  virtual bool UnlockBox(RefPtr<TBitmap>& Bitmap) = 0;
};

class T3DVertexList : public TRefObject {
  using inherited = TRefObject;

public:
  virtual bool SetTriangleCount(int32_t StartIndex, int32_t Triangles) = 0;
  // Vertices[First .. First + Count - 1] to the list from vertex Start on.
  virtual bool SetVertices(int32_t Start, std::span<const TVertexParams> Vertices, int32_t First, int32_t Count) = 0;
};

// ---------------------------------------------------------------------------------------------
// The engine and the hooks of the back end.

using TEngine3DFactory = RefPtr<T3DEngine> (*)();
using TIs3DAvailable = bool (*)();
// Set by the back end's initialisation; null until then.
extern constinit TEngine3DFactory Engine3DFactory;
// Answers false until a back end replaces it.
extern constinit TIs3DAvailable Is3DAvailable;

// The process-wide engine, made by Engine3DFactory on first use; null without a back end.
T3DEngine* Global3DEngine();
// Frees the engine (module end, and tests that install engines of their own).
void FreeGlobal3DEngine();

// The engine's shader for Code, loaded and prepared for Renderer; null when there is no
// renderer, no engine or no shader.
RefPtr<TDrawOperator> CreateDrawOperatorFromCode(T3DRenderer* Renderer, const std::string& Code, uint8_t Option,
                                                 int32_t ParamCount);

void Initialize_Dev3DCore();
void Finalize_Dev3DCore();

}  // namespace app
