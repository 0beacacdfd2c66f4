// Tiled textures: a bitmap of any size shown as a set of GPU textures ("tiles") taken from a
// pool of nine fixed sizes, so that large photographs never need one huge texture, tiles are
// reused between images, and bilinear filtering never shows a seam (every tile carries a
// one-pixel border copied from its neighbours, so neighbouring tiles overlap by two pixels).
//
// Locks, always taken in this order: a texture's TexLock, the pool's Lock (shared by
// reference with every texture and tile, so it outlives the pool), a tile size's Lock, the
// scene's object-list lock. Textures may be prepared on a loading thread while the UI thread
// draws; a texture or tile that outlives its pool keeps drawing with the tiles it holds and
// frees them itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvLists.h"
#include "foundation/kxThreads2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFColor.h"
#include "render3d/Dev3DObjects.h"

namespace app {

class T3DScreen;
class TTileManager;
class TTextureTile;
class TMultiTexture6;

// The pool of one scene: nine tile sizes (512 x 512 down to 64 x 64) and the live textures.
class TTextureManager6 : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t MaxTileManagers = 16;

  RefPtr<TCriticalSection> Lock;  // guards Textures and every tile's hand-back
  T3DScreen* Screen = nullptr;    // not owned
  RefPtr<TTileManager> TileManagers[MaxTileManagers];
  int32_t TileManagerCount = 0;
  RefPtr<TList> Textures;  // of TMultiTexture6, not owned: each joins and leaves itself
  std::atomic<int32_t> AllocCount{0};  // tile allocations in progress
  // Milliseconds slept after a tile's first upload (pacing uploads from a loading thread).
  uint32_t PreparePause = 1;

  // Screen must be given.
  explicit TTextureManager6(T3DScreen* AScreen);

  // The tile size that covers most of a W x H request (borders included), the least waste
  // breaking ties, then the order of the table; null when none covers anything.
  TTileManager* FindTileManager(int32_t W, int32_t H);

protected:
  void Dispose() override;

private:
  void AddTileManager(int32_t W, int32_t H);
};

// All tiles of one size, with the released ones kept for reuse.
class TTileManager : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TCriticalSection> Lock;
  TTextureManager6* Owner = nullptr;  // not owned; cleared when the pool goes first
  int32_t Width = 0, Height = 0;
  RefPtr<TList> FreeTiles;  // of TTextureTile: holds one reference of each
  RefPtr<TList> AllTiles;   // of TTextureTile: every tile made here, not owned

  // Owner must be given.
  TTileManager(TTextureManager6* AOwner, int32_t W, int32_t H);

  // A released tile or a new one, used at (min(W, Width), min(H, Height)); the caller gets the
  // tile's one reference. Called with the pool's lock held.
  RefPtr<TTextureTile> AcquireTile(int32_t W, int32_t H);
  // Keeps Tile's reference for reuse.
  void ReleaseTile(RefPtr<TTextureTile> Tile);
  // The pool is going: no tile is handed back here any more. Called with the pool's lock held.
  void Detach();

protected:
  void Dispose() override;
};

// One tile texture: fills itself from its owner's source at Position, one texel up and left of
// its first interior pixel, replicating the source's edge where it reaches past it.
class TTextureTile : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  TTileManager* Manager = nullptr;  // not owned; null once that tile size is gone
  RefPtr<TCriticalSection> ManagerLock;  // the pool's lock
  TMultiTexture6* Owner = nullptr;       // the texture that holds the tile; not owned
  TPoint Position;
  int32_t UsedWidth = 0, UsedHeight = 0;
  bool Dirty = true;      // the content must be (re)filled
  bool Prepared = false;  // drawn or prepared since the last fill
  uint32_t ReleaseFrame = 0;
  uint32_t PreparePause = 1;  // ms, from the pool

  // Manager must be given; the tile is made on its pool's screen.
  TTextureTile(TTileManager* AManager, const TPoint& Size);

  // Gives Tile (and the reference passed in) back to its tile size, dirty, or frees it when
  // that size is gone.
  static void Release(RefPtr<TTextureTile> Tile);

  void FillContent(TBitmap* Bitmap) override;
  // Nothing while the tile is only being allocated.
  // Uploads (refilling when dirty); after a fill the first call pauses PreparePause ms and
  // gives the load callback its turn.
  void PrepareDevice() override;
  // The texel rectangle R of the tile, whose texel point p lands at Basis origin +
  // (p.x - Origin.x) x first axis + (p.y - Origin.y) x second axis, as two triangles of the
  // screen's coloured-quad buffer in Color (A8R8G8B8); VertexAlpha multiplies by the colour.
  void Draw(const T3DBasis& Basis, const TFloatPoint& Origin, const TFloatRect& R, uint32_t Color, bool VertexAlpha);

