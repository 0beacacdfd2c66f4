// ZIP reader.
#include "foundation/kvZipper.h"

#include <climits>

#include "foundation/BaseUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"
#include "foundation/kxZlibUnpack.h"

namespace app {

namespace {
// The signatures are compared with Le32 results, so they are the little-endian reading of the
// file's bytes: SigEnd is stored as 50 4B 05 06.
constexpr uint32_t SigEnd = 0x06054B50, SigZip64Locator = 0x07064B50, SigZip64End = 0x06064B50,
                   SigCentral = 0x02014B50;
// Sizes of the fixed part of each record; names, extra fields and comments follow it and are read
// separately with the lengths found there.
constexpr int32_t EndSize = 22, LocatorSize = 20, Zip64EndSize = 56, CentralSize = 46, LocalSize = 30;
// How much of the archive's tail is searched for the end record. Its comment has a 16-bit length,
// so the record starts at most 65535 + 22 = 65557 bytes before the end, which this covers.
constexpr int64_t EndScanSize = 65686;

// Numbers are put together byte by byte, so neither alignment nor the byte order of the host
// matters.
uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24); }
uint64_t Le64(const uint8_t* P) { return uint64_t(Le32(P)) | (uint64_t(Le32(P + 4)) << 32); }

// Names are bytes from the archive; a name that is not UTF-8 shows its bytes one per unit.
std::u16string NameText(const std::string& S) {
  std::u16string R;
  if (S.empty()) return R;
  if (TryUtf8BytesToUnicode(reinterpret_cast<const uint8_t*>(S.data()), Length(S) - 1, 0, Length(S), R)) return R;
  R.clear();
  for (char C : S) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(C)));
  return R;
}

std::u16string U64Text(uint64_t V) {
  std::u16string R;
  // The loop body runs at least once, so zero gives "0" and not an empty string.
  do {
    R.insert(R.begin(), static_cast<char16_t>(u'0' + V % 10));
    V /= 10;
  } while (V != 0);
  return R;
}

std::u16string Format1(const char16_t* Pattern, const std::u16string& A) {
  std::u16string R = Pattern;
  // A "%s" is preferred over a "%d" wherever they stand. Format2 relies on the first placeholder
  // being gone when it looks for the next "%d", so the text put in first must not contain one.
  const size_t P = R.find(u"%s") != std::u16string::npos ? R.find(u"%s") : R.find(u"%d");
  if (P != std::u16string::npos) R.replace(P, 2, A);
  return R;
}

std::u16string Format2(const char16_t* Pattern, const std::u16string& A, const std::u16string& B) {
  std::u16string R = Format1(Pattern, A);
  const size_t P = R.find(u"%d");
  if (P != std::u16string::npos) R.replace(P, 2, B);
  return R;
}

void CheckOffset(uint64_t V) {
  // Keeps the later casts to int64_t from turning negative.
  if (V > uint64_t(INT64_MAX))
    throw EZipError(Format2(u"Position/offset %d is larger than maximum supported %d.", U64Text(V),
                            U64Text(uint64_t(INT64_MAX))));
}

// Reads exactly Count bytes at Pos; false when the input is shorter.
bool ReadAt(TStream* S, int64_t Pos, std::vector<uint8_t>& Buf, int32_t Count) {
  // The buffer has Count bytes even when the read fails, and a Count of zero succeeds without
  // reading, as for an archive without a comment.
  Buf.assign(static_cast<size_t>(std::max(Count, 0)), 0);
  if (Pos < 0) return false;
  S->SetPosition(Pos);
  return Count <= 0 || S->ReadData(Buf.data(), Count) == Count;
}

