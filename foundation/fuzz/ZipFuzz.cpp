// ZIP archives from outside (resource packs, the media-library archive): every entry of any
// archive is extracted, into memory, or the archive is refused with the reader's own error.
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kvZipper.h"
#include "foundation/tests/ZipTestWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using zipper_test::MakeZip;
using zipper_test::TEntrySpec;

// The reader's input and outputs, all in memory: nothing of a damaged archive reaches the disk.
struct TMemoryArchive {
  std::string Bytes;
  int64_t Extracted = 0;

  RefPtr<TStream> Input(void*) { return New<TStringStream>(Bytes); }
  RefPtr<TStream> Output(void*, TFullZipFileEntry*) { return New<TMemoryStream>(); }
  void Done(void*, TStream* S) { Extracted += S->GetSize(); }
};

std::string Text(size_t N, char Seed) {
  std::string S;
  for (size_t I = 0; I < N; ++I) S.push_back(char(Seed + (I * 7 + I / 13) % 23));
  return S;
}

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  TEntrySpec Deflated{"folder/deflated.txt", Text(3000, 'a')};
  TEntrySpec Stored{"stored.bin", Text(200, 'A'), 0};
  TEntrySpec Folder{"folder/", "", 0};
  TEntrySpec Described{"described.txt", Text(500, 'k')};
  Described.Descriptor = true;
  TEntrySpec Big{"zip64.txt", Text(700, '0')};
  Big.Zip64 = true;
  TEntrySpec Unix{"unix-link", "target", 0};
  Unix.OS = 3;
  Unix.External = 0120777u << 16;
  TEntrySpec Utf8Name{"caf\xC3\xA9.txt", "x", 0};
  Utf8Name.Flags = 0x800;
  return {
      {"plain.zip", BytesOf(MakeZip({Deflated, Stored, Folder}, "archive comment"))},
      {"descriptor.zip", BytesOf(MakeZip({Described, Utf8Name}))},
      {"zip64.zip", BytesOf(MakeZip({Big, Stored}, "", true))},
      {"unix.zip", BytesOf(MakeZip({Unix}))},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TMemoryArchive Archive;
  Archive.Bytes.assign(reinterpret_cast<const char*>(Data), Size);
  TUnZipper U;
  U.OnOpenInputStream = BindMethod<&TMemoryArchive::Input>(&Archive);
  U.OnCreateStream = BindMethod<&TMemoryArchive::Output>(&Archive);
  U.OnDoneStream = BindMethod<&TMemoryArchive::Done>(&Archive);
  U.UnZipAllFiles();
}

}  // namespace app::fuzz
