// The PNG loader and store.
#include "imagefiles/SysPngLoader.h"

#include "imagefiles/SysPngUtils.h"

namespace app {

namespace {
constinit bool Registered = false;
}

TPngBitmapStore::TPngBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                                 const TStoreHook& Hook, std::unique_ptr<TPNGObject> APng)
    : TSysBitmapStore(Name, Size, PixelFormat, Hook), Png(std::move(APng)) {}

void TPngBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Level != 0 || !Png) return;
  RefPtr<TSysBitmap> Bmp;
  bool Ok = false;
  try {
    Bmp = CreateSysBitmap(Params.Width, Params.Height, PngPixelFormat(Png.get(), false));
    Ok = Bmp && ConvertPngToBitmap(Png.get(), Bmp.Get());
  } catch (...) {
    Ok = false;
  }
  Png.reset();
  if (!Ok) {
    // A damaged or unsupported image shows as an empty picture of the right size.
    Bmp.Reset();
    Bmp = CreateSysBitmap(Params.Width, Params.Height, Params.PixelFormat);
  }
  Rec.Bitmap = std::move(Bmp);
  Rec.Owned = true;
  Rec.Level = 0;
}

void TPngBitmapStore::Dispose() {
  Png.reset();
  inherited::Dispose();
}

RefPtr<TColorProfile> ReadPngColorProfile(TStream* Stream, const std::u16string& Name) {
  const std::vector<uint8_t> Bytes = ReadPngIccProfile(Stream);
  if (Bytes.empty()) return nullptr;
  return CreateColorProfile(Bytes, Name);
}

RefPtr<TBitmapStore> LoadPngStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  if (Stream == nullptr) return nullptr;
  const int64_t P0 = Stream->GetPosition();
  auto Png = std::make_unique<TPNGObject>();
  TPixelFormat* Format = nullptr;
  try {
    Png->LoadFromStream(Stream);
    Format = PngPixelFormat(Png.get(), false);
  } catch (...) {
    Png.reset();
  }
  if (Png && (Png->Width() == 0 || Png->Height() == 0 || Format == nullptr)) Png.reset();
  if (!Png) {
    Stream->SetPosition(P0);
    return nullptr;
  }
  const TBitmapSize Size{Png->Width(), Png->Height()};
  RefPtr<TPngBitmapStore> Store = New<TPngBitmapStore>(FileName, Size, Format, Hook, std::move(Png));
  const int64_t P1 = Stream->GetPosition();
  Stream->SetPosition(P0);
  Store->ColorProfile = ReadPngColorProfile(Stream, FileName);
  Stream->SetPosition(P1);
  return Store;
}

void Initialize_SysPngLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadPngStore, {u".png"});
  const std::u16string Ext[] = {u".png"};
  RegisterColorProfileReader(&ReadPngColorProfile, Ext);
}

}  // namespace app
