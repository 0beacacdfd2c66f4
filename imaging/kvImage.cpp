// Bitmap stores with their level caches and tags, images, and the loader registry.
#include "imaging/kvImage.h"

#include <cstring>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLog.h"

namespace app {

// Serves bitmaps by level out of a per-store cache and picks the loader that makes a store for a
// stream or file. A load goes through CreateBitmapStore, which offers the stream to the registered
// loaders in order, and the resulting store is wrapped in a TImage. A pixel request first has its
// level raised to the texture limit, then GetLevelBitmap answers from the cache, from the store's
// GetMipLevel, or by converting the level's first bitmap. LevelLock guards the cached levels,
// TagLock the tags and LoadersLock the registry, which is created on first use.
constinit TImageFromBitmapHook ImageFromBitmap = nullptr;
constinit TRotateImageHook RotateImageBitmap180 = nullptr;
constinit TRotateImageHook RotateImageBitmap90CW = nullptr;
constinit TRotateImageHook RotateImageBitmap90CCW = nullptr;

namespace {
// A non-null pointer also serves as the mark that the registry is initialised.
constinit std::vector<TImageLoader>* Loaders = nullptr;
constinit void* LoadersLock = nullptr;
}  // namespace

// ---------------------------------------------------------------------------------------------
// TBitmapStore

TBitmapStore::TBitmapStore() {
  InitLock(TagLock);
  InitLock(LevelLock);
}

// Starts at FirstOwned, so a borrowed entry 0 is not released. Bitmaps handed out by GetBitmap
// lose the store's reference here, and the base class is disposed last.
void TBitmapStore::Dispose() {
  for (TLevelCache& L : Levels) {
    for (int32_t I = L.FirstOwned; I < L.Count; ++I) Release(std::exchange(L.Bitmaps[size_t(I)], nullptr));
    L.Count = 0;
  }
  Levels.clear();
  if (LevelLock) DoneLock(LevelLock);
  if (TagLock) DoneLock(TagLock);
  if (Tags) {
    Tags->Clear();
    Tags.Reset();
  }
  ColorProfile.Reset();
  inherited::Dispose();
}

// A null format or class matches anything. Formats are compared by address, so a caller has to
// pass the shared format object, not an equal copy.
TBitmap* TBitmapStore::SelectBitmap(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* PixelFormat) {
  if (Bitmap == nullptr) return nullptr;
  if (PixelFormat != nullptr && PixelFormat != Bitmap->PixelFormat) return nullptr;
  if (BitmapClass != nullptr && !Bitmap->ClassType().InheritsFrom(BitmapClass)) return nullptr;
  return Bitmap;
}

namespace {

// Halves Level times, rounding up and never going below 1: a side of 5 gives 3 at level 1 and 2 at
// level 2. The 64-bit sum cannot overflow for a large side.
int32_t LevelExtent(int32_t Side, int32_t Level) {
  if (Side <= 0 || Level >= 31) return 1;
  return std::max(1, static_cast<int32_t>((int64_t(Side) + (int64_t(1) << Level) - 1) >> Level));
}

}  // namespace

// A picture 20000 wide is still 10000 at level 1 and 5000 at level 2, so level 0 becomes 2. The
// loop ends by level 31, where every extent is 1.
int32_t WithinTextureLimit(const TBitmapSize& Picture, int32_t Level) {
  Level = std::max(Level, 0);
  while (Level < 31 && (LevelExtent(Picture.Width, Level) > MaxLevelSide || LevelExtent(Picture.Height, Level) > MaxLevelSide))
    ++Level;
  return Level;
}

// Depends on Params, so the loader must have filled in the size before levels are requested; a
// size of 0 gives level 0.
int32_t TBitmapStore::CeilingLevel() { return WithinTextureLimit({Params.Width, Params.Height}, 0); }

int32_t TBitmapStore::WithinCeiling(int32_t Level) {
  const int32_t Ceiling = CeilingLevel();
  if (Level >= Ceiling) return Level;
  // The atomic exchange lets just one thread write the message. The flag is set even when there is
  // no global log.
  if (!CeilingLogged.exchange(true))
    if (TLog* L = GetGlobalLog())
      L->Add(u"Picture \"" + Params.Name + u"\" (" + IntToStr(Params.Width) + u" x " + IntToStr(Params.Height) +
             u"): level " + IntToStr(Level) + u" asked, wider than the " + IntToStr(MaxLevelSide) +
             u" pixels a texture may have; level " + IntToStr(Ceiling) + u" given instead");
  return Ceiling;
}

TBitmap* TBitmapStore::GetBitmap(int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass) {
  // Checked before the ceiling is applied, which would otherwise turn a negative level into a
  // valid one unnoticed.
  APP_ASSERT(Level >= 0, u"TBitmapStore.GetBitmap - Index<0");
  return GetLevelBitmap(WithinCeiling(Level), PixelFormat, BitmapClass);
}

// Holds LevelLock from the lookup to the end, so two threads cannot make the same bitmap twice.
// The lock is re-entrant because GetMipLevel may ask this method for a finer level on the same
// thread.
TBitmap* TBitmapStore::GetLevelBitmap(int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass) {
  APP_ASSERT(Level >= 0, u"TBitmapStore.GetBitmap - Index<0");
  EnterLock(LevelLock);
  ScopeExit Leave([this] { LeaveLock(LevelLock); });
  if (Length(Levels) <= Level) Levels.resize(size_t(Level) + 1);
  {
    // The reference is confined to this block, since making the level below can grow Levels and
    // move its elements.
    TLevelCache& L = Levels[size_t(Level)];
    for (int32_t I = 0; I < L.Count; ++I)
      if (TBitmap* B = SelectBitmap(L.Bitmaps[size_t(I)], BitmapClass, PixelFormat)) return B;
  }
  TBitmap* Base = nullptr;
  if (Levels[size_t(Level)].Count == 0) {
    TMipLevel Rec;
    GetMipLevel(Rec, Level, PixelFormat, BitmapClass);
    APP_ASSERT(Rec.Bitmap != nullptr,
               u"\"" + ClassName() + u".GetMipLevel(" + IntToStr(Level) + u")\" Not Assigned");
    APP_ASSERT(Rec.Level == Level, u"Incorrect MipLevelIndex");
    // The recursive requests for earlier levels may have grown the array.
    TLevelCache& L = Levels[size_t(Level)];
    // Entry 0 is either the store's own or borrowed; FirstOwned 1 makes Dispose skip it. For a
    // borrowed bitmap the record's reference ends with this block, and only the raw pointer stays.
    L.FirstOwned = Rec.Owned ? 0 : 1;
    Base = Rec.Owned ? Rec.Bitmap.Detach() : Rec.Bitmap.Get();
    L.Bitmaps.push_back(Base);
    L.Count = Length(L.Bitmaps);
    // GetMipLevel may deliver another format or class than the one asked for; the code below then
    // converts it.
    if (TBitmap* B = SelectBitmap(Base, BitmapClass, PixelFormat)) return B;
  } else {
    // Conversions start from entry 0, not from an earlier conversion, so losses do not add up.
    Base = Levels[size_t(Level)].Bitmaps[0];
  }
  // Reached with a null format when only the class did not match; the clone then keeps the base's
  // format.
  if (PixelFormat == nullptr) PixelFormat = Base->PixelFormat;
  APP_ASSERT(PixelFormat != nullptr, u"kvBitmap.DefBitmapClass Not Assigned");
  RefPtr<TBitmap> Made = Base->CloneAs(PixelFormat, BitmapClass, Progress);
  APP_ASSERT(Made != nullptr, u"Invalid Combination Of Bitmap Parameters");
  TLevelCache& L = Levels[size_t(Level)];
  // Stored before Detach, so if push_back throws, Made still holds the reference and frees the
  // bitmap.
  L.Bitmaps.push_back(Made.Get());
  L.Count = Length(L.Bitmaps);
  return Made.Detach();
}

// Returns with TagLock held even when the result is null, so each call needs a matching
// UnlockTags.
TList* TBitmapStore::LockTags(bool Create) {
  EnterLock(TagLock);
  if (!Tags && Create) Tags = New<TList>();
  return Tags.Get();
}

void TBitmapStore::UnlockTags() { LeaveLock(TagLock); }

void TBitmapStore::AddTag(TRefObject* Tag) {
  APP_ASSERT(Tag != nullptr);
  TList* L = LockTags(true);
  ScopeExit Leave([this] { UnlockTags(); });
  // The reference is taken before the list sees the tag, and given back if Add reports a negative
  // index.
  AddRef(Tag);
  if (L->Add(Tag) < 0) Release(Tag);
}

// ---------------------------------------------------------------------------------------------
// TImage

TImage::TImage(TBitmapStore* AStore) {
  APP_ASSERT(AStore != nullptr);
  Store = AStore;
  // A copy: later changes to the store's Params do not reach this image.
  Params = AStore->Params;
}

// The clone shares the store but takes its Params afresh from there and starts without this
// image's tag list.
RefPtr<TImage> TImage::Clone() { return New<TImage>(Store.Get()); }

TBitmap* TImage::GetBitmap() { return Store->GetBitmap(0, nullptr, nullptr); }

TList* TImage::GetTagList() {
  if (!TagList) TagList = New<TList>();
  return TagList.Get();
}

void TImage::Dispose() {
  if (TagList) {
    TagList->Clear();
    TagList.Reset();
  }
  // Gives up only this image's reference; the store lives on while clones hold it.
  Store.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Loader registry

namespace {

// "*.Png" becomes ".Png", "jpg" becomes ".jpg" and an empty text becomes ".". Case is kept, as the
// lookup compares with case folding.
std::u16string NormaliseExtension(std::u16string_view E) {
  size_t I = 0;
  while (I < E.size() && E[I] <= 32) ++I;
  if (I < E.size() && E[I] == u'*') ++I;
  std::u16string R(E.substr(I));
  if (R.empty() || R[0] != u'.') R.insert(R.begin(), u'.');
  return R;
}

constexpr uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

namespace {

void AppendImageLoader(TImageLoader L) {
  // Both callers run Initialize_kvImage first, so the lock and the list exist here.
  EnterLock(LoadersLock);
  ScopeExit Leave([] { LeaveLock(LoadersLock); });
  if (Loaders->capacity() == 0) Loaders->reserve(8);
  Loaders->push_back(std::move(L));
}

}  // namespace

void RegisterImageLoader(TImageLoaderFactory Factory, std::initializer_list<std::u16string_view> Extensions) {
  APP_ASSERT(Factory != nullptr);
  Initialize_kvImage();
  TImageLoader L;
  L.Factory = Factory;
  for (std::u16string_view E : Extensions) L.Extensions.push_back(NormaliseExtension(E));
  AppendImageLoader(std::move(L));
}

void RegisterImageLoader(TImageLoaderFactory Factory, std::span<const std::u16string> Extensions) {
  APP_ASSERT(Factory != nullptr);
  Initialize_kvImage();
  TImageLoader L;
  L.Factory = Factory;
  for (const std::u16string& E : Extensions) L.Extensions.push_back(NormaliseExtension(E));
  AppendImageLoader(std::move(L));
}

const std::vector<TImageLoader>& ImageLoaders() {
  Initialize_kvImage();
  return *Loaders;
}

RefPtr<TBitmapStore> CreateBitmapStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook) {
  Initialize_kvImage();
  std::u16string Ext = FileName.empty() ? std::u16string() : ExtractFileExt(FileName);
  // Recognises a PNG stored under a .bmp name. The bytes read are stepped back over, so the loader
  // starts where the caller left the stream; a read shorter than 8 bytes leaves the extension
  // alone.
  if (Ext == u".bmp" && Stream) {
    uint8_t Head[8] = {};
    const int32_t N = Stream->Read(Head, 7, 0, 8);
    if (N > 0) Stream->SetPosition(Stream->GetPosition() - N);
    if (N == 8 && std::memcmp(Head, PngSignature, 8) == 0) Ext = u".png";
  }
  // The factories run on a copy, outside the lock, so a loader may itself register loaders or take
  // long without blocking others.
  std::vector<TImageLoader> Snapshot;
  {
    EnterLock(LoadersLock);
    ScopeExit Leave([] { LeaveLock(LoadersLock); });
    Snapshot = *Loaders;
  }
  for (const TImageLoader& L : Snapshot) {
    // Without an extension every loader is tried in registration order, and the first to return a
    // store wins.
    if (!Ext.empty()) {
      bool Claimed = false;
      for (const std::u16string& E : L.Extensions)
        if (SameTextFolded(E, Ext)) {
          Claimed = true;
          break;
        }
      if (!Claimed) continue;
    }
    // Each loader gets a reference of its own; this one keeps the stream for the next.
    if (RefPtr<TBitmapStore> Result = L.Factory(Stream, FileName, Hook)) return Result;
  }
  return nullptr;
}

RefPtr<TImage> LoadImageEx(RefPtr<TStream> Stream, const std::u16string& FileName) {
  RefPtr<TBitmapStore> Store = CreateBitmapStore(std::move(Stream), FileName, TStoreHook{});
  if (!Store) return nullptr;
  return New<TImage>(Store.Get());
}

RefPtr<TImage> LoadImage(TStream* Stream, const std::u16string& FileName) { return LoadImageEx(Stream, FileName); }

RefPtr<TImage> LoadImageFile(const std::u16string& FileName) {
  APP_ASSERT(kvStream::ReadFile != nullptr);
  RefPtr<TStream> S = kvStream::ReadFile(FileName);
  // Stops here because a null stream would otherwise reach the loaders, some of which accept one.
  if (!S) return nullptr;
  return LoadImageEx(std::move(S), FileName);
}

RefPtr<TImage> LoadImageFromBytes(const std::string& Data, const std::u16string& FileName) {
  return LoadImageEx(New<TStringStream>(Data), FileName);
}

int32_t FreeObjectArray(TRefObject** Objects, int32_t High, int32_t Count) {
  // High 2 and Count 5 give 3 entries; a negative Count gives 0. Null entries are included in the
  // number returned.
  const int32_t N = std::max(0, std::min(Count, High + 1));
  for (int32_t I = 0; I < N; ++I) ReleaseAndNil(Objects[I]);
  return N;
}

void Initialize_kvImage() {
  if (Loaders != nullptr) return;
  InitLock(LoadersLock);
  Loaders = new std::vector<TImageLoader>();
  RegisterModuleFinalizer(&Finalize_kvImage);
}

void Finalize_kvImage() {
  // Clearing the pointer lets a later Initialize_kvImage start with an empty registry.
  delete std::exchange(Loaders, nullptr);
  if (LoadersLock) DoneLock(LoadersLock);
}

}  // namespace app
