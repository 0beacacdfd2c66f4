#include "show/kvQorImageCache.h"

#include <map>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLoadCallBack.h"
#include "foundation/kxLog.h"
#include "foundation/kxStringUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "text/kvTextProducer2.h"

namespace app {

namespace {
std::recursive_mutex CacheLock;
std::map<std::u16string, std::vector<TImageHandle*>> ImageCache;  // handles not counted
int32_t LiveHandles = 0;

// A reference to a handle that is not already on its way out.
RefPtr<TImageHandle> TryRef(TImageHandle* H) {
  int32_t C = H->RefCount.load();
  while (C > 0)
    if (H->RefCount.compare_exchange_weak(C, C + 1)) return RefPtr<TImageHandle>::Adopt(H);
  return nullptr;
}
// Long decodes and conversions of a show picture yield to the rest of the program.
bool YieldProgress(void*, float) { return LoadCallBack(nullptr); }

// A generated picture is made from pictures it names ("Mask: " and "Shadow: " names, button faces
// from their theme's folder), which may be generated in turn: each is fetched through here while
// the one made of it is still being made, on the same thread. Show data can nest names without
// end, or make a name that leads back to itself: the chain is cut at this depth, and every
// picture of it is then refused (made without its source, it would not be the picture asked for).
// Counted per thread: each thread fetching pictures has its own chain.
thread_local int32_t NameNesting = 0;
thread_local bool NestingCut = false;  // a fetch in the current chain was beyond the depth

// One fetch of a picture in the thread's chain.
class TNestedFetch {
public:
  TNestedFetch() { ++NameNesting; }
  ~TNestedFetch() {
    if (--NameNesting == 0) NestingCut = false;
  }
  TNestedFetch(const TNestedFetch&) = delete;
  TNestedFetch& operator=(const TNestedFetch&) = delete;
  bool TooDeep() const { return NameNesting > MaxPictureNameNesting; }
  bool Outermost() const { return NameNesting == 1; }
};

// The name as a log line holds it: a damaged show's name may be megabytes long.
std::u16string LoggedName(const std::u16string& Name) {
  constexpr size_t Shown = 200;
  return Name.size() <= Shown ? Name : Name.substr(0, Shown) + u"...";
}

}  // namespace

void TImageHandle::Dispose() {
  {
    std::lock_guard<std::recursive_mutex> G(CacheLock);
    auto It = ImageCache.find(Key);
    if (It != ImageCache.end()) {
      std::erase(It->second, this);
      if (It->second.empty()) ImageCache.erase(It);
    }
    --LiveHandles;
  }
  Store.Reset();
  inherited::Dispose();
}

namespace kvQorFileAccessor2 {
TQorImage::TQorImage(RefPtr<TImageHandle> AHandle) : TImage(AHandle->Store.Get()), Handle(std::move(AHandle)) {}
RefPtr<TImage> TQorImage::Clone() { return New<TQorImage>(Handle); }
void TQorImage::Dispose() {
  inherited::Dispose();
  Handle.Reset();
}
}  // namespace kvQorFileAccessor2

int32_t LiveImageHandles() {
  std::lock_guard<std::recursive_mutex> G(CacheLock);
  return LiveHandles;
}

namespace {

constexpr uint32_t PlaceholderTextColor = 0xFFE6E6E6u, PlaceholderGround = 0xFF646464u;
constexpr double PlaceholderTextScale = 0.5;

// The lines in the default font, light on the placeholder's grey; null where no vector text can
// be made (a platform without outlines).
RefPtr<TImage> DrawPlaceholderText(const std::u16string (&Lines)[2], const std::u16string& Name) {
  RefPtr<TSimpleVectorText> Text = CreateSimpleVectorText(DefaultFontParams(), Lines);
  if (!Text->Vectorizer) return nullptr;
  RefPtr<TTextProducer> Producer = New<TTextProducer>();
  Producer->Alignment = 1;
  Producer->SetVectorText(Text);
  const TFloatPoint Size = Text->GetBitmapSize(PlaceholderTextScale, 0);
  if (!(Size.X > 1 && Size.Y > 1)) return nullptr;
  return Producer->RenderEx(PlaceholderTextColor, PlaceholderGround, PlaceholderTextScale, false, false, {0, 0}, Name);
}

}  // namespace

RefPtr<TImage> CreateMissingMediaImage(const std::u16string& FileName, bool IsLoadError, bool IsVideo) {
  const std::u16string Text = IsVideo ? (IsLoadError ? u"Video load error:" : u"Video not found")
                                      : (IsLoadError ? u"Image load error:" : u"Image not found");
  const size_t Slash = FileName.find_last_of(u"\\/");
  const std::u16string Last = Slash == std::u16string::npos ? FileName : FileName.substr(Slash + 1);
  const std::u16string Lines[2] = {u" " + Text + u" ", u" " + Last + u" "};
  const std::u16string Name = Lines[0] + u"\n" + Lines[1];
  if (RefPtr<TImage> Drawn = DrawPlaceholderText(Lines, Name)) return Drawn;
  // Without vector text the grey block still marks the place.
  RefPtr<TSysBitmap> Bmp = CreateSysBitmap(256, 64, PixelFormatA8R8G8B8);
  Bmp->FillRect(TRect{0, 0, 256, 64}, PlaceholderGround);
  if (ImageFromBitmap == nullptr) return nullptr;
  // The image takes a reference of its own; this one goes with Bmp.
  return ImageFromBitmap(Bmp, Name);
}

RefPtr<kvQorFileAccessor2::TQorImage> GetImageHandle(TFileSource* Source, const std::u16string& Name) {
  APP_ASSERT(Source != nullptr);
  const TNestedFetch Fetch;
  if (Fetch.TooDeep()) {
    NestingCut = true;
    return nullptr;
  }
  const std::u16string Key = UpperCase(Name);
  RefPtr<TImageHandle> H;
  {
    std::lock_guard<std::recursive_mutex> G(CacheLock);
    for (TImageHandle* P : ImageCache[Key])
      if (P->SourceId == Source->Id && (H = TryRef(P)) != nullptr) break;
    if (H == nullptr) {
      H = New<TImageHandle>();
      H->Key = Key;
      H->SourceId = Source->Id;
      ImageCache[Key].push_back(H.Get());
      ++LiveHandles;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> G(H->Lock);
    if (!H->Loaded) {
      if (RefPtr<TImage> Provided = Source->QueryProviders(Name)) H->Store = Provided->Store;
      if (NestingCut) {
        // Left unloaded: the same name fetched at a shallower depth may well be made.
        H->Store = nullptr;
        if (Fetch.Outermost())
          if (TLog* L = GetGlobalLog())
            L->Add(u"Picture \"" + LoggedName(Name) + u"\" not made: the names it is made from nest more than " +
                   IntToStr(MaxPictureNameNesting) + u" deep");
        return nullptr;
      }
      RefPtr<TStream> S = H->Store == nullptr ? FileSourceOpenStream(Source, Name) : nullptr;
      const bool Found = H->Store != nullptr || S != nullptr;
      if (S != nullptr) {
        try {
          H->Store = CreateBitmapStore(std::move(S), Name, Source->ImageLoadHook);
        } catch (const std::exception& E) {
          // A picture refused as damaged (too large to be read whole, say) gives the placeholder;
          // the log keeps why.
          if (TLog* L = GetGlobalLog()) L->Add(u"Picture \"" + Name + u"\" not opened: " + ExceptionReportText(E));
          H->Store = nullptr;
        }
      }
      if (H->Store == nullptr) {
        RefPtr<TImage> P = CreateMissingMediaImage(Name, Found, false);
        if (P != nullptr) H->Store = P->Store;
      }
      H->Loaded = true;
    }
  }
  if (H->Store == nullptr) return nullptr;
  return New<kvQorFileAccessor2::TQorImage>(H);
}

RefPtr<kvQorFileAccessor2::TQorImage> AccessorGetImage(TFileAccessor* Accessor, const std::u16string& Name) {
  APP_ASSERT(Accessor != nullptr, u"TFileAccessor not Assigned for fn: \"" + Name.substr(0, 255) + u"\"");
  RefPtr<kvQorFileAccessor2::TQorImage> I = GetImageHandle(Accessor->Source.Get(), Name);
  if (I != nullptr && I->Store != nullptr) I->Store->Progress = TBitmapProgress{&YieldProgress, nullptr};
  return I;
}

}  // namespace app