TDateTime DosDateTime(uint16_t Date, uint16_t Time) {
  TSystemTime T;
  // The date packs seven bits of years since 1980, four of month and five of day: 0x5821 gives 44,
  // 1 and 1, which is 1 January 2024. A month or day of zero is raised to 1 and a month above 12
  // is cut to 12.
  T.Year = static_cast<uint16_t>((Date >> 9) + 1980);
  T.Month = static_cast<uint16_t>((Date >> 5) & 15);
  if (T.Month == 0) T.Month = 1;
  if (T.Month > 12) T.Month = 12;
  T.Day = static_cast<uint16_t>(Date & 31);
  if (T.Day == 0) T.Day = 1;
  T.Hour = static_cast<uint16_t>((Time >> 11) & 31);
  T.Minute = static_cast<uint16_t>((Time >> 5) & 63);
  // Seconds are stored halved, so odd values cannot occur.
  T.Second = static_cast<uint16_t>((Time & 31) * 2);
  return SystemTimeToDateTime(T);
}

// The ZIP64 extended information block of an extra field: fills the values whose header field
// holds the all-ones marker, in the format's order.
void WalkExtra(const uint8_t* P, int32_t Len, bool WantSize, bool WantCompressed, bool WantOffset, uint64_t& Size,
               uint64_t& Compressed, uint64_t& Offset) {
  int32_t At = 0;
  while (At + 4 <= Len) {
    const uint16_t Id = Le16(P + At);
    const int32_t N = Le16(P + At + 2);
    const int32_t DataAt = At + 4;
    // A block that claims more bytes than the field has ends the walk; values found so far are
    // kept.
    if (DataAt + N > Len) break;
    if (Id == 1) {
      int32_t F = DataAt;
      const int32_t End = DataAt + N;
      // The block holds only the values whose header field carried the marker, packed together. If
      // size and offset are wanted but the compressed size is not, the first 8 bytes are the size
      // and the next 8 the offset. Passing a wrong Want flag would shift every value after it.
      if (WantSize && F + 8 <= End) {
        Size = Le64(P + F);
        F += 8;
      }
      if (WantCompressed && F + 8 <= End) {
        Compressed = Le64(P + F);
        F += 8;
      }
      if (WantOffset && F + 8 <= End) {
        Offset = Le64(P + F);
        F += 8;
      }
    }
    At = DataAt + N;
  }
}

// Absolute (drive, root or stream colon) or with a ".." component: never written to disk.
bool IsUnsafeName(const std::string& DiskName) {
  if (DiskName.empty()) return false;
  if (DiskName[0] == '\\' || DiskName[0] == '/' || DiskName.find(':') != std::string::npos) return true;
  size_t Start = 0;
  // Either separator ends a component, and only a component that is exactly ".." counts: "a/../b"
  // is unsafe, "a..b" is not.
  while (Start <= DiskName.size()) {
    size_t End = DiskName.find_first_of("\\/", Start);
    if (End == std::string::npos) End = DiskName.size();
    if (DiskName.compare(Start, End - Start, "..") == 0) return true;
    Start = End + 1;
  }
  return false;
}
}  // namespace

uint32_t UpdateCrc32(uint32_t Crc, const uint8_t* Data, int32_t Count) {
  // zlib's crc32 inverts before and after; the register here is carried uninverted.
  if (Count <= 0) return Crc;
  // The first call gets 0xFFFFFFFF, which becomes zlib's starting value 0. The result can be
  // passed in again for the next piece; the caller inverts it once at the end before comparing.
  return ~static_cast<uint32_t>(crc32(~Crc, Data, static_cast<uInt>(Count)));
}

// ---------------------------------------------------------------------------------------------
// Entries

TZipFileEntry::TZipFileEntry() { DateTime = Now(); }

// The archive name is kept with forward slashes and the disk name with backslashes. Code that
// looks for the last folder separator or a trailing one in the disk name depends on this.
void TZipFileEntry::SetArchiveFileName(const std::string& Value) {
  if (Value == FArchiveFileName) return;
  FArchiveFileName = Value;
  for (char& C : FArchiveFileName)
    if (C == '\\') C = '/';
}

void TZipFileEntry::SetDiskFileName(const std::string& Value) {
  if (Value == FDiskFileName) return;
  FDiskFileName = Value;
  for (char& C : FDiskFileName)
    if (C == '/') C = '\\';
}

