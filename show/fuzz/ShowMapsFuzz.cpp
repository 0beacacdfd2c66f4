// The file map and the stored picture orientations of a show's project ([FileMap] and
// [RotationState] lines from outside): the input is the lines of both sections, separated by a
// line "====". They are read into the file source of a fixed container of pictures, and every
// name they mention is opened and decoded through it. Mappings may chain or loop; a name opens,
// is missing, or decodes to a picture whose reported size is that of its pixels.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imaging/Imaging.h"
#include "show/Show.h"
#include "show/kvQorImageCache.h"
#include "show/kvQorLoader2.h"
#include "testsupport/TestShowWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// Sends file names through the map and orientation code and on to the picture decoder. SetUp packs
// two small bitmaps and a false picture into a container and opens it once as Pictures, so it has
// to run before FuzzOne. Each input is cut at Separator and loaded as two sections into a new file
// source over that container. CollectNames walks the same sections for names, and FuzzOne follows,
// opens and decodes each one.
constexpr std::string_view Separator = "\n====\n";
// Bounds the decoding one input can cause. FuzzOne starts with four names and a parsed map line
// adds two, so 22 such lines reach 48 and the rotation section then adds none.
constexpr size_t MaxNames = 48;

RefPtr<TQorUnpack> Pictures;  // the fixed container, opened once

TBytes Bmp(int32_t W, int32_t H) {
  imagefiles_test::TBmpSpec S;
  S.Width = W;
  S.Height = H;
  // Three bytes per pixel. The rows before are already padded, so testing the total size pads just
  // the current row to four bytes: a width of 3 gives 9 bytes, filled up to 12.
  for (int32_t Y = 0; Y < H; ++Y) {
    for (int32_t X = 0; X < W; ++X) S.Pixels.insert(S.Pixels.end(), {uint8_t(X), uint8_t(Y), 200});
    while (S.Pixels.size() % 4 != 0) S.Pixels.push_back(0);
  }
  return imagefiles_test::MakeBmp(S);
}

std::u16string ScratchFile() {
  std::error_code Error;
  const std::filesystem::path Dir =
      std::filesystem::exists("/dev/shm", Error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  // Static, since the exit handler captures nothing and can name it only that way. It is made
  // before the handler is registered, so it still exists when the handler runs.
  static const std::filesystem::path Path = Dir / ("maps-fuzz-" + std::to_string(getpid()) + ".bin");
  std::atexit([] {
    // Lets the container go before the file it was opened from is removed.
    Pictures.Reset();
    std::error_code Ignored;
    std::filesystem::remove(Path, Ignored);
  });
  return Utf8ToUnicodeStr(Path.string());
}

RefPtr<TIniFile> ReadDocument(const std::string& Text) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!Text.empty()) S->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  S->SetPosition(0);
  IniLoadFromStream(F.Get(), S.Get());
  return F;
}

