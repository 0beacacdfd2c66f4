// Textures, surfaces and vertex lists of the Direct3D 11 back end: 2D textures in the formats
// of the texture codes (render targets, read-back copies, one- and two-byte channels), volume
// textures, the surfaces through which levels are locked, uploaded and read back, the surface
// that stands for a renderer's own target, and vertex lists of three float4 streams with a
// 16-bit index buffer.
#pragma once

#include "render3d/dx11/DX11Buffers.h"

#include <cstdint>
#include <span>
#include <vector>

#include "render3d/DX11Wrapper.h"
#include "render3d/Dev3DCore.h"

namespace app {

class TDX11Renderer;

class TDX11Texture : public T3DTexture {
  using inherited = T3DTexture;

public:
  RefPtr<TList> Surfaces;  // of T3DSurface by level, owned, made on demand
  TDX11Renderer* Renderer = nullptr;  // not owned; null once that renderer is gone
  TPoint TexSize;  // (Width, Height x Depth), what its surfaces report
  int32_t Width = 0, Height = 0, Depth = 1;
  ComPtr<ID3D11Texture2D> Texture2D;
  ComPtr<ID3D11Texture3D> Texture3D;  // volume textures
  ComPtr<ID3D11ShaderResourceView> ShaderView;
  ComPtr<ID3D11RenderTargetView> TargetView;  // render-target codes
  uint8_t WrapU = 0, WrapV = 0;
  uint8_t Filter = 0;
  uint8_t MipMapped = 0;
  int32_t SamplerInt = 0;
  float LodBias = 0;
  int32_t CreateResult = 0;  // of the last creation of the resource (E_OUTOFMEMORY: no video memory)

  // The renderer must be given and initialised.
  TDX11Texture(TDX11Renderer* ARenderer, int32_t AWidth, int32_t AHeight, int32_t ADepth, uint8_t Code,
               bool AMipMapped);
  // Makes the Direct3D objects and joins the renderer's texture list.
  void AfterConstruction() override;

  // Makes what is missing of the resource and, for render targets, its views.
  void CreateResources();
  void ReleaseResources();
  // The 2D or volume resource.
  ID3D11Resource* Resource() const;
  // The renderer is there and has its device.
  bool HasDevice() const;
  // Width and height of a mip level.
  TPoint LevelSize(int32_t Level) const;

  T3DSurface* GetSurface(int32_t Index) override;
  void Prepare() override { CreateResources(); }
  int32_t GetMipLevelCount() override;
  void SetWrapModes(uint8_t U, uint8_t V) override;
  void GetWrapModes(uint8_t& U, uint8_t& V) override;
  void SetFilter(uint8_t AFilter) override { Filter = AFilter; }
  uint8_t GetFilter(uint8_t& AFilter) override;
  void SetSamplerInt(int32_t Value) override { SamplerInt = Value; }
  void SetMipLodBias(float Bias) override { LodBias = Bias; }

protected:
  void Dispose() override;
};

// One mip level of a 2D texture.
class TDX11Surface : public T3DSurface {
  using inherited = T3DSurface;

public:
  int32_t Level = 0;  // the Direct3D subresource
  TDX11Texture* Texture = nullptr;  // not owned; null once the texture is gone
  D3D11_MAPPED_SUBRESOURCE Mapped = {};  // during a read-back

  TDX11Surface(TDX11Texture* ATexture, int32_t ALevel) : Level(ALevel), Texture(ATexture) {}

  bool ReadToBitmap(TBitmap* Dest) override;
  TPoint GetSize() override;
  TPixelFormat* GetPixelFormat() override;
  // A bitmap over a pooled buffer of the rectangle's size; what is written lands at the
  // rectangle's place in the level when unlocked.
  RefPtr<TBitmap> LockRect(const TRect& Rect, uint8_t Flag) override;
  // Uploads a bitmap made by LockRect (clipped to the level) and frees it; false, with the
  // bitmap kept, for any other bitmap.
  bool UnlockRect(RefPtr<TBitmap>& Bitmap) override;
};

// A renderer's own target (the swap chain's buffer, or the off-screen render texture); it has
// no texture of its own.
class T3DSurfaceRT : public TDX11Surface {
  using inherited = TDX11Surface;

public:
  TDX11Renderer* Renderer = nullptr;  // not owned: the renderer owns this surface

  explicit T3DSurfaceRT(TDX11Renderer* ARenderer) : TDX11Surface(nullptr, 0), Renderer(ARenderer) {}
  bool ReadToBitmap(TBitmap* Dest) override;
};

// The one level of a volume texture, filled as a stack of slices.
class TDX11VolumeSurface : public TVolumeSurface {
  using inherited = TVolumeSurface;

public:
  TDX11Texture* Texture = nullptr;  // not owned
  std::vector<uint8_t> Buffer;
  int32_t BoxWidth = 0, BoxHeight = 0, BoxDepth = 0;

  explicit TDX11VolumeSurface(TDX11Texture* ATexture) : Texture(ATexture) {}

  bool ReadToBitmap(TBitmap*) override { return false; }
  TPoint GetSize() override { return {}; }
  TPixelFormat* GetPixelFormat() override { return PixelFormatA8R8G8B8; }
  RefPtr<TBitmap> LockRect(const TRect&, uint8_t) override { return nullptr; }
  bool UnlockRect(RefPtr<TBitmap>&) override { return false; }
  // An "A8R8G8B8" bitmap of BoxWidth x (BoxHeight x BoxDepth): slice z is rows
  // z x BoxHeight .. (z + 1) x BoxHeight - 1. Level is not used (one level).
  RefPtr<TBitmap> LockBox(int32_t Level, int32_t Left, int32_t Top, int32_t Front, int32_t Right, int32_t Bottom,
                          int32_t Back) override;
  bool UnlockBox(RefPtr<TBitmap>& Bitmap) override;
};

class TDX11VertexList : public T3DVertexList {
  using inherited = T3DVertexList;

public:
  int32_t StartIndex = 0;
  TDX11Renderer* Renderer = nullptr;  // not owned; null once that renderer is gone
  RefPtr<TDXVertexList> VertexStreams;  // POSITION, TEXCOORD, COLOR
  RefPtr<TDXIndexList> IndexList;       // 0, 1, 2, ...
  int32_t IndexCount = 0;

  explicit TDX11VertexList(TDX11Renderer* ARenderer) : Renderer(ARenderer) {}
  // Joins the renderer's list of vertex lists.
  void AfterConstruction() override;

  bool SetTriangleCount(int32_t AStartIndex, int32_t Triangles) override;
  bool SetVertices(int32_t Start, std::span<const TVertexParams> Vertices, int32_t First, int32_t Count) override;

protected:
  void Dispose() override;
};

// The Direct3D format of a texture code.
DXGI_FORMAT DXGIFormatOfCode(uint8_t Code);
// Copies subresource 0 of a staging texture of Size into Dest through Dest's own rectangle copy,
// as bytes of Format; SwapRedBlue turns R, G, B, A bytes into B, G, R, A ones on the way.
bool ReadStagingToBitmap(ID3D11DeviceContext* Context, ID3D11Texture2D* Staging, const TPoint& Size,
                         TPixelFormat* Format, bool SwapRedBlue, TBitmap* Dest);

// The parameter list of every vertex list: three float4 named POSITION, TEXCOORD and COLOR.
TDXParamsList VertexStreamLayout();

extern constinit TSurfMemoryPool* SurfMemoryPool;  // made by the back end's initialisation
void Initialize_DX11Textures();
void Finalize_DX11Textures();

}  // namespace app
