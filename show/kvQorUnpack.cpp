// The show container reader. Every size and position read from the file is checked against the
// file before a window is opened or memory is allocated: a container is user data handed around
// between machines and must never crash or exhaust the player.
#include "show/kvQorUnpack.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/BaseUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxZlibUnpack.h"
#include "foundation/winFileAPI.h"

namespace app {

int64_t MaxInflatedEntrySize = int64_t(256) << 20;
int64_t StreamedEntrySize = int64_t(64) << 20;

namespace {

std::mutex KeyLock;
std::string ContainerKey;  // never written to a log

constexpr char Tag[4] = {'.', 'd', 'n', 'e'};

bool ReadInt64At(TStream* S, int64_t Pos, int64_t& Value) {
  Value = 0;
  if (Pos < 0 || Pos > S->GetSize() - 8) return false;
  S->SetPosition(Pos);
  uint8_t B[8];
  if (S->ReadData(B, 8) != 8) return false;
  uint64_t V = 0;
  for (int32_t I = 7; I >= 0; --I) V = (V << 8) | B[I];
  Value = static_cast<int64_t>(V);
  return true;
}

// A short read simply does not match.
bool TagAt(TStream* S, int64_t Pos) {
  if (Pos < 0) return false;
  S->SetPosition(Pos);
  char B[4] = {};
  return S->ReadData(B, 4) == 4 && std::memcmp(B, Tag, 4) == 0;
}

// A decimal 64-bit number, as the INI reader reads it; false when the text is none.
bool TextToInt64(const TByteString& Bytes, int64_t& Value) {
  const int64_t A = Bytes.ToInt64Def(0);
  const int64_t B = Bytes.ToInt64Def(1);
  Value = A;
  return A == B;
}

bool KeyInt64(TIniList* Section, std::u16string_view Name, int64_t& Value) {
  Value = -1;
  TIniItem* Item = Section->FindKey(Name);
  if (Item == nullptr) return false;
  return TextToInt64(Item->GetBytes(), Value);
}

RefPtr<TStream> OpenShared(const std::u16string& Name) {
  try {
    return New<TFileStream>(Name, GenericRead, uint8_t(FileShareRead), uint8_t(OpenExisting));
  } catch (const Exception&) {
    return nullptr;
  }
}

// A deflated entry inflated as it is read. Reads go forward; a move back starts the inflater
// again from the entry's beginning (decoders read forward, with a few moves back to a file's
// start for its headers).
class TStreamedEntry : public TStream {
  using inherited = TStream;

public:
  TStreamedEntry(RefPtr<TPartialStream> AWindow, int64_t ASize) : FWindow(std::move(AWindow)), FSize(ASize) {
    Restart();
  }
  int64_t GetPosition() override { return FInflater->GetPosition(); }
  void SetPosition(int64_t P) override {
    P = std::clamp<int64_t>(P, 0, FSize);
    if (P < FInflater->GetPosition()) Restart();
    FInflater->SetPosition(P);
  }
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t) override { throw EStreamError(u"The entry cannot be changed"); }
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override {
    return FInflater->Read(Buffer, High, Offset, Count);
  }
  int32_t Write(const void*, int32_t, int32_t, int32_t) override { throw EStreamError(u"The entry cannot be changed"); }

protected:
  void Dispose() override {
    FInflater.Reset();
    FWindow.Reset();
    inherited::Dispose();
  }

private:
  RefPtr<TPartialStream> FWindow;
  int64_t FSize;
  RefPtr<TInflateStream> FInflater;

