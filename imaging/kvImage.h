// Images and bitmap stores: TImage is a cheap reference-counted handle on a TBitmapStore, which
// knows the image's name, size and format, makes mip levels on demand, caches every bitmap it
// has produced per level, and carries tags (cache objects of other subsystems). Images are made
// by a registry of loaders chosen by file extension.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "foundation/SysLock.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/kvStream.h"
#include "imaging/kvBitmap.h"

namespace app {

struct TImageParams {
  std::u16string Name;
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat* PixelFormat = nullptr;
  // How the store's hook turns every level its decoder gives (a photograph's recorded
  // orientation): 1 as decoded, 3 half a turn, 6 a quarter turn clockwise, 8 a quarter turn
  // counter-clockwise. Width and Height are the turned picture's. A hook that turns the levels
  // says so here, so that a part of a turned level can be decoded by itself and turned.
  uint8_t Orientation = 1;
};

// One mip level's cached bitmaps. Entries from FirstOwned on hold a reference of the store;
// entry 0 of a level whose bitmap the store does not own (FirstOwned 1) holds none.
struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;
  int32_t Count = 0;
  int32_t FirstOwned = 0;
};

// A level as GetMipLevel or LoadLevel delivers it. Owned: the store takes over the bitmap;
// otherwise the bitmap must outlive the store (the reference in the record is temporary).
struct TMipLevel {
  RefPtr<TBitmap> Bitmap;
  bool Owned = false;
  int32_t Level = 0;
};

// A bitmap with a flag telling whether its holder may change it in place.
struct TOwnedBitmap {
  RefPtr<TBitmap> Bitmap;
  bool Owned = false;
};

class TBitmapStore;

// The widest side of a level any store makes of a picture: the texture limit of a device of
// feature level 10.0, the least the program draws on. No picture costs more than a texture can
// hold, whoever asks for it and however large it is shown.
inline constexpr int32_t MaxLevelSide = 8192;
// Level, or the first coarser one whose sides are both within MaxLevelSide.
int32_t WithinTextureLimit(const TBitmapSize& Picture, int32_t Level);

// Called on every level a decoder delivers (orientation and the like).
using TLevelHook = void (*)(TBitmapStore* Store, TMipLevel& Rec);

struct TStoreHook {
  TLevelHook (*Proc)(void* Data, TImageParams* Params) = nullptr;
  void* Data = nullptr;
};

class TBitmapStore : public TRefObject {
  using inherited = TRefObject;

public:
  void* TagLock = nullptr;    // critical sections (re-entrant)
  void* LevelLock = nullptr;
  std::vector<TLevelCache> Levels;
  RefPtr<TList> Tags;  // made on first use; the store owns its tags
  TImageParams Params;
  // The colour profile of the pixels (a TColorProfile); null means sRGB. Set by loaders.
  RefPtr<TRefObject> ColorProfile;
  TBitmapProgress Progress;  // handed to every bitmap the store makes

  TBitmapStore();

  virtual void GetMipLevel(TMipLevel& Rec, int32_t Level, TPixelFormat* PixelFormat,
                           const TBitmapClass* BitmapClass) = 0;
  virtual TBitmap* SelectBitmap(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* PixelFormat);

  // The one access path to pixels. A null PixelFormat means the level's own format, a null
  // BitmapClass accepts any class. The result belongs to the store and lives as long as it.
  // A level with a side over MaxLevelSide is never made for a caller: the first level within
  // the limit (CeilingLevel) answers instead, and the log says once which picture and why.
  // Product code asks through the sizing function (imaging/PictureSizing), which picks the
  // level for the size a picture is shown at; tools/check-level-requests.sh keeps it so.
  TBitmap* GetBitmap(int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass);
  // The finest level this store makes for a caller: the first within MaxLevelSide.
  virtual int32_t CeilingLevel();
  // Level, raised to CeilingLevel; the first time it is raised the log says so.
  int32_t WithinCeiling(int32_t Level);