bool TZipFileEntry::IsDirectory() const {
  if (Attributes != 0) {
    // OS selects the meaning of Attributes: for 0 they are DOS bits with 0x10 for a directory, for
    // 3 a Unix mode whose type bits are 0xF000. ReadCentralDirectory has already shifted the mode
    // down for 3.
    if (OS == 0) return (Attributes & 0x10) != 0;
    if (OS == 3) return (Attributes & 0xF000) == 0x4000;
  }
  // Without attributes, or for another OS value, a name ending in a separator marks a directory.
  return !FDiskFileName.empty() && FDiskFileName.back() == '\\';
}

bool TZipFileEntry::IsLink() const {
  if (Attributes == 0) return false;
  // 0x400 is the Windows reparse point bit; in the Unix branch 0xA000 is the symbolic link type.
  if (OS == 0) return (Attributes & 0x400) != 0;
  if (OS == 3) return (Attributes & 0xF000) == 0xA000;
  return false;
}

// Copies the descriptive fields only; the CRC, compressed size and header position of the target
// are left alone.
void TZipFileEntry::Assign(const TZipFileEntry* Source) {
  SetArchiveFileName(Source->FArchiveFileName);
  SetDiskFileName(Source->FDiskFileName);
  Size = Source->Size;
  DateTime = Source->DateTime;
  OS = Source->OS;
  Attributes = Source->Attributes;
}

TFullZipFileEntry* TFullZipFileEntries::Add() {
  Items.push_back(New<TFullZipFileEntry>());
  // The list keeps the reference; the caller gets a borrowed pointer that must not be used after
  // the list is cleared.
  return Items.back().Get();
}

