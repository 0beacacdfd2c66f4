// Scene objects: registration, triangle batching, texture allocation and upload, and the 2 x 2
// reduction of mip levels.
#include "render3d/Dev3DObjects.h"

#include <algorithm>

#include "foundation/BaseUtils.h"
#include "foundation/kvBitUtils.h"
#include "foundation/kxLog.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kvPixelFormat.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/Dev3DApp2.h"

namespace app {

// Keeps scene objects registered with their screen, batches triangles for drawing and gets texture
// content onto the device on demand. A quad runs through SetTextures, AddTriangle and EndQuad;
// EndQuad either draws through Flush or leaves the batch open, named in the screen's OpenBatch,
// for the next quad to join. Flush asks the bound textures for their device textures, and that
// request creates a texture, has the subclass draw level 0, reduces the further levels and sets
// Uploaded only when the levels unlock successfully. The list lock guards the object list and the
// indexes in it, the device lock the making and release of textures.
constinit const TBitmapClass TSysBitmapPrem::Class{u"TSysBitmapPrem", &TSysBitmap::Class, nullptr};

// ---------------------------------------------------------------------------------------------
// T3DObject

T3DObject::T3DObject(T3DScreen* AScreen) : Screen(AScreen) {
  APP_ASSERT(AScreen != nullptr, u"T3DObject: no screen");
  // Both locks are held by reference here, so they stay usable after Screen has been set to null.
  Lock = AScreen->ObjListLock;
  DeviceLock = AScreen->DeviceLock;
}

void T3DObject::AfterConstruction() {
  inherited::AfterConstruction();
  ScopedEnter Guard(*Lock);
  Index = Screen->ObjList->Add(this);
}

bool T3DObject::IsDeviceReady() const { return Screen && Screen->IsDeviceReady(); }

void T3DObject::Dispose() {
  // Runs before the list lock is taken, so disposal does not hold the list lock while a texture's
  // release waits for the device lock.
  ReleaseDeviceTexture();
  if (Lock) {
    ScopedEnter Guard(*Lock);
    // Index is still -1 when AfterConstruction never registered the object, and Screen is null
    // once the screen is gone; in both cases there is no entry to remove.
    if (Screen && Index >= 0) {
      TList* L = Screen->ObjList;
      APP_ASSERT(L->Get(Index) == this, ClassName() + u" Index in T3DScreen.ObjList mismatch");
      // The entry moved into the gap must learn its new position, or its own disposal would fail
      // the check above. With five entries and Index 1, entry 4 moves to 1 and its Index becomes
      // 1.
      if (TRefObject* Moved = DeleteMovingLast(L, Index)) static_cast<T3DObject*>(Moved)->Index = Index;
    }
    Screen = nullptr;
  }
  // Dropped only after the guard's scope has ended, since the guard still needs the critical
  // section to leave it.
  Lock.Reset();
  inherited::Dispose();
}

TRefObject* DeleteMovingLast(TList* L, int32_t Index) {
  const int32_t Last = L->Count - 1;
  APP_ASSERT(Index >= 0 && Index <= Last, u"DeleteMovingLast: no such entry");
  TRefObject* Moved = nullptr;
  // When the entry to delete is itself the last one, nothing moves and null is returned, so the
  // caller has no index to correct.
  if (Index != Last) {
    Moved = L->Get(Last);
    L->Put(Index, Moved);
  }
  L->Delete(Last);
  return Moved;
}

// ---------------------------------------------------------------------------------------------
// TVertexBuffer

void TVertexBuffer::Allocate(int32_t Triangles, int32_t) {
  Flush();
  // A list made for 1024 triangles also serves a request for 100: Capacity stays 1024 and only
  // BatchLimit drops to 100.
  if (VertexList && Capacity >= Triangles) {
    BatchLimit = Triangles;
    return;
  }
  VertexList.Reset();
  // Capacity is recorded even when no list can be made, so that a later SetTextures asks for the
  // same size again.
  Capacity = BatchLimit = Triangles;
  // A lost renderer gets nothing more: it is about to be replaced.
  if (IsDeviceReady()) VertexList = Screen->Renderer->CreateVertexList();
}

namespace {
// Triangles a batch collects within the screen's quad batch before it is drawn.
constexpr int32_t BatchedTriangles = 1024;
}  // namespace

void TVertexBuffer::SetTextures(std::span<TCustomTexture* const> ATextures, int32_t N) {
  APP_ASSERT(N >= 0 && size_t(N) <= ATextures.size(), u"TVertexBuffer.SetTextures: fewer textures than N");
  // Another buffer's open quads are drawn first: the order of the quads is kept.
  if (Screen && Screen->OpenBatch && Screen->OpenBatch != this) Screen->FlushQuads();
  if (Continuing) {
    TCustomTexture* T = N == 1 ? ATextures[0] : nullptr;
    // A null texture and no texture at all give the same empty sampling, so N is compared with
    // TextureCount as well. The batch must also have room for 18 more triangles: at 1006 collected
    // it is continued, at 1007 it is closed and drawn.
    const TSampling S = T ? TSampling{T, T->PointFilter, T->MipMapped, T->MipLodBias} : TSampling{};
    // Quads with the same texture, sampled alike, with room left, go into the open batch.
    if (N == TextureCount && N <= 1 && S == OpenSampling && TriangleCount + 18 <= BatchedTriangles) return;
    Continuing = false;
    if (Screen && Screen->OpenBatch == this) Screen->OpenBatch = nullptr;
  }
  // Both branches draw what is pending, as Allocate starts with a Flush, so the textures bound
  // below never apply to triangles collected earlier.
  if (VertexList) Flush();
  else Allocate(Capacity != 0 ? Capacity : 1024, N);
  if (N == 1 && ATextures[0]) ModulateAlpha = ModulateAlpha || ATextures[0]->Opacity != 255;
  Textures.assign(ATextures.begin(), ATextures.begin() + N);
  TextureCount = N;
  Vertices.reserve(size_t(std::max(Capacity, 0)) * 3);
}

void TVertexBuffer::AddTriangle(const T3DPoint& P1, const T3DPoint& P2, const T3DPoint& P3,
                                std::span<const TFloatPoint> T1, std::span<const TFloatPoint> T2,
                                std::span<const TFloatPoint> T3, uint32_t C1, uint32_t C2, uint32_t C3, int32_t N) {
  if (!IsDeviceReady()) return;
  APP_ASSERT(N >= 0 && size_t(N) <= T1.size() && size_t(N) <= T2.size() && size_t(N) <= T3.size(),
             u"TVertexBuffer.AddTriangle: fewer texture coordinates than N");
  APP_ASSERT(N <= 7, u"TVertexBuffer.AddTriangle: more than 7 textures");
  APP_ASSERT(N <= TextureCount, u"TVertexBuffer.AddTriangle: more texture coordinates than bound textures");
  TVertexParams V[3];
  const T3DPoint* P[3] = {&P1, &P2, &P3};
  const std::span<const TFloatPoint> T[3] = {T1, T2, T3};
  const uint32_t C[3] = {C1, C2, C3};
  for (int32_t K = 0; K < 3; ++K) {
    V[K].Position = *P[K];
    V[K].Color = C[K];
    // Without textures the point's X and Y are stored as they are; MapTexCoord, which scales by
    // the allocated size, is not involved.
    if (N == 0) V[K].TexCoords[0] = {P[K]->X, P[K]->Y};
    for (int32_t I = 0; I < N; ++I)
      if (TCustomTexture* Tex = Textures[size_t(I)]) Tex->MapTexCoord(V[K], T[K][size_t(I)].X, T[K][size_t(I)].Y, I);
  }
  if (!VertexList) return;
  // Inside the screen's quad batch the limit is raised to at least 1024, so a buffer allocated for
  // a few triangles can still gather many quads. Outside it BatchLimit alone counts.
  if (TriangleCount >= std::max(BatchLimit, Screen && Screen->BatchNesting > 0 ? BatchedTriangles : 0)) {
    APP_ASSERT(TextureCount <= 1, u"TVertexBuffer.AddTriangle: a batch of several textures is full");
    // Flush ends by clearing Textures, so this copy both remembers the binding and keeps the
    // texture alive until SetTextures binds it again.
    const std::vector<RefPtr<TCustomTexture>> Bound = Textures;
    Flush();
    TCustomTexture* Again[1] = {Bound.empty() ? nullptr : Bound[0].Get()};
    SetTextures(Again, int32_t(Bound.size()));
  }
  Vertices.insert(Vertices.end(), V, V + 3);
  ++TriangleCount;
}

void TVertexBuffer::DiscardBatch() {
  Textures.clear();
  Vertices.clear();
  TextureCount = 0;
  TriangleCount = 0;
  Continuing = false;
  OpenSampling = {};
  if (Screen && Screen->OpenBatch == this) Screen->OpenBatch = nullptr;
}

void TVertexBuffer::EndQuad() {
  if (!Screen || Screen->BatchNesting <= 0 || TextureCount > 1 || !VertexList) {
    Flush();
    return;
  }
  // The sampling is recorded by the first quad only; later quads got into the batch by matching it
  // in SetTextures.
  if (!Continuing) {
    TCustomTexture* T = TextureCount == 1 ? Textures[0].Get() : nullptr;
    OpenSampling = T ? TSampling{T, T->PointFilter, T->MipMapped, T->MipLodBias} : TSampling{};
  }
  Continuing = true;
  Screen->OpenBatch = this;
}

void TVertexBuffer::ReopenBatch() {
  // DrawBatch calls this before it changes VertexAlpha, so the quads already collected are drawn
  // with the value they were made with. Flush clears the binding and OpenSampling, which is why
  // both are saved first and restored afterwards.
  const std::vector<RefPtr<TCustomTexture>> Bound = Textures;
  const TSampling Sampling = OpenSampling;
  Flush();
  TCustomTexture* Again[1] = {Bound.empty() ? nullptr : Bound[0].Get()};
  SetTextures(Again, int32_t(Bound.size()));
  OpenSampling = Sampling;
}

void TVertexBuffer::Flush() {
  // The batch is closed on every way out, including the early return and an exception, so
  // triangles that could not be drawn are dropped and not carried into the next batch.
  ScopeExit Close([this] { DiscardBatch(); });
  if (!VertexList || !IsDeviceReady() || TriangleCount <= 0) return;
  T3DRenderer* R = Screen->Renderer;
  VertexList->SetVertices(0, Vertices, 0, TriangleCount * 3);
  VertexList->SetTriangleCount(0, TriangleCount);
  T3DTexture* Device[8] = {};
  bool AnyPremultiplied = false;
  for (int32_t I = 0; I < TextureCount; ++I) {
    TCustomTexture* T = Textures[size_t(I)];
    T3DTexture* D = T ? T->GetDeviceTexture() : nullptr;
    // A null texture, or one with nothing to show yet, leaves its stage null while the others keep
    // their positions.
    if (!D) continue;
    Device[I] = D;
    AnyPremultiplied = AnyPremultiplied || D->Premultiplied;
    // A batch kept open over several quads draws with the sampling its quads were made with.
    const TSampling S = OpenSampling.Texture == T ? OpenSampling : TSampling{T, T->PointFilter, T->MipMapped, T->MipLodBias};
    D->SetWrapModes(1, 1);
    D->SetFilter(S.PointFilter ? 0 : 1);
    D->SetSamplerInt(S.MipMapped ? 1 : 0);
    D->SetMipLodBias(static_cast<float>(S.MipLodBias));
  }
  uint8_t Flags = QuadTextured;
  // With no texture the colour comes from the vertices alone. A premultiplied texture or
  // VertexAlpha needs the full modulation, and this test comes first, so it wins over the plain
  // alpha case for a single texture.
  if (TextureCount == 0) Flags = QuadModulate | QuadVertexAlpha;
  else if (AnyPremultiplied || VertexAlpha) Flags = QuadTextured | QuadModulate | QuadVertexAlpha;
  else if (TextureCount == 1 && ModulateAlpha) Flags = QuadTextured | QuadVertexAlpha;
  const std::span<T3DTexture* const> Bound(Device, size_t(TextureCount));
  TShader* Shader = Screen->GetQuadShader(Flags, Bound, TextureCount);
  // Without a shader (an engine that makes none) the batch draws nothing.
  if (TDrawOperator* Op = Shader ? Shader->GetDeviceShader() : nullptr)
    R->DrawVertexList(Bound, TextureCount, VertexList, Op);
}

void TVertexBuffer::ReleaseDeviceTexture() {
  // Pending triangles are discarded, not drawn. Capacity is kept, so the next SetTextures finds no
  // list and makes one of the former size.
  VertexList.Reset();
  DiscardBatch();
  BatchLimit = 0;
}

// ---------------------------------------------------------------------------------------------
// TCustomTexture

int32_t TextureAllocSize(int32_t Size) {
  if (Size <= 0) return 0;
  const uint32_t P = CeilPowerOfTwo(uint32_t(Size));
  // Sizes above 0x40000000 would round up to 0x80000000, which does not fit int32_t, so they count
  // as empty. Otherwise 100 gives 128, and 20 gives the minimum of 32.
  if (P > 0x40000000u) return 0;
  return std::max(int32_t(P), 32);
}

void TCustomTexture::ReleaseDeviceTexture() {
  ScopedEnter Guard(*DeviceLock);
  Uploaded = false;
  FailedTries = 0;
  DeviceTexture.Reset();
}

void TCustomTexture::SetSize(const TPoint& Size) {
  if (Size == TexSize) return;
  ReleaseDeviceTexture();
  TexSize = Size;
  AllocWidth = ExactSize ? std::max(Size.X, 0) : TextureAllocSize(Size.X);
  AllocHeight = ExactSize ? std::max(Size.Y, 0) : TextureAllocSize(Size.Y);
  // Texel coordinates are scaled by the allocation, not the content: for content 100 wide in 128
  // texels, the right edge U = 100 maps to 0.78125. An empty axis gets 0 to avoid dividing by
  // zero.
  TexelScaleU = AllocWidth > 0 ? 1.0 / AllocWidth : 0.0;
  TexelScaleV = AllocHeight > 0 ? 1.0 / AllocHeight : 0.0;
}

void TCustomTexture::SetPixelFormat(uint8_t Code) {
  ReleaseDeviceTexture();
  FormatCode = Code;
}

void TCustomTexture::SetMipMapped(bool Value) {
  if (Value == MipMapped) return;
  // Only the first switch to mip mapping drops an uploaded texture; once EverMipMapped is set,
  // switching off and on again keeps it.
  if (!EverMipMapped && Uploaded) ReleaseDeviceTexture();
  EverMipMapped = EverMipMapped || Value;
  MipMapped = Value;
}

void TCustomTexture::SetPremultiplied(bool Value) {
  Premultiplied = Value;
  if (DeviceTexture) DeviceTexture->Premultiplied = Value;
}

void TCustomTexture::MapTexCoord(TVertexParams& V, double U, double W, int32_t Slot) const {
  APP_ASSERT(Slot >= 0 && Slot < 8, u"TCustomTexture.MapTexCoord: no such coordinate slot");
  V.TexCoords[Slot] = {static_cast<float>(U * TexelScaleU), static_cast<float>(W * TexelScaleV)};
}

T3DTexture* TCustomTexture::GetDeviceTexture() {
  // MakeDeviceTexture enters the same lock again, so the critical section has to be re-entrant.
  ScopedEnter Guard(*DeviceLock);
  if (Uploaded) {
    if (Screen) LastUsedFrame = Screen->FrameCount.load();
    return DeviceTexture.Get();
  }
  if (!MakeDeviceTexture()) return nullptr;
  FillTexture();
  if (!Uploaded) {
    // The next try makes the device texture again: one without levels can never take content.
    DeviceTexture.Reset();
    NoteFailedTry(u"its content could not be uploaded");
    return nullptr;
  }
  // The count is cleared after a successful fill, not after creation; otherwise a texture that can
  // be created but never filled would be retried without end.
  FailedTries = 0;
  return DeviceTexture.Get();
}

bool TCustomTexture::MakeDeviceTexture() {
  ScopedEnter Guard(*DeviceLock);
  if (!Screen || AllocWidth <= 0 || AllocHeight <= 0) return false;
  LastUsedFrame = Screen->FrameCount.load();
  // An existing device texture counts as success before the tries are looked at, so the limit only
  // stops new creations.
  if (DeviceTexture) return true;
  if (FailedTries >= MaxTextureTries) return false;
  RefPtr<T3DRenderer> R = Screen->ReadyRenderer();
  if (!R) return false;
  Uploaded = false;
  DeviceTexture = R->CreateTexture(FormatCode, TexSize, {AllocWidth, AllocHeight}, MipMapped);
  if (!DeviceTexture) {
    // Out of video memory: the screen frees textures that were not used lately before the next
    // frame, and the next use tries again.
    const bool NoMemory = R->ResourceState == 2;
    if (NoMemory) Screen->VideoMemoryShort = true;
    NoteFailedTry(NoMemory ? u"no video memory for it" : u"the device refused it");
    return false;
  }
  DeviceTexture->Premultiplied = Premultiplied;
  return true;
}

void TCustomTexture::NoteFailedTry(const char16_t* What) {
  // Only the first failure in a row is logged; the count starts again after a successful fill or a
  // release.
  if (FailedTries++ == 0)
    GetGlobalLog()->Add(u"Texture of " + IntToStr(TexSize.X) + u" x " + IntToStr(TexSize.Y) + u" not made: " + What);
}

void TCustomTexture::PrepareDevice() {
  ScopedEnter Guard(*DeviceLock);
  if (T3DTexture* D = GetDeviceTexture()) D->Prepare();
}

RefPtr<TBitmap> TCustomTexture::LockLevel(const TRect& R, int32_t Level) {
  // The rectangle is clipped to the allocation, and one left empty yields null without touching
  // the device.
  const TRect C{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, AllocWidth),
                std::min(R.Bottom, AllocHeight)};
  if (C.Right <= C.Left || C.Bottom <= C.Top) return nullptr;
  T3DSurface* S = DeviceTexture->GetSurface(Level);
  return S ? S->LockRect(C, 0) : nullptr;
}

