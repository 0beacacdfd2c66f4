// The ".kvgfx" container loader.
#include "imagefiles/SysGfxLoader.h"

#include <algorithm>
#include <cstring>

#include "foundation/kvBlockStream.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxZlibUnpack.h"
#include "imagefiles/kvBitmapLoader.h"

namespace app {

namespace {

constinit bool Registered = false;
constexpr char Magic[4] = {'K', 'V', 'G', 'F'};

// A length-prefixed UTF-8 string; false when the length is missing or the text is not UTF-8.
bool ReadString(TStream* S, std::u16string& Out) {
  Out.clear();
  uint8_t L[2];
  if (S->GetSize() - S->GetPosition() < 2 || S->ReadData(L, 2) != 2) return false;
  const int32_t Len = L[0] | L[1] << 8;
  if (Len == 0) return true;
  if (S->GetSize() - S->GetPosition() < Len) return true;  // reads as empty; parsing goes on
  std::vector<uint8_t> B(static_cast<size_t>(Len));
  if (S->ReadData(B.data(), Len) != Len) return false;
  return TryUtf8BytesToUnicode(B.data(), Len - 1, 0, Len, Out);
}

// What a writer may append past the pixel rows (row padding it counts apart, a trailing word):
// small next to any picture, so damage cannot make it an allocation of its own.
constexpr int64_t TrailingSlack = 65536;
// A pixel offset past this is damage: only headers, a colour table and masks come before rows.
constexpr int64_t MaxPixelOffset = int64_t(1) << 24;

// The bytes a BMP with these headers needs: up to the end of its rows, or for run-length rows
// up to the end of the longest data a plain encoder writes (every pixel a run of its own, an
// end-of-line mark per row, the end mark). -1 for headers the BMP decoder refuses anyway.
int64_t ImpliedBmpSize(const TBmpFileHeader& F, const TBmpInfoHeader& H) {
  if (F.Type != 0x4D42 || H.Width <= 0 || H.Height == 0 || H.Height == INT32_MIN) return -1;
  if (F.PixelOffset > MaxPixelOffset) return -1;
  if (H.BitCount != 1 && H.BitCount != 4 && H.BitCount != 8 && H.BitCount != 16 && H.BitCount != 24 && H.BitCount != 32)
    return -1;
  const int64_t Width = H.Width, Rows = H.Height < 0 ? -int64_t(H.Height) : H.Height;
  if (Width * Rows > MaxBmpPixels || Rows > MaxBmpRows) return -1;
  const bool Rle = (H.Compression == 1 && H.BitCount == 8) || (H.Compression == 2 && H.BitCount == 4);
  const int64_t RowBytes = Rle ? 2 * Width * Rows + 2 * Rows + 2 : (int64_t(H.BitCount) * Width + 31) / 32 * 4 * Rows;
  const int64_t HeadersEnd = int64_t(sizeof(TBmpFileHeader) + sizeof(TBmpInfoHeader));
  return std::max<int64_t>(F.PixelOffset, HeadersEnd) + RowBytes;
}

// The size the BMP inside a payload implies, from its inflated headers (a short read: -1).
// Corrupt deflate data raises zlib's error as the whole inflate would.
// The inflated headers of the BMP inside a payload; false on a short read. Corrupt deflate data
// raises zlib's error as the whole inflate would.
bool PeekBmpHeaders(TStream* Source, TBmpFileHeader& F, TBmpInfoHeader& H) {
  Source->SetPosition(0);
  RefPtr<TInflateStream> Head = New<TInflateStream>(Source, -1);
  uint8_t Raw[sizeof(TBmpFileHeader) + sizeof(TBmpInfoHeader)];
  if (Head->ReadData(Raw, int32_t(sizeof Raw)) != int32_t(sizeof Raw)) return false;
  std::memcpy(&F, Raw, sizeof F);
  std::memcpy(&H, Raw + sizeof F, sizeof H);
  return true;
}

int64_t PeekBmpSize(TStream* Source) {
  TBmpFileHeader F;
  TBmpInfoHeader H;
  return PeekBmpHeaders(Source, F, H) ? ImpliedBmpSize(F, H) : -1;
}

}  // namespace

TGfxImage::TGfxImage() : Fields(New<THashList>(251)) {}

void TGfxImage::Dispose() {
  if (Fields) Fields->Clear(true);
  Fields.Reset();
  Bitmap.Reset();
  Payload.Reset();
  inherited::Dispose();
}

bool TGfxImage::GetString(const std::u16string& FieldName, std::u16string& Value) {
  Value.clear();
  TKeyItem* Item = nullptr;
  if (!Fields->TryGetItem(FieldName, Item) || Item == nullptr || Item->Count == 0) return false;
  Value = static_cast<TFieldValue*>(Item->Get(0))->Value;
  return true;
}

bool TGfxImage::GetInteger(const std::u16string& FieldName, int32_t& Value) {
  Value = 0;
  std::u16string S;
  if (!GetString(FieldName, S)) return false;
  try {
    Value = StrToInt(S);
    return true;
  } catch (const Exception&) {
    Value = 0;
    return false;
  }
}

bool TGfxImage::Parse(TStream* Stream) {
  char M[4];
  if (Stream->ReadData(M, 4) != 4 || std::memcmp(M, Magic, 4) != 0) return false;
  const int32_t FieldCount = Stream->ReadWord();
  for (int32_t I = 0; I < FieldCount; ++I) {
    std::u16string Key, Value;
    if (!ReadString(Stream, Key) || !ReadString(Stream, Value)) return false;
    TKeyItem* Item = Fields->ForceItem(Key);
    Item->Add(New<TFieldValue>(std::move(Value)).Detach());
  }
  if (!GetString(u"File", File)) return false;
  if (!GetInteger(u"Width", Width) || !GetInteger(u"Height", Height) || !GetInteger(u"OriginalSize", OriginalSize))
    return false;

  const int64_t Count = Stream->GetSize() - Stream->GetPosition();
  if (Count < 0 || Count > INT32_MAX) return false;
  RefPtr<TMemoryStream> Mem = New<TMemoryStream>();
  Mem->CopyFrom(Stream, Count);
  if (Mem->GetSize() != Count) return false;
  Mem->SetPosition(0);
  if (auto* Part = dynamic_cast<TPartialStream*>(Stream)) {
    // Later reads of the payload call the same hook as reads of the entry did.
    RefPtr<TPartialStream> P = New<TPartialStream>(Mem.Get(), 0, Count, true);
    P->SetChunkCallback(Part->ChunkCallback, Part->ChunkSize);
    Payload = RefPtr<TStream>(P.Get());
  } else {
    Payload = RefPtr<TStream>(Mem.Get());
  }
  PixelFormat = PixelFormatA8R8G8B8;
  return true;
}

bool TGfxImage::LoadFromStream(TStream* Stream, const std::u16string& AName) {
  const int64_t P = Stream->GetPosition();
  bool Ok = false;
  try {
    Ok = Parse(Stream);
  } catch (...) {
    Stream->SetPosition(P);
    throw;
  }
  if (!Ok) {
    Stream->SetPosition(P);
    return false;
  }
  Name = AName;
  return true;
}

TBitmapSize TGfxImage::PictureSize() {
  TBmpFileHeader F;
  TBmpInfoHeader H;
  try {
    if (Payload && PeekBmpHeaders(Payload.Get(), F, H) && H.Width > 0 && H.Height != 0 &&
        H.Height != INT32_MIN)
      return {H.Width, H.Height < 0 ? -H.Height : H.Height};
  } catch (const Exception&) {
    // Damaged data: the levels, when asked for, say so.
  }
  return {Width, Height};
}

TDirectBitmap* TGfxImage::DecodeBitmap() {
  if (!Payload || Bitmap) return Bitmap.Get();
  RefPtr<TStream> Source = std::move(Payload);
  const int64_t Expected = PeekBmpSize(Source.Get());
  if (Expected < 0) return nullptr;  // headers the decoder refuses: nothing to inflate for
  Source->SetPosition(0);
  RefPtr<TBlockStream> Inflated;
  try {
    Inflated = InflateToMemory(Source.Get(), Expected + TrailingSlack, false, Expected);
  } catch (const EZSizeLimitError&) {
    throw EZSizeLimitError(u"\"" + Name + u"\" is damaged: its data is larger than its picture");
  }
  RefPtr<TPartialStream> Window = New<TPartialStream>(Inflated.Get(), 0, Inflated->GetSize(), false);
  if (auto* Part = dynamic_cast<TPartialStream*>(Source.Get()))
    Window->SetChunkCallback(Part->ChunkCallback, Part->ChunkSize);
  Window->SetPosition(0);
  Bitmap = LoadBmpFromStream(Window.Get(), FixZeroAlpha);
  return Bitmap.Get();
}

RefPtr<TSysBitmap> TGfxImage::DecodeLevel(int32_t Level, const TRect& Window) {
  if (!Payload) return nullptr;
  const int64_t Expected = PeekBmpSize(Payload.Get());
  if (Expected < 0) return nullptr;
  Payload->SetPosition(0);
  // Read forward as it is inflated; reads of the payload call the entry's hook as before.
  RefPtr<TInflateStream> Rows = New<TInflateStream>(Payload.Get(), Expected + TrailingSlack);
  return LoadBmpLevelFromStream(Rows.Get(), FixZeroAlpha, Level, Window);
}

// ---------------------------------------------------------------------------------------------

TGfxBitmapStore::TGfxBitmapStore(const std::u16string& Name, TGfxImage* AImage, const TStoreHook& Hook)
    : TSysBitmapStore(Name, AImage->PictureSize(), PixelFormatA8R8G8B8, Hook), Image(AImage) {}

void TGfxBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Level != 0) {
    // A large picture shown small is decoded at its level, unless a finer one is there to halve.
    if (int64_t(Params.Width) * Params.Height <= EagerDecodeArea || HasFinerLevel(Level)) return;
    if (RefPtr<TSysBitmap> B = Image->DecodeLevel(Level)) {
      Rec.Bitmap = std::move(B);
      Rec.Owned = true;
      Rec.Level = Level;
    }
    return;
  }
  TDirectBitmap* B = Image->DecodeBitmap();
  if (B == nullptr) return;
  // The image keeps the bitmap; the cache gets a per-row view holding a reference of its own.
  Rec.Bitmap = New<TSysDirectWrapper>(RefPtr<TDirectBitmap>(B));
  Rec.Owned = true;
  Rec.Level = 0;
}

