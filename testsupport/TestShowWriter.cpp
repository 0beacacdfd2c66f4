// The test-show writer. It builds the directory as text itself, independently of the reader.
#include "testsupport/TestShowWriter.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "foundation/kvUTF8.h"
#include "show/kvQorUnpack.h"

namespace app::testsupport {

namespace {

// Low byte first. The shifts work on the unsigned value, so a negative V is written in two's
// complement: -1 gives eight FF bytes.
void Put64(TBytes& B, int64_t V) {
  const uint64_t U = static_cast<uint64_t>(V);
  for (int32_t I = 0; I < 8; ++I) B.push_back(static_cast<uint8_t>(U >> (8 * I)));
}

std::string Dec(int64_t V) { return std::to_string(V); }

std::filesystem::path ToPath(const std::u16string& Name) { return std::filesystem::path(UnicodeToUtf8(Name)); }

}  // namespace

TBytes ToBytes(std::string_view S) { return TBytes(S.begin(), S.end()); }

// Negative window bits select raw deflate, without zlib header or checksum, so a reader must
// inflate it the same way. Empty data still give a short, complete stream.
TBytes RawDeflate(const TBytes& Data) {
  z_stream Z{};
  if (deflateInit2(&Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives room for the worst case, which lets a single Z_FINISH call do all the work.
  TBytes Out(deflateBound(&Z, static_cast<uLong>(Data.size())) + 16);
  Z.next_in = const_cast<Bytef*>(Data.data());
  Z.avail_in = static_cast<uInt>(Data.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  const int R = deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  // The stream is released before the result is checked, so the throw below does not leak it.
  deflateEnd(&Z);
  if (R != Z_STREAM_END) throw std::runtime_error("deflate");
  return Out;
}

// XOR with the repeating key, so a second call with the same key restores the data. The early
// return for an empty key also avoids a remainder by zero.
TBytes Encipher(const TBytes& Data, const std::string& Key) {
  TBytes Out(Data);
  if (Key.empty()) return Out;
  for (size_t I = 0; I < Out.size(); ++I) Out[I] ^= static_cast<uint8_t>(Key[I % Key.size()]);
  return Out;
}

// Layout must already hold a position and size for each entry, as well as DirPos. The sizes are
// those of the stored bytes, after packing or enciphering, not of the original data.
std::string BuildDirectoryText(const std::vector<TTestShowEntry>& Entries, const TTestShowLayout& Layout,
                               const TTestShowOptions& Options) {
  std::string T = "\xEF\xBB\xBF";
  for (size_t I = 0; I < Entries.size(); ++I) {
    T += "[" + UnicodeToUtf8(EscapeSectionName(Entries[I].Name)) + "]\r\n";
    T += "_ps=" + Dec(Layout.EntryPos[I]) + "\r\n";
    T += "_sz=" + Dec(Layout.EntrySize[I]) + "\r\n";
    if (Options.WriteMethodKey) T += "_pm=" + Dec(Entries[I].Method) + "\r\n";
    T += "\r\n";
  }
  if (Options.WithProtection) {
    T += "[$protection$]\r\n";
    // StrucPosText replaces only this line; the trailer's own position is not affected by it.
    T += "strucpos=" + (Options.StrucPosText ? UnicodeToUtf8(*Options.StrucPosText) : Dec(Layout.DirPos)) + "\r\n";
    T += "qorversion=" + UnicodeToUtf8(Options.Version) + "\r\n";
  }
  return T;
}

TBytes BuildTestShow(const std::vector<TTestShowEntry>& Entries, const TTestShowOptions& Options,
                     TTestShowLayout* LayoutOut) {
  TTestShowLayout L;
  // Positions count from the start of the whole buffer, Prefix included: behind a prefix of 100
  // bytes the first entry has _ps=100.
  TBytes B = Options.Prefix;
  for (const TTestShowEntry& E : Entries) {
    // Methods other than 1 and 2 store the data unchanged, while _pm still states the number
    // given.
    TBytes Stored = E.Method == 1 ? RawDeflate(E.Data) : E.Method == 2 ? Encipher(E.Data, Options.Key) : E.Data;
    L.EntryPos.push_back(static_cast<int64_t>(B.size()));
    L.EntrySize.push_back(static_cast<int64_t>(Stored.size()));
    B.insert(B.end(), Stored.begin(), Stored.end());
  }
  // The directory text states this position and those of the entries, so it can only be built once
  // all entries are in place.
  L.DirPos = static_cast<int64_t>(B.size());
  const std::string DirText = BuildDirectoryText(Entries, L, Options);
  B = AppendContainer(std::move(B), DirText, Options.WithSelfPosition);
  // The trailer is an 8-byte position and a 4-byte mark, with 8 bytes more for the self position.
  // A file of 500 bytes with it has its trailer at 480.
  L.TrailerPos = static_cast<int64_t>(B.size()) - 12 - (Options.WithSelfPosition ? 8 : 0);
  L.DirSize = L.TrailerPos - L.DirPos;
  if (LayoutOut != nullptr) *LayoutOut = L;
  return B;
}

TBytes AppendContainer(TBytes B, const std::string& DirText, bool WithSelfPosition) {
  // Taken before the directory is appended, as the trailer must point to its start.
  const int64_t DirPos = static_cast<int64_t>(B.size());
  const TBytes Dir = RawDeflate(ToBytes(DirText));
  B.insert(B.end(), Dir.begin(), Dir.end());
  return AppendTrailer(std::move(B), DirPos, WithSelfPosition);
}

TBytes AppendTrailer(TBytes B, int64_t DirPos, bool WithSelfPosition, std::optional<int64_t> SelfPos) {
  Put64(B, DirPos);
  B.insert(B.end(), {'.', 'd', 'n', 'e'});
  // By default the field holds its own offset, as the size is read before the field is appended.
  // Starting from 500 bytes, the mark is at 508 and the field at 512 holds 512. SelfPos is ignored
  // without WithSelfPosition.
  if (WithSelfPosition) Put64(B, SelfPos.value_or(static_cast<int64_t>(B.size())));
  return B;
}

std::vector<TTestShowEntry> FolderEntries(const std::u16string& Folder, int32_t Method) {
  std::vector<std::filesystem::path> Files;
  for (const auto& E : std::filesystem::recursive_directory_iterator(ToPath(Folder)))
    if (E.is_regular_file()) Files.push_back(E.path());
  // Directory iteration has no fixed order; sorting makes the same folder give the same entry
  // order each time.
  std::sort(Files.begin(), Files.end());
  std::vector<TTestShowEntry> R;
  for (const auto& P : Files) {
    TTestShowEntry E;
    // The name is the whole path, starting with Folder as given, and the next line opens the file
    // by it.
    E.Name = Utf8ToUnicodeStr(P.string());
    E.Data = ReadBytesFile(E.Name);
    E.Method = Method;
    R.push_back(std::move(E));
  }
  return R;
}

bool WriteBytesFile(const std::u16string& FileName, const TBytes& Data) {
  // A new file rather than the old one truncated: file systems flush a file that is truncated
  // and written again (ext4's auto_da_alloc), and tests that write one name thousands of times
  // would wait on the disk.
  std::error_code Ignored;
  std::filesystem::remove(ToPath(FileName), Ignored);
  std::ofstream F(ToPath(FileName), std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return static_cast<bool>(F);
}

// A file that cannot be opened gives an empty result, the same as an empty file.
TBytes ReadBytesFile(const std::u16string& FileName) {
  std::ifstream F(ToPath(FileName), std::ios::binary);
  return TBytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

bool WriteTestShow(const std::u16string& FileName, const std::vector<TTestShowEntry>& Entries,
                   TTestShowOptions Options, const std::u16string& AppendTo) {
  // Replaces any Prefix in the caller's options, in this local copy only. The old file is read in
  // full before anything is written, so AppendTo may name the same file as FileName.
  if (!AppendTo.empty()) Options.Prefix = ReadBytesFile(AppendTo);
  return WriteBytesFile(FileName, BuildTestShow(Entries, Options));
}

}  // namespace app::testsupport
