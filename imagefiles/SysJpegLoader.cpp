// The JPEG loader and store.
#include "imagefiles/SysJpegLoader.h"

#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvColorProfile.h"

namespace app {

namespace {

constinit bool Registered = false;

TPixelFormat* StoreFormat(TJpegLoader* Loader) {
  if (Loader->PixelFormat == 0) return PixelFormatR8G8B8;
  if (Loader->PixelFormat == 1) return PixelFormatY8;
  APP_ASSERT(false);
  return nullptr;
}

}  // namespace

TJpegBitmapStore::TJpegBitmapStore(const std::u16string& Name, TJpegLoader* ALoader, const TStoreHook& Hook)
    : TSysBitmapStore(Name, ALoader->GetImageSize(), StoreFormat(ALoader), Hook) {
  Loader = ALoader;
  Loader->OnProgress = BindMethod<&TJpegBitmapStore::LoaderProgress>(this);
}

void TJpegBitmapStore::Dispose() {
  if (Loader) Loader->OnProgress = {};
  Loader.Reset();
  inherited::Dispose();
}

void TJpegBitmapStore::ReportProgress(float Fraction) {
  if (Progress) Progress.Proc(Progress.UserData, Fraction);
}

void TJpegBitmapStore::LoaderProgress(void*, uint8_t, uint8_t PercentDone, bool, const TRect&,
                                      const std::u16string&) {
  ReportProgress(float(PercentDone) * (Loader->PixelFormat == 1 ? 0.005f : 0.01f));
}

void TJpegBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Level < 0) return;
  if (Level > 3) {
    // Coarser than the decoder scales: the 1/8 decode box-reduced further, unless a finer level
    // is there to halve; the 1/8 picture itself is not kept.
    if (HasFinerLevel(Level)) return;
    RefPtr<TDirectBitmap> Eighth = DecodeLevel(3);
    if (!Eighth) return;
    RefPtr<TSysBitmap> Reduced = ReduceBitmap(Eighth.Get(), Level - 3);
    if (!Reduced) return;
    Rec.Bitmap = std::move(Reduced);
    Rec.Owned = true;
    Rec.Level = Level;
    ReportProgress(1.0f);
    return;
  }
  RefPtr<TDirectBitmap> Bmp = DecodeLevel(Level);
  if (Level == 0) APP_ASSERT(Bmp != nullptr, u"Error Get Original JPEG Image");
  if (Bmp) {
    Rec.Bitmap = New<TSysDirectWrapper>(std::move(Bmp));
    Rec.Owned = true;
    Rec.Level = Level;
  }
  ReportProgress(1.0f);
}

RefPtr<TDirectBitmap> TJpegBitmapStore::DecodeLevel(int32_t Level) {
  if (Loader->Data->Unsupported) {
    // CMYK and YCCK pictures are not decoded; they show as a blue area of the level's size.
    const int32_t W = ReducedExtent(Params.Width, Level), H = ReducedExtent(Params.Height, Level);
    if (int64_t(W) * H > MaxJpegPixels) return nullptr;
    RefPtr<TDirectBitmap> Blank = New<TDirectBitmap>(W, H, PixelFormatR8G8B8);
    Blank->FillRect(TRect{0, 0, Blank->Width, Blank->Height}, 0x000000FFu);
    return Blank;
  }
  RefPtr<TDirectBitmap> Bmp = Loader->Decode(Level);
  if (!Bmp || Bmp->PixelFormat->BytesPerPixel == 3) return Bmp;
  // Colour-map indices (greyscale pictures) become blue, green, red.
  RefPtr<TDirectBitmap> Full = New<TDirectBitmap>(Bmp->Width, Bmp->Height, PixelFormatR8G8B8);
  const int32_t Colors = Loader->ColorCount;
  for (int32_t Y = 0; Y < Bmp->Height; ++Y) {
    ReportProgress(0.5f + float(Y) * (0.5f / float(Bmp->Height)));
    const uint8_t* Src = Bmp->Rows8(Y);
    TFColor* Dest = Full->Rows24(Y);
    for (int32_t X = 0; X < Bmp->Width; ++X) {
      const uint8_t V = Src[X];
      if (Colors > 0) {
        const uint8_t* E = Loader->ColorTable[V < Colors ? V : 0];
        Dest[X] = TFColor{E[0], E[1], E[2]};
      } else {
        Dest[X] = TFColor{V, V, V};
      }
    }
  }
  return Full;
}

RefPtr<TBitmapStore> LoadJpegStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                   const TStoreHook& Hook) {
  if (Stream == nullptr) return nullptr;
  const int64_t P = Stream->GetPosition();
  uint8_t Sig[2] = {};
  const int32_t N = Stream->ReadData(Sig, 2);
  Stream->SetPosition(P);
  if (N != 2 || Sig[0] != 0xFF || Sig[1] != 0xD8) return nullptr;
  RefPtr<TJpegLoader> Loader = New<TJpegLoader>();
  Loader->BestQuality = false;
  try {
    Loader->LoadFromStream(Stream, 2147483647);
  } catch (...) {
    // The header error goes to the caller, with the stream where the caller left it.
    Stream->SetPosition(P);
    throw;
  }
  const TBitmapSize Size = Loader->GetImageSize();
  if (Size.Width == 0 || Size.Height == 0) {
    Loader.Reset();
    Stream->SetPosition(P);
    return nullptr;
  }
  RefPtr<TJpegBitmapStore> Store = New<TJpegBitmapStore>(FileName, Loader.Get(), Hook);
  const int64_t Here = Stream->GetPosition();
  Stream->SetPosition(P);
  Store->IccProfile = ReadJpegIccProfile(Stream);
  Store->ColorProfile = CreateColorProfile(Store->IccProfile, FileName);
  Stream->SetPosition(Here);
  return Store;
}

void Initialize_SysJpegLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadJpegStore, {u".jpg", u".jpeg", u".jpe", u".jfif"});
}

}  // namespace app
