// ICO and CUR files from outside: every input is read as an icon file; the image of every entry
// (up to a limit) is loaded, and the best image for a few sizes with its halved levels. A
// directory cut short may raise the stream's read error.
#include "imagefiles/fuzz/IconFuzzSupport.h"
#include "imagefiles/kvIcoFile.h"
#include "imagefiles/tests/IconFileMakers.h"

namespace app::fuzz {
namespace {

using testsupport::DibIconImage;
using testsupport::MakeIcoFile;
using testsupport::TTestIcoSpec;

constexpr int32_t MaxImages = 16;

// Whether the picture at entry Index's offset announces more than the fuzzer decodes.
bool EntryTooLarge(TIcoFile* Ico, int32_t Index, const uint8_t* Data, size_t Size) {
  const uint64_t At = uint64_t(Ico->Entries[size_t(Index)].ImageOffset);
  if (At >= Size) return false;
  return IconDataTooLarge(Data + At, Size - size_t(At));
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  TTestIcoSpec Two;
  Two.Images = {DibIconImage(16, 16, 0xFFFF0000u), imagefiles_test::PngIconImage(32, 0xFF00FF00u)};
  R.push_back({"dib-and-png.ico", MakeIcoFile(Two)});
  TTestIcoSpec Big;
  Big.Images = {imagefiles_test::PngIconImage(256, 0xFF3366CCu)};
  R.push_back({"png-256.ico", MakeIcoFile(Big)});
  TTestIcoSpec Cur;
  Cur.Type = 2;
  Cur.Images = {DibIconImage(32, 32, 0xFF000000u)};
  Cur.Images[0].Planes = 3;
  Cur.Images[0].BitCount = 4;
  R.push_back({"arrow.cur", MakeIcoFile(Cur)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TIcoFile> Ico;
  try {
    Ico = New<TIcoFile>(StreamOfInput(Data, Size), u"fuzz.ico");
  } catch (const EStreamReadError&) {
    return;
  }
  for (int32_t I = 0; I < Ico->Count; ++I)
    if (EntryTooLarge(Ico.Get(), I, Data, Size)) return;
  for (int32_t I = 0; I < Ico->Count && I < MaxImages; ++I) Ico->LoadImage(I);
  // Loading is the same for every wanted size; the choice and the halving are not.
  for (int32_t Wanted : {48, 0}) Ico->BestImage(Wanted, Wanted, true);
}

}  // namespace app::fuzz