namespace {

// The texel column and row just past the content repeat its last ones, where the level has room:
// linear sampling at the content's right and bottom edges (the antialiasing ring samples exactly
// there) then meets the edge's colour instead of the empty rest of the allocation.
void ExtendContentEdges(TSysBitmap* Level, const TPoint& Content) {
  const int32_t Bytes = Level->PixelFormat->BytesPerPixel;
  if (Level->Width > Content.X)
    for (int32_t Y = 0; Y < Content.Y; ++Y) {
      uint8_t* Row = Level->Row8(Y);
      std::copy_n(Row + size_t(Content.X - 1) * Bytes, Bytes, Row + size_t(Content.X) * Bytes);
    }
  // The columns are done first, and the row is then copied over the full level width, so the
  // corner texel past both edges is filled too.
  if (Level->Height > Content.Y)
    std::copy_n(Level->Row8(Content.Y - 1), size_t(Level->Width) * Bytes, Level->Row8(Content.Y));
}

}  // namespace

void TCustomTexture::FillTexture() {
  if (Uploaded || !DeviceTexture) return;
  if (IsRenderTargetFormat(FormatCode)) {
    Uploaded = true;  // a render target has no content to upload
    return;
  }
  const int32_t L = DeviceTexture->GetMipLevelCount();
  APP_ASSERT(L <= 16, u"TCustomTexture.FillTexture: more than 16 mip levels");
  // A texture without levels (its resource was refused) holds nothing.
  if (L <= 0) return;
  std::vector<RefPtr<TBitmap>> Levels;  // as locked: the content and its extended edges
  std::vector<RefPtr<TSysBitmap>> Contents;
  try {
    for (int32_t I = 0; I < L; ++I) {
      // Each level halves the content, rounding down, but keeps at least one texel: 100 x 60
      // becomes 50 x 30, 25 x 15, 12 x 7 and so on. One more column and row are locked where the
      // allocation has room, for the extended edges.
      const TPoint Content{std::max(1, TexSize.X >> I), std::max(1, TexSize.Y >> I)};
      const TPoint Room{std::max(1, AllocWidth >> I), std::max(1, AllocHeight >> I)};
      RefPtr<TBitmap> B = LockLevel({0, 0, std::min(Content.X + 1, Room.X), std::min(Content.Y + 1, Room.Y)}, I);
      auto* S = dynamic_cast<TSysBitmap*>(B.Get());
      if (!S || S->Width < Content.X || S->Height < Content.Y) return;
      Levels.push_back(B);
      RefPtr<TSysBitmap> C = S;
      // The crop hides the extra column and row, so FillContent and the reduction to the next
      // level work on exactly the content.
      if (S->Width != Content.X || S->Height != Content.Y)
        C = New<TCropBitmap>(TRect{0, 0, Content.X, Content.Y}, S, false);
      Contents.push_back(C);
      if (I > 0) {
        DownsampleBitmap(Contents[size_t(I) - 1], C);
      } else if (!Premultiplied) {
        FillContent(C);
      } else {
        APP_ASSERT(C->PixelFormat->BitsPerPixel == 32,
                   u"TCustomTexture.FillTexture: a premultiplied level is not 32 bits per pixel");
        // The view is built on the level's own rows and stride; its class is what tells
        // FillContent to draw premultiplied colour.
        RefPtr<TSysBitmapPrem> Prem = New<TSysBitmapPrem>(TBitmapSize{C->Width, C->Height}, PixelFormatA8r8g8b8,
                                                          C->ScanLines, C->RowStride);
        FillContent(Prem);
      }
      ExtendContentEdges(S, Content);
    }
  } catch (...) {
    Uploaded = false;
    throw;
  }
  // The views go before the levels they look into are unlocked.
  Contents.clear();
  bool All = true;
  // The unlock stands before && All, so every level is unlocked even after one has failed; a
  // single failure leaves Uploaded false.
  for (size_t I = Levels.size(); I-- > 0;) All = DeviceTexture->GetSurface(int32_t(I))->UnlockRect(Levels[I]) && All;
  Uploaded = All;
}

