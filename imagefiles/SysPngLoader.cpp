// The PNG loader and store.
#include "imagefiles/SysPngLoader.h"

#include <optional>

#include "imagefiles/SysPngUtils.h"

namespace app {

namespace {

constinit bool Registered = false;

// The store's bitmap, made when the decoder hands over its first row (by then the chunks that
// decide the format have been read). A picture the bitmap cannot take (a palette image without
// its palette, a size beyond memory) leaves no bitmap: level 0 then shows an empty picture, as
// it always did.
struct TDecodeTarget {
  RefPtr<TSysBitmap> Bitmap;
  std::optional<TPngRowConverter> Rows;
  bool Failed = false;

  void Take(TPNGObject* Png, int32_t Y, const uint8_t* Row, const uint8_t* Alpha) {
    if (Failed) return;
    try {
      if (!Bitmap) {
        TPixelFormat* Format = PngPixelFormat(Png, false);
        if (Format == nullptr) throw EPngError();
        Rows.emplace(Png, Format->BitsPerPixel == 32);
        Bitmap = CreateSysBitmap(Png->Width(), Png->Height(), Format);
        if (!Bitmap) throw EPngError();
      }
      Rows->Convert(Row, Alpha, Bitmap->Row8(Y));
    } catch (...) {
      Failed = true;
      Bitmap.Reset();
    }
  }
};

}  // namespace

TPngBitmapStore::TPngBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                                 const TStoreHook& Hook, std::unique_ptr<TPNGObject> APng)
    : TSysBitmapStore(Name, Size, PixelFormat, Hook), Png(std::move(APng)) {}

void TPngBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Level != 0 || (!Png && !Decoded)) return;
  RefPtr<TSysBitmap> Bmp = std::move(Decoded);
  bool Ok = Bmp != nullptr;
  if (!Ok && Png) {
    try {
      Bmp = CreateSysBitmap(Params.Width, Params.Height, PngPixelFormat(Png.get(), false));
      Ok = Bmp && ConvertPngToBitmap(Png.get(), Bmp.Get());
    } catch (...) {
      Ok = false;
    }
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
  Decoded.Reset();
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
  TDecodeTarget Target;
  Png->RowSink = [&Target](TPNGObject* P, int32_t Y, const uint8_t* Row, const uint8_t* Alpha) {
    Target.Take(P, Y, Row, Alpha);
  };
  try {
    Png->LoadFromStream(Stream);
    Format = Target.Bitmap ? Target.Bitmap->PixelFormat : PngPixelFormat(Png.get(), false);
  } catch (...) {
    Png.reset();
  }
  if (Png) Png->RowSink = nullptr;
  if (Png && (Png->Width() == 0 || Png->Height() == 0 || Format == nullptr)) Png.reset();
  if (!Png) {
    Stream->SetPosition(P0);
    return nullptr;
  }
  const TBitmapSize Size{Png->Width(), Png->Height()};
  RefPtr<TPngBitmapStore> Store = New<TPngBitmapStore>(FileName, Size, Format, Hook, std::move(Png));
  Store->Decoded = std::move(Target.Bitmap);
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