// The names a section's lines mention, as the source reads them.
void CollectNames(TIniSection* Section, bool Rotation, std::vector<std::u16string>& Names) {
  if (Section == nullptr) return;
  for (int32_t I = 0; I < Section->Count && Names.size() < MaxNames; ++I) {
    TIniItem* Item = Section->GetItem(I);
    if (dynamic_cast<TIniList*>(Item) != nullptr) continue;
    // Puts the line back together, as the parsers take it whole: Name plain and Value text.jpg
    // become plain=text.jpg. An item without a name has its text in Value alone.
    const std::u16string Line = Item->Name.IsEmpty() ? Utf8ToUnicodeTolerant(Item->Value)
                                                     : Utf8ToUnicodeTolerant(Item->Name) + u"=" +
                                                           Utf8ToUnicodeTolerant(Item->Value);
    std::u16string A, B;
    int32_t Orientation = 0;
    if (Rotation) {
      if (ParseRotationStateLine(Line, A, Orientation)) Names.push_back(A);
    } else if (ParseFileMapLine(Line, A, B)) {
      // Both ends are asked, so later links of a chain serve as starting points too. Duplicates
      // stay in: x to y and y to x give four names.
      Names.push_back(A);
      Names.push_back(B);
    }
  }
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  const std::u16string File = ScratchFile();
  const std::string Project = "[Times]\r\nopt_slidescount=1\r\n";
  // Neither bitmap is square, so a quarter turn shows in the size check: 3 by 2 becomes 2 by 3.
  // The text.jpg entry exists but holds no picture data.
  Check(testsupport::WriteBytesFile(
            File, testsupport::BuildTestShow({{SProjectFileName, TBytes(Project.begin(), Project.end()), 1},
                                              {u"b.bmp", Bmp(3, 2), 0},
                                              {u"C:\\pics\\r.bmp", Bmp(2, 5), 1},
                                              {u"text.jpg", BytesOf("not a picture"), 0}},
                                             {})),
        "cannot write the scratch container");
  std::u16string Error;
  Pictures = OpenQorUnpack(File, Error);
  Check(Pictures != nullptr && Pictures->IsValid(), "the scratch container does not open");
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  return {
      {"map.txt", BytesOf(";\"C:\\A.JPG\"=\"b.bmp\"\r\n;\"a=b.jpg\"=\"C:\\pics\\r.bmp\"\r\nplain=text.jpg\r\n"
                          ";\"c:\\d=e.jpg\"\r\n====\r\n;\"b.bmp\"=6\r\n;\"C:\\pics\\r.bmp\"=3\r\n;\"x.jpg\"=2\r\n")},
      {"loop.txt", BytesOf(";\"x\"=\"y\"\r\n;\"y\"=\"x\"\r\n;\"self\"=\"self\"\r\n;\"p|1\"=\"b.bmp|2\"\r\n====\r\n"
                           ";\"x\"=8\r\n;\"C:\\A.JPG\"=6\r\n")},
      {"odd.txt", BytesOf(";\"\"\"=\"b.bmp\"\r\n;\"open=quote\r\n\"one\"\"two\"=\"x\"\r\n[Other]\r\nk=v\r\n====\r\n"
                          ";\"b.bmp\"= 8\r\n;\"b.bmp\"=99999999999\r\n;\"a\"b.bmp\"=3\r\n")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const size_t Split = Input.find(Separator);
  const std::string_view Map = Input.substr(0, Split);
  const std::string_view Rotation =
      Split == std::string_view::npos ? std::string_view() : Input.substr(Split + Separator.size());
  // The line break before the second heading keeps it on a line of its own even when the map part
  // ends without one.
  RefPtr<TIniFile> Doc = ReadDocument("[FileMap]\r\n" + std::string(Map) + "\r\n[RotationState]\r\n" + std::string(Rotation));

  // New for every input, so no mapping or orientation carries over to the next.
  RefPtr<TPackedFileSource> Source = New<TPackedFileSource>(Pictures);
  Source->LoadFileMap(Doc->FindSection(u"FileMap"));
  Source->LoadRotationStates(Doc->FindSection(u"RotationState"));
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(Source);

  std::vector<std::u16string> Names = {u"b.bmp", u"C:\\pics\\r.bmp", u"text.jpg", u"C:\\A.JPG"};
  CollectNames(Doc->FindSection(u"FileMap"), false, Names);
  CollectNames(Doc->FindSection(u"RotationState"), true, Names);
  for (const std::u16string& Name : Names) {
    std::u16string Target;
    // Target is not looked at: the call only has to return, also when x maps to y and y back to x.
    Source->FollowFileMap(Name, false, Target);
    if (RefPtr<TStream> S = Accessor->OpenFile(Name)) {
      uint8_t Buffer[64];
      S->ReadData(Buffer, sizeof Buffer);
    }
    RefPtr<TImage> I = AccessorGetImage(Accessor.Get(), Name);
    Check(I != nullptr, "no picture, not even the placeholder");
    TBitmap* B = I->GetBitmap();
    // Params are read after GetBitmap, so the size compared is the one reported once the pixels
    // have been asked for.
    if (B != nullptr) Check(B->Width == I->Params.Width && B->Height == I->Params.Height, "reported size differs");
  }
}

}  // namespace app::fuzz