  void Restart() {
    FInflater.Reset();
    FWindow->SetPosition(0);
    FInflater = New<TInflateStream>(FWindow.Get(), FSize);
  }
};

// The inflated size of the whole window: one pass that inflates and keeps nothing, refusing data
// cut short, asking for a dictionary or passing Limit, as the inflate into memory does.
int64_t InflatedSize(TPartialStream* Window, int64_t Limit) {
  Window->SetPosition(0);
  TInflateCore Core(TInflateCore::TFormat::Raw, Limit);
  ZLibCheck(Core.InitResult());
  TSourceInflateInput In(Window, 262144);
  try {
    const int64_t Size = Core.Skip(In, INT64_MAX, 262144);
    if (!Core.AtEnd()) throw EStreamReadError(SQorFileDamaged);
    return Size;
  } catch (const EZSizeLimitError&) {
    throw EStreamReadError(SQorFileDamaged);
  }
}

// Inflates the whole window into memory, refusing more than Limit bytes or any valid entry of
// its stored size can produce, and deflate data that ends before its final block (a cut file
// must not load as a shorter, valid-looking one). The directory does not tell an entry's
// inflated size, so the output block is taken at that bound once (its pages cost nothing until
// written) and cut to the inflated size at the end: no growth, no copies, no zero-filling. An
// entry that could inflate past the streamed size is measured first, and one that does is
// inflated as it is read instead (StreamedEntrySize).
RefPtr<TStream> InflateWindow(RefPtr<TPartialStream> Window, int64_t StoredSize, int64_t Limit) {
  const int64_t Bound =
      StoredSize > Limit / MaxDeflateRatio ? Limit : std::min(Limit, StoredSize * MaxDeflateRatio + 65536);
  int64_t Expected = Bound;
  if (Bound > StreamedEntrySize) {
    Expected = InflatedSize(Window.Get(), Limit);
    if (Expected > StreamedEntrySize) return New<TStreamedEntry>(std::move(Window), Expected);
  }
  Window->SetPosition(0);
  try {
    return InflateToMemory(Window.Get(), Bound, false, Expected);
  } catch (const EZDataTruncatedError&) {
    throw EStreamReadError(SQorFileDamaged);
  } catch (const EZSizeLimitError&) {
    throw EStreamReadError(SQorFileDamaged);
  }
}

}  // namespace

void SetContainerKey(const std::string& Key) {
  std::lock_guard<std::mutex> G(KeyLock);
  ContainerKey = Key;
}

std::string GetContainerKey() {
  std::lock_guard<std::mutex> G(KeyLock);
  return ContainerKey;
}

void TUnpackStruc::Dispose() {
  Ini.Reset();
  inherited::Dispose();
}

std::u16string EscapeSectionName(const std::u16string& Name) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string R;
  R.reserve(Name.size());
  for (const char16_t C : Name) {
    if (C == u'[')
      R += u'<';
    else if (C == u']')
      R += u'>';
    else if (C < 0x20) {
      R += u'#';
      R += Hex[C >> 4];
      R += Hex[C & 15];
    } else
      R += C;
  }
  return R;
}

bool FindContainerTrailer(TStream* Stream, int64_t& EndPos, int64_t& Delta) {
  EndPos = 0;
  Delta = 0;
  const int64_t S = Stream->GetSize();
  if (S >= 4 && TagAt(Stream, S - 4)) {
    EndPos = S;
    return true;
  }
  if (S >= 12 && TagAt(Stream, S - 12)) {
    int64_t SelfPos = 0;
    // A self position so far below 0 that the difference overflows is no position at all.
    if (!ReadInt64At(Stream, S - 8, SelfPos) || __builtin_sub_overflow(S - 8, SelfPos, &Delta)) {
      Delta = 0;
      return false;
    }
    EndPos = S - 8;
    return true;
  }
  return false;
}

RefPtr<TStream> OpenContainerEntry(TStream* Source, int64_t Position, int64_t Size, int32_t Method,
                                   bool OwnsSource, const std::string& Key) {
  if (Source == nullptr) return nullptr;
  // The caller's reference passes in: the window takes one of its own, ours ends here.
  RefPtr<TStream> Owned;
  if (OwnsSource) Owned = RefPtr<TStream>::Adopt(Source);
  // Checked here without overflow: the window must lie inside the source.
  if (Position < 0 || Size < 0 || Position > Source->GetSize() - Size)
    throw EStreamError(u"Insufficient Source Size");
  if (Method == 2 && Key.empty()) return nullptr;
  RefPtr<TPartialStream> Window = New<TPartialStream>(Source, Position, Size, OwnsSource);
  switch (Method) {
    case 1:
      return InflateWindow(std::move(Window), Size, MaxInflatedEntrySize);
    case 2:
      return New<TCryptStream>(Window.Get(), true, Key);
    default:
      return Window;
  }
}

TQorUnpack::TQorUnpack(const std::u16string& AFileName) {
  Key = GetContainerKey();
  FileStream = OpenShared(AFileName);
  if (FileStream == nullptr) {
    ErrorText = SQorFileNotFound;
    return;
  }
  FileName = AFileName;
  if (!ReadDirectory()) Close();
}

