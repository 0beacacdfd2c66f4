// Show containers from outside (a show file, or a program with a show appended): the trailer,
// the compressed directory and every entry it lists, stored, deflated or enciphered, read to the
// end. A damaged container is refused ("Slide-show File Damaged") or its entry streams raise.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvUTF8.h"
#include "show/kvQorUnpack.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/TestShowWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using testsupport::TTestShowEntry;
using testsupport::TTestShowOptions;

const std::string FuzzKey = "00112233445566778899AABBCCDDEEFF";  // this target's own key

// The reader opens containers by name: each input goes through one scratch file of this process.
std::u16string ScratchFile() {
  static const std::u16string Name = [] {
    std::error_code Error;
    const std::filesystem::path Dir =
        std::filesystem::exists("/dev/shm", Error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    static const std::filesystem::path Path = Dir / ("container-fuzz-" + std::to_string(getpid()) + ".bin");
    std::atexit([] {
      std::error_code Ignored;
      std::filesystem::remove(Path, Ignored);
    });
    return Utf8ToUnicodeStr(Path.string());
  }();
  return Name;
}

TBytes Pattern(size_t N, uint32_t Seed) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    B[I] = static_cast<uint8_t>(Seed >> 16);
  }
  return B;
}

void ReadToEnd(TStream* S) {
  uint8_t Buf[4096];
  while (S->ReadData(Buf, sizeof Buf) > 0) {
  }
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  SetContainerKey(FuzzKey);
}

std::vector<TSeed> Seeds() {
  testsupport::TProjectBuilder Project;
  Project.Section(u"Main").Key(u"QorVersion", 9).Key(u"Title", u"Caf\u00E9");
  Project.Section(u"Slide1").Key(u"Duration", 5000);
  Project.Object(u"Image", u"TImage").Key(u"File", u"C:\\Media\\photo.jpg").EndObject();
  const std::vector<TTestShowEntry> Entries = {
      {u"Project.qor", Project.Bytes(), 1},
      {u"C:\\Media\\photo.jpg", Pattern(300, 1), 0},
      {u"C:\\Media\\secret.mp3", Pattern(200, 2), 2},
      {u"a[1].jpg", Pattern(17, 3), 0},
      {u"tab\tname.png", Pattern(40, 4), 1},
      {u"empty.bin", {}, 0},
  };
  TTestShowOptions Plain;
  Plain.Key = FuzzKey;
  TTestShowOptions Appended = Plain;
  Appended.Prefix = testsupport::ToBytes("MZ\x90 program ");
  Appended.Prefix.resize(256, 0xCC);
  Appended.Version = u"8.5.1";
  TTestShowOptions Bare = Plain;
  Bare.WithSelfPosition = false;
  Bare.WithProtection = false;
  Bare.WriteMethodKey = false;
  return {
      {"show.qorshow", testsupport::BuildTestShow(Entries, Plain)},
      {"appended.exe", testsupport::BuildTestShow(Entries, Appended)},
      {"bare.qorshow", testsupport::BuildTestShow({Entries[1], Entries[3]}, Bare)},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string File = ScratchFile();
  Check(testsupport::WriteBytesFile(File, TBytes(Data, Data + Size)), "cannot write the scratch file");
  std::u16string Error;
  RefPtr<TQorUnpack> U = OpenQorUnpack(File, Error);
  if (U == nullptr || !U->IsValid()) return;
  // Every entry the directory lists, by its name, as the show's file accessor asks for it.
  TSectionList* Sections = U->Directory->Ini->Sections.Get();
  for (int32_t I = 0; I < Sections->GetCount(); ++I) {
    int64_t Pos = 0, EntrySize = 0;
    int32_t Method = 0;
    if (!U->FindEntry(Sections->GetSection(I)->GetName(), Pos, EntrySize, Method)) continue;
    try {
      if (RefPtr<TStream> S = U->OpenEntry(Pos, EntrySize, Method)) ReadToEnd(S.Get());
    } catch (const Exception&) {
    }
  }
}

}  // namespace app::fuzz
