// The ICO and CUR reader.
#include "imagefiles/kvIcoFile.h"

#include <algorithm>

#include "foundation/kxExceptions.h"
#include "imagefiles/SysPng.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imaging/PictureSizing.h"

namespace app {

RefPtr<TImage> LoadIconImageFromStream(TStream* Stream, const std::u16string& Name) {
  const int64_t At = Stream->GetPosition();
  uint8_t Head[8];
  const bool Png = Stream->ReadData(Head, 8) == 8 && IsPngSignature(Head);
  Stream->SetPosition(At);
  if (Png) return LoadImage(Stream, u".png");
  RefPtr<TDirectBitmap> Bmp = LoadIconDibFromStream(Stream);
  if (Bmp == nullptr) return nullptr;
  return ImageFromBitmap(Bmp, Name);
}

TIcoFile::TIcoFile(RefPtr<TStream> AStream, const std::u16string& AName) : Name(AName), Stream(std::move(AStream)) {
  APP_ASSERT(Stream != nullptr, u"TIcoFile.Create: no stream");
  BasePosition = Stream->GetPosition();
  const uint16_t Reserved = Stream->ReadWord();
  const uint16_t Type = Stream->ReadWord();
  const uint16_t N = Stream->ReadWord();
  if (Reserved != 0 || (Type != 1 && Type != 2) || N == 0) return;
  // The whole directory must be there before room is made for it.
  const int64_t DirectorySize = int64_t(N) * int64_t(sizeof(TIcoFileEntry));
  const int64_t Size = Stream->GetSize();
  if (Size >= 0 && Size - Stream->GetPosition() < DirectorySize) throw EStreamReadError();
  std::vector<TIcoFileEntry> Read(N);
  if (Stream->ReadData(Read.data(), static_cast<int32_t>(DirectorySize)) != DirectorySize) throw EStreamReadError();
  IsCursor = Type == 2;
  Entries = std::move(Read);
  Count = N;
}

void TIcoFile::Dispose() {
  Stream.Reset();
  inherited::Dispose();
}

RefPtr<TImage> TIcoFile::LoadImage(int32_t Index) {
  if (Index < 0 || Index >= Count) return nullptr;
  const int64_t At = BasePosition + int64_t(Entries[size_t(Index)].ImageOffset);
  try {
    const int64_t Size = Stream->GetSize();
    if (Size >= 0 && At >= Size) return nullptr;
    Stream->SetPosition(At);
    return LoadIconImageFromStream(Stream.Get(), Name);
  } catch (const Exception&) {
    return nullptr;  // an image that cannot be decoded
  }
}

int32_t TIcoFile::BestIndex(int32_t Width, int32_t Height) const {
  int32_t Big = -1, Small = -1;
  for (int32_t I = 0; I < Count; ++I) {
    const TIcoFileEntry& E = Entries[size_t(I)];
    const int32_t W = EntryWidth(E), H = EntryHeight(E);
    if (W < Width && H < Height) {
      if (Small < 0) {
        Small = I;
        continue;
      }
      const TIcoFileEntry& K = Entries[size_t(Small)];
      if (W > EntryWidth(K) || H > EntryHeight(K) || E.BitCount > K.BitCount) Small = I;
    } else {
      if (Big < 0) {
        Big = I;
        continue;
      }
      const TIcoFileEntry& K = Entries[size_t(Big)];
      if (W < EntryWidth(K) || H < EntryHeight(K) || E.BitCount > K.BitCount) Big = I;
    }
  }
  return Big >= 0 ? Big : Small;
}

RefPtr<TImage> TIcoFile::BestImage(int32_t Width, int32_t Height, bool Downscale) {
  const int32_t Best = BestIndex(Width, Height);
  if (Best < 0) return nullptr;
  RefPtr<TImage> Loaded = LoadImage(Best);
  if (Loaded == nullptr || !Downscale) return Loaded;
  // The icon is shown Width x Height: the level covering that size (a wanted size of 0 or less
  // asks for the smallest).
  const TShownSize Wanted{double(std::max(Width, 1)), double(std::max(Height, 1))};
  if (ChoosePictureLevel({Loaded->Params.Width, Loaded->Params.Height}, Wanted).Level == 0) return Loaded;
  try {
    const TShownPixels Shown = ShownPixels(Loaded.Get(), Wanted);
    if (Shown.Bitmap == nullptr) return Loaded;
    RefPtr<TImage> Half = ImageFromBitmap(Shown.Bitmap, Name);
    if (Half == nullptr) return Loaded;
    // The new image holds a reference to the level; the tag keeps the image whose store made
    // the level alive as long as the new one.
    Half->Store->AddTag(Loaded.Get());
    return Half;
  } catch (const Exception&) {
    return Loaded;
  }
}

}  // namespace app
