// The image texture cache of forms drawn with Direct3D: every image becomes one tiled texture
// per texture manager (one manager per device) and level, the level the sizing function chooses
// for the size the form shows it at, kept as a tag of the image's bitmap store and reused at
// every later draw. A texture whose manager was freed is dropped at the next request. Drawing
// thread only, apart from finding the tag.
#pragma once

#include <cstdint>

#include "foundation/kvLists.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DExt2.h"

namespace app {

class TImageTex;

// The textures made for one bitmap store; the list holds one reference of each.
class TImageTexStore : public TList {
  using inherited = TList;

public:
  // The texture of Manager of the level of Image shown at Shown, or a new one made from that
  // level (images with alpha premultiplied, others as "R8G8B8"); dead textures met on the way are
  // removed. The result belongs to the list.
  TImageTex* GetTexture(TTextureManager6* Manager, TImage* Image, const TShownSize& Shown);

protected:
  void Dispose() override;
};

class TImageTex : public TMultiTexture6 {
  using inherited = TMultiTexture6;

public:
  TImageTexStore* Owner = nullptr;  // the list holding it, or null
  int32_t OwnerIndex = -1;
  int32_t Level = 0;  // the level of the image it holds

  TImageTex(TTextureManager6* AManager, TImageTexStore* AOwner, int32_t ALevel);
  // Joins the owner's list, which takes a reference.
  void AfterConstruction() override;

protected:
  void Dispose() override;
};

// The store's texture list, made and added to its tags when there is none; null for a null
// image. The list belongs to the store.
TImageTexStore* GetImageTexStore(TImage* Image);

// The level of Image shown at Shown (all of it) as its store keeps it: "R8G8B8" unless WantAlpha
// is set and the image has alpha; with alpha "A8r8g8b8" when ForcePremultiplied is set or
// (UsePremultiplied and the image's format is premultiplied), else "A8R8G8B8". The bitmap
// belongs to the store.
TShownPixels TextureSourceBitmap(TImage* Image, const TShownSize& Shown, bool WantAlpha, bool UsePremultiplied,
                                 bool ForcePremultiplied);

}  // namespace app
