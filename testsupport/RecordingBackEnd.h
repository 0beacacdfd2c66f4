// Test tool: a back end of the device model that draws nothing and records everything, so that
// the scene and everything drawn through it can be tested in the portable build, under the
// sanitizers. Its textures keep their levels' pixels in memory, its vertex lists their vertices,
// and every draw is logged with its textures, vertices, shader and target. Objects carry serial
// numbers, so a draw can be checked against the renderer that made its objects: using an object
// of another (freed) renderer, or calling a renderer that reports its device lost, is logged as
// a misuse instead of being drawn. Like a device behind its device lock, the back end may be
// used from several threads: the calls that make, fill, draw or free its objects hold the
// log's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "render3d/Dev3DCore.h"

namespace app {
class T3DScreen;
}

namespace app::testsupport {

// One texture stage of a draw, as the renderer saw it.
struct TRecordedStage {
  int32_t TextureId = 0;  // 0: no texture at that stage
  bool Premultiplied = false;
  uint8_t WrapU = 0, WrapV = 0, Filter = 0;
  int32_t SamplerInt = 0;
  float LodBias = 0;
};

struct TRecordedDraw {
  int32_t RendererId = 0;
  std::vector<TRecordedStage> Stages;
  int32_t OperatorId = 0;
  std::string Code;  // the pixel code of the operator's shader
  uint8_t Option = 0;
  int32_t Triangles = 0;
  std::vector<TVertexParams> Vertices;  // three per triangle, in drawing order
  int32_t TargetId = 0;                 // the surface drawn into
  std::vector<int32_t> MoreTargetIds;   // the further surfaces drawn into at the same time
  TRect Viewport;
  // The operator's constants by register as they were set last (empty: never set).
  std::vector<std::vector<float>> Params;
};

// One CopyRects call: the rectangle pairs, in order (nothing is copied).
struct TRecordedCopy {
  int32_t SourceId = 0, DestId = 0;
  std::vector<TRect> SourceRects, DestRects;
};

struct TRecordedClear {
  std::vector<TRect> Rects;
  TFColorA Color;
  float Depth = 0;
  uint8_t Flags = 0;
};

// Shared by every object of the back end, so it outlives them all.
class TRecordingLog : public TRefObject {
  using inherited = TRefObject;

public:
  bool KeepDraws = true;  // false: draws are only counted (for benchmarks)
  std::vector<TRecordedDraw> Draws;
  int64_t DrawCount = 0;
  int64_t TriangleCount = 0;
  int32_t RenderersMade = 0, TexturesMade = 0, VertexListsMade = 0, ShadersMade = 0, OperatorsMade = 0;
  int32_t LevelUploads = 0;  // levels unlocked into textures
  std::vector<std::u16string> Misuses;

  int32_t NewId() { return NextId++; }
  void Misuse(const std::u16string& What) {
    std::lock_guard Guard(DeviceLock);
    Misuses.push_back(What);
  }
  // The back end's device lock, re-entrant as the Direct3D 11 one.
  std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(DeviceLock); }

private:
  std::atomic<int32_t> NextId{1};
  std::recursive_mutex DeviceLock;
};

class TRecordingRenderer;
class TRecordingTexture;

class TRecordingEngine : public T3DEngine {
  using inherited = T3DEngine;

public:
  RefPtr<TRecordingLog> Log;
  TAdapterInfo Adapter{{0, 0, 1920, 1080}, 60, 32, 0};
  bool AdapterInfoAvailable = true;
  bool MakesShaders = true;
  bool Available = true;
  uint8_t DeviceLevel = 2;  // what GetDeviceLevel answers
  bool YUVPlanes = true;    // what SupportsYUVPlanes answers
  // Renderers still to be made without their device (reporting it lost from the start), as the
  // back end makes them when no driver gives one.
  int32_t FailingRenderers = 0;

  TRecordingEngine() : Log(New<TRecordingLog>()) {}

