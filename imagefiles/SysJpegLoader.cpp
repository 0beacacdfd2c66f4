// The JPEG loader and store.
#include "imagefiles/SysJpegLoader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// Colour-map indices (greyscale pictures, or 8-bit output) as blue, green, red; grey values when
// the loader has no colour table.
void IndicesToColours(const TJpegLoader& Loader, const uint8_t* Src, TFColor* Dest, int32_t Count) {
  const int32_t Colors = Loader.ColorCount;
  for (int32_t X = 0; X < Count; ++X) {
    const uint8_t V = Src[X];
    if (Colors > 0) {
      const uint8_t* E = Loader.ColorTable[V < Colors ? V : 0];
      Dest[X] = TFColor{E[0], E[1], E[2]};
    } else {
      Dest[X] = TFColor{V, V, V};
    }
  }
}

// The decoder's rows box-reduced by 2^Level as they come (level 0: taken as they are), indices
// turned into colours first, into the part Window of the reduced picture: only its rows and
// columns are summed, and the decode ends after its last rows. Only the part and a few decoded
// rows are held.
class TReducingRowSink : public TJpegRowSink {
public:
  RefPtr<TSysBitmap> Target;

  TReducingRowSink(const TJpegLoader& ALoader, int32_t ALevel, const TRect& AWindow)
      : Loader(ALoader), Level(ALevel), Window(AWindow) {}

  void Begin(int32_t AWidth, int32_t AHeight, int32_t ABytesPerPixel) override {
    Width = AWidth;
    Height = AHeight;
    BytesPerPixel = ABytesPerPixel;
    const TBitmapSize Size{Width, Height};
    const TRect Part = LevelWindow(Size, Level, Window);
    Target = CreateSysBitmapOfSize({Part.Right - Part.Left, Part.Bottom - Part.Top}, PixelFormatR8G8B8);
    if (!Target) throw std::bad_alloc();
    Reducer = std::make_unique<TBoxReducer>(Size, Level, Target.Get(), false, false, Part);
    Source = Reducer->Source();
    Ring.resize(size_t(RingRows) * size_t(Width) * size_t(BytesPerPixel));
    if (BytesPerPixel == 1) Colours.resize(size_t(Width));
  }
  uint8_t* Row(int32_t Y) override {
    return Ring.data() + size_t(Y % RingRows) * size_t(Width) * size_t(BytesPerPixel);
  }
  void Written(int32_t From, int32_t To) override {
    for (int32_t Y = std::max(From, Source.Top); Y < std::min(To, Source.Bottom); ++Y) {
      Add(Row(Y));
      Reducer->EndRows(Y);
    }
  }
  void Repeat(int32_t Y, int32_t Period) override {
    const size_t Bytes = size_t(Width) * size_t(BytesPerPixel);
    bool Same = true;
    for (int32_t R = Y - Period + 1; R < Y && Same; ++R) Same = std::memcmp(Row(R), Row(Y - Period), Bytes) == 0;
    if (Same) {
      // One row stands for all the rest (a grey area, cheap whatever its height).
      Add(Row(Y - 1));
      Reducer->EndRows(Y, Height - Y);
      return;
    }
    for (int32_t R = Y; R < std::min(Height, Source.Bottom); ++R) {
      std::memcpy(Row(R), Row(R - Period), Bytes);
      if (R < Source.Top) continue;
      Add(Row(R));
      Reducer->EndRows(R);
    }
  }
  int32_t EndRow() const override { return Reducer ? Source.Bottom : INT32_MAX; }
  void Finish() {
    if (Reducer) Reducer->Finish();
  }

private:
  static constexpr int32_t RingRows = 48;
  const TJpegLoader& Loader;
  int32_t Level;
  TRect Window;
  TRect Source;  // the output's pixels the part takes
  int32_t Width = 0, Height = 0, BytesPerPixel = 3;
  std::unique_ptr<TBoxReducer> Reducer;
  std::vector<uint8_t> Ring;
  std::vector<TFColor> Colours;

