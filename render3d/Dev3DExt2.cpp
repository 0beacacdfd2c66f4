// Tiled textures: the pool of tile sizes, the tiles, the tiled texture's allocation, filling,
// preparation and drawing, and the edge replication of tile borders.
#include "render3d/Dev3DExt2.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxLog.h"
#include "imaging/TileBitmap.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DQuads.h"

namespace app {

namespace {

// The nine tile sizes; on equal coverage and waste the earlier one wins.
constexpr TPoint TileSizes[] = {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128},
                                {128, 256}, {256, 64},  {64, 256},  {64, 64}};

// Without a screen the frame counts as 0. AcquireTile widens both stamps to 64 bits before
// subtracting, so a current frame below the stored one gives a negative age instead of wrapping
// round.
uint32_t ScreenFrame(T3DScreen* Screen) { return Screen ? uint32_t(Screen->GetFrameCount()) : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTextureManager6

TTextureManager6::TTextureManager6(T3DScreen* AScreen) {
  APP_ASSERT(AScreen != nullptr);
  Screen = AScreen;
  Lock = New<TCriticalSection>();
  Textures = New<TList>();
  // FindTileManager walks the managers in the order they are added here, so reordering the table
  // changes which size wins a tie.
  for (const TPoint& S : TileSizes) AddTileManager(S.X, S.Y);
}

void TTextureManager6::AddTileManager(int32_t W, int32_t H) {
  APP_ASSERT(TileManagerCount < MaxTileManagers);
  TileManagers[TileManagerCount++] = New<TTileManager>(this, W, H);
}

TTileManager* TTextureManager6::FindTileManager(int32_t W, int32_t H) {
  TTileManager* Best = nullptr;
  int64_t BestCovered = 0, BestWaste = 0;
  for (int32_t I = 0; I < TileManagerCount; ++I) {
    TTileManager* M = TileManagers[I];
    if (!M) continue;
    // Covered is the part of the request that one tile can hold. For 602 x 402, a 512 x 512 tile
    // covers 512 x 402 = 205824 texels and beats 512 x 256 with 131072. For 92 x 402, both 512 x
    // 512 and 256 x 512 cover 36984, and the second wins with a waste of 94088 against 225160.
    const int64_t Covered = int64_t(std::min(W, M->Width)) * std::min(H, M->Height);
    const int64_t Waste = int64_t(M->Width) * M->Height - Covered;
    if (Covered > BestCovered || (Covered == BestCovered && Best && Waste < BestWaste)) {
      Best = M;
      BestCovered = Covered;
      BestWaste = Waste;
    }
  }
  return BestCovered > 0 ? Best : nullptr;
}

void TTextureManager6::Dispose() {
  if (AllocCount.load() > 0) DebugOutputText(u"!!!!!!!!!! TTextureManager6 Dispose due AllocTiles");
  // The list and the tile managers are moved into these locals under the lock and let go after the
  // guard ends, so the pool's lock is not held while they are destroyed.
  RefPtr<TList> Orphans;
  RefPtr<TTileManager> Managers[MaxTileManagers];
  if (Lock) {
    ScopedEnter Guard(*Lock);
    if (Textures) {
      // The textures may live on, so their back pointers are cleared here. A texture tests that
      // pointer under this same lock before it joins the list, takes tiles or leaves the list.
      for (int32_t I = 0; I < Textures->Count; ++I) static_cast<TMultiTexture6*>(Textures->Get(I))->Manager = nullptr;
      Orphans = std::move(Textures);
    }
    // Every tile learns under this lock that its size is gone: a tile handed back from now on
    // frees itself instead of reaching a tile manager that is about to be freed.
    for (int32_t I = 0; I < TileManagerCount; ++I) {
      if (TileManagers[I]) TileManagers[I]->Detach();
      Managers[I] = std::move(TileManagers[I]);
    }
  }
  if (Orphans) Orphans->ClearPointers();
  Orphans.Reset();
  for (RefPtr<TTileManager>& M : Managers) M.Reset();
  TileManagerCount = 0;
  Screen = nullptr;
  inherited::Dispose();
  // The pool's own reference to the lock goes last. Textures and tiles keep theirs, so their later
  // clean-up can still enter it.
  Lock.Reset();
}

// ---------------------------------------------------------------------------------------------
// TTileManager

TTileManager::TTileManager(TTextureManager6* AOwner, int32_t W, int32_t H) : Owner(AOwner), Width(W), Height(H) {
  APP_ASSERT(AOwner != nullptr);
  Lock = New<TCriticalSection>();
  FreeTiles = New<TList>();
  AllTiles = New<TList>();
}

RefPtr<TTextureTile> TTileManager::AcquireTile(int32_t W, int32_t H) {
  ScopedEnter Guard(*Lock);
  RefPtr<TTextureTile> T;
  const uint32_t Now = ScreenFrame(Owner ? Owner->Screen : nullptr);
  constexpr int64_t MinimumAge = 0;  // frames a released tile rests before reuse
  // The search runs from the end, so the tile released last is tried first. Ownership moves with
  // the tile: its reference was put in the list by ReleaseTile and is adopted here before the
  // entry is deleted.
  for (int32_t I = FreeTiles->Count - 1; I >= 0; --I) {
    auto* Candidate = static_cast<TTextureTile*>(FreeTiles->Get(I));
    if (int64_t(Now) - int64_t(Candidate->ReleaseFrame) >= MinimumAge) {
      T = RefPtr<TTextureTile>::Adopt(Candidate);  // the free list's reference
      FreeTiles->Delete(I);
      break;
    }
  }
  if (!T) {
    T = New<TTextureTile>(this, TPoint{Width, Height});
    // AllTiles keeps a bare pointer. That holds because TTextureTile::Release frees a tile only
    // when its Manager is null, and otherwise parks it in FreeTiles, so the entry stays valid
    // while this manager serves tiles.
    AllTiles->Add(T);
  }
  if (Owner) T->PreparePause = Owner->PreparePause;
  // Set on each hand-out, because a reused tile still carries the used size of its previous
  // texture.
  T->UsedWidth = std::min(W, Width);
  T->UsedHeight = std::min(H, Height);
  return T;
}

void TTileManager::ReleaseTile(RefPtr<TTextureTile> Tile) {
  ScopedEnter Guard(*Lock);
  Tile->ReleaseFrame = ScreenFrame(Owner ? Owner->Screen : nullptr);
  FreeTiles->Add(Tile.Detach());
}

void TTileManager::Detach() {
  ScopedEnter Guard(*Lock);
  for (int32_t I = 0; I < AllTiles->Count; ++I) static_cast<TTextureTile*>(AllTiles->Get(I))->Manager = nullptr;
  Owner = nullptr;
}

void TTileManager::Dispose() {
  if (Lock) {
    ScopedEnter Guard(*Lock);
    if (AllTiles) {
      for (int32_t I = 0; I < AllTiles->Count; ++I) static_cast<TTextureTile*>(AllTiles->Get(I))->Manager = nullptr;
      AllTiles->ClearPointers();  // the tiles in use belong to their textures
    }
    // This frees the parked tiles, after their Manager pointers have been cleared above. Tiles
    // still in use are left to Release, which then finds no manager and drops them.
    if (FreeTiles) FreeTiles->Clear();
  }
  AllTiles.Reset();
  FreeTiles.Reset();
  Owner = nullptr;
  inherited::Dispose();
  Lock.Reset();
}

// ---------------------------------------------------------------------------------------------
// TTextureTile

namespace {

T3DScreen* TileScreen(TTileManager* M) {
  // The check sits here because this runs while the base class is being constructed, before the
  // body of the tile's constructor could test anything.
  APP_ASSERT(M != nullptr);
  return M->Owner ? M->Owner->Screen : nullptr;
}

}  // namespace

TTextureTile::TTextureTile(TTileManager* AManager, const TPoint& Size) : TCustomTexture(TileScreen(AManager)) {
  Manager = AManager;
  // Owner is followed without a test, so a tile may be made only while its manager is still
  // attached to the pool. AllocTilesRect checks M->Owner under the pool's lock before it asks for
  // a tile.
  ManagerLock = AManager->Owner->Lock;
  SetSize(Size);
  Dirty = true;
}

void TTextureTile::Dispose() {
  inherited::Dispose();
  ManagerLock.Reset();
}

void TTextureTile::Release(RefPtr<TTextureTile> Tile) {
  if (!Tile) return;
  RefPtr<TCriticalSection> L = Tile->ManagerLock;  // the tile may be freed below
  ScopedEnter Guard(*L);
  // A parked tile must not point at its old texture, which may be freed next. Dirty makes the next
  // owner refill the tile instead of showing the old picture.
  Tile->Owner = nullptr;
  Tile->Dirty = true;
  Tile->Prepared = false;
  // Manager is read and used under the pool's lock, the same one under which the pool's Dispose
  // clears it, so it cannot vanish between the test and the call.
  if (TTileManager* M = Tile->Manager) M->ReleaseTile(std::move(Tile));
  else Tile.Reset();
}

void TTextureTile::FillContent(TBitmap* Bitmap) {
  // Both early returns leave Dirty set, so an interrupted fill is done again later.
  if (!LoadCallBack(this)) return;
  auto* Dest = dynamic_cast<TSysBitmap*>(Bitmap);
  APP_ASSERT(Dest != nullptr, u"TTextureTile.FillContent: the level has no rows");
  if (Owner && Owner->Source) {
    TBitmap* Src = Owner->Source;
    Dest->CopyRect({0, 0, UsedWidth, UsedHeight}, Src, Position, 0);
    if (!LoadCallBack(this)) return;
    // What had source pixels; the rest of the tile (its border at the image's edge, and what
    // lies beyond the used area, which the mip levels would otherwise blend in) repeats them.
    const TRect Valid{std::max(0, -Position.X), std::max(0, -Position.Y),
                      std::min(UsedWidth, Src->Width - Position.X), std::min(UsedHeight, Src->Height - Position.Y)};
    // For a 600 x 400 source, the first tile sits at (-1, -1) with 512 x 402 used, so Valid is {1,
    // 1, 512, 401}. Column 0 then repeats column 1, row 0 repeats row 1, and rows 401 to 511
    // repeat row 400.
    if (!IsRectEmpty(Valid) && Valid != TRect{0, 0, Dest->Width, Dest->Height}) ExtendBitmapEdges(Dest, Valid);
  }
  Dirty = false;
  Prepared = false;
}

void TTextureTile::PrepareDevice() {
  if (Dirty) Uploaded = false;
  T3DTexture* D = GetDeviceTexture();
  // Prepared is tested after GetDeviceTexture, not before, because a fill made during that call
  // resets it through FillContent. Testing first would skip the preparation of new content.
  if (!D || Prepared) return;
  inherited::PrepareDevice();
  SleepMs(PreparePause);
  Prepared = true;
  LoadCallBack(this);
}

void TTextureTile::Draw(const T3DBasis& Basis, const TFloatPoint& Origin, const TFloatRect& R, uint32_t Color,
                        bool VertexAlpha) {
  if (!Screen) return;
  TVertexBuffer* B = Screen->ColorBuffer;
  TCustomTexture* One[1] = {this};
  B->SetTextures(One, 1);
  // Maps a texel position to a point in space. At X = Origin.X and Y = Origin.Y it gives
  // Basis.Origin, and each texel further adds one length of the matching axis.
  auto At = [&](float X, float Y) {
    return Point3DAddVector(Point3DAddVector(Basis.Origin, ScaleVector3D(Basis.A, X - Origin.X)),
                            ScaleVector3D(Basis.B, Y - Origin.Y));
  };
  const TFloatPoint LB[1] = {{R.Left, R.Bottom}}, LT[1] = {{R.Left, R.Top}}, RB[1] = {{R.Right, R.Bottom}},
                    RT[1] = {{R.Right, R.Top}};
  B->DrawBatch(VertexAlpha, [&] {
    // The two triangles share the diagonal from top left to bottom right. Texture coordinates are
    // passed in texels of the tile, not as fractions of its size.
    B->AddTriangle(At(R.Left, R.Bottom), At(R.Left, R.Top), At(R.Right, R.Bottom), LB, LT, RB, Color, Color, Color, 1);
    B->AddTriangle(At(R.Right, R.Bottom), At(R.Left, R.Top), At(R.Right, R.Top), RB, LT, RT, Color, Color, Color, 1);
  });
  // A drawn tile counts as prepared, so a later PrepareDevice does not pause for it again.
  Prepared = true;
}

// ---------------------------------------------------------------------------------------------
// TMultiTexture6

TMultiTexture6::TMultiTexture6(TTextureManager6* AManager) {
  APP_ASSERT(AManager != nullptr);
  Manager = AManager;
  ManagerLock = AManager->Lock;
  TexLock = New<TCriticalSection>();
  Tiles = New<TList>();
}

void TMultiTexture6::AfterConstruction() {
  inherited::AfterConstruction();
  ScopedEnter Guard(*ManagerLock);
  // Index remembers the slot, so that Dispose can leave the list without searching. The pool may
  // have gone since the constructor ran, hence the test under its lock.
  if (Manager) Index = Manager->Textures->Add(this);
}

void TMultiTexture6::ReleaseTiles() {
  ScopedEnter Guard(*TexLock);
  // Emptied first: handing a tile back may free it.
  std::vector<TRefObject*> Held(Tiles->Items.begin(), Tiles->Items.begin() + Tiles->Count);
  Tiles->ClearPointers();
  for (TRefObject* T : Held) TTextureTile::Release(RefPtr<TTextureTile>::Adopt(static_cast<TTextureTile*>(T)));
}

void TMultiTexture6::SetSource(RefPtr<TSysBitmap> Bitmap, const TRect& Rect, int32_t Cols, int32_t Rows,
                               bool APremultiplied, bool UseTileAtlas) {
  APP_ASSERT(Bitmap != nullptr);
  APP_ASSERT(!IsRectEmpty(Rect));
  APP_ASSERT(RectInside(Rect, {0, 0, Bitmap->Width, Bitmap->Height}));
  ScopedEnter Guard(*TexLock);
  // The old tiles go back to the pool here, since their number and sizes followed the old source.
  // AllocTiles does nothing while tiles are present, so keeping them would block the new layout.
  Source.Reset();
  ReleaseTiles();
  Premultiplied = APremultiplied;
  SourceRect = Rect;
  if (UseTileAtlas) Source = New<TTileBitmap>(Bitmap.Get(), Cols, Rows, true);
  else Source = New<TCropBitmap>(Rect, Bitmap.Get(), true);
}

void TMultiTexture6::AllocTiles() {
  // UpdateTiles, PrepareDevice and Draw already hold TexLock when they get here, so the lock has
  // to allow repeated entry by one thread.
  ScopedEnter Guard(*TexLock);
  if (Tiles->Count > 0 || !Source) return;
  TTextureManager6* Counted = nullptr;
  {
    ScopedEnter Pool(*ManagerLock);
    if (!Manager) return;
    Counted = Manager;
    ++Counted->AllocCount;
    // Under the pool's lock, so that the pool cannot be freed while tiles are taken from it.
    AllocTilesRect(0, 0, Source->Width, Source->Height);
  }
  // All tiles are made before any is uploaded.
  for (int32_t I = 0; I < Tiles->Count; ++I) static_cast<TTextureTile*>(Tiles->Get(I))->MakeDeviceTexture();
  ScopedEnter Pool(*ManagerLock);
  // The pool's lock was free during the uploads, so the pool may have been disposed meanwhile.
  // Counted is therefore compared and not followed until Manager proves that it is still the live
  // pool.
  if (Manager == Counted) --Counted->AllocCount;
  else DebugOutputText(u"!!!!!!!!!! fTexMan removed due AllocTiles");
}

// Cuts the area into rows from the top. The first tile of a row sets its height, the recursion
// fills the strip to its right at that height, and the loop goes on below. The added 2 is the
// one-texel border on each side.
void TMultiTexture6::AllocTilesRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  while (H > 0 && Manager) {
    TTileManager* M = Manager->FindTileManager(W + 2, H + 2);
    if (!M || !M->Owner) return;
    RefPtr<TTextureTile> T = M->AcquireTile(W + 2, H + 2);
    if (!T) return;
    T->SetMipMapped(MipMapped);
    T->SetPremultiplied(Premultiplied);
    T->Owner = this;
    T->Position = {X - 1, Y - 1};
    TTextureTile* Tile = T;
    Tiles->Add(T.Detach());
    // For a 600 x 400 source the first tile uses 512 x 402 and shows 510 x 400, so the strip
    // starts at X = 510 and is 600 - 512 + 2 = 90 wide. It gets a 256 x 512 tile at Position (509,
    // -1), using 92 x 402.
    if (Tile->UsedWidth - 2 < W) AllocTilesRect(X + Tile->UsedWidth - 2, Y, W - Tile->UsedWidth + 2, Tile->UsedHeight - 2);
    H -= Tile->UsedHeight - 2;
    Y += Tile->UsedHeight - 2;
  }
}

void TMultiTexture6::UpdateTiles() {
  ScopedEnter Guard(*TexLock);
  if (Tiles->Count == 0) AllocTiles();
  for (int32_t I = 0; I < Tiles->Count; ++I) {
    auto* T = static_cast<TTextureTile*>(Tiles->Get(I));
    // The drawing fields can change between draws, so they are copied to the tiles on each update
    // and not just at allocation.
    T->SetMipMapped(MipMapped);
    T->MipLodBias = MipLodBias;
    T->SetPremultiplied(Premultiplied);
    if (T->Dirty) {
      T->Uploaded = false;
      T->GetDeviceTexture();
    }
  }
}

void TMultiTexture6::PrepareDevice() {
  ScopedEnter Guard(*TexLock);
  if (Tiles->Count == 0) AllocTiles();
  for (int32_t I = 0; I < Tiles->Count; ++I) static_cast<TTextureTile*>(Tiles->Get(I))->PrepareDevice();
}

void TMultiTexture6::Draw(const T3DBasis& Basis, const TFloatPoint& Origin, const T3DPoint& Eye,
                          const TFloatRect& Rect) {
  if (Opacity <= 0) return;
  ScopedEnter Guard(*TexLock);
  UpdateTiles();
  const uint8_t Alpha = uint8_t(std::min(Opacity, 255));
  const uint32_t Rgb = Tinted ? (uint32_t(Tint.R) << 16 | uint32_t(Tint.G) << 8 | Tint.B) : 0x00FFFFFFu;
  const uint32_t Color = uint32_t(Alpha) << 24 | Rgb;
  const bool Feather = Antialias && !PointFilter;
  for (int32_t I = 0; I < Tiles->Count; ++I) {
    auto* T = static_cast<TTextureTile*>(Tiles->Get(I));
    T->Opacity = Alpha;
    const float PX = float(T->Position.X), PY = float(T->Position.Y);
    const TFloatRect Local{Rect.Left - PX, Rect.Top - PY, Rect.Right - PX, Rect.Bottom - PY};
    // Drawing is confined to texels 1 to used size minus 1, which leaves out the border. With 600
    // source columns, the first tile shows 0 to 510 and the second 510 to 600, so they meet
    // without overlapping.
    const float UW = float(T->UsedWidth - 1), UH = float(T->UsedHeight - 1);
    TFloatRect Visible;
    if (!IntersectFloatRect(Visible, Local, {1, 1, UW, UH})) continue;
    uint8_t Flags = 0;
    if (Feather) {
      // Only the outer edges of the drawn area, never the seams between tiles.
      if (Local.Left >= 1) Flags |= QuadEdgeLeft;
      // Drawing the whole 600 wide source, the first tile has Local.Left = 1 and Local.Right = 601
      // against UW = 511, so it feathers left only. The second has Local.Left = -509 and
      // Local.Right = 91 = UW, so it feathers right only.
      if (Local.Top >= 1) Flags |= QuadEdgeTop;
      if (Local.Right <= UW) Flags |= QuadEdgeRight;
      if (Local.Bottom <= UH) Flags |= QuadEdgeBottom;
    }
    // Rect and Origin are shifted by the same tile position, so the shift cancels out and each
    // source pixel lands at the same place whichever tile shows it.
    const TFloatPoint TileOrigin{Origin.X - PX, Origin.Y - PY};
    if (Flags == 0) {
      T->PointFilter = PointFilter;
      T->Draw(Basis, TileOrigin, Visible, Color, Tinted);
      continue;
    }
    if (!T->Screen) continue;
    TQuadGrid G;
    BuildAntialiasedQuad(T->Screen, G, Basis, TileOrigin, Eye, Visible, Flags);
    // Feathering can carry the grid beyond the visible part. Clamping keeps its coordinates inside
    // the tile's interior, so the soft edge repeats the last texels.
    for (TFloatPoint& C : G.TexCoords) {
      C.X = std::clamp(C.X, 1.0f, UW);
      C.Y = std::clamp(C.Y, 1.0f, UH);
    }
    TCustomTexture* One[1] = {T};
    T->Screen->DrawAntialiasedQuad(One, 1, G, Color, Color, Color, Color, Flags);
    T->Prepared = true;
  }
}

void TMultiTexture6::DrawOnPlane(const TFloatPoint& Origin, const TFloatPoint& Offset, const T3DPoint& Eye,
                                 const TFloatPoint& AxisX, const TFloatPoint& AxisY) {
  const T3DPoint A{AxisX.X, AxisX.Y, 0}, B{AxisY.X, AxisY.Y, 0};
  T3DBasis Basis;
  // Both axes have Z = 0, so the picture lies in the Z = 0 plane and the cross product gives the
  // basis its third axis, at right angles to it.
  Basis.Init({Origin.X, Origin.Y, 0}, A, B, CrossProduct3D(A, B));
  Draw(Basis, Offset, Eye, SizeToFloatRect(SourceRect.Width(), SourceRect.Height()));
}

void TMultiTexture6::Dispose() {
  if (TexLock) {
    // Tiles are handed back while TexLock still exists, because ReleaseTiles enters it. Both lock
    // references are dropped only at the end.
    ReleaseTiles();
    Source.Reset();
  }
  Tiles.Reset();
  if (ManagerLock) {
    ScopedEnter Guard(*ManagerLock);
    if (Manager && Index >= 0) {
      TList* L = Manager->Textures;
      APP_ASSERT(L->Get(Index) == this);
      // The last texture of the list takes over the freed slot, so its Index must follow. Removing
      // slot 1 of five moves the texture from slot 4 to slot 1; with a stale Index its own Dispose
      // would fail the assertion above.
      if (TRefObject* Moved = DeleteMovingLast(L, Index)) static_cast<TMultiTexture6*>(Moved)->Index = Index;
    }
    Manager = nullptr;
  }
  inherited::Dispose();
  TexLock.Reset();
  ManagerLock.Reset();
}

// ---------------------------------------------------------------------------------------------
// Edge replication

void ExtendBitmapEdges(TSysBitmap* Bitmap, const TRect& Rect) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat->BytesPerPixel == 4);
  const TRect R = IntersectRects(Rect, {0, 0, Bitmap->Width, Bitmap->Height});
  if (IsRectEmpty(R)) return;
  const int32_t H = Bitmap->Height;
  const float Step = 1.0f / float(H);
  int32_t Done = 0;
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y, ++Done) {
    // Done runs on through the three loops, which together visit each row once, so progress climbs
    // from 0 to (H - 1) / H. Stopping early leaves the remaining rows as they were.
    if (!Bitmap->DoProgress(float(Done) * Step)) return;
    uint32_t* Row = Bitmap->Row32(Y);
    std::fill(Row, Row + R.Left, Row[R.Left]);
    std::fill(Row + R.Right, Row + Bitmap->Width, Row[R.Right - 1]);
  }
  const size_t RowBytes = size_t(Bitmap->RowBytes());
  for (int32_t Y = 0; Y < R.Top; ++Y, ++Done) {
    if (!Bitmap->DoProgress(float(Done) * Step)) return;
    // Whole rows are copied, so the first loop must have widened row R.Top already; that is how
    // the corners get their pixels.
    std::memcpy(Bitmap->Row8(Y), Bitmap->Row8(R.Top), RowBytes);
  }
  for (int32_t Y = R.Bottom; Y < H; ++Y, ++Done) {
    if (!Bitmap->DoProgress(float(Done) * Step)) return;
    std::memcpy(Bitmap->Row8(Y), Bitmap->Row8(R.Bottom - 1), RowBytes);
  }
}

TPixelFormat* TextureUploadFormat(const TPixelFormat* ImageFormat) {
  // A null ImageFormat is treated like a format without alpha.
  return ImageFormat && ImageFormat->HasAlpha ? PixelFormatA8r8g8b8 : nullptr;
}

}  // namespace app
