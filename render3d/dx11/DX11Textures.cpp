// Direct3D 11 textures, surfaces and vertex lists.
#include "render3d/dx11/DX11Textures.h"

#include <algorithm>
#include <cstring>

#include "foundation/kxLog.h"
#include "imaging/SysBitmap.h"
#include "render3d/dx11/DX11Engine.h"
#include "render3d/dx11/DX11Renderer.h"

namespace app {

// Moves pixels and vertices between system memory and Direct3D 11. A texture owns the GPU resource
// and a list of surfaces. Locking a surface hands out a bitmap over plain memory, and unlocking it
// uploads that memory and remakes the texture's shader view, so a lock has no effect on the GPU
// until its unlock. Textures and vertex lists register with their renderer once constructed and
// leave it in Dispose. Device work here runs under the device lock. This pool lends LockRect its
// buffers and exists only between Initialize_DX11Textures and Finalize_DX11Textures.
constinit TSurfMemoryPool* SurfMemoryPool = nullptr;

namespace {

constinit bool Initialized = false;

}  // namespace

// TexRenderTarget and TexReadBack both take the default, and ReadToBitmap relies on that:
// CopyResource converts nothing, so the two textures need matching formats. Volume textures don't
// come through here; CreateResources gives them their format directly.
DXGI_FORMAT DXGIFormatOfCode(uint8_t Code) {
  switch (Code) {
    case TexAlpha8: return DXGI_FORMAT_R8_UNORM;
    case TexRGB565: return DXGI_FORMAT_B5G6R5_UNORM;
    case TexRenderTarget16: return DXGI_FORMAT_R16G16B16A16_UNORM;
    case TexY16: return DXGI_FORMAT_R16_UNORM;
    default: return DXGI_FORMAT_B8G8R8A8_UNORM;
  }
}

namespace {

// Rows of Height lines, RowBytes apart, from Data.
TScanLines RowsOf(uint8_t* Data, int32_t Height, int64_t RowBytes) {
  // A negative height gives an empty list instead of a huge size_t.
  TScanLines Rows(size_t(std::max(Height, 0)));
  for (int32_t Y = 0; Y < Height; ++Y) Rows[size_t(Y)] = Data + RowBytes * Y;
  return Rows;
}

// Dest's own rectangle copy, which converts pixel formats; false for a bitmap without one.
bool CopyIntoBitmap(TBitmap* Dest, const TRect& R, TBitmap* Source) {
  if (auto* S = dynamic_cast<TSysBitmap*>(Dest)) S->CopyRect(R, Source, {0, 0}, 0);
  else if (auto* D = dynamic_cast<TDirectBitmap*>(Dest)) D->CopyRect(R, Source, {0, 0});
  else return false;
  return true;
}

}  // namespace

// Copies a mapped staging texture into Dest by wrapping the mapped memory in a temporary bitmap,
// so that Dest's own copy does any format conversion. The staging texture must hold at least Size
// pixels, and the swap assumes four bytes per pixel. False if the map fails or Dest is of a kind
// CopyIntoBitmap can't fill.
bool ReadStagingToBitmap(ID3D11DeviceContext* Context, ID3D11Texture2D* Staging, const TPoint& Size,
                         TPixelFormat* Format, bool SwapRedBlue, TBitmap* Dest) {
  D3D11_MAPPED_SUBRESOURCE M = {};
  if (FAILED(Context->Map(Staging, 0, D3D11_MAP_READ, 0, &M)) || !M.pData) return false;
  // Without the swap the wrapper's rows point straight into mapped memory, so the unmap has to
  // wait until the copy below is done. Being declared before Wrapper, this guard runs after
  // Wrapper is gone.
  ScopeExit Unmap([&] { Context->Unmap(Staging, 0); });
  auto* Data = static_cast<uint8_t*>(M.pData);
  std::vector<uint8_t> Swapped;
  int64_t Pitch = M.RowPitch;
  if (SwapRedBlue) {
    // The swapped copy is packed tightly while the mapped rows may be padded: 100 pixels take 400
    // bytes here, whatever RowPitch is. Hence the separate steps for source and destination rows.
    Pitch = int64_t(Size.X) * 4;
    Swapped.resize(size_t(Pitch * Size.Y));
    for (int32_t Y = 0; Y < Size.Y; ++Y) {
      const uint8_t* S = Data + int64_t(M.RowPitch) * Y;
      uint8_t* D = Swapped.data() + Pitch * Y;
      for (int32_t X = 0; X < Size.X; ++X, S += 4, D += 4) {
        D[0] = S[2];
        D[1] = S[1];
        D[2] = S[0];
        D[3] = S[3];
      }
    }
    Data = Swapped.data();
  }
  RefPtr<TRefBitmap> Wrapper =
      New<TRefBitmap>(TBitmapSize{Size.X, Size.Y}, Format, RowsOf(Data, Size.Y, Pitch), int32_t(Pitch), nullptr, false);
  return CopyIntoBitmap(Dest, {0, 0, Size.X, Size.Y}, Wrapper);
}

// The order is a contract with SetVertices, which writes its columns by index: 0 position, 1
// texture coordinate, 2 colour. The names become the semantics of the input layout, so vertex
// shader inputs have to use them too.
TDXParamsList VertexStreamLayout() {
  TDXParamsList L;
  const TDXParamType Types[] = {dxpt_Vector4, dxpt_Vector4, dxpt_Vector4};
  const std::u16string Names[] = {u"POSITION", u"TEXCOORD", u"COLOR"};
  BuildParamsList(L, Types, Names);
  return L;
}

// ---------------------------------------------------------------------------------------------
// TDX11Texture

TDX11Texture::TDX11Texture(TDX11Renderer* ARenderer, int32_t AWidth, int32_t AHeight, int32_t ADepth, uint8_t Code,
                           bool AMipMapped)
    : Renderer(ARenderer), Width(AWidth), Height(AHeight), Depth(ADepth), MipMapped(AMipMapped ? 1 : 0) {
  APP_ASSERT(Renderer != nullptr, u"TDX11Texture: no renderer");
  APP_ASSERT(Renderer->DXDevice != nullptr, u"TDX11Texture: the renderer has no device");
  Format = Code;
  // The slices of a volume count as stacked on top of each other, as in the bitmap LockBox
  // returns: 32 x 32 x 32 gives 32 x 1024. With a depth of 1 this is just the plain size.
  TexSize = {Width, int32_t(int64_t(Height) * Depth)};
  Surfaces = New<TList>();
}

// The texture joins the renderer's list even if its resource could not be made; CreateResult keeps
// the outcome, and a later CreateResources tries again.
void TDX11Texture::AfterConstruction() {
  inherited::AfterConstruction();
  CreateResources();
  Renderer->Textures->Add(this);
}

bool TDX11Texture::HasDevice() const { return Renderer && Renderer->DXDevice && Renderer->DXDevice->Device; }

ID3D11Resource* TDX11Texture::Resource() const {
  if (Texture3D) return Texture3D.Get();
  return Texture2D.Get();
}

// Each level halves the one before but never drops below one pixel: 256 x 64 at level 7 is 2 x 1.
// Levels beyond 30 are refused because shifting a 32-bit value by 32 or more is undefined.
TPoint TDX11Texture::LevelSize(int32_t Level) const {
  if (Level < 0 || Level > 30) return {};
  return {std::max(Width >> Level, 1), std::max(Height >> Level, 1)};
}

// Makes only what is missing, so it can be called again after ReleaseResources or a failed
// attempt; the pixels are not restored. ReadToBitmap calls it with the device lock already held,
// so that lock has to be re-entrant. CheckWrapperResult is true for a failure, which ends the work
// early. Only render targets get their views here; other textures get a shader view when a surface
// is unlocked.
void TDX11Texture::CreateResources() {
  if (!HasDevice()) return;
  TDeviceLockGuard Lock;
  ID3D11Device* D = Renderer->DXDevice->Device.Get();
  if (Format == TexVolume) {
    if (!Texture3D) {
      D3D11_TEXTURE3D_DESC Desc = {};
      Desc.Width = UINT(Width);
      Desc.Height = UINT(Height);
      Desc.Depth = UINT(Depth);
      Desc.MipLevels = 1;
      Desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      Desc.Usage = D3D11_USAGE_DEFAULT;
      Desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      CreateResult = D->CreateTexture3D(&Desc, nullptr, Texture3D.ReleaseAndGetAddressOf());
      if (CheckWrapperResult(CreateResult)) return;
    }
    return;
  }
  if (!Texture2D) {
    D3D11_TEXTURE2D_DESC Desc = {};
    Desc.Width = UINT(Width);
    Desc.Height = UINT(Height);
    // Zero asks Direct3D for the full chain down to 1 x 1, which for 256 x 256 is nine levels.
    // GetMipLevelCount then reads the real number back from the texture.
    Desc.MipLevels = Format == TexOrdinary && MipMapped ? 0 : 1;
    Desc.ArraySize = 1;
    Desc.Format = DXGIFormatOfCode(Format);
    Desc.SampleDesc = {1, 0};
    if (IsRenderTargetFormat(Format)) {
      Desc.Usage = D3D11_USAGE_DEFAULT;
      Desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    } else if (Format == TexReadBack) {
      // Staging textures can be mapped by the CPU but can't be bound to the pipeline, so BindFlags
      // stays zero.
      Desc.Usage = D3D11_USAGE_STAGING;
      Desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    } else {
      Desc.Usage = D3D11_USAGE_DEFAULT;
      Desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    }
    CreateResult = D->CreateTexture2D(&Desc, nullptr, Texture2D.ReleaseAndGetAddressOf());
    if (CheckWrapperResult(CreateResult)) return;
  }
  if (IsRenderTargetFormat(Format)) {
    if (!TargetView &&
        CheckWrapperResult(D->CreateRenderTargetView(Texture2D.Get(), nullptr, TargetView.ReleaseAndGetAddressOf())))
      return;
    if (!ShaderView &&
        CheckWrapperResult(D->CreateShaderResourceView(Texture2D.Get(), nullptr, ShaderView.ReleaseAndGetAddressOf())))
      return;
  }
}

// Drops the GPU side only. Sizes, format, wrap modes and surfaces stay, so CreateResources can
// rebuild the texture with the same description.
void TDX11Texture::ReleaseResources() {
  TDeviceLockGuard Lock;
  TargetView.Reset();
  ShaderView.Reset();
  Texture2D.Reset();
  Texture3D.Reset();
}

// Surfaces are made on first request and kept in the list, so asking again for the same index
// returns the same object. For a flat texture the index is the mip level the surface uploads to.
T3DSurface* TDX11Texture::GetSurface(int32_t Index) {
  if (Index < 0) return nullptr;
  if (T3DSurface* S = static_cast<T3DSurface*>(Surfaces->Get(Index))) return S;
  RefPtr<T3DSurface> S;
  if (Format == TexVolume) S = New<TDX11VolumeSurface>(this);
  else S = New<TDX11Surface>(this, Index);
  if (Index <= Surfaces->Count) Surfaces->Insert(Index, S.Get());
  else Surfaces->SetItem(Index, S.Get());
  return S.Detach();  // the list holds the reference
}

int32_t TDX11Texture::GetMipLevelCount() {
  if (Texture2D) {
    D3D11_TEXTURE2D_DESC D;
    Texture2D->GetDesc(&D);
    return int32_t(D.MipLevels);
  }
  if (Texture3D) {
    D3D11_TEXTURE3D_DESC D;
    Texture3D->GetDesc(&D);
    return int32_t(D.MipLevels);
  }
  return 0;
}

void TDX11Texture::SetWrapModes(uint8_t U, uint8_t V) {
  WrapU = U;
  WrapV = V;
}

void TDX11Texture::GetWrapModes(uint8_t& U, uint8_t& V) {
  U = WrapU;
  V = WrapV;
}

uint8_t TDX11Texture::GetFilter(uint8_t& AFilter) {
  AFilter = Filter;
  return Filter;
}

void TDX11Texture::Dispose() {
  ReleaseResources();
  if (Renderer) {
    // The renderer has to forget the surfaces while the list still names them and Renderer is
    // still set; both are cleared further down.
    for (int32_t I = 0; I < Surfaces->Count; ++I)
      if (auto* S = static_cast<T3DSurface*>(Surfaces->Get(I))) Renderer->ForgetSurface(S);
    Renderer->Textures->Remove(this);
    Renderer = nullptr;
  }
  if (Surfaces) {
    for (int32_t I = 0; I < Surfaces->Count; ++I) {
      TRefObject* S = Surfaces->Get(I);
      // A surface can outlive its texture if someone else holds a reference. Clearing the link
      // makes its later calls return null, false or an empty size instead of reaching a destroyed
      // texture.
      if (auto* S2 = dynamic_cast<TDX11Surface*>(S)) S2->Texture = nullptr;
      if (auto* S3 = dynamic_cast<TDX11VolumeSurface*>(S)) S3->Texture = nullptr;
    }
    Surfaces->Clear();
  }
  Surfaces.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TDX11Surface

TPoint TDX11Surface::GetSize() { return Texture ? Texture->TexSize : TPoint{}; }

TPixelFormat* TDX11Surface::GetPixelFormat() { return SurfacePixelFormat(Texture ? Texture->Format : TexOrdinary); }

// Hands out a pool buffer with tightly packed rows; nothing is read from the texture. Fill the
// whole rectangle, since UnlockRect uploads all of it that lies inside the level. A 64 x 64
// rectangle at four bytes per pixel takes 256 x 64 = 16384 bytes. Null for an empty rectangle, or
// one whose bytes don't fit in 32 bits.
RefPtr<TBitmap> TDX11Surface::LockRect(const TRect& Rect, uint8_t) {
  if (!Texture || !Texture->HasDevice() || !SurfMemoryPool) return nullptr;
  const int32_t W = Rect.Width(), H = Rect.Height();
  if (W <= 0 || H <= 0) return nullptr;
  TDeviceLockGuard Lock;
  TPixelFormat* Format = GetPixelFormat();
  const int64_t RowBytes = int64_t(W) * Format->BytesPerPixel;
  if (RowBytes * H > INT32_MAX) return nullptr;
  RefPtr<TPoolItem> Item = SurfMemoryPool->Acquire(int32_t(RowBytes * H));
  // The bitmap itself starts at 0,0, so the pool item has to remember where the rectangle belongs.
  Item->Origin = {Rect.Left, Rect.Top};
  // The bitmap holds the pool buffer until it is unlocked (or dropped).
  return New<TRefBitmap>(TBitmapSize{W, H}, Format, RowsOf(Item->Data.data(), H, RowBytes), int32_t(RowBytes),
                         Item.Get(), true);
}

bool TDX11Surface::UnlockRect(RefPtr<TBitmap>& Bitmap) {
  if (!Texture || !Texture->HasDevice() || !SurfMemoryPool) return false;
  auto* B = dynamic_cast<TRefBitmap*>(Bitmap.Get());
  // Accepts only a bitmap that owns a pool item, which is how LockRect builds them.
  if (!B || !Is<TPoolItem>(B->Owner) || !B->OwnsOwner) return false;
  TDeviceLockGuard Lock;
  // This extra reference keeps the buffer alive past Bitmap.Reset() below, until it goes back to
  // the pool.
  RefPtr<TPoolItem> Item(static_cast<TPoolItem*>(B->Owner));
  ID3D11DeviceContext* C = Texture->Renderer->DXDevice->Context.Get();
  // The rectangle goes where it was locked; what lies outside the level is cut off (Direct3D
  // does not check the box).
  const TPoint Dims = Texture->LevelSize(Level);
  const int32_t Bytes = B->PixelFormat->BytesPerPixel;
  // Clips the left and top edges and skips the same amount in the source. Locked at Left = -3 with
  // a width of 10 on a 64-pixel level: X = 0, SkipX = 3, W = min(7, 64) = 7, and at four bytes per
  // pixel the upload starts 12 bytes into each row.
  const int32_t X = std::max(Item->Origin.X, 0), Y = std::max(Item->Origin.Y, 0);
  const int32_t SkipX = X - Item->Origin.X, SkipY = Y - Item->Origin.Y;
  const int32_t W = std::min(B->Width - SkipX, Dims.X - X), H = std::min(B->Height - SkipY, Dims.Y - Y);
  if (Texture->Texture2D && W > 0 && H > 0 && Level < Texture->GetMipLevelCount()) {
    const D3D11_BOX Box = {UINT(X), UINT(Y), 0, UINT(X + W), UINT(Y + H), 1};
    // Has to equal the RowBytes that LockRect laid the buffer out with. It uses the full locked
    // width, not the clipped W.
    const int64_t Pitch = int64_t(B->Width) * Bytes;
    C->UpdateSubresource(Texture->Texture2D.Get(), UINT(Level), &Box,
                         Item->Data.data() + Pitch * SkipY + int64_t(SkipX) * Bytes, UINT(Pitch), 0);
  }
  // The bitmap lets go of the buffer before the pool gets it back to lend again. B must not be
  // used after this.
  Bitmap.Reset();
  SurfMemoryPool->Release(std::move(Item));
  // The view is remade after each unlock, even if clipping left nothing to upload, and the result
  // tells whether that worked. The bitmap is gone either way.
  Texture->ShaderView.Reset();
  return Texture->Texture2D &&
         !CheckWrapperResult(Texture->Renderer->DXDevice->Device->CreateShaderResourceView(
             Texture->Texture2D.Get(), nullptr, Texture->ShaderView.ReleaseAndGetAddressOf()));
}

bool TDX11Surface::ReadToBitmap(TBitmap* Dest) {
  if (!Texture || !Texture->HasDevice() || !Dest) return false;
  TDX11Renderer* R = Texture->Renderer;
  TDeviceLockGuard Lock;
  Texture->CreateResources();
  if (!Texture->Texture2D) return false;
  ID3D11DeviceContext* C = R->DXDevice->Context.Get();
  const TPoint Size = Texture->TexSize;
  TDX11Texture* Source = Texture;
  if (IsRenderTargetFormat(Texture->Format)) {
    // Only a staging copy can be mapped for reading.
    if (!R->SurfaceReadBack || R->SurfaceReadBack->TexSize.X != Size.X || R->SurfaceReadBack->TexSize.Y != Size.Y) {
      R->SurfaceReadBack.Reset();
      R->SurfaceReadBack = StaticRefCast<TDX11Texture>(R->CreateTexture(TexReadBack, Size, Size, false));
    }
    if (!R->SurfaceReadBack || !R->SurfaceReadBack->Texture2D) return false;
    if (Texture->Format == TexRenderTarget16) return false;  // no staging copy of that format
    C->CopyResource(R->SurfaceReadBack->Texture2D.Get(), Texture->Texture2D.Get());
    Source = R->SurfaceReadBack.Get();
  }
  TPixelFormat* Format = Texture->Format == TexRenderTarget ? PixelFormatA8R8G8B8 : PixelFormatA8r8g8b8;
  return ReadStagingToBitmap(C, Source->Texture2D.Get(), Size, Format, false, Dest);
}

bool T3DSurfaceRT::ReadToBitmap(TBitmap* Dest) { return Renderer && Dest && Renderer->ReadTargetToBitmap(Dest); }

// ---------------------------------------------------------------------------------------------
// TDX11VolumeSurface

RefPtr<TBitmap> TDX11VolumeSurface::LockBox(int32_t, int32_t Left, int32_t Top, int32_t Front, int32_t Right,
                                            int32_t Bottom, int32_t Back) {
  if (!Texture || !Texture->HasDevice()) return nullptr;
  const int32_t W = Right - Left, H = Bottom - Top, D = Back - Front;
  if (W <= 0 || H <= 0 || D <= 0 || int64_t(W) * H * D * 4 > INT32_MAX) return nullptr;
  TDeviceLockGuard Lock;
  BoxWidth = W;
  BoxHeight = H;
  BoxDepth = D;
  Buffer.assign(size_t(W) * H * D * 4, 0);
  return New<TRefBitmap>(TBitmapSize{W, H * D}, PixelFormatA8R8G8B8, RowsOf(Buffer.data(), H * D, int64_t(W) * 4),
                         W * 4, this, true);
}

bool TDX11VolumeSurface::UnlockBox(RefPtr<TBitmap>& Bitmap) {
  if (!Texture || !Texture->HasDevice()) return false;
  auto* B = dynamic_cast<TRefBitmap*>(Bitmap.Get());
  if (!B || B->Owner != this) return false;
  TDeviceLockGuard Lock;
  Texture->CreateResources();
  if (Texture->Texture3D) {
    // Only the box is cut to the texture's size. The row and slice pitches still come from the
    // locked size, because Buffer is laid out that way: with a box 32 wide on a texture 16 wide,
    // 16 pixels per row are uploaded and the rows stay 128 bytes apart.
    const D3D11_BOX Box = {0, 0, 0, UINT(std::min(BoxWidth, Texture->Width)), UINT(std::min(BoxHeight, Texture->Height)),
                           UINT(std::min(BoxDepth, Texture->Depth))};
    Texture->Renderer->DXDevice->Context->UpdateSubresource(Texture->Texture3D.Get(), 0, &Box, Buffer.data(),
                                                            UINT(BoxWidth * 4), UINT(BoxWidth * 4 * BoxHeight));
  }
  Bitmap.Reset();
  Texture->ShaderView.Reset();
  return Texture->Texture3D &&
         !CheckWrapperResult(Texture->Renderer->DXDevice->Device->CreateShaderResourceView(
             Texture->Texture3D.Get(), nullptr, Texture->ShaderView.ReleaseAndGetAddressOf()));
}

// ---------------------------------------------------------------------------------------------
// TDX11VertexList

void TDX11VertexList::AfterConstruction() {
  inherited::AfterConstruction();
  if (Renderer) Renderer->VertexLists->Add(this);
}

// First and Count choose the vertices taken from the span; Start is where they go in the GPU list.
// The buffer is kept while it holds at least Count elements, otherwise a new one replaces it and
// the old contents are lost. False without a device or if the buffer can't be mapped.
bool TDX11VertexList::SetVertices(int32_t Start, std::span<const TVertexParams> Vertices, int32_t First,
                                  int32_t Count) {
  if (!Renderer || !Renderer->DXDevice) return false;
  APP_ASSERT(First >= 0 && Count >= 0 && int64_t(First) + Count <= int64_t(Vertices.size()),
             u"TDX11VertexList.SetVertices: too few vertices");
  TDeviceLockGuard Lock;
  if (!VertexStreams || VertexStreams->ElementCount < Count) {
    VertexStreams.Reset();
    VertexStreams = New<TDXVertexList>(Renderer->DXDevice.Get(), VertexStreamLayout(), Count);
  }
  if (!VertexStreams->Map()) return false;
  // The list is written one parameter at a time, so the vertices are first split into one array
  // per parameter, in the order of VertexStreamLayout.
  std::vector<TFloat4> Columns[3];
  for (auto& C : Columns) C.reserve(size_t(Count));
  for (int32_t K = 0; K < Count; ++K) {
    const TVertexColumns V = VertexColumns(Vertices[size_t(First + K)]);
    Columns[0].push_back(V.Position);
    Columns[1].push_back(V.TexCoord);
    Columns[2].push_back(V.Color);
  }
  for (int32_t P = 0; P < 3; ++P) VertexStreams->SetVector4Column(Start, P, Columns[P], Count);
  VertexStreams->Unmap();
  return true;
}

// The indices simply count up, so the vertices are drawn in stored order: two triangles use 0 to
// 5. A longer list begins with the same numbers, so it serves smaller counts too and is rebuilt
// only to grow.
bool TDX11VertexList::SetTriangleCount(int32_t AStartIndex, int32_t Triangles) {
  if (!Renderer || !Renderer->DXDevice) return false;
  StartIndex = AStartIndex;
  IndexCount = Triangles * 3;
  if (IndexList && IndexList->ElementCount >= IndexCount) return true;
  TDeviceLockGuard Lock;
  IndexList.Reset();
  IndexList = New<TDXIndexList>(Renderer->DXDevice.Get(), IndexCount);
  if (!IndexList->Map()) {
    IndexList.Reset();
    IndexCount = 0;
    return true;
  }
  std::vector<uint16_t> Indices(size_t(std::max(IndexCount, 0)));
  for (size_t I = 0; I < Indices.size(); ++I) Indices[I] = uint16_t(I);
  IndexList->SetIndices(0, Indices, IndexCount);
  IndexList->Unmap();
  return true;
}

void TDX11VertexList::Dispose() {
  {
    TDeviceLockGuard Lock;
    VertexStreams.Reset();
    IndexList.Reset();
  }
  if (Renderer) Renderer->VertexLists->Remove(this);
  Renderer = nullptr;
  inherited::Dispose();
}

void Initialize_DX11Textures() {
  if (Initialized) return;
  Initialized = true;
  // Detach hands the reference to the plain global pointer, and Finalize_DX11Textures gives it up.
  SurfMemoryPool = New<TSurfMemoryPool>().Detach();
  RegisterModuleFinalizer(&Finalize_DX11Textures);
}

// Once this has run, LockRect returns null and UnlockRect false, as both check the pool first.
// Clearing the flag lets Initialize_DX11Textures make a new pool later.
void Finalize_DX11Textures() {
  if (!Initialized) return;
  Initialized = false;
  Free(SurfMemoryPool);
  SurfMemoryPool = nullptr;
}

}  // namespace app