  void Add(const uint8_t* Pixels) {
    const int32_t X = Source.Left, N = Source.Right - Source.Left;
    if (BytesPerPixel == 1) {
      IndicesToColours(Loader, Pixels + X, Colours.data(), N);
      Reducer->AddBgr(reinterpret_cast<const uint8_t*>(Colours.data()), X, N);
      return;
    }
    Reducer->AddBgr(Pixels + size_t(X) * 3, X, N);
  }
};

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
  // Coarser than the decoder scales: the 1/8 decode box-reduced further as it comes, unless a
  // finer level is there to halve.
  if (Level > 3 && HasFinerLevel(Level)) return;
  RefPtr<TBitmap> Bmp;
  try {
    if (Loader->Data->Unsupported)
      Bmp = UnsupportedLevel(Level);
    else if (Level > 3)
      Bmp = DecodeReducedLevel(Level);
    else if (RefPtr<TDirectBitmap> Direct = DecodeLevel(Level))
      Bmp = New<TSysDirectWrapper>(std::move(Direct));
  } catch (const std::exception& E) {
    // Damaged data shows as an empty level, as with every other decoder: raised into the drawing
    // of a slide, the error would stop the slide from ever being made. A level larger than any
    // picture decoded is refused as before.
    const TBitmapSize Size = ReducedSize({Params.Width, Params.Height}, Level);
    if (int64_t(Size.Width) * Size.Height > MaxJpegPixels) throw;
    Bmp = UndecodedLevel(Level, E);
  }
  if (Level == 0) APP_ASSERT(Bmp != nullptr, u"Error Get Original JPEG Image");
  if (Bmp) {
    Rec.Bitmap = std::move(Bmp);
    Rec.Owned = true;
    Rec.Level = Level;
  }
  if (Rec.Bitmap || Level <= 3) ReportProgress(1.0f);
}

RefPtr<TSysBitmap> TJpegBitmapStore::UnsupportedLevel(int32_t Level) {
  return UnsupportedArea(ReducedSize({Params.Width, Params.Height}, Level));
}

RefPtr<TSysBitmap> TJpegBitmapStore::UnsupportedArea(const TBitmapSize& Size) {
  if (int64_t(Size.Width) * Size.Height > MaxJpegPixels) return nullptr;
  static constexpr uint8_t Blue[3] = {0xFF, 0, 0};  // blue, green, red
  return New<TUniformBitmap>(Size, PixelFormatR8G8B8, Blue);
}

RefPtr<TDirectBitmap> TJpegBitmapStore::DecodeLevel(int32_t Level) {
  RefPtr<TDirectBitmap> Bmp = Loader->Decode(Level);
  if (!Bmp || Bmp->PixelFormat->BytesPerPixel == 3) return Bmp;
  // Colour-map indices (greyscale pictures) become blue, green, red.
  RefPtr<TDirectBitmap> Full = New<TDirectBitmap>(Bmp->Width, Bmp->Height, PixelFormatR8G8B8);
  for (int32_t Y = 0; Y < Bmp->Height; ++Y) {
    ReportProgress(0.5f + float(Y) * (0.5f / float(Bmp->Height)));
    IndicesToColours(*Loader, Bmp->Rows8(Y), Full->Rows24(Y), Bmp->Width);
  }
  return Full;
}

RefPtr<TSysBitmap> TJpegBitmapStore::DecodeReducedLevel(int32_t Level) { return DecodeRowsOf(Level, WholeLevel); }

RefPtr<TSysBitmap> TJpegBitmapStore::DecodeRowsOf(int32_t Level, const TRect& Window) {
  TReducingRowSink Sink(*Loader, std::max(Level - 3, 0), Window);
  Loader->DecodeRows(std::min(Level, 3), Sink);
  Sink.Finish();
  return std::move(Sink.Target);
}

bool TJpegBitmapStore::DecodesLevel(int32_t Level) { return Level >= 0 && (Level <= 3 || !HasFinerLevel(Level)); }

RefPtr<TSysBitmap> TJpegBitmapStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  const TRect Part = WithinLevel(Level, Window);
  if (Part.Right <= Part.Left) return nullptr;
  if (Loader->Data->Unsupported) return UnsupportedArea({Part.Right - Part.Left, Part.Bottom - Part.Top});
  return DecodeRowsOf(Level, Part);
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