  // Enters TagLock and returns Tags, made first when Create is true.
  TList* LockTags(bool Create);
  void UnlockTags();
  // The store owns Tag from the call on (it takes its own reference).
  void AddTag(TRefObject* Tag);
  template <class C>
  C* FindTag() {
    if (!Tags) return nullptr;
    EnterLock(TagLock);
    ScopeExit Leave([this] { LeaveLock(TagLock); });
    for (int32_t I = 0; I < Tags->Count; ++I)
      if (auto* T = dynamic_cast<C*>(Tags->Get(I))) return T;
    return nullptr;
  }

protected:
  // Level itself, whatever its size: the store's own chaining (a level halved from the finer
  // one it holds or makes), never a caller's request.
  TBitmap* GetLevelBitmap(int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass);
  void Dispose() override;

private:
  std::atomic<bool> CeilingLogged{false};
};

class TImage : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TBitmapStore> Store;
  TImageParams Params;
  RefPtr<TList> TagList;

  explicit TImage(TBitmapStore* AStore);

  virtual RefPtr<TImage> Clone();
  // Level 0 (within the store's ceiling): for pictures bounded by their own kind (an icon, a
  // glyph, a colour table), never for a picture of a show drawn at some size.
  TBitmap* GetBitmap();
  TList* GetTagList();

protected:
  void Dispose() override;
};

// A loader takes a reference of the stream (null for loaders that need no data) and lets it go
// when it returns, however it returns; a store that needs the data keeps a reference of its own.
using TImageLoaderFactory = RefPtr<TBitmapStore> (*)(RefPtr<TStream> Stream, const std::u16string& FileName,
                                                     const TStoreHook& Hook);

struct TImageLoader {
  TImageLoaderFactory Factory = nullptr;
  std::vector<std::u16string> Extensions;
};

// Appends a loader. Extensions are normalised: leading characters up to 32 skipped, then one
// "*", and a "." put in front when missing.
void RegisterImageLoader(TImageLoaderFactory Factory, std::initializer_list<std::u16string_view> Extensions);
// The same with extensions known only at run time.
void RegisterImageLoader(TImageLoaderFactory Factory, std::span<const std::u16string> Extensions);
// The loaders in registration order.
const std::vector<TImageLoader>& ImageLoaders();

// The stream's reference passes to the call: a caller that keeps using the stream passes a copy
// of its reference, one that is done with it moves it in. It is released when the call returns,
// also when a loader raises.
RefPtr<TBitmapStore> CreateBitmapStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook);
RefPtr<TImage> LoadImageEx(RefPtr<TStream> Stream, const std::u16string& FileName);
RefPtr<TImage> LoadImage(TStream* Stream, const std::u16string& FileName);
RefPtr<TImage> LoadImageFile(const std::u16string& FileName);
RefPtr<TImage> LoadImageFromBytes(const std::string& Data, const std::u16string& FileName);


// Releases one reference of the object in Obj and clears it; true when there was one.
template <class T>
bool ReleaseAndNil(T*& Obj) {
  T* O = Obj;
  Obj = nullptr;
  if (O == nullptr) return false;
  Release(O);
  return true;
}
template <class T>
bool ReleaseAndNil(RefPtr<T>& Obj) {
  if (!Obj) return false;
  Obj.Reset();
  return true;
}
// ReleaseAndNil on the first min(Count, High + 1) entries; returns that number.
int32_t FreeObjectArray(TRefObject** Objects, int32_t High, int32_t Count);

// Filled by SysImage. The image takes over the reference it is given (its bitmap lives as long
// as the image does); a null bitmap gives a null image.
using TImageFromBitmapHook = RefPtr<TImage> (*)(RefPtr<TBitmap> Bitmap, const std::u16string& Name);
using TRotateImageHook = void (*)(TBitmapStore* Store, TOwnedBitmap& Holder);
extern constinit TImageFromBitmapHook ImageFromBitmap;
extern constinit TRotateImageHook RotateImageBitmap180;
extern constinit TRotateImageHook RotateImageBitmap90CW;
extern constinit TRotateImageHook RotateImageBitmap90CCW;

void Initialize_kvImage();
void Finalize_kvImage();

}  // namespace app
