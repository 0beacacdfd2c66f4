// The drawer's texture cache: an image becomes a tiled texture once per level, atlas grid,
// alpha form and texture source, and the same texture is handed back on every later request.
// The cache is a tag of the image's bitmap store, so its textures live exactly as long as the
// image; there is no eviction. Lookups may come from the UI thread and from loading threads.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DExt2.h"

namespace app {

class T3DScreen;

struct TTexKey {
  int32_t MipLevel = 0;  // 0 = full size; never negative
  int32_t AtlasColumns = 0, AtlasRows = 0;  // the cell grid, counted only for an atlas
  bool Atlas = false;    // cells with their own borders, shown through a tile-atlas view
  bool Premultiplied = false;
};

// Level, atlas flag and alpha form equal, and for an atlas the grid too.
bool TexKeysMatch(const TTexKey& A, const TTexKey& B);

// One cached texture.
class TTexItem : public TRefObject {
  using inherited = TRefObject;

public:
  TTextureManager6* Manager = nullptr;  // the pool it was made with; compared, never used
  RefPtr<TMultiTexture6> Texture;
  TTexKey Key;
  TTexItem* Next = nullptr;  // the next item of its bucket, owned by the store

  TTexItem(TTextureManager6* AManager, RefPtr<TMultiTexture6> ATexture, const TTexKey& AKey);

protected:
  void Dispose() override;
};

// An image's cached textures: eight buckets by MipLevel mod 8, new items in front.
class TTexStore : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t BucketCount = 8;

  RefPtr<TCriticalSection> Lock;
  TTexItem* Buckets[BucketCount] = {};  // owned chains

  TTexStore();

  // The item of Manager matching Key; null when none. Lock must be held.
  TTexItem* Find(TTextureManager6* Manager, const TTexKey& Key);
  // Takes over Item and puts it in front of its bucket. Lock must be held.
  void Insert(RefPtr<TTexItem> Item);

protected:
  void Dispose() override;
};

// The image's texture store, made and added to its tags when there is none and Create is set;
// it belongs to the image's bitmap store. Null for a null image or when there is none.
TTexStore* GetTexStore(TImage* Image, bool Create);

// A drawer's source of textures: the tile pool of its scene.
class TTextureSource : public TRefObject {
  using inherited = TRefObject;

public:
  T3DScreen* Screen = nullptr;  // not owned
  RefPtr<TTextureManager6> Manager;

  explicit TTextureSource(T3DScreen* AScreen);

  // The texture of Image for Key, made on first use (without tiles yet); null only for a null
  // image. It belongs to the image's cache: the caller sets its drawing fields and must not free
  // it. Concurrent first requests end with one cached texture.
  TMultiTexture6* GetTexture(TImage* Image, const TTexKey& Key);

protected:
  void Dispose() override;
};

}  // namespace app
