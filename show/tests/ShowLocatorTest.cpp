// Opening shows: containers behind a program and loose projects, the project's file map and
// stored picture orientations, the colour management a show asks for with the colour tables a
// container carries, and the messages for shows that cannot be played.
#include <filesystem>
#include <random>

#include "foundation/BaseUtils.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/kvICCColorProfile.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfileData.h"
#include "imaging/kvPixelFormat.h"
#include "show/kvDisplayProfile.h"
#include "show/kvQorImageCache.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorUtils.h"
#include "show/tests/ShowTestSupport.h"

namespace app::show_test {
namespace {

using testsupport::TTestShowEntry;
using Bytes = std::vector<uint8_t>;

// The settings opening a show changes, restored after each test.
class ShowLocatorTest : public ShowTest {
protected:
  // The settings are process-wide, so a test that changed them would alter the outcome of the
  // tests after it. The output profile is kept in a RefPtr so that it stays alive while a test has
  // another one installed.
  void SetUp() override {
    SavedOutput = RefPtr<TColorProfile>(GetOutputColorProfile());
    SavedDisplay = DisplayProfileName;
    SavedProgram = ProgramFileName;
  }
  // GoogleTest runs this even when a failed ASSERT has left the test body early, so the tests need
  // no cleanup of their own. A new test that changes another global has to reset it here.
  void TearDown() override {
    CloseCurrentShow();
    SetOutputColorProfile(SavedOutput.Get(), false);
    ColorManagementOff = false;
    OutputProfileActive = false;
    NoIccOption = false;
    CommandLineProfile.Reset();
    CommandLineProfileFollowsDisplay = false;
    OutputFollowsDisplay = false;
    DisplayProfileName = SavedDisplay;
    RememberedShow = TReplacePair{};
    ProgramFileName = SavedProgram;
    ApplyPathModifiers({});
    SetVirtualRootList({}, -1);
  }