bool TQorUnpack::ReadDirectory() {
  int64_t Delta = 0;
  if (!FindContainerTrailer(FileStream.Get(), EndPos, Delta)) return false;
  int64_t Stored = 0;
  if (!ReadInt64At(FileStream.Get(), EndPos - 12, Stored)) {
    ErrorText = SQorFileDamaged;
    return false;
  }
  int64_t DirPos = 0;
  if (__builtin_add_overflow(Stored, Delta, &DirPos) || DirPos < 0 || DirPos > EndPos - 12)
    throw EStreamError(u"Insufficient Source Size");
  const int64_t DirSize = EndPos - 12 - DirPos;
  RefPtr<TPartialStream> Window = New<TPartialStream>(FileStream.Get(), DirPos, DirSize, false);
  RefPtr<TStream> Text = InflateWindow(Window, DirSize, MaxDirectorySize);
  Window.Reset();
  Directory = New<TUnpackStruc>();
  // Lines are counted before any is parsed, since parsing costs memory per line.
  if (!IniLoadFromStreamBounded(Directory->Ini.Get(), Text.Get(), MaxDirectorySize, MaxDirectoryLines)) {
    ErrorText = SQorFileDamaged;
    return false;
  }
  Text.Reset();
  TIniSection* Prot = Directory->Ini->FindSection(u"$protection$");
  TIniItem* StrucPos = Prot != nullptr ? Prot->FindKey(u"strucpos") : nullptr;
  EntryShift = 0;
  if (StrucPos != nullptr && StrucPos->GetString() != IntToStr(DirPos)) {
    int64_t Value = 0;
    if (!TextToInt64(StrucPos->GetBytes(), Value) || Value > DirPos ||
        __builtin_sub_overflow(DirPos, Value, &EntryShift)) {
      EntryShift = 0;
      ErrorText = SQorFileDamaged;
      return false;
    }
  }
  Version = Prot != nullptr ? Prot->ReadString(u"qorversion", u"") : std::u16string();
  return true;
}

bool TQorUnpack::FindEntry(const std::u16string& Name, int64_t& Position, int64_t& Size, int32_t& Method) {
  Position = -1;
  Size = -1;
  Method = 0;
  if (!IsValid() || Directory == nullptr) return false;
  TIniSection* Sec = Directory->Ini->FindSection(EscapeSectionName(Name));
  if (Sec == nullptr) return false;
  int64_t Ps = 0, Sz = 0;
  if (!KeyInt64(Sec, u"_ps", Ps) || !KeyInt64(Sec, u"_sz", Sz)) return false;
  TIniItem* Pm = Sec->FindKey(u"_pm");
  // A position that the shift would carry past the largest number is unusable, like a missing one.
  if (__builtin_add_overflow(Ps, EntryShift, &Position)) {
    Position = -1;
    return false;
  }
  Method = Pm != nullptr ? Pm->GetInteger(0) : 0;
  Size = Sz;
  return true;
}

RefPtr<TStream> TQorUnpack::ReopenFile() {
  if (!IsValid()) return nullptr;
  return OpenShared(FileName);
}

RefPtr<TStream> TQorUnpack::OpenEntry(int64_t Position, int64_t Size, int32_t Method) {
  return OpenContainerEntry(FileStream.Get(), Position, Size, Method, false, Key);
}

void TQorUnpack::Close() {
  Directory.Reset();
  FileStream.Reset();
}

void TQorUnpack::Dispose() {
  Close();
  inherited::Dispose();
}

bool ProbeContainerFile(const std::u16string& FileName, std::u16string& Version) {
  Version.clear();
  std::u16string Error;
  RefPtr<TQorUnpack> U = OpenQorUnpack(FileName, Error);
  if (U == nullptr || !U->IsValid()) return false;
  Version = U->Version;
  return true;
}

RefPtr<TQorUnpack> OpenQorUnpack(const std::u16string& FileName, std::u16string& ErrorText) {
  ErrorText.clear();
  try {
    RefPtr<TQorUnpack> U = New<TQorUnpack>(FileName);
    ErrorText = U->ErrorText;
    return U;
  } catch (const std::exception&) {
    ErrorText = SQorFileDamaged;
    return nullptr;
  }
}

}  // namespace app