  RefPtr<TRendererDevice> CreateOffscreenDevice(int32_t Width, int32_t Height) override;
  int32_t GetAdapterIndex(const TRect&) override { return 0; }
  int32_t GetAdapterInt(const std::u16string&, int32_t) override { return 0; }
  void GetAdapterString(std::u16string& Text, const std::u16string&, int32_t) override { Text.clear(); }
  bool GetAdapterInfo(TAdapterInfo& Info, int32_t AdapterIndex) override;
  RefPtr<T3DRenderer> CreateRenderer(TDrawDevice* Device, const TAdapterInfo& Info) override;
  RefPtr<TDevShader> CreateDevShader(uint8_t Option, int32_t ParamCount) override;
  bool IsAvailable() override { return Available; }
  uint8_t GetDeviceLevel(int32_t) override { return DeviceLevel; }
  bool SupportsYUVPlanes(int32_t) override { return YUVPlanes; }
};

// A draw device with a made-up window handle (never used as a window).
class TRecordingDevice : public TRendererDevice {
  using inherited = TRendererDevice;

public:
  TRecordingDevice(void* AHandle, int32_t Width, int32_t Height);
  void SetSize(int32_t Width, int32_t Height) override;
};

// A level of a texture, or the renderer's own target.
class TRecordingSurface : public TVolumeSurface {
  using inherited = TVolumeSurface;

public:
  int32_t Id = 0;
  TRecordingTexture* Texture = nullptr;    // not owned; null once the texture is gone
  TRecordingRenderer* Renderer = nullptr;  // the renderer whose own target this is, else null
  int32_t Level = 0;

  TRecordingSurface(int32_t AId, TRecordingTexture* ATexture, TRecordingRenderer* ARenderer, int32_t ALevel)
      : Id(AId), Texture(ATexture), Renderer(ARenderer), Level(ALevel) {}

  // The level's pixels into Bitmap (a TSysBitmap or TDirectBitmap), converted to its format.
  bool ReadToBitmap(TBitmap* Bitmap) override;
  // The texture's size (the device's for a renderer's own target).
  TPoint GetSize() override;
  TPixelFormat* GetPixelFormat() override;
  // A bitmap of the rectangle's size; unlocked, it lands at the rectangle's place in the level.
  RefPtr<TBitmap> LockRect(const TRect& Rect, uint8_t Flag) override;
  bool UnlockRect(RefPtr<TBitmap>& Bitmap) override;
  // Volume textures: the box's slices one below the other.
  RefPtr<TBitmap> LockBox(int32_t Level, int32_t Left, int32_t Top, int32_t Front, int32_t Right, int32_t Bottom,
                          int32_t Back) override;
  bool UnlockBox(RefPtr<TBitmap>& Bitmap) override { return UnlockRect(Bitmap); }
};

class TRecordingTexture : public T3DTexture {
  using inherited = T3DTexture;

public:
  struct TLevel {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // rows of Width pixels of the surface format
    int32_t Uploads = 0;
  };

  int32_t Id = 0;
  RefPtr<TRecordingLog> Log;
  TRecordingRenderer* Renderer = nullptr;  // not owned; null once that renderer is gone
  int32_t RendererId = 0;
  int32_t Width = 0, Height = 0, Depth = 1;
  bool MipMapped = false;
  std::vector<TLevel> Levels;  // emptied with the renderer, as a device's resources are
  RefPtr<TList> Surfaces;     // of TRecordingSurface by level, owned
  uint8_t WrapU = 0, WrapV = 0, FilterValue = 0;
  int32_t SamplerInt = 0;
  float LodBias = 0;
  int32_t Prepares = 0;

  // A full chain of levels for an ordinary texture made mip-mapped, else one level (a volume
  // texture's is Width x (Height x Depth)).
  TRecordingTexture(TRecordingRenderer* ARenderer, int32_t AWidth, int32_t AHeight, int32_t ADepth, uint8_t Code,
                    bool AMipMapped);
  void AfterConstruction() override;