void TFullZipFileEntries::Dispose() {
  Items.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Decompressors

TDeCompressor::TDeCompressor(TStream* AInput, TStream* AOutput, int32_t ABufferSize)
    : Input(AInput), Output(AOutput), BufferSize(ABufferSize) {}

void TInflater::DeCompress() {
  Crc32Val = 0xFFFFFFFFu;
  // A Percent of zero is treated as 1, so progress steps are one hundredth of the input size.
  const int32_t P = Percent == 0 ? 1 : Percent;
  const int64_t InSize = Input->GetSize();
  const int64_t Step = Round64(double(InSize) * P / 100.0);
  int64_t Next = Step;
  if (OnProgress) OnProgress(Sender, 0, InSize);
  const int32_t BufLen = std::max(BufferSize, 1);
  std::vector<uint8_t> Buf(static_cast<size_t>(BufLen));
  RefPtr<TInflateStream> Z = New<TInflateStream>(Input, int64_t(-1));
  int64_t Total = 0;
  for (;;) {
    const int32_t N = Z->Read(Buf.data(), BufLen - 1, 0, BufLen);
    if (N <= 0) break;
    Crc32Val = UpdateCrc32(Crc32Val, Buf.data(), N);
    if (Output->Write(Buf.data(), BufLen - 1, 0, N) != N) throw EStreamWriteError();
    Total += N;
    if (Total > Next) {
      if (OnProgress && InSize > 0) OnProgress(Sender, Total, InSize);
      // Advancing by at least 1 keeps the threshold moving when a tiny input rounds Step to zero.
      Next += std::max<int64_t>(Step, 1);
    }
  }
  Z.Reset();
  if (OnProgress) OnProgress(Sender, InSize, InSize);
  // The closing inversion turns the running register into the form stored in ZIP headers, which
  // Fill compares.
  Crc32Val = ~Crc32Val;
}

// ---------------------------------------------------------------------------------------------
// TUnZipper

TUnZipper::TUnZipper() {
  Files = New<TStringList>();
  // UnZipAllFiles looks entry names up in this list with Find, so the wanted names match
  // regardless of letter case.
  Files->SetIgnoreCase(true);
  Files->SetSorted(true);
  Entries = New<TFullZipFileEntries>();
}

TUnZipper::~TUnZipper() {
  // The members release what Clear leaves; a destructor reports what it cannot pass on.
  try {
    Clear();
  } catch (...) {
    ReportCurrentException();
  }
}

void TUnZipper::Clear() {
  Files->Clear();
  Entries->Clear();
}

void TUnZipper::SetFileName(const std::string& Value) {
  // The name is used while a run is under way, to open the input and in error messages, so it may
  // change only between runs.
  if (Unzipping) throw EZipError(u"Changing output file name is not allowed while (un)zipping.");
  FileName = Value;
}

void TUnZipper::SetOutputPath(const std::string& Value) {
  if (Unzipping) throw EZipError(u"Changing output file name is not allowed while (un)zipping.");
  OutputPath = Value;
}

// Always throws. The callers rely on that: they go on to use the buffer or position right after
// the check, without a return.
void TUnZipper::Corrupt() const { throw EZipError(Format1(u"Corrupt ZIP file %s.", NameText(FileName))); }

void TUnZipper::ReadEndRecords(int64_t& EndPos, int64_t& Zip64Pos) {
  EndPos = -1;
  Zip64Pos = -1;
  const int64_t Size = FInput->GetSize();
  std::vector<uint8_t> B;
  if (Size >= EndSize) {
    // The common case first: an archive without a comment ends exactly with a 22-byte end record
    // whose comment length is zero.
    if (ReadAt(FInput, Size - EndSize, B, EndSize) && Le32(B.data()) == SigEnd && Le16(B.data() + 20) == 0) {
      EndPos = Size - EndSize;
    } else {
      const int32_t N = static_cast<int32_t>(std::min(Size, EndScanSize));
      // Scans backwards for a signature whose comment length accounts for exactly the bytes behind
      // it. With N = 100 and I = 50 the comment must be 100 - 50 - 22 = 28 bytes long. This keeps
      // signature bytes that merely occur in the data or comment from being taken for the record.
      if (ReadAt(FInput, Size - N, B, N))
        for (int32_t I = N - EndSize; I >= 0; --I)
          if (Le32(B.data() + I) == SigEnd && Le16(B.data() + I + 20) == N - I - EndSize) {
            EndPos = Size - N + I;
            break;
          }
    }
  }
  if (EndPos < 0) Corrupt();
  if (!ReadAt(FInput, EndPos, B, EndSize)) Corrupt();
  const int32_t CommentLen = Le16(B.data() + 20);
  std::vector<uint8_t> C;
  if (!ReadAt(FInput, EndPos + EndSize, C, CommentLen)) Corrupt();
  FileComment.assign(C.begin(), C.end());
  // The ZIP64 locator, when there is one, stands directly before the end record. Its absence is
  // normal and leaves Zip64Pos at -1.
  if (EndPos >= LocatorSize && ReadAt(FInput, EndPos - LocatorSize, B, LocatorSize) &&
      Le32(B.data()) == SigZip64Locator) {
    const uint64_t Off = Le64(B.data() + 8);
    CheckOffset(Off);
    // Once a locator is present, the record it points to must exist; there is no falling back to
    // the classic values.
    if (!ReadAt(FInput, static_cast<int64_t>(Off), B, Zip64EndSize) || Le32(B.data()) != SigZip64End) Corrupt();
    Zip64Pos = static_cast<int64_t>(Off);
  }
}

void TUnZipper::ReadCentralDirectory(int64_t EndPos, int64_t Zip64Pos) {
  std::vector<uint8_t> E, Z;
  if (!ReadAt(FInput, EndPos, E, EndSize)) Corrupt();
  uint64_t DirOffset = Le32(E.data() + 16);
  uint64_t OnDisk = Le16(E.data() + 8), Total = Le16(E.data() + 10);
  if (Zip64Pos >= 0) {
    if (!ReadAt(FInput, Zip64Pos, Z, Zip64EndSize)) Corrupt();
    const uint64_t Off64 = Le64(Z.data() + 48);
    CheckOffset(Off64);
    // Zeros in the ZIP64 record leave the values of the classic end record in force.
    if (Off64 != 0) DirOffset = Off64;
    if (Le64(Z.data() + 24) != 0) {
      OnDisk = Le64(Z.data() + 24);
      Total = Le64(Z.data() + 32);
    }
  }
  Entries->Clear();
  if (OnDisk != Total) throw EZipError(u"A central directory split over multiple disks is unsupported.");
  // Keeps the count within what the int32_t index of UnZipAllFiles can reach, and the
  // multiplication below far from overflow.
  if (OnDisk > 2147483647u)
    throw EZipError(Format2(u"Encountered %d file entries; maximum supported is %d.", U64Text(OnDisk),
                            U64Text(2147483647u)));
  // Every entry takes at least a header's bytes: a count the archive cannot hold is damage.
  const int64_t Size = FInput->GetSize();
  // The offset is tested first, because the unsigned subtraction after it would wrap for an offset
  // beyond the end.
  if (DirOffset > uint64_t(Size) || OnDisk * CentralSize > uint64_t(Size) - DirOffset) Corrupt();
  int64_t Pos = static_cast<int64_t>(DirOffset);
  std::vector<uint8_t> H, V;
  for (uint64_t K = 0; K < OnDisk; ++K) {
    if (!ReadAt(FInput, Pos, H, CentralSize) || Le32(H.data()) != SigCentral) Corrupt();
    const int32_t NameLen = Le16(H.data() + 28), ExtraLen = Le16(H.data() + 30), CommentLen = Le16(H.data() + 32);
    TFullZipFileEntry* Item = Entries->Add();
    Item->BitFlags = Le16(H.data() + 8);
    Item->DateTime = DosDateTime(Le16(H.data() + 14), Le16(H.data() + 12));
    Item->CRC32 = Le32(H.data() + 16);
    const uint32_t C32 = Le32(H.data() + 20), U32 = Le32(H.data() + 24), O32 = Le32(H.data() + 42);
    Item->CompressedSize = C32;
    Item->Size = U32;
    uint64_t Off = O32;
    // The high byte of the "version made by" field names the system that wrote the entry and
    // decides how Attributes is read.
    Item->OS = static_cast<uint8_t>(Le16(H.data() + 4) >> 8);
    Item->Attributes = Le32(H.data() + 38);
    // Unix writers put the file mode in the upper half: 0x81A40000 becomes 0x81A4, a regular file
    // with mode 0644.
    if (Item->OS == 3) Item->Attributes >>= 16;
    // Name and extra field are adjacent and read in one go; V holds the name first and the extra
    // field from NameLen on.
    if (!ReadAt(FInput, Pos + CentralSize, V, NameLen + ExtraLen)) Corrupt();
    const std::string Name(V.begin(), V.begin() + NameLen);
    Item->SetArchiveFileName(Name);
    Item->SetDiskFileName(Name);
    // Size, CompressedSize and Off already hold the 32-bit values, so a marker without a matching
    // ZIP64 block stays as it is.
    WalkExtra(V.data() + NameLen, ExtraLen, U32 == 0xFFFFFFFFu, C32 == 0xFFFFFFFFu, O32 == 0xFFFFFFFFu, Item->Size,
              Item->CompressedSize, Off);
    CheckOffset(Off);
    Item->HdrPos = static_cast<int64_t>(Off);
    // The entry's comment is stepped over without being read.
    Pos += CentralSize + NameLen + ExtraLen + CommentLen;
  }
}

// Reads the header in front of the entry's data, updates Item with what it says and leaves the
// input at the first data byte. It resets the FLocal fields first, so nothing of the previous
// entry reaches Fill or the ratio.
void TUnZipper::ReadLocalHeader(TFullZipFileEntry* Item) {
  FLocalMethod = 0;
  FLocalCompressed = FLocalUncompressed = FLocalZip64Compressed = FLocalZip64Uncompressed = 0;
  std::vector<uint8_t> H, V;
  if (!ReadAt(FInput, Item->HdrPos, H, LocalSize)) Corrupt();
  Item->BitFlags = Le16(H.data() + 6);
  FLocalMethod = Le16(H.data() + 8);
  const uint32_t Crc = Le32(H.data() + 14);
  FLocalCompressed = Le32(H.data() + 18);
  FLocalUncompressed = Le32(H.data() + 22);
  const int32_t NameLen = Le16(H.data() + 26), ExtraLen = Le16(H.data() + 28);
  if (!ReadAt(FInput, Item->HdrPos + LocalSize, V, NameLen + ExtraLen)) Corrupt();
  const std::string Name(V.begin(), V.begin() + NameLen);
  Item->SetArchiveFileName(Name);
  Item->SetDiskFileName(Name);
  uint64_t Unused = 0;
  WalkExtra(V.data() + NameLen, ExtraLen, FLocalUncompressed == 0xFFFFFFFFu, FLocalCompressed == 0xFFFFFFFFu, false,
            FLocalZip64Uncompressed, FLocalZip64Compressed, Unused);
  const bool Descriptor = (Item->BitFlags & 8) != 0;
  // A nonzero ZIP64 value takes precedence over the 32-bit field, which then holds only the
  // marker.
  const uint64_t LocalU = FLocalZip64Uncompressed != 0 ? FLocalZip64Uncompressed : FLocalUncompressed;
  const uint64_t LocalC = FLocalZip64Compressed != 0 ? FLocalZip64Compressed : FLocalCompressed;
  // With a data descriptor the local header may hold zeros; the central directory has the
  // real sizes and CRC then.
  if (Descriptor && LocalC == 0) {
    FLocalCompressed = Item->CompressedSize;
    FLocalZip64Compressed = 0;
  }
  if (!(Descriptor && LocalU == 0)) Item->Size = LocalU;
  Item->DateTime = DosDateTime(Le16(H.data() + 12), Le16(H.data() + 10));
  // A zero CRC here keeps the one from the central directory.
  if (Crc != 0) Item->CRC32 = Crc;
  // Fill and the decompressor read from the current position, so this must be the last step.
  FInput->SetPosition(Item->HdrPos + LocalSize + NameLen + ExtraLen);
}

std::unique_ptr<TDeCompressor> TUnZipper::CreateDecompressor(TFullZipFileEntry*, uint16_t Method, TStream* Input,
                                                             TStream* Output) {
  // Only method 8, deflate, has a decompressor. Method 0 is copied by Fill itself, and null makes
  // Fill report any other method as unsupported.
  if (Method != 8) return nullptr;
  std::unique_ptr<TDeCompressor> D = std::make_unique<TInflater>(Input, Output, BufSize);
  D->OnProgress = OnProgress;
  D->Percent = Percent;
  D->Sender = this;
  return D;
}

RefPtr<TStream> TUnZipper::OpenOutput(TFullZipFileEntry* Item, const std::string& OutName, bool& Custom,
                                      bool& OwnFile) {
  Custom = false;
  OwnFile = false;
  std::string Folder;
  const size_t Cut = OutName.find_last_of("\\/");
  if (Cut != std::string::npos) Folder = OutName.substr(0, Cut);
  RefPtr<TStream> S;
  // A stream from this handler takes the entry whatever its name is: neither the name check nor
  // the folder creation applies, since no path is used.
  if (OnCreateStream) S = OnCreateStream(this, Item);
  if (S) {
    Custom = true;
  } else {
    // Null tells UnZipOneFile to skip the entry without an error.
    if (IsUnsafeName(Item->GetDiskFileName())) return nullptr;
    if (!Folder.empty()) ForceDirectories(NameText(Folder));
    if (OnCreateFileStream) S = OnCreateFileStream(this, OutName, CreateAlways);
    // The file handler may decline by returning null; the file is then created here. Only in that
    // case is OwnFile set, which lets UnZipOneFile delete it after a failure.
    if (!S) {
      S = New<TFileStream>(NameText(OutName), GenericRead | GenericWrite, static_cast<uint8_t>(0),
                           static_cast<uint8_t>(CreateAlways));
      OwnFile = true;
    }
  }
  if (OnStartFile) OnStartFile(this, OutName);
  return S;
}

void TUnZipper::Fill(TFullZipFileEntry* Item, TStream* Out) {
  std::u16string ItemName = NameText(Item->GetArchiveFileName().empty() ? Item->GetDiskFileName()
                                                                        : Item->GetArchiveFileName());
  if (FLocalMethod == 0) {
    uint64_t Count = FLocalZip64Compressed != 0 ? FLocalZip64Compressed : FLocalCompressed;
    // Stored data cannot be longer than the archive, so a false length is refused before anything
    // is written.
    if (Count > uint64_t(FInput->GetSize())) Corrupt();
    std::vector<uint8_t> Buf(static_cast<size_t>(std::max(BufSize, 1)));
    uint32_t Crc = 0xFFFFFFFFu;
    while (Count > 0) {
      const int32_t N = static_cast<int32_t>(std::min<uint64_t>(Count, Buf.size()));
      // A short read means the archive ends inside the data.
      if (FInput->ReadData(Buf.data(), N) != N) Corrupt();
      Crc = UpdateCrc32(Crc, Buf.data(), N);
      if (Out->Write(Buf.data(), Length(Buf) - 1, 0, N) != N) throw EStreamWriteError();
      Count -= static_cast<uint64_t>(N);
    }
    // The check comes after the last write, so the output already holds the bytes when it fails;
    // UnZipOneFile does the cleaning up.
    if (~Crc != Item->CRC32) throw EZipError(Format1(u"Invalid CRC checksum while unzipping %s.", ItemName));
    return;
  }
  std::unique_ptr<TDeCompressor> D = CreateDecompressor(Item, FLocalMethod, FInput, Out);
  if (!D) throw EZipError(Format1(u"Unsupported compression format %d", IntToStr(int32_t(FLocalMethod))));
  D->DeCompress();
  if (D->Crc32Val != Item->CRC32)
    throw EZipError(Format1(u"Invalid CRC checksum while unzipping %s.", ItemName));
}

void TUnZipper::SetOutputFileFacts(TFullZipFileEntry* Item, const std::string& OutName) {
  const std::u16string Name = NameText(OutName);
  TSystemTime T;
  DateTimeToSystemTime(Item->DateTime, T);
  SetFileTimes(Name, T, T, T);
  // Zero means the archive gave no attributes, so the file keeps those it was created with.
  if (Item->Attributes == 0) return;
  uint32_t A = 0;
  switch (Item->OS) {
    // For these systems the value is used directly as Windows file attributes.
    case 0: case 6: case 10: case 14: A = Item->Attributes; break;
    case 3: case 19: {
      const uint32_t M = Item->Attributes;
      // Builds Windows attributes from a Unix mode, starting with the archive bit. A file ".cfg"
      // with mode 0x81A4 gets the hidden bit for its leading dot and stays writable because 0x80
      // is set: 0x20 | 0x02 = 0x22.
      A = 0x20;
      // Without a backslash, find_last_of gives npos, and adding 1 wraps to 0, so the whole name
      // is taken.
      const std::string Base = Item->GetDiskFileName().substr(Item->GetDiskFileName().find_last_of('\\') + 1);
      if (!Base.empty() && Base[0] == '.' && Base != "." && Base != "..") A |= 0x02;
      const uint32_t Type = M & 0xF000;
      if (Type == 0x4000) A |= 0x10;
      if (Type == 0xA000) A |= 0x400;
      if (M > 4095 && (Type == 0x1000 || Type == 0x2000 || Type == 0x6000 || Type == 0xC000)) A |= 0x04;
      // 0x80 is the owner's write permission; without it the file becomes read-only.
      if ((M & 0x80) == 0) A |= 0x01;
      break;
    }
    default: break;
  }
  if (A != 0) SetFileAttributesSafe(Name, A);
}

void TUnZipper::UnZipOneFile(TFullZipFileEntry* Item) {
  // Must come first: it replaces the flags and names that the checks below use, and sets the
  // method and sizes for Fill.
  ReadLocalHeader(Item);
  const std::u16string ItemName = NameText(Item->GetArchiveFileName().empty() ? Item->GetDiskFileName()
                                                                              : Item->GetArchiveFileName());
  if (Item->BitFlags & 1)
    throw EZipError(Format1(u"Cannot unzip item \"%s\" : encryption is not supported.", ItemName));
  if (Item->BitFlags & 0x20)
    throw EZipError(Format1(u"Cannot unzip item \"%s\" : Patch sets are not supported.", ItemName));
  std::string OutName = Item->GetDiskFileName();
  for (char& C : OutName)
    if (C == '/') C = '\\';
  // With an OnCreateStream handler the output path is not applied, and OnStartFile sees the bare
  // entry name.
  if (!OnCreateStream && !OutputPath.empty()) {
    const char Last = OutputPath.back();
    OutName = OutputPath + (Last == '\\' || Last == '/' ? "" : "\\") + OutName;
  }
  if (!OnCreateStream) {
    // Links are skipped when writing to disk, and directories are only created; with a stream
    // handler both go on to OpenOutput.
    if (Item->IsLink()) return;
    if (Item->IsDirectory()) {
      if (!IsUnsafeName(Item->GetDiskFileName())) ForceDirectories(NameText(OutName));
      return;
    }
  }
  bool Custom = false, OwnFile = false;
  RefPtr<TStream> Out = OpenOutput(Item, OutName, Custom, OwnFile);
  if (!Out) return;
  // Runs after success and failure alike: the handler sees the stream while it is still held here,
  // then this reference is dropped.
  auto Done = [&] {
    if (OnDoneStream) OnDoneStream(this, Out);
    Out.Reset();
  };
  try {
    // A custom stream for a link or directory is opened and finished without any data.
    if (!Custom || (!Item->IsLink() && !Item->IsDirectory())) Fill(Item, Out);
  } catch (...) {
    // The stream has to be released before the deletion, because the file is open without sharing.
    Done();
    // A file this call created holds data that failed its check: it must not pass for the entry.
    if (OwnFile) {
      try {
        // A failed deletion is swallowed so that the original error is the one rethrown.
        DeleteFileForced(NameText(OutName));
      } catch (const Exception&) {
      }
    }
    throw;
  }
  Done();
  const uint64_t U = FLocalZip64Uncompressed != 0 ? FLocalZip64Uncompressed : Item->Size;
  const uint64_t C = FLocalZip64Compressed != 0 ? FLocalZip64Compressed : FLocalCompressed;
  double Ratio = 0;
  // The percentage saved: 1000 bytes packed into 250 give 75, and 100 bytes grown to 110 give -10.
  // The two branches keep the unsigned subtraction from wrapping.
  if (U != 0 && C != 0) Ratio = C > U ? -100.0 * double(C - U) / double(U) : 100.0 * double(U - C) / double(U);
  if (OnEndFile) OnEndFile(this, Ratio);
  // Times and attributes are set after Done released the stream, so later writes cannot change the
  // time and a read-only bit does not get in the way.
  if (!Custom) SetOutputFileFacts(Item, OutName);
}

void TUnZipper::CloseInput() {
  if (!FInput) return;
  // FInput is emptied before the handler runs, so it is clear even if the handler throws, and a
  // second call does nothing.
  RefPtr<TStream> S = std::move(FInput);
  if (OnCloseInputStream) OnCloseInputStream(this, S);
  S.Reset();
}

void TUnZipper::UnZipAllFiles() {
  Unzipping = true;
  // Runs on every way out, exceptions included: the input is closed and the file name and output
  // path may be changed again.
  ScopeExit Stop([&] {
    CloseInput();
    Unzipping = false;
  });
  // An empty list of wanted names means the whole archive.
  const bool AllFiles = Files->Count() == 0;
  if (OnOpenInputStream) FInput = OnOpenInputStream(this);
  if (!FInput)
    FInput = New<TFileStream>(NameText(FileName), GenericRead, static_cast<uint8_t>(FileShareRead),
                              static_cast<uint8_t>(OpenExisting));
  int64_t EndPos = -1, Zip64Pos = -1;
  // The end records give the positions that the directory is read from, and the directory gives
  // the header positions that each extraction starts from.
  ReadEndRecords(EndPos, Zip64Pos);
  ReadCentralDirectory(EndPos, Zip64Pos);
  for (int32_t I = 0; I < Entries->Count(); ++I) {
    TFullZipFileEntry* Item = Entries->Get(I);
    if (!AllFiles) {
      const std::string& N = Item->GetArchiveFileName().empty() ? Item->GetDiskFileName() : Item->GetArchiveFileName();
      int32_t Index = 0;
      // Entries not asked for are passed over, and a wanted name missing from the archive raises
      // no error.
      if (!Files->Find(NameText(N), Index)) continue;
    }
    // An exception here ends the run; entries extracted before it stay on disk.
    UnZipOneFile(Item);
  }
}

}  // namespace app