  RefPtr<TColorProfile> SavedOutput;
  std::u16string SavedDisplay, SavedProgram;
};

// A playable project: one slide, and the given [Main] keys and further sections.
std::string ProjectText(const std::string& MainKeys, const std::string& Sections = "") {
  // MainKeys lands directly before the [Times] heading, so each key in it must end with its own
  // line break or it would run into that heading. Sections follows the keys of [Slide1] and should
  // begin with a heading of its own. The text starts with a UTF-8 byte order mark.
  return "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\n" + MainKeys +
         "[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=4000\r\n[Slide1]\r\nslideid=one\r\n" + Sections;
}

Bytes ToVector(const std::string& S) { return Bytes(S.begin(), S.end()); }

// A container written on its own and then put behind a dummy program, as the authoring side
// makes a show program: every position it stores is off by the program's size.
std::u16string WriteProgram(const std::string& Name, const std::vector<TTestShowEntry>& Entries) {
  // The program part is padded to 3000 bytes, so the container starts at offset 3000 and a reader
  // has to add that to each stored position. An entry stored at position 100 lies at 3100 in the
  // file.
  Bytes File = testsupport::ToBytes("MZ\x90 dummy program ");
  File.resize(3000, 0xCC);
  const Bytes Show = testsupport::BuildTestShow(Entries, {});
  File.insert(File.end(), Show.begin(), Show.end());
  const std::u16string Path = ShowTest::TempFile(Name);
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
  // in a function that returns one.
  EXPECT_TRUE(testsupport::WriteBytesFile(Path, File));
  return Path;
}

std::u16string WriteShowProgram(const std::string& Name, const std::string& Project,
                                std::vector<TTestShowEntry> Extra = {}) {
  // The project goes in front of the extra entries, which makes it entry 0 of the container. Extra
  // is taken by value, so the caller's list stays as it was.
  Extra.insert(Extra.begin(), TTestShowEntry{SProjectFileName, ToVector(Project), 1});
  return WriteProgram(Name, Extra);
}

// Reads as many bytes as the whole stream holds, so the stream must still stand at its start. An
// empty stream is not read at all, because data() of an empty vector may be null.
Bytes ReadAll(TStream* S) {
  Bytes B(static_cast<size_t>(S->GetSize()));
  if (!B.empty()) S->ReadData(B.data(), static_cast<int32_t>(B.size()));
  return B;
}

// A 24-bit BMP of W x H whose pixel (x, y) is blue 10 x, green 10 y, red 200.
Bytes PatternBmp(int32_t W, int32_t H) {
  // BMP rows are padded to a multiple of four bytes. Each row starts at such a multiple, so the
  // size of the whole buffer can be tested: a row of 3 pixels takes 9 bytes and gets 3 zeros, one
  // of 2 pixels takes 6 and gets 2.
  imagefiles_test::TBmpSpec S;
  S.Width = W;
  S.Height = H;
  for (int32_t Y = H - 1; Y >= 0; --Y) {  // stored bottom row first
    for (int32_t X = 0; X < W; ++X) {
      // The colour tells which stored pixel one is looking at: blue 20 and green 10 mean x = 2, y
      // = 1. This holds up to coordinate 25, since 10 * 26 no longer fits a byte.
      S.Pixels.push_back(uint8_t(10 * X));
      S.Pixels.push_back(uint8_t(10 * Y));
      S.Pixels.push_back(200);
    }
    while (S.Pixels.size() % 4 != 0) S.Pixels.push_back(0);
  }
  return imagefiles_test::MakeBmp(S);
}

// Copies the picture into a 24-bit bitmap first, so that Row24 can be used whatever pixel format
// the image was decoded to. The image has to be backed by a TSysBitmap.
TFColor PixelOf(TImage* I, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(I->GetBitmap());
  EXPECT_NE(B, nullptr);
  RefPtr<TSysBitmap> C = CreateSysBitmap(B->Width, B->Height, PixelFormatR8G8B8);
  C->CopyFrom(B);
  return C->Row24(Y)[X];
}

// The lines cover a direct mapping, a chain from p.jpg over q.jpg to the stored picture, a loop
// between x.jpg and y.jpg, a name mapped to itself, and an equals sign inside a quoted name. The
// last line is one quoted text without a second name, so it must not be split at its inner equals
// sign into a mapping for c:\d.
const std::string FileMapSection =
    "[FileMap]\r\n"
    ";\"C:\\A.JPG\"=\"C:\\Media\\b.jpg\"\r\n"
    ";\"p.jpg\"=\"q.jpg\"\r\n"
    ";\"q.jpg\"=\"C:\\Media\\b.jpg\"\r\n"
    ";\"x.jpg\"=\"y.jpg\"\r\n"
    ";\"y.jpg\"=\"x.jpg\"\r\n"
    ";\"self.jpg\"=\"self.jpg\"\r\n"
    ";\"a=b.jpg\"=\"C:\\Media\\b.jpg\"\r\n"
    ";\"c:\\d=e.jpg\"\r\n";

TEST_F(ShowLocatorTest, AContainerBehindAProgram) {
  const Bytes Picture = {1, 2, 3, 4, 5};
  const std::u16string File =
      WriteShowProgram("mapped.exe", ProjectText("", FileMapSection), {{u"C:\\Media\\b.jpg", Picture, 0}});
  std::u16string Error = u"?";
  // Error starts as "?" so that the check for an empty text proves that a successful opening
  // clears it.
  RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
  ASSERT_NE(L, nullptr) << UnicodeToUtf8(Error);
  EXPECT_EQ(Error, u"");
  EXPECT_TRUE(L->IsContainerShow);
  EXPECT_EQ(L->ProjectName, u"Project.qor");
  EXPECT_EQ(L->Version, u"9.1");
  EXPECT_EQ(L->MinorVersion, 14);
  // The base folder is that of the program file and keeps its trailing separator. Both kinds of
  // slash are searched for because the temporary path may use either.
  EXPECT_EQ(L->Accessor->BaseFolder, File.substr(0, File.find_last_of(u"\\/") + 1));
  EXPECT_NE(dynamic_cast<TPackedFileSource*>(L->Accessor->Source.Get()), nullptr);
  struct Case {
    const char16_t* Name;
    bool Opens;
  };
  // Names match without regard to case, and a chain is followed to its end: p.jpg gives q.jpg,
  // which gives C:\Media\b.jpg. The loops and the self-mapping have to end as a missing file, not
  // run forever.
  const Case Cases[] = {{u"c:\\a.jpg", true},  {u"C:\\A.JPG", true},   {u"p.jpg", true},   {u"C:\\Media\\B.JPG", true},
                        {u"a=b.jpg", true},    {u"x.jpg", false},      {u"y.jpg", false},  {u"self.jpg", false},
                        {u"c:\\d", false},     {u"missing.jpg", false}};
  for (const Case& C : Cases) {
    RefPtr<TStream> S = L->Accessor->OpenFile(C.Name);
    EXPECT_EQ(S != nullptr, C.Opens) << UnicodeToUtf8(C.Name);
    if (S) {
      EXPECT_EQ(ReadAll(S.Get()), Picture);
    }
  }
  // A container never falls back to the disk.
  EXPECT_EQ(L->Accessor->OpenFile(File), nullptr);
  // Its source is made on request, with the locator's project.
  TQorSource* Source = L->GetSource();
  EXPECT_EQ(Source->Project, L->Project);
  // The slide's name comes from its slideid key, which ProjectText sets to "one".
  EXPECT_EQ(Source->Timings[0].Name, u"one");
  EXPECT_EQ(L->GetSource(), Source);
}

TEST_F(ShowLocatorTest, FileMapAndRotationLines) {
  struct MapCase {
    const char16_t* Line;
    const char16_t* Requested;  // null: ignored
    const char16_t* Stored;
  };
  // The leading semicolon, the quotes and the blanks around the parts are optional, but both names
  // must be there and not empty. Doubled quotes inside a name are kept as written and not reduced
  // to one.
  const MapCase Maps[] = {
      {u";\"C:\\A.JPG\"=\"b.jpg\"", u"C:\\A.JPG", u"b.jpg"},
      {u";  \"a=b\"  =  \"c\"  ", u"a=b", u"c"},
      {u"plain=stored", u"plain", u"stored"},
      {u";\"no equals\"", nullptr, nullptr},
      {u";\"open=quote", nullptr, nullptr},
      {u";\"\"=\"x\"", nullptr, nullptr},
      {u";\"x\"=", nullptr, nullptr},
      {u"", nullptr, nullptr},
      {u";\"\"\"=\"x\"", nullptr, nullptr},
      {u"\"one\"\"two\"=\"x\"", u"one\"\"two", u"x"},
  };
  for (const MapCase& C : Maps) {
    std::u16string R, S;
    EXPECT_EQ(ParseFileMapLine(C.Line, R, S), C.Requested != nullptr) << UnicodeToUtf8(C.Line);
    if (C.Requested) {
      EXPECT_EQ(R, C.Requested);
      EXPECT_EQ(S, C.Stored);
    }
  }
  struct RotationCase {
    const char16_t* Line;
    const char16_t* Name;  // null: not a rotation line
    int32_t Orientation;
  };
  // Unlike in a file map line, the semicolon and the quotes are required here. The name ends at
  // the quote before the equals sign, so a"b.jpg keeps its inner quote. The parser takes any whole
  // number, even -2; which orientations count is decided later, as GetOrientation shows in the
  // next test.
  const RotationCase Rotations[] = {
      {u";\"C:\\p\\a.jpg\"=6", u"C:\\p\\a.jpg", 6}, {u";\"a\"b.jpg\"=3", u"a\"b.jpg", 3}, {u";\"x.jpg\"= 8", u"x.jpg", 8},
      {u";\"x.jpg\"=-2", u"x.jpg", -2},            {u"\"x.jpg\"=6", nullptr, 0},        {u";x.jpg=6", nullptr, 0},
      {u";\"x.jpg\"=six", nullptr, 0},             {u";\"x.jpg\"", nullptr, 0},         {u";\"x.jpg\"=", nullptr, 0},
  };
  for (const RotationCase& C : Rotations) {
    std::u16string N;
    int32_t O = 0;
    EXPECT_EQ(ParseRotationStateLine(C.Line, N, O), C.Name != nullptr) << UnicodeToUtf8(C.Line);
    if (C.Name) {
      EXPECT_EQ(N, C.Name);
      EXPECT_EQ(O, C.Orientation);
    }
  }
}

TEST_F(ShowLocatorTest, StoredOrientations) {
  // Width and height differ, so a quarter turn shows in the size as well as in the pixels.
  const Bytes Bmp = PatternBmp(3, 2);
  const std::string Rotation =
      "[RotationState]\r\n;\"C:\\pics\\six.bmp\"=6\r\n;\"C:\\pics\\eight.bmp\"=8\r\n;\"C:\\pics\\three.bmp\"=3\r\n"
      ";\"C:\\pics\\two.bmp\"=2\r\n;\"C:\\pics\\five.bmp\"=5\r\n;\"C:\\pics\\one.bmp\"=1\r\n";
  std::vector<TTestShowEntry> Pictures;
  for (const char16_t* N : {u"six", u"eight", u"three", u"two", u"five", u"one", u"plain"})
    Pictures.push_back({u"C:\\pics\\" + std::u16string(N) + u".bmp", Bmp, 0});
  std::u16string Error;
  RefPtr<TQorShowLocator> L = OpenContainerShow(WriteShowProgram("rotated.exe", ProjectText("", Rotation), Pictures), Error);
  ASSERT_NE(L, nullptr) << UnicodeToUtf8(Error);
  auto* Source = dynamic_cast<TMappedFileSource*>(L->Accessor->Source.Get());
  ASSERT_NE(Source, nullptr);
  // The lookup ignores case. Only 6, 8 and 3 turn a picture here: the mirroring value 2 and the
  // value 5 are read from the project but reported as 0, so those pictures appear as stored.
  EXPECT_EQ(Source->GetOrientation(u"c:\\PICS\\six.bmp"), 6);
  EXPECT_EQ(Source->GetOrientation(u"C:\\pics\\two.bmp"), 0);
  EXPECT_EQ(Source->GetOrientation(u"C:\\pics\\five.bmp"), 0);
  struct Case {
    const char16_t* Name;
    int32_t Width, Height;
    // The picture's top-left pixel comes from this pixel of the stored one.
    int32_t FromX, FromY;
  };
  // For six, the top-left pixel comes from the stored pixel (0, 1), the bottom-left one, which is
  // a quarter turn clockwise and makes 3 x 2 into 2 x 3. For eight it comes from (2, 0), the
  // top-right one, so blue must be 20 and green 0.
  const Case Cases[] = {{u"six", 2, 3, 0, 1},   {u"eight", 2, 3, 2, 0}, {u"three", 3, 2, 2, 1}, {u"two", 3, 2, 0, 0},
                        {u"five", 3, 2, 0, 0}, {u"one", 3, 2, 0, 0},   {u"plain", 3, 2, 0, 0}};
  for (const Case& C : Cases) {
    RefPtr<TImage> I = AccessorGetImage(L->Accessor.Get(), u"C:\\pics\\" + std::u16string(C.Name) + u".bmp");
    ASSERT_NE(I, nullptr);
    // The size in Params has to agree with the turned bitmap, since a caller may lay out the
    // picture from Params before it asks for the pixels.
    EXPECT_EQ(I->Params.Width, C.Width) << UnicodeToUtf8(C.Name);
    EXPECT_EQ(I->Params.Height, C.Height) << UnicodeToUtf8(C.Name);
    ASSERT_EQ(I->GetBitmap()->Width, C.Width) << UnicodeToUtf8(C.Name);
    const TFColor P = PixelOf(I.Get(), 0, 0);
    EXPECT_EQ(P.B, 10 * C.FromX) << UnicodeToUtf8(C.Name);
    EXPECT_EQ(P.G, 10 * C.FromY) << UnicodeToUtf8(C.Name);
  }
}

TEST_F(ShowLocatorTest, ShowsThatCannotBePlayed) {
  // Each case must give no locator and exactly this message. CutDeflateData makes the loop below
  // damage the file after it has been written.
  struct Case {
    std::string Name;
    std::vector<TTestShowEntry> Entries;
    const char16_t* Error;
    bool CutDeflateData = false;
  };
  // The second slide would end at 3000, before the first one ends at 5000, so this project is
  // refused for its times and not as damaged.
  const std::string Decreasing =
      "[Times]\r\nopt_slidescount=2\r\nopt_synchpos1=5000\r\nopt_synchpos2=3000\r\n[Slide1]\r\n[Slide2]\r\n";
  // Texts of more lines, or more blocks, than any project has (only counted, never parsed).
  const std::string Lines(size_t(MaxProjectLines) + 1, '\n');
  // The loop runs up to and including the limit, which gives one heading more than is allowed.
  std::string Heads;
  for (int32_t I = 0; I <= MaxProjectBlockHeads; ++I) Heads += "[]\n";
  // A slide of one object more than any slide has, nested anywhere below it, and an object of
  // one key frame more than any object has (filters and modifiers inside key frames are no
  // objects).
  const auto Tree = [](int32_t Objects, int32_t Keys, const std::string& Section) {
    // The group and Objects - 1 boxes make exactly Objects objects below the root container, which
    // itself is not counted. The key frames belong to the group, and each holds a filter to show
    // that neither adds to the object count. For Objects = 3 that is the group and two boxes.
    std::string T = "[" + Section + "]\r\nobject Container:Root\r\nobject Group:Frame\r\n";
    for (int32_t I = 1; I < Objects; ++I) T += "object b:Box\r\nend\r\n";
    for (int32_t I = 0; I < Keys; ++I) T += "object K:KeyPoint\r\nobject f:Filter\r\nend\r\nend\r\n";
    return T + "end\r\nend\r\n";
  };
  // ProjectText already has a [Slide1], so the tree arrives under a second heading of the same
  // name. The limits must hold for that too, and the dialog text below shows that they are not
  // confined to slide sections.
  const std::string ManyObjects = ProjectText("", Tree(MaxSlideObjects + 1, 1, "Slide1"));
  const std::string ManyKeys = ProjectText("", Tree(3, MaxObjectKeyFrames + 1, "Slide1"));
  const std::string DialogObjects = ProjectText("", Tree(MaxSlideObjects + 1, 1, "dialog_1_"));
  // The messages tell the cases apart: a missing project, no slides or unreadable data give the
  // general open error, while going over a limit counts as damage. The slide count of 2000000000
  // still fits 32 bits, so it is refused for its size and not because it overflows.
  const Case Cases[] = {
      {"noproject.exe", {{u"other.txt", {1}, 0}}, SQorOpenError},
      {"decreasing.exe", {{SProjectFileName, ToVector(Decreasing), 1}}, SIncorrectTime},
      {"noslides.exe", {{SProjectFileName, ToVector("[Main]\r\n[Times]\r\nopt_slidescount=0\r\n"), 1}}, SQorOpenError},
      {"noslidecount.exe", {{SProjectFileName, ToVector("[Main]\r\nQorVersion=9\r\n"), 0}}, SQorOpenError},
      {"hugecount.exe", {{SProjectFileName, ToVector("[Times]\r\nopt_slidescount=2000000000\r\n"), 1}}, SQorFileDamaged},
      {"cut.exe", {{SProjectFileName, ToVector(ProjectText("")), 1}}, SQorOpenError, true},
      {"lines.exe", {{SProjectFileName, ToVector(Lines), 1}}, SQorFileDamaged},
      {"heads.exe", {{SProjectFileName, ToVector(Heads), 1}}, SQorFileDamaged},
      {"objects.exe", {{SProjectFileName, ToVector(ManyObjects), 1}}, SQorFileDamaged},
      {"keys.exe", {{SProjectFileName, ToVector(ManyKeys), 1}}, SQorFileDamaged},
      {"dialog.exe", {{SProjectFileName, ToVector(DialogObjects), 1}}, SQorFileDamaged},
  };
  for (const Case& C : Cases) {
    const std::u16string File = WriteProgram(C.Name, C.Entries);
    if (C.CutDeflateData) {
      // The second half of the deflated project is lost; the directory still claims it whole.
      testsupport::TTestShowLayout Layout;
      // Building the same container again yields its size and the place of its entries. The
      // program's length is the file size less the container size, so At is the position of the
      // project's data within the whole file.
      const size_t ShowSize = testsupport::BuildTestShow(C.Entries, {}, &Layout).size();
      Bytes Whole = testsupport::ReadBytesFile(File);
      const size_t At = Whole.size() - ShowSize + size_t(Layout.EntryPos[0]);
      // The bytes are overwritten and not removed, so the file size and all positions stay valid
      // and only the compressed data is broken. Of 200 bytes, those from 100 to 199 become zero.
      for (size_t I = size_t(Layout.EntrySize[0]) / 2; I < size_t(Layout.EntrySize[0]); ++I) Whole[At + I] = 0;
      ASSERT_TRUE(testsupport::WriteBytesFile(File, Whole));
    }
    std::u16string Error;
    EXPECT_EQ(OpenContainerShow(File, Error), nullptr) << C.Name;
    EXPECT_EQ(Error, C.Error) << C.Name;
  }
  // At the bounds a show opens.
  for (const std::string& Text : {ProjectText("", Tree(MaxSlideObjects, 1, "Slide1")),
                                  ProjectText("", Tree(3, MaxObjectKeyFrames, "Slide1"))}) {
    // The same trees with exactly the permitted number of objects or key frames. Together with the
    // refused cases this pins each limit to the exact count, so an off-by-one change fails on one
    // side or the other.
    std::u16string Error;
    EXPECT_NE(OpenContainerShow(WriteShowProgram("bounds.exe", Text), Error), nullptr);
    EXPECT_EQ(Error, u"");
  }
  std::u16string Error;
  EXPECT_EQ(OpenContainerShow(TempFile("does-not-exist.exe"), Error), nullptr);
  EXPECT_EQ(Error, SQorFileNotFound);
  // An existing program without a container is no error, only not a show: the result is null and
  // the message is empty. Error still holds the text from the missing file, so the call must clear
  // it.
  const std::u16string Plain = TempFile("plain.exe");
  ASSERT_TRUE(testsupport::WriteBytesFile(Plain, testsupport::ToBytes("MZ just a program")));
  EXPECT_EQ(OpenContainerShow(Plain, Error), nullptr);
  EXPECT_EQ(Error, u"");
}

// The colour table stored for a profile: every entry the identity plus (1, 2, 3).
Bytes StoredTable() {
  // The table has 32 * 1024 = 32768 entries, one for each combination of 32 steps in three
  // channels. A row takes 96 bytes, already a multiple of four, so it needs no padding.
  imagefiles_test::TBmpSpec S;
  S.Width = 32;
  S.Height = 1024;
  for (int32_t I = 0; I < 32 * 1024; ++I) {
    S.Pixels.push_back(1);  // blue
    S.Pixels.push_back(2);  // green
    S.Pixels.push_back(3);  // red
  }
  // OriginalSize is the size before deflating: 98304 bytes of pixels plus the 54 bytes of the two
  // BMP headers, 98358 in all.
  const imagefiles_test::TFields Fields = {{"File", "table.bmp"}, {"Width", "32"}, {"Height", "1024"},
                                           {"OriginalSize", std::to_string(S.Pixels.size() + 54)}};
  return imagefiles_test::MakeGfx(Fields, testsupport::RawDeflate(imagefiles_test::MakeBmp(S)));
}

// An ICC profile made by Little CMS, as a file.
std::u16string WriteIccFile(const std::string& Name) {
  const std::string Data = MakeBuiltInProfileData(bp_BT2020);
  const std::u16string Path = ShowTest::TempFile(Name);
  EXPECT_TRUE(testsupport::WriteBytesFile(Path, ToVector(Data)));
  return Path;
}

enum TTransformKind { tk_None, tk_Stored, tk_PassThrough, tk_Icc };

// The result tk_None stands for a null transform and also for a kind not listed here, so a test
// that has to tell these apart must look at the pointer itself.
TTransformKind KindOf(const RefPtr<TColorTransform>& T) {
  if (!T) return tk_None;
  if (Is<TEmbededColorTransform>(T.Get())) return tk_Stored;
  if (Is<TEmptyColorTransform>(T.Get())) return tk_PassThrough;
  if (Is<TICCColorTransform>(T.Get())) return tk_Icc;
  return tk_None;
}

// Opens one show per way of choosing the output profile and looks at three results: whether
// management is off, whether the output profile is active, and which transform the factory gives
// for AdobeRGB.
TEST_F(ShowLocatorTest, ColorManagementChoices) {
  const std::u16string Icc = WriteIccFile("bt2020.icc");
  struct Case {
    std::u16string Choice;  // empty: the key is absent
    std::u16string Display = u"sRGB";
    bool Off = false;
    const char16_t* Output = nullptr;  // the profile's name, null when unchanged
    bool Active = false;
    TTransformKind FromAdobe = tk_None;  // what the factory gives for AdobeRGB to the output
  };
  // "*" and "FunkyRGB" lead to the same output profile but differ in the rest: the first leaves it
  // inactive and uses the stored table, the second makes it active and converts through ICC. A "?"
  // takes the display's profile. A profile file that cannot be found falls back to sRGB, whether
  // it was named by the project or by the display.
  const Case Cases[] = {
      {u"", u"sRGB", true},
      {u"*", u"sRGB", false, u"FunkyRGB", false, tk_Stored},
      {u"sRGB", u"sRGB", false, u"sRGB", false, tk_Stored},
      {u"srgb", u"sRGB", false, u"sRGB", false, tk_Stored},
      {u"AdobeRGB", u"sRGB", false, u"AdobeRGB", true, tk_Icc},
      {u"FunkyRGB", u"sRGB", false, u"FunkyRGB", true, tk_Icc},
      {u"?", TempFile("no-display.icc"), false, u"sRGB", false, tk_Stored},
      {u"?", u"", false, u"sRGB", false, tk_Stored},
      {u"?", Icc, false, Icc.c_str(), true, tk_Icc},
      {Icc, u"sRGB", false, Icc.c_str(), true, tk_Icc},
      {TempFile("missing.icc"), u"sRGB", false, u"sRGB", false, tk_Stored},
  };
  for (const Case& C : Cases) {
    // An empty choice leaves the key out altogether, which turns colour management off; that is
    // not the same as asking for sRGB.
    const std::string Main = C.Choice.empty() ? "" : "ColorManagement=" + UnicodeToUtf8(C.Choice) + "\r\n";
    const std::u16string File = WriteShowProgram(
        "color.exe", ProjectText(Main), {{u"ColorSpaceExe_AdobeRGB].KVGFX", StoredTable(), 0}});
    // The display's profile has to be set before the show is opened, because opening resolves "?".
    // The output profile is put back to sRGB so that a case cannot pass on what the previous one
    // left behind.
    DisplayProfileName = C.Display;
    SetOutputColorProfile(SRGBProfile, false);
    std::u16string Error;
    RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
    ASSERT_NE(L, nullptr) << UnicodeToUtf8(Error);
    // The stored tables are consulted only for the current show, so the locator must be installed
    // before the factory is asked.
    SetCurrentShowLocator(L);
    const std::string Label = UnicodeToUtf8(C.Choice) + " / " + UnicodeToUtf8(C.Display);
    EXPECT_EQ(ColorManagementOff.load(), C.Off) << Label;
    EXPECT_EQ(OutputProfileActive.load(), C.Active) << Label;
    if (C.Output) {
      EXPECT_EQ(GetOutputColorProfile()->Name, C.Output) << Label;
    }
    if (!C.Off) {
      EXPECT_EQ(KindOf(ColorTransformFactory(AdobeRGBProfile(), GetOutputColorProfile().Get())), C.FromAdobe) << Label;
    }
    CloseCurrentShow();
  }
}

TEST_F(ShowLocatorTest, TheDisplaysProfileFollowsTheMonitorTheWindowIsOn) {
  const std::u16string Wide = WriteIccFile("wide-monitor.icc");
  struct Case {
    const char* Choice;
    bool CommandLineAuto;
    const char16_t* OnWide;     // the output profile's name on the wide monitor
    const char16_t* OnPlain;    // and back on a monitor without a profile
  };
  // The output follows the monitor when the project chooses "?" or the command line asks for the
  // display's profile, and the command line then overrides the project's "*" or "sRGB". A project
  // that names AdobeRGB keeps it on both monitors.
  const Case Cases[] = {
      {"?", false, Wide.c_str(), u"sRGB"},
      {"AdobeRGB", false, u"AdobeRGB", u"AdobeRGB"},
      {"*", true, Wide.c_str(), u"sRGB"},
      {"sRGB", true, Wide.c_str(), u"sRGB"},
  };
  for (const Case& C : Cases) {
    const std::string Label = std::string(C.Choice) + (C.CommandLineAuto ? " with icc auto" : "");
    DisplayProfileName = u"sRGB";
    CommandLineProfileFollowsDisplay = C.CommandLineAuto;
    // With the automatic option the command line's profile starts as sRGB, matching the display's
    // profile set above, so the move to the wide monitor is a real change. Otherwise the null
    // pointer clears what the previous case set.
    CommandLineProfile = C.CommandLineAuto ? RefPtr<TColorProfile>(SRGBProfile) : nullptr;
    const std::u16string File =
        WriteShowProgram("follow.exe", ProjectText("ColorManagement=" + std::string(C.Choice) + "\r\n"));
    std::u16string Error;
    RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
    ASSERT_NE(L, nullptr) << UnicodeToUtf8(Error);
    SetCurrentShowLocator(L);
    // The counter shows whether the output profile was replaced. It must move when the output
    // takes on the wide monitor's profile, and stay put for AdobeRGB, which does not depend on the
    // monitor.
    const uint32_t Opened = OutputColorProfileChanges();
    FollowDisplayProfile(Wide);
    EXPECT_EQ(DisplayProfileName, Wide) << Label;
    EXPECT_EQ(GetOutputColorProfile()->Name, C.OnWide) << Label;
    EXPECT_EQ(OutputColorProfileChanges() != Opened, std::u16string(C.OnWide) == Wide) << Label;
    const uint32_t OnWide = OutputColorProfileChanges();
    FollowDisplayProfile(Wide);
    EXPECT_EQ(OutputColorProfileChanges(), OnWide) << Label << ": the same monitor again changes nothing";
    // An empty name stands for a monitor without a profile. It is recorded as sRGB, so outputs
    // that follow the display return to sRGB.
    FollowDisplayProfile(u"");
    EXPECT_EQ(DisplayProfileName, u"sRGB") << Label;
    EXPECT_EQ(GetOutputColorProfile()->Name, C.OnPlain) << Label;
    CloseCurrentShow();
  }
}

TEST_F(ShowLocatorTest, TheCommandLineDecides) {
  const std::u16string File = WriteShowProgram("cmdline.exe", ProjectText("ColorManagement=*\r\n"));
  std::u16string Error;
  CommandLineProfile = RefPtr<TColorProfile>(AdobeRGBProfile());
  RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
  ASSERT_NE(L, nullptr);
  // The project asks for "*", which alone would give FunkyRGB; the command line's profile takes
  // its place and is active.
  EXPECT_EQ(GetOutputColorProfile(), AdobeRGBProfile());
  EXPECT_TRUE(OutputProfileActive.load());
  // CommandLineProfile is still set here, so this also shows that switching colour management off
  // outranks a profile given on the command line.
  NoIccOption = true;
  L = OpenContainerShow(File, Error);
  ASSERT_NE(L, nullptr);
  EXPECT_TRUE(ColorManagementOff.load());
  // A show that asks for colour management after one that did not gets it.
  NoIccOption = false;
  L = OpenContainerShow(File, Error);
  EXPECT_FALSE(ColorManagementOff.load());
}

TEST_F(ShowLocatorTest, StoredTablesAndThePassThrough) {
  // Two tables are stored: a valid one for AdobeRGB, and three bytes for BT2020 that are no
  // picture, which the check for undecodable tables needs.
  const std::u16string File = WriteShowProgram("tables.exe", ProjectText("ColorManagement=*\r\n"),
                                               {{u"ColorSpaceExe_AdobeRGB].KVGFX", StoredTable(), 0},
                                                {u"ColorSpaceExe_BT2020].KVGFX", {1, 2, 3}, 0}});
  std::u16string Error;
  RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
  ASSERT_NE(L, nullptr);
  // Not the open show yet: the factory before it answers.
  EXPECT_EQ(KindOf(ColorTransformFactory(AdobeRGBProfile(), FunkyRGBProfile())), tk_Icc);
  SetCurrentShowLocator(L);
  // A null destination means the current output profile. The project's "*" made that FunkyRGB, as
  // the check of Dest confirms.
  RefPtr<TColorTransform> T = CreateColorTransform(AdobeRGBProfile(), nullptr);
  ASSERT_EQ(KindOf(T), tk_Stored);
  EXPECT_EQ(T->Source, AdobeRGBProfile());
  EXPECT_EQ(T->Dest, FunkyRGBProfile());
  // Two identity tables are filled alike and only one is transformed, so the other supplies the
  // expected values without this test having to know how the identity is laid out.
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  FillIdentityLut24(Lut.Get());
  RefPtr<TSysBitmap> Identity = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  FillIdentityLut24(Identity.Get());
  T->TransformBitmap(Lut.Get());
  // Both outer corners and two inner points are compared. Each channel has its own offset, blue 1,
  // green 2 and red 3, so swapped channels or a table read in the wrong row order would show.
  for (const auto& [X, Y] : {std::pair{0, 0}, {31, 1023}, {5, 700}, {17, 33}}) {
    const TFColor I = Identity->Row24(Y)[X], P = Lut->Row24(Y)[X];
    EXPECT_EQ(P.B, uint8_t(I.B + 1));
    EXPECT_EQ(P.G, uint8_t(I.G + 2));
    EXPECT_EQ(P.R, uint8_t(I.R + 3));
  }
  // A stored table can only be applied in place; converting from one bitmap into another is
  // refused with an assertion.
  EXPECT_THROW(T->TransformBitmapTo(Lut.Get(), Identity.Get()), EAssertionFailed);
  // No table for a profile: the pass-through, which converts nothing.
  EXPECT_EQ(KindOf(ColorTransformFactory(YUVSRGBProfile, FunkyRGBProfile())), tk_PassThrough);
  // The factory's pass-through does not reach the caller: CreateColorTransform gives null instead,
  // so its callers must take null to mean that no conversion is needed.
  EXPECT_EQ(CreateColorTransform(YUVSRGBProfile, nullptr), nullptr);
  // A table that does not decode converts nothing either.
  EXPECT_EQ(KindOf(ColorTransformFactory(BT2020Profile(), FunkyRGBProfile())), tk_None);
  // A loose project has no stored tables.
  L->IsContainerShow = false;
  // The same locator is still the current show, so the factory must look at the flag on each
  // request and not only when the show is installed.
  EXPECT_EQ(KindOf(ColorTransformFactory(AdobeRGBProfile(), FunkyRGBProfile())), tk_Icc);
}

TEST_F(ShowLocatorTest, ALooseProject) {
  const std::u16string Dir = TempFile("loose");
  const std::u16string Media = TempFile("loose-media");
  const std::u16string Store = TempFile("loose-store");
  for (const std::u16string& D : {Dir, Media, Store}) std::filesystem::create_directories(UnicodeToUtf8(D));
  ASSERT_TRUE(testsupport::WriteBytesFile(Media + u"/photo.jpg", {7, 7}));
  ASSERT_TRUE(testsupport::WriteBytesFile(Store + u"/lib.png", {8}));
  const std::string Map = "[FileMap]\r\n;\"old.jpg\"=\"" + UnicodeToUtf8(Media) + "/photo.jpg\"\r\n";
  // The first entry maps %MEDIA% to the media folder. The storepaths value lists folders separated
  // by a bar, here the store folder and then the project's own, which become the two roots checked
  // below.
  const std::string Paths = "[PathModifiers]\r\nCount=2\r\nEnv0=%MEDIA%\r\nPath0=" + UnicodeToUtf8(Media) +
                            "\r\nDef0=1\r\nEnv5=%LATE%\r\nPath5=x\r\nstorepaths=" + UnicodeToUtf8(Store) + "|" +
                            UnicodeToUtf8(Dir) + "\r\n";
  const std::u16string Project = Dir + u"/project.qor";
  ASSERT_TRUE(testsupport::WriteBytesFile(
      Project, ToVector(ProjectText("opt_exefn=C:\\Shows\\My Show.exe\r\nColorManagement=AdobeRGB\r\n", Map + Paths))));
  std::u16string Error;
  RefPtr<TQorShowLocator> L = OpenProjectFile(Project, Error);
  ASSERT_NE(L, nullptr);
  EXPECT_FALSE(L->IsContainerShow);
  EXPECT_EQ(L->ProjectName, Project);
  // The base folder comes from the project's opt_exefn and not from where the project file lies,
  // so relative names resolve as they would for the finished program.
  EXPECT_EQ(L->Accessor->BaseFolder, u"C:\\Shows\\");
  ASSERT_NE(L->Source, nullptr);  // made to read the program's folder
  EXPECT_EQ(GetOutputColorProfile(), AdobeRGBProfile());
  // The three names reach the same two bytes in different ways: through the file map, through the
  // path variable in another case, and with a "|2" suffix that has to be cut off before the file
  // is opened.
  for (const char16_t* Name : {u"old.jpg", u"%media%/photo.jpg", u"%MEDIA%/photo.jpg|2"}) {
    RefPtr<TStream> S = L->Accessor->OpenFile(Name);
    ASSERT_NE(S, nullptr) << UnicodeToUtf8(Name);
    EXPECT_EQ(ReadAll(S.Get()), (Bytes{7, 7}));
  }
  EXPECT_NE(L->Accessor->OpenFile(Media + u"/photo.jpg|7"), nullptr);
  // The project's store folders are the resource roots now, first one first.
  ASSERT_NE(GetVirtualRoots(), nullptr);
  ASSERT_NE(GetVirtualRoots()->Next, nullptr);
  // Exactly two roots, one for each folder in storepaths.
  EXPECT_EQ(GetVirtualRoots()->Next->Next, nullptr);
  EXPECT_TRUE(GetVirtualRoots()->ReadOnly);
  // A program file opened again after its project was remembered opens the project.
  RememberedShow = TReplacePair{u"C:\\Shows\\My Show.exe", Project};
  RefPtr<TQorShowLocator> Again = OpenContainerShow(u"c:\\shows\\my show.EXE", Error);
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Again->ProjectName, Project);
  // A project that cannot be read gives nothing, without a message; one of bad times says why.
  EXPECT_EQ(OpenProjectFile(Dir + u"/none.qor", Error), nullptr);
  EXPECT_EQ(Error, u"");
  const std::u16string Bad = Dir + u"/bad.qor";
  ASSERT_TRUE(testsupport::WriteBytesFile(
      Bad, ToVector("[Times]\r\nopt_slidescount=2\r\nopt_synchpos1=9\r\nopt_synchpos2=8\r\n")));
  EXPECT_EQ(OpenProjectFile(Bad, Error), nullptr);
  EXPECT_EQ(Error, SIncorrectTime);
  // The form without a message argument has to refuse the same project by returning null as well.
  EXPECT_EQ(OpenProjectFile(Bad), nullptr);
}

TEST_F(ShowLocatorTest, OpeningAndClosingLeavesNothingAlive) {
  const std::u16string File = WriteShowProgram("alive.exe", ProjectText("ColorManagement=*\r\n", FileMapSection),
                                               {{u"C:\\Media\\b.jpg", PatternBmp(2, 2), 0}});
  std::u16string Error;
  {  // warm-up: module state made on first use
    // Opens, uses and closes the show once before counting. Objects created on first use and then
    // kept would otherwise look like leaks in the second pass.
    RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
    SetCurrentShowLocator(L);
    L->GetSource();
    AccessorGetImage(L->Accessor.Get(), u"c:\\a.jpg");
    CloseCurrentShow();
  }
  // Opening this show sets the output profile to FunkyRGB. It is put back to sRGB before both
  // counts, so that they are taken with the same profile installed.
  SetOutputColorProfile(SRGBProfile, false);
  const int32_t Before = LiveInstanceCount();
  {
    RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
    ASSERT_NE(L, nullptr);
    SetCurrentShowLocator(L);
    double Duration = 0, Smooth = 0;
    L->GetSource()->ChooseTransition(0, Duration, Smooth);
    RefPtr<TImage> I = AccessorGetImage(L->Accessor.Get(), u"c:\\a.jpg");
    EXPECT_NE(I, nullptr);
  }
  // The locator and the image went out of scope with the block, but the current show still holds
  // the locator. It has to be closed before the count can return to its earlier value.
  CloseCurrentShow();
  SetOutputColorProfile(SRGBProfile, false);
  EXPECT_EQ(LiveInstanceCount(), Before);
}

TEST_F(ShowLocatorTest, TheDisplayProfile) {
  std::u16string Name = u"?";
  // The result depends on the machine running the test, so only its form can be checked: either no
  // profile at all or the path of an existing file.
  GetDisplayColorProfile(Name, 0);
  EXPECT_TRUE(Name.empty() || FileExists(Name)) << UnicodeToUtf8(Name);
  GetDisplayColorProfile(Name, 0x73524742);  // 'sRGB'
  EXPECT_TRUE(Name.empty() || FileExists(Name)) << UnicodeToUtf8(Name);
  const std::u16string Icc = WriteIccFile("display.icc");
  // A full path to an existing file comes back unchanged, while a name that cannot be found gives
  // an empty text and not the name itself.
  EXPECT_EQ(ResolveProfilePath(Icc), Icc);
  EXPECT_EQ(ResolveProfilePath(u"surely-no-such-profile.icm"), u"");
  EXPECT_EQ(ResolveProfilePath(u""), u"");
  const std::u16string Folder = GetColorDirectory();
  EXPECT_TRUE(Folder.empty() || Folder.back() == u'\\') << UnicodeToUtf8(Folder);
}

// Random [FileMap] and [RotationState] lines: a show opens or is refused, and every name it
// maps opens or is missing, without a crash or a hang.
TEST_F(ShowLocatorTest, FuzzedMapLines) {
  // The seed is fixed, and the numbers are reduced with a plain remainder instead of a library
  // distribution, whose results may differ between standard libraries. A failing round can
  // therefore be repeated anywhere.
  std::mt19937 Rng(2024);
  // The pieces are those the parsers treat specially, along with a number too large for 32 bits, a
  // valid two-byte UTF-8 character and a byte that is never valid in UTF-8. Brackets and the words
  // object and end may also break up the section structure.
  const char* Pieces[] = {";", "\"", "=", "a.jpg", "A.JPG", "b.bmp", " ", "|", "6", "3", "8", "-1", "99999999999",
                          "\xC3\xA9", "\xFF", "\\", "%MEDIA%", "\"=\"", ";\"", "\r", "[", "]", "object", "end"};
  const Bytes Bmp = PatternBmp(2, 3);
  for (int32_t Round = 0; Round < 60; ++Round) {
    std::string Sections = "[FileMap]\r\n";
    auto Line = [&] {
      std::string L;
      const int32_t N = 1 + int32_t(Rng() % 8);
      for (int32_t I = 0; I < N; ++I) L += Pieces[Rng() % std::size(Pieces)];
      return L + "\r\n";
    };
    for (int32_t I = 0; I < 12; ++I) Sections += Line();
    // These fixed lines follow the random ones and form a loop from a.jpg over b.bmp back to
    // A.JPG, so rounds that open a show also exercise loop handling next to the random mappings.
    Sections += ";\"a.jpg\"=\"b.bmp\"\r\n;\"b.bmp\"=\"A.JPG\"\r\n[RotationState]\r\n";
    for (int32_t I = 0; I < 12; ++I) Sections += Line();
    // The orientation runs from 0 to 9, which includes values outside the range 1 to 8 used for
    // picture orientations.
    Sections += ";\"b.bmp\"=" + std::to_string(Rng() % 10) + "\r\n";
    const std::u16string File = WriteShowProgram("fuzz.exe", ProjectText("", Sections), {{u"b.bmp", Bmp, 0}});
    std::u16string Error;
    RefPtr<TQorShowLocator> L = OpenContainerShow(File, Error);
    // A refused show is a valid outcome for random text, so the round just ends here.
    if (!L) continue;
    for (const char16_t* Name : {u"a.jpg", u"b.bmp", u"A.JPG", u"6", u"a.jpg|2", u"\"", u""}) {
      // The results are deliberately not compared: any name may open or be missing. Asking for the
      // bitmap makes sure that the pixels of a picture that was found are produced too.
      L->Accessor->OpenFile(Name);
      RefPtr<TImage> I = AccessorGetImage(L->Accessor.Get(), Name);
      if (I) I->GetBitmap();
    }
  }
}

}  // namespace
}  // namespace app::show_test