bool TGfxBitmapStore::DecodesLevel(int32_t Level) {
  if (!Image->Payload || HasFinerLevel(Level)) return false;
  return Level == 0 || int64_t(Params.Width) * Params.Height > EagerDecodeArea;
}

RefPtr<TSysBitmap> TGfxBitmapStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  return Image->DecodeLevel(Level, Window);
}

void TGfxBitmapStore::Dispose() {
  Image.Reset();
  inherited::Dispose();
}

RefPtr<TBitmapStore> LoadGfxStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  if (Stream == nullptr) return nullptr;
  const int64_t P = Stream->GetPosition();
  char M[4];
  const int32_t N = Stream->ReadData(M, 4);
  Stream->SetPosition(P);
  if (N != 4 || std::memcmp(M, Magic, 4) != 0) return nullptr;
  RefPtr<TGfxImage> Image = New<TGfxImage>();
  Image->FixZeroAlpha = !SameTextFolded(ExtractFileExt(FileName), u".png");
  if (!Image->LoadFromStream(Stream, FileName)) {
    Stream->SetPosition(P);
    return nullptr;
  }
  APP_ASSERT(Image != nullptr);
  RefPtr<TGfxBitmapStore> Store = New<TGfxBitmapStore>(FileName, Image.Get(), Hook);
  if (!Store->ColorProfile) Store->ColorProfile = New<TDumpColorProfile>(FileName);
  return Store;
}

void Initialize_SysGfxLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadGfxStore, {u".kvgfx", u".bmp", u".dib", u".png", u".gif|framesatlas"});
}

}  // namespace app