// ---------------------------------------------------------------------------------------------
// TCustomColoringTexture

void TCustomColoringTexture::ReleaseDeviceTexture() {
  ScopedEnter Guard(*DeviceLock);
  DeviceTexture.Reset();
}

// ---------------------------------------------------------------------------------------------
// Mip levels

void DownsampleBitmap(TBitmap* Src, TBitmap* Dst) {
  APP_ASSERT(Src != nullptr && Dst != nullptr, u"DownsampleBitmap: no bitmap");
  APP_ASSERT(Src->PixelFormat == Dst->PixelFormat, u"DownsampleBitmap: the formats differ");
  APP_ASSERT(Src->PixelFormat == PixelFormatA8R8G8B8 || Src->PixelFormat == PixelFormatA8r8g8b8,
             u"DownsampleBitmap: not a 32-bit ARGB format");
  TBitmapParams S, D;
  APP_ASSERT(GetBitmapParams(S, Src) && GetBitmapParams(D, Dst), u"DownsampleBitmap: no rows");
  // Odd sizes and axes already down to one texel take this way: 25 to 12 is not an exact halving,
  // nor is 1 to 1.
  if (S.Width != 2 * D.Width || S.Height != 2 * D.Height) {
    BilinearStretch32(D, S);
    return;
  }
  for (int32_t Y = 0; Y < D.Height; ++Y) {
    const uint8_t* A = S.Rows[size_t(2 * Y)];
    const uint8_t* B = S.Rows[size_t(2 * Y + 1)];
    uint8_t* Out = D.Rows[size_t(Y)];
    for (int32_t X = 0; X < D.Width * 4; ++X) {
      // For X = 5, channel 1 of the second output pixel, C is 8 + 1 = 9, and C + 4 = 13 is the
      // same channel one pixel to the right.
      const int32_t C = (X / 4) * 8 + X % 4;  // the channel in the left pixel of the block
      // The sum is at most 1020 and is formed as int, so it cannot overflow; the shift drops the
      // fraction: 10, 11, 12 and 14 add up to 47 and give 11.
      Out[X] = uint8_t((A[C] + A[C + 4] + B[C] + B[C + 4]) >> 2);
    }
  }
}

}  // namespace app
