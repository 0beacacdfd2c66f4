// The plain BMP loader.
#include "imagefiles/SysBitmapLoader.h"

#include "imagefiles/kvBitmapLoader.h"
#include "imaging/SysImage.h"

namespace app {

namespace {
constinit bool Registered = false;
}

RefPtr<TSysBitmap> TBmpBitmapStore::DecodeLevel(int32_t Level) { return DecodeLevelWindow(Level, WholeLevel); }

RefPtr<TSysBitmap> TBmpBitmapStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  // Data is set only for a large picture; a small one was decoded when its store was made.
  if (!Data) return nullptr;
  // Each decode moves the shared stream, so every one begins again at the file's start.
  Data->SetPosition(Start);
  return LoadBmpLevelFromStream(Data.Get(), FixZeroAlpha, Level, Window);
}

RefPtr<TBmpBitmapStore> CreateBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook,
                                       bool FixZeroAlpha) {
  if (Stream == nullptr) return nullptr;
  const int64_t P = Stream->GetPosition();
  TBitmapSize Size;
  bool Alpha = false;
  if (!ReadBmpPictureSize(Stream, Size, Alpha)) return nullptr;
  // The product is taken in 64 bits, as two large sides could overflow 32.
  if (int64_t(Size.Width) * Size.Height > EagerDecodeArea) {
    RefPtr<TBmpBitmapStore> Store =
        New<TBmpBitmapStore>(FileName, Size, Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8, Hook);
    // Only the header has been read so far, so damaged rows first show when a level is decoded.
    Store->Data = std::move(Stream);
    Store->Start = P;
    Store->FixZeroAlpha = FixZeroAlpha;
    return Store;
  }
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Stream, FixZeroAlpha);
  if (!Bmp) {
    // The failed decode has moved the stream; the caller gets it back where it was.
    Stream->SetPosition(P);
    return nullptr;
  }
  // The format is read from Bmp before the next statement moves it away.
  RefPtr<TBmpBitmapStore> Store = New<TBmpBitmapStore>(FileName, Size, Bmp->PixelFormat, Hook);
  Store->Decoded = New<TSysDirectWrapper>(std::move(Bmp));
  return Store;
}

RefPtr<TBitmapStore> LoadBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  return CreateBmpStore(std::move(Stream), FileName, Hook, true);
}

void Initialize_SysBitmapLoader() {
  // A repeated call must not register the loader twice.
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadBmpStore, {u".bmp", u".dib"});
}

}  // namespace app