  // Usable: the renderer that made it is alive; logs a misuse otherwise.
  bool CheckAlive(const char16_t* What);
  // A pixel of a 32-bit level, A8R8G8B8 (0 outside the level).
  uint32_t PixelAt(int32_t Level, int32_t X, int32_t Y) const;

  T3DSurface* GetSurface(int32_t Index) override;
  void Prepare() override { ++Prepares; }
  int32_t GetMipLevelCount() override { return int32_t(Levels.size()); }
  void SetWrapModes(uint8_t U, uint8_t V) override { WrapU = U, WrapV = V; }
  void GetWrapModes(uint8_t& U, uint8_t& V) override { U = WrapU, V = WrapV; }
  void SetFilter(uint8_t F) override { FilterValue = F; }
  uint8_t GetFilter(uint8_t& F) override { return F = FilterValue; }
  void SetSamplerInt(int32_t Value) override { SamplerInt = Value; }
  void SetMipLodBias(float Bias) override { LodBias = Bias; }

  // The renderer is gone: the texture keeps nothing.
  void Orphan();

protected:
  void Dispose() override;
};

class TRecordingVertexList : public T3DVertexList {
  using inherited = T3DVertexList;

public:
  int32_t Id = 0;
  TRecordingRenderer* Renderer = nullptr;  // not owned; null once that renderer is gone
  int32_t RendererId = 0;
  std::vector<TVertexParams> Vertices;
  int32_t StartIndex = 0;
  int32_t Triangles = 0;

  explicit TRecordingVertexList(TRecordingRenderer* ARenderer);
  void AfterConstruction() override;

  bool SetTriangleCount(int32_t AStartIndex, int32_t ATriangles) override;
  bool SetVertices(int32_t Start, std::span<const TVertexParams> AVertices, int32_t First, int32_t Count) override;

protected:
  void Dispose() override;
};

class TRecordingDevShader : public TDevShader {
  using inherited = TDevShader;

public:
  RefPtr<TRecordingLog> Log;
  std::string Codes[2];  // vertex and pixel stage

  TRecordingDevShader(uint8_t AOption, int32_t AParamCount, TRecordingLog* ALog)
      : TDevShader(AOption, AParamCount), Log(ALog) {}

  // As the Direct3D 11 back end: the code is the pixel stage.
  bool LoadCode(const std::string& Code) override { return Compile(1, Code); }
  bool Compile(uint8_t Stage, const std::string& Code) override;
  // Null without a renderer or pixel code.
  RefPtr<TDrawOperator> CreateDrawOperator(T3DRenderer* Renderer) override;
};

class TRecordingDrawOperator : public TDrawOperator {
  using inherited = TDrawOperator;

public:
  int32_t Id = 0;
  int32_t RendererId = 0;
  std::vector<std::vector<float>> Params;  // by register, kept between draws as a device keeps them
  TRecordingRenderer* Owner = nullptr;  // not owned; null once that renderer is gone

  TRecordingDrawOperator(TRecordingDevShader* AShader, TRecordingRenderer* ARenderer);
  void AfterConstruction() override;

protected:
  void Dispose() override;
};

