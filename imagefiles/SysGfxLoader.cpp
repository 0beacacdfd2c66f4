// The ".kvgfx" container loader.
#include "imagefiles/SysGfxLoader.h"

#include <cstring>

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

TDirectBitmap* TGfxImage::DecodeBitmap() {
  if (!Payload || Bitmap) return Bitmap.Get();
  RefPtr<TStream> Source = std::move(Payload);
  Source->SetPosition(0);
  RefPtr<TMemoryStream> Inflated = New<TMemoryStream>();
  {
    RefPtr<TInflator> Inflator = New<TInflator>();
    Inflator->Inflate(Source.Get(), Inflated.Get());
  }
  RefPtr<TPartialStream> Window = New<TPartialStream>(Inflated.Get(), 0, Inflated->GetSize(), false);
  if (auto* Part = dynamic_cast<TPartialStream*>(Source.Get()))
    Window->SetChunkCallback(Part->ChunkCallback, Part->ChunkSize);
  Window->SetPosition(0);
  Bitmap = LoadBmpFromStream(Window.Get(), FixZeroAlpha);
  return Bitmap.Get();
}

// ---------------------------------------------------------------------------------------------

TGfxBitmapStore::TGfxBitmapStore(const std::u16string& Name, TGfxImage* AImage, const TStoreHook& Hook)
    : TSysBitmapStore(Name, {AImage->Width, AImage->Height}, PixelFormatA8R8G8B8, Hook), Image(AImage) {}

void TGfxBitmapStore::LoadLevel(TMipLevel& Rec, int32_t Level) {
  if (Level != 0) return;
  TDirectBitmap* B = Image->DecodeBitmap();
  if (B == nullptr) return;
  // The image keeps the bitmap; the cache gets a per-row view holding a reference of its own.
  Rec.Bitmap = New<TSysDirectWrapper>(B, true);
  Rec.Owned = true;
  Rec.Level = 0;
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