protected:
  void Dispose() override;
};

// A rectangle of a bitmap shown as a list of tiles, drawn as textured quads in 3D.
class TMultiTexture6 : public TRefObject {
  using inherited = TRefObject;

public:
  TTextureManager6* Manager = nullptr;   // not owned; null once the pool is freed
  RefPtr<TCriticalSection> ManagerLock;  // the pool's lock
  int32_t Index = -1;                    // in the pool's Textures
  RefPtr<TList> Tiles;  // of TTextureTile: holds one reference of each
  bool Premultiplied = false;
  TRect SourceRect;
  RefPtr<TBitmap> Source;  // a crop of the source bitmap, or its tile-atlas view
  RefPtr<TCriticalSection> TexLock;
  // Drawing fields, set by the user before each draw.
  int32_t Opacity = 255;  // 0..255; 0 draws nothing
  bool PointFilter = false;  // no smoothing, no feathered edges
  bool MipMapped = false;
  float MipLodBias = 0;
  bool Antialias = false;  // feather the outer edges of the drawn area
  bool Tinted = false;     // the vertex colour is Tint instead of white
  TFColor Tint;

  // Manager must be given.
  explicit TMultiTexture6(TTextureManager6* AManager);
  // Joins the pool's texture list.
  void AfterConstruction() override;

  // Shows Rect of Bitmap (inside it, not empty), or the whole bitmap as a tile atlas of Cols x
  // Rows cells; the texture keeps a reference of the bitmap. Tiles come at the first draw or
  // preparation.
  void SetSource(RefPtr<TSysBitmap> Bitmap, const TRect& Rect, int32_t Cols, int32_t Rows, bool APremultiplied,
                 bool UseTileAtlas);
  // Covers the source with tiles when there are none (nothing once the pool is gone).
  void AllocTiles();
  // Tiles exist and hold the current content.
  void UpdateTiles();
  // Tiles exist and are uploaded (ahead of drawing, from a loading thread).
  virtual void PrepareDevice();
  // Draws Rect (source pixels) on the plane of Basis; source point p lands at Basis origin +
  // (p.x - Origin.x) x first axis + (p.y - Origin.y) x second axis. Eye feathers the edges.
  void Draw(const T3DBasis& Basis, const TFloatPoint& Origin, const T3DPoint& Eye, const TFloatRect& Rect);
  // The whole source on the plane through Origin spanned by the two axes.
  void DrawOnPlane(const TFloatPoint& Origin, const TFloatPoint& Offset, const T3DPoint& Eye,
                   const TFloatPoint& AxisX, const TFloatPoint& AxisY);

protected:
  void Dispose() override;

private:
  void AllocTilesRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  void ReleaseTiles();
};

// Fills everything of a 32-bit Bitmap outside Rect by replicating Rect's edges: left and right
// of it within its rows, then its first row upwards and its last row downwards. Reports one
// progress step per row and stops when the progress answers false.
void ExtendBitmapEdges(TSysBitmap* Bitmap, const TRect& Rect);

// How a picture of that pixel format reaches tiled textures, in both texture caches (the show's
// and the forms'): with alpha it is uploaded premultiplied ("A8r8g8b8"), so that its mip levels
// are averaged and the GPU filters and blends it without dark fringes at transparent edges;
// without alpha in any format (null).
TPixelFormat* TextureUploadFormat(const TPixelFormat* ImageFormat);

}  // namespace app
