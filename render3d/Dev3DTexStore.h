// The drawer's texture cache: an image becomes a tiled texture once per level, atlas grid,
// alpha form and texture source, and the same texture is handed back on every later request.
// The cache is a tag of the image's bitmap store, so its textures live as long as the image. A
// texture of a part of a level (a page of a large atlas, which shows one frame at a time) is
// kept among the last few parts asked for (KeptParts), so that an animation through thousands
// of pages costs a few of them. Lookups may come from the UI thread and from loading threads.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DExt2.h"

namespace app {

class T3DScreen;

struct TTexKey {
  int32_t MipLevel = 0;  // 0 = full size; never negative; the level the sizing function chose
  int32_t AtlasColumns = 0, AtlasRows = 0;  // the cell grid, counted only for an atlas
  bool Atlas = false;    // cells with their own borders, shown through a tile-atlas view
  bool Premultiplied = false;
  TRect Window{};  // the part of the level held, in its pixels (an atlas's page); empty: all of it
  bool Part() const { return Window.Right > Window.Left && Window.Bottom > Window.Top; }
};

// Level, atlas flag, part and alpha form equal, and for an atlas the grid too.
bool TexKeysMatch(const TTexKey& A, const TTexKey& B);

// One cached texture.
class TTexItem : public TRefObject {
  using inherited = TRefObject;

public:
  TTextureManager6* Manager = nullptr;  // the pool it was made with; compared, never used
  RefPtr<TMultiTexture6> Texture;
  TTexKey Key;
  TTexItem* Next = nullptr;  // the next item of its bucket, owned by the store
  uint64_t LastUse = 0;      // the store's count of lookups when it was last found or made

  TTexItem(TTextureManager6* AManager, RefPtr<TMultiTexture6> ATexture, const TTexKey& AKey);

protected:
  void Dispose() override;
};

// An image's cached textures: eight buckets by MipLevel mod 8, new items in front.
class TTexStore : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t BucketCount = 8;
  // The textures of parts of levels kept per pool: an atlas drawn by two objects at different
  // frames, or paging back and forth, finds its last pages again.
  static constexpr int32_t KeptParts = 4;

  RefPtr<TCriticalSection> Lock;
  TTexItem* Buckets[BucketCount] = {};  // owned chains
  uint64_t Uses = 0;                    // lookups and insertions so far, under Lock

  TTexStore();

  // The item of Manager matching Key (marked as used now); null when none. Lock must be held.
  TTexItem* Find(TTextureManager6* Manager, const TTexKey& Key);
  // Takes over Item and puts it in front of its bucket. An item of a part takes out the least
  // recently used parts of its pool beyond KeptParts and hands them back, to be freed once Lock
  // is left (their textures live on while someone holds them). Lock must be held.
  std::vector<RefPtr<TTexItem>> Insert(RefPtr<TTexItem> Item);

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

  // The texture of Image for Key, made on first use (without tiles yet) of the level Key holds,
  // or of its part Key.Window; null only for a null image or an empty part. The cache keeps it
  // too (a part, until later parts push it out); the caller sets its drawing fields. Concurrent
  // first requests end with one cached texture.
  RefPtr<TMultiTexture6> GetTexture(TImage* Image, const TTexKey& Key);

protected:
  void Dispose() override;
};

}  // namespace app