class TRecordingRenderer : public T3DRenderer {
  using inherited = T3DRenderer;

public:
  int32_t Id = 0;
  RefPtr<TRecordingLog> Log;
  bool LoseAtPresent = false;  // Present then reports the device lost, as the back end does
  bool KillAtPresent = false;  // Present then calls OnKilled from inside itself
  bool FailResize = false;     // GeometryChanged then reports the device lost, as the back end does
  // Textures still to be refused for want of video memory (ResourceState 2 while they are).
  int32_t FailingTextures = 0;
  int32_t TexturesRefused = 0;
  // Textures still to be made without levels, as the back end made them when the device refused
  // their resource.
  int32_t LevellessTextures = 0;
  int32_t BeginScenes = 0, EndScenes = 0, Presents = 0, GeometryChanges = 0, TwoSidedCalls = 0;
  int32_t CallsWhileLost = 0;  // calls made after the device was reported lost
  TRect ViewportRect;
  int32_t ViewportCalls = 0;
  TMatrix4 Given[3];  // the matrices of kinds 0, 1 and 2 as given
  TMatrix4 BaseMatrix, ViewMatrix, FinalMatrix;  // the chain as the Direct3D 11 renderer forms it
  std::vector<TRecordedClear> Clears;
  std::vector<TRecordedCopy> Copies;
  std::vector<int32_t> TargetsBound;  // surface ids, one per SetRenderTarget(s) call
  std::vector<std::pair<int32_t, int32_t>> StageBinds;  // SetTexture calls: stage, texture id (0: unbound)
  RefPtr<TRecordingSurface> BackBuffer;
  T3DSurface* CurrentTarget = nullptr;  // not owned
  std::vector<int32_t> MoreTargetIds;   // bound with CurrentTarget by SetRenderTargets
  TDrawOperator* Override = nullptr;    // not owned
  // Every SetShaderParam call. A constant of a register the shader lacks, or set with another
  // value count than before, is logged as a misuse: the Direct3D 11 back end ignores the first
  // and fails an assertion on the second.
  std::vector<std::pair<int32_t, std::vector<float>>> ShaderParams;
  TFloatPoint PixelOffset;
  RefPtr<TList> Textures, VertexLists, Operators;  // not owned: each joins and leaves itself

  TRecordingRenderer(TDrawDevice* ADevice, TRecordingLog* ALog);

  // Where a scene point lands on the current target, in pixels, through the three matrices and
  // the viewport.
  TFloatPoint ProjectToTarget(const T3DPoint& P) const;
  // The serial number of a surface (0 for none or a foreign one).
  static int32_t SurfaceId(T3DSurface* S);
  // The texels of every texture it holds (a volume's layers each).
  int64_t TexelsHeld() const;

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
  // Recorded; copies nothing and answers false.
  bool CopyRects(T3DSurface* Source, T3DSurface* Dest, std::span<const TRect> SourceRects,
                 std::span<const TRect> DestRects, int32_t Count) override;
  bool SetMatrix(uint8_t Kind, const TMatrix4& M) override;
  bool SetTwoSided(bool Enabled) override;
  TFloatPoint GetPixelOffset() override;
  bool SetDrawOperator(TDrawOperator* Operator) override;
  bool SetShaderParam(int32_t Index, std::span<const float> Values) override;

protected:
  void Dispose() override;

private:
  // Every call of the scene passes here: a call after the loss was reported is counted.
  void Touch();
  // Logs a misuse when Texture was not made by this renderer (or lost its resources).
  bool CheckOwnTexture(T3DTexture* Texture, const char16_t* What);
};

// An off-screen device of the recording engine and an unpaced scene bound to it. The scene does
// not own the device: the members go in reverse order, the scene first.
struct TRecordedScreen {
  RefPtr<TRendererDevice> Device;
  RefPtr<T3DScreen> Screen;
};
TRecordedScreen OpenRecordedScreen(TRecordingEngine* Engine, int32_t Width, int32_t Height);

// Makes a recording engine the process's engine for the scope of a test, and restores the
// previous engine factory afterwards (the engine made meanwhile is freed).
class TRecordingEngineScope {
public:
  TRecordingEngineScope();
  ~TRecordingEngineScope();
  TRecordingEngineScope(const TRecordingEngineScope&) = delete;
  TRecordingEngineScope& operator=(const TRecordingEngineScope&) = delete;

  TRecordingEngine* Engine() const { return FEngine; }
  TRecordingLog* Log() const { return FEngine->Log; }

private:
  TEngine3DFactory FSaved = nullptr;
  TRecordingEngine* FEngine = nullptr;  // the process's engine while the scope lasts
};

}  // namespace app::testsupport
