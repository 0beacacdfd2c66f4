// The plain BMP loader.
#include "imagefiles/SysBitmapLoader.h"

#include "imagefiles/kvBitmapLoader.h"
#include "imaging/SysImage.h"

namespace app {

namespace {
constinit bool Registered = false;
}

RefPtr<TBitmapStore> LoadBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  if (Stream == nullptr) return nullptr;
  const int64_t P = Stream->GetPosition();
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Stream, true);
  if (!Bmp) {
    Stream->SetPosition(P);
    return nullptr;
  }
  RefPtr<TBitmapStore> Store = New<TWrapperBitmapStore>(FileName, New<TSysDirectWrapper>(std::move(Bmp)), Hook);
  return Store;
}

void Initialize_SysBitmapLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadBmpStore, {u".bmp", u".dib"});
}

}  // namespace app
