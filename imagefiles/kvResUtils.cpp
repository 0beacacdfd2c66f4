// Resource sources, ".kvres" packs, icon groups and icon locations.
#include "imagefiles/kvResUtils.h"

#include <cstring>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/kvIcoFile.h"

namespace app {

// Serves named resources as bytes, streams or icon images. OpenResourceSource picks the pack
// reader or the hook. An opened pack keeps its stream and its parsed index: ReadData looks an
// entry's offset up in the index, then moves the stream there, so calls that use one pack share
// its position and must not overlap. An icon group first reads its directory from a source, then
// uses the ids found in it as names to fetch single icons from the same source; until Load
// succeeds there are no entries to choose from.
constinit TResourceSourceHook ResourceSourceHook = nullptr;

namespace {

constexpr char PackSignature[6] = {'K', 'V', 'R', 'E', 'S', '0'};
constexpr int64_t PackSignatureSize = 6;
constexpr int64_t PackLengthSize = 4;  // the index length at the end, and each entry's length

// The sign matters: a stored length of 0x80000000 or more comes out negative, and the range checks
// on pack lengths then refuse it.
int32_t Int32At(const uint8_t* P) { return static_cast<int32_t>(GetLE32(P, 0)); }

uint16_t Word16At(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

// Exactly Count bytes at Position, or false (the stream may end early).
bool ReadAt(TStream* S, int64_t Position, uint8_t* Buffer, int32_t Count) {
  S->SetPosition(Position);
  return S->ReadData(Buffer, Count) == Count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TResList::TResList() { Names.reserve(16); }

int32_t TResList::Add(const std::u16string& Name) {
  Names.push_back(Name);
  // The old Count is the new name's index. Count must stay equal to the size of Names, because
  // GetName checks against Count and then indexes Names.
  return Count++;
}

std::u16string TResSource::GetName(const TResType& Type, int32_t Index) {
  // INT32_MAX is turned away because Index + 1 below would overflow.
  if (Index < 0 || Index == INT32_MAX) return std::u16string();
  RefPtr<TResList> L = ListNames(Type, Index + 1);
  // A source that lists more than it was asked for still answers with the Index-th name.
  if (L == nullptr || L->Count <= Index) return std::u16string();
  return L->Names[size_t(Index)];
}

RefPtr<TStream> TResSource::OpenStream(const TResType& Type, const std::u16string& Name) {
  TResBytes Bytes = ReadData(Type, Name);
  if (Bytes.empty()) return nullptr;
  return New<TMemStream>(std::move(Bytes));
}

TMemStream::TMemStream(TResBytes&& Bytes) {
  APP_ASSERT(Bytes.size() <= size_t(INT32_MAX));
  Data = std::move(Bytes);
  // Taken from Data, as Bytes has already been moved from; the assertion above keeps the cast from
  // cutting the size.
  Size = static_cast<int32_t>(Data.size());
}

// ---------------------------------------------------------------------------------------------

std::u16string PackSectionOf(const TResType& Type) {
  switch (Type.Kind) {
    case rk_IconGroup: return u"icogrp";
    case rk_Icon: return u"icon";
    default: return Type.Name;
  }
}

std::u16string PackKeyOf(const std::u16string& Name) {
  // "12" becomes "_12" and "_12" becomes "__12". Without the second rule both names would share
  // one key, and ListNames, which strips one "_", could not give the original name back.
  if (!Name.empty() && ((Name[0] >= u'0' && Name[0] <= u'9') || Name[0] == u'_')) return u"_" + Name;
  return Name;
}

bool TKvResSource::Open(RefPtr<TStream> AStream) {
  // Whatever was open is dropped first, even when the new stream is null.
  Close();
  if (AStream == nullptr) return false;
  Stream = std::move(AStream);
  bool Ok = false;
  try {
    Stream->SetPosition(0);
    StreamSize = Stream->GetSize();
    uint8_t Head[PackSignatureSize];
    uint8_t Tail[PackLengthSize];
    // The smallest size let through is 6 + 2 * 4 = 14 bytes.
    if (StreamSize >= PackSignatureSize + 2 * PackLengthSize &&
        ReadAt(Stream.Get(), 0, Head, PackSignatureSize) && std::memcmp(Head, PackSignature, 6) == 0 &&
        ReadAt(Stream.Get(), StreamSize - PackLengthSize, Tail, PackLengthSize)) {
      const int64_t L = Int32At(Tail);
      const int64_t T = StreamSize - PackLengthSize - L;
      // The index text lies directly before its length field: in a file of 100 bytes with L = 30
      // it starts at 100 - 4 - 30 = 66. A negative L puts T beyond 96 and an oversized one puts it
      // below 6, so this one range check covers both.
      if (T >= PackSignatureSize && T <= StreamSize - PackLengthSize) {
        RefPtr<TMemoryStream> Text = New<TMemoryStream>();
        Stream->SetPosition(T);
        if (Text->CopyFrom(Stream.Get(), L) == L) {
          Text->SetPosition(0);
          Index = New<TIniFile>();
          Ok = IniLoadFromStream(Index.Get(), Text.Get());
        }
      }
    }
  } catch (const Exception&) {
    Ok = false;
  }
  // Stream and Index may already be set when a later step fails; ReadData and ListNames take a
  // non-null Index as the sign of an open pack.
  if (!Ok) Close();
  return Ok;
}

void TKvResSource::Close() {
  Index.Reset();
  Stream.Reset();
  StreamSize = 0;
}

void TKvResSource::Dispose() {
  Close();
  inherited::Dispose();
}

RefPtr<TResList> TKvResSource::ListNames(const TResType& Type, int32_t /*MaxCount*/) {
  if (Index == nullptr) return nullptr;
  RefPtr<TResList> L = New<TResList>();
  L->ResType = Type;
  TIniSection* Section = Index->ForceSection(PackSectionOf(Type));
  for (int32_t I = 0; I < Section->Count; ++I) {
    TIniItem* Item = Section->GetItem(I);
    if (Item == nullptr || !Item->IsKey()) continue;
    std::u16string Name = Item->GetName();
    if (!Name.empty() && Name[0] == u'_') Name.erase(0, 1);
    L->Add(Name);
  }
  return L;
}

TResBytes TKvResSource::ReadData(const TResType& Type, const std::u16string& Name) {
  if (Index == nullptr) return {};
  APP_ASSERT(!Name.empty(), u"TKvResSource.ReadData: empty resource name");
  TIniSection* Section = Index->FindSection(PackSectionOf(Type));
  if (Section == nullptr) return {};
  const int64_t O = IniGetInteger(Section->FindKey(PackKeyOf(Name)), 0);
  // 0 is the default passed above, and no entry can start there because the signature does.
  if (O <= 0) return {};
  // The entry and its data must end before the last byte of the file; everything in 64 bits.
  if (!(O + PackLengthSize < StreamSize)) return {};
  try {
    uint8_t LengthBytes[PackLengthSize];
    if (!ReadAt(Stream.Get(), O, LengthBytes, PackLengthSize)) return {};
    const int64_t N = Int32At(LengthBytes);
    // The sign is tested before N becomes a vector size. With a StreamSize of 100 and O = 20, N
    // may be at most 75, since 20 + 4 + 75 = 99.
    if (N < 0 || !(O + PackLengthSize + N < StreamSize)) return {};
    TResBytes Bytes(static_cast<size_t>(N));
    // No seek is needed: reading the length left the stream at the first data byte.
    if (N > 0 && Stream->ReadData(Bytes.data(), static_cast<int32_t>(N)) != N) return {};
    return Bytes;
  } catch (const Exception&) {
    return {};
  }
}

// ---------------------------------------------------------------------------------------------

TResIconGroup::TResIconGroup(RefPtr<TResSource> ASource) : Source(std::move(ASource)) {}

void TResIconGroup::Dispose() {
  Clear();
  Source.Reset();
  inherited::Dispose();
}

void TResIconGroup::Clear() {
  Entries.clear();
  Count = 0;
}

bool TResIconGroup::Load(const std::u16string& Name) {
  Clear();
  if (Name.empty() || Source == nullptr) return false;
  const TResBytes Data = Source->ReadData(IconGroupResType(), Name);
  const int64_t Size = static_cast<int64_t>(Data.size());
  if (Size < IconGroupHeaderSize) return false;
  const uint16_t Type = Word16At(&Data[2]);
  // Three entries, for example, require exactly 6 + 3 * 14 = 48 bytes.
  const int32_t N = Word16At(&Data[4]);
  // The entries must fill the rest exactly; checked before anything is taken from them.
  if (Type != 1 || N == 0 || Size != IconGroupHeaderSize + int64_t(N) * IconGroupEntrySize) return false;
  Entries.reserve(size_t(N));
  for (int32_t I = 0; I < N; ++I) {
    const uint8_t* P = &Data[size_t(IconGroupHeaderSize + I * IconGroupEntrySize)];
    RefPtr<TIconDirEntry> E = New<TIconDirEntry>();
    E->Width = P[0];
    E->Height = P[1];
    E->ColorCount = P[2];
    E->Reserved = P[3];
    E->Planes = Word16At(P + 4);
    if (E->Planes == 0) E->Planes = 1;
    E->BitCount = Word16At(P + 6);
    E->BytesInRes = static_cast<uint32_t>(Int32At(P + 8));
    // A resource entry ends in a 16-bit icon id where an .ico file has a 32-bit offset, hence 14
    // bytes instead of 16.
    E->Id = Word16At(P + 12);
    Entries.push_back(std::move(E));
  }
  // Set last, so a refused group keeps the 0 from Clear.
  Count = N;
  return true;
}

RefPtr<TImage> TResIconGroup::LoadIcon(int32_t Index) {
  if (Index < 0 || Index >= Count || Source == nullptr) return nullptr;
  // Icons are named by their number: id 7 is asked for as "7", which a pack looks up as key "_7"
  // in section "icon".
  const std::u16string Name = IntToStr(static_cast<int32_t>(Entries[size_t(Index)]->Id));
  RefPtr<TStream> S = Source->OpenStream(IconResType(), Name);
  if (S == nullptr) return nullptr;
  try {
    return LoadIconImageFromStream(S.Get(), Name);
  } catch (const Exception&) {
    return nullptr;  // a damaged icon is no icon
  }
}

// Keeps two candidates in one pass: Big among entries that cover the request in both dimensions,
// Small among the rest. For 32 x 32 and entries of 16, 48 and 32 pixels at equal depth, Small
// becomes 0, Big becomes 1 and then 2, and 2 is returned.
int32_t TResIconGroup::BestIndex(int32_t Width, int32_t Height) const {
  int32_t Big = -1, Small = -1;
  for (int32_t I = 0; I < Count; ++I) {
    const TIconDirEntry* E = Entries[size_t(I)].Get();
    const int32_t W = E->PixelWidth(), H = E->PixelHeight();
    if (W >= Width && H >= Height) {
      if (Big < 0) {
        Big = I;
        continue;
      }
      const TIconDirEntry* K = Entries[size_t(Big)].Get();
      // One of the three conditions is enough, so a deeper entry replaces a closer size, and the
      // order of entries counts. On a full tie the earlier entry stays.
      if (E->BitCount > K->BitCount || W < K->PixelWidth() || H < K->PixelHeight()) Big = I;
    } else {
      if (Small < 0) {
        Small = I;
        continue;
      }
      const TIconDirEntry* K = Entries[size_t(Small)].Get();
      if (E->BitCount > K->BitCount || W > K->PixelWidth() || H > K->PixelHeight()) Small = I;
    }
  }
  return Big >= 0 ? Big : Small;
}

RefPtr<TImage> TResIconGroup::BestIcon(int32_t Width, int32_t Height) {
  const int32_t I = BestIndex(Width, Height);
  return I >= 0 ? LoadIcon(I) : nullptr;
}

// ---------------------------------------------------------------------------------------------

RefPtr<TResSource> OpenResourceSource(const std::u16string& FileName) {
  if (SameTextFolded(ExtractFileExt(FileName), u".kvres")) {
    if (RefPtr<TStream> S = kvStream::ReadFile(FileName)) {
      RefPtr<TKvResSource> Pack = New<TKvResSource>();
      if (Pack->Open(std::move(S))) return Pack;
    }
  }
  // Also reached when a ".kvres" file cannot be read or is no valid pack, so the hook gets a
  // chance at it too.
  return ResourceSourceHook ? ResourceSourceHook(FileName) : nullptr;
}

void ParseIconLocation(const std::u16string& Text, std::u16string& Path, int32_t& Index) {
  Index = 0;
  // Searching from the end lets the path contain commas: "a,b.dll,3" gives "a,b.dll" and 3.
  const size_t Comma = Text.rfind(u',');
  if (Comma == std::u16string::npos) {
    Path = Text;
  } else {
    Path = Text.substr(0, Comma);
    Index = StrToIntDef(Text.substr(Comma + 1), 0);
  }
  // For ",3" the path stays empty instead of being expanded into a folder.
  if (!Path.empty()) ExpandFilePathInPlace(Path);
}

}  // namespace app
