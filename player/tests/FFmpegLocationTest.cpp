// Where the FFmpeg libraries come from: the program's resource, the show appended to the program
// itself, the common folder beside the program's, in this order and once per process; and the
// unpacking of archives into a folder they cannot leave.
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/kvFileUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"
#include "foundation/tests/ZipTestWriter.h"
#include "media/ffmpeg/_MyUtils.h"
#include "media/ffmpeg/kxFFLoad.h"
#include "player/PlayerStart.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/kvQorLoader2.h"
#include "testsupport/TestShowWriter.h"

namespace app::player_test {
namespace {

namespace fs = std::filesystem;
using testsupport::TTestShowEntry;

// Paths of the program's own form (backslashes) as the test's file system sees them.
fs::path PathOf(std::u16string S) {
#ifndef _WIN32
  for (char16_t& C : S)
    if (C == u'\\') C = u'/';
#endif
  return fs::path(UnicodeToUtf8(S));
}
std::u16string TextOf(const fs::path& P) { return Utf8ToUnicodeStr(P.string()); }

// The file names of the libraries on this platform.
std::u16string LibName(const std::u16string& Base, int32_t Major) { return TFFLoader::FileNameOf(Base, Major); }
const std::u16string AvUtil = LibName(u"avutil", 57);

std::set<std::string> FilesIn(const fs::path& Folder) {
  std::set<std::string> R;
  for (const auto& E : fs::directory_iterator(Folder)) R.insert(E.path().filename().string());
  return R;
}

void WriteFile(const fs::path& P, const std::string& Data) {
  std::ofstream F(P, std::ios::binary);
  F << Data;
}

std::string ReadFile(const fs::path& P) {
  std::ifstream F(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// The libraries' loader replaced by one that records the folders it is asked for and accepts
// those that hold avutil and no unpacked resource archive (when told to refuse those).
std::vector<std::u16string> Tried;
bool RefuseResource = false;
bool RecordingLoader(const std::u16string& Folder) {
  Tried.push_back(Folder);
  const fs::path F = PathOf(Folder);
  if (RefuseResource && fs::exists(F / "LibAVLite.zip")) return false;
  return fs::exists(F / UnicodeToUtf8(AvUtil));
}

// A playable project with the given further sections.
std::string ProjectText(const std::string& Sections) {
  return "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\n[Times]\r\nopt_slidescount=1\r\n"
         "opt_synchpos1=4000\r\n[Slide1]\r\nslideid=one\r\n" +
         Sections;
}

const std::string LibrarySection =
    "[ffmpegdlls64]\r\n1=" + UnicodeToUtf8(AvUtil) + "\r\n2=..\\x.dll\r\n3=C:\\y.dll\r\n4=notes.txt\r\n";

class FFmpegLocationTest : public PlayerTest {
protected:
  fs::path Common;

  void SetUp() override {
    ResetFFmpegFolderForTest();
    Tried.clear();
    RefuseResource = false;
    SavedLoader = std::exchange(FFmpegFolderLoader, &RecordingLoader);
    SavedProgram = ProgramFileName;
    Common = PathOf(ExpandFilePath(u"..\\Common\\%TargetOS%\\LibAV"));
  }
  void TearDown() override {
    FFmpegFolderLoader = SavedLoader;
    ProgramFileName = SavedProgram;
    ResetFFmpegFolderForTest();
    CloseCurrentShow();
    std::error_code E;
    fs::remove_all(Common.parent_path().parent_path(), E);
  }

  // A program file with a show appended: the project lists the libraries, the entries hold
  // avutil (stored under "ffmpegdlls64/") and the files the hostile values name.
  std::u16string WriteShowProgram(const std::string& Name, const std::string& FileName = "show.exe") {
    std::vector<TTestShowEntry> Entries = {
        {SProjectFileName, testsupport::ToBytes(ProjectText(LibrarySection)), 1},
        {u"ffmpegdlls64/" + AvUtil, testsupport::ToBytes("avutil bytes"), 1},
        {u"ffmpegdlls64\\..\\x.dll", testsupport::ToBytes("x"), 0},
        {u"ffmpegdlls64\\C:\\y.dll", testsupport::ToBytes("y"), 0},
        {u"ffmpegdlls64\\notes.txt", testsupport::ToBytes("n"), 0}};
    testsupport::TTestShowOptions O;
    O.Prefix = testsupport::ToBytes("MZ\x90 dummy program ");
    const std::u16string Path = TextOf(PathOf(TempFolder(Name)) / FileName);
    EXPECT_TRUE(testsupport::WriteBytesFile(Path, testsupport::BuildTestShow(Entries, O)));
    return Path;
  }

  RefPtr<TQorShowLocator> OpenShow(const std::u16string& Path) {
    std::u16string Error;
    RefPtr<TQorShowLocator> L = OpenContainerShow(Path, Error);
    EXPECT_NE(L, nullptr) << UnicodeToUtf8(Path) << ": " << UnicodeToUtf8(Error);
    return L;
  }

  TFFmpegFolderLoader SavedLoader = nullptr;

private:
  std::u16string SavedProgram;
};

// A folder beside the program's is anybody's to fill: the program's own libraries come first,
// and the common folder only stands in for a program that carries none.
TEST_F(FFmpegLocationTest, TheProgramsOwnLibrariesComeBeforeTheCommonFolder) {
  // Beside the program's own folder.
  EXPECT_EQ(fs::weakly_canonical(Common), fs::weakly_canonical(PathOf(ProgramFolder) / ".." / "Common" / "Win64" / "LibAV"));
  fs::create_directories(Common);
  WriteFile(Common / UnicodeToUtf8(AvUtil), "lib");
  LocateFFmpegLibraries(nullptr);
  ASSERT_EQ(Tried.size(), 1u);
#ifdef _WIN32
  EXPECT_TRUE(fs::exists(PathOf(Tried[0]) / "LibAVLite.zip")) << "the resource's libraries first";
  EXPECT_NE(PathOf(GetFFmpegFolder()), Common);
#else
  EXPECT_EQ(PathOf(GetFFmpegFolder()), Common) << "a program without the resource";
#endif
  // A second search does nothing.
  LocateFFmpegLibraries(nullptr);
  const std::u16string Path = WriteShowProgram("second");
  ProgramFileName = Path;
  LocateFFmpegLibraries(OpenShow(Path).Get());
  EXPECT_EQ(Tried.size(), 1u);
}

TEST_F(FFmpegLocationTest, TheShowAppendedToTheProgramComesBeforeTheCommonFolder) {
  RefuseResource = true;
  fs::create_directories(Common);
  WriteFile(Common / UnicodeToUtf8(AvUtil), "lib");
  const std::u16string Path = WriteShowProgram("before-common");
  ProgramFileName = Path;
  LocateFFmpegLibraries(OpenShow(Path).Get());
  ASSERT_FALSE(GetFFmpegFolder().empty());
  EXPECT_NE(PathOf(GetFFmpegFolder()), Common);
  EXPECT_EQ(ReadFile(PathOf(GetFFmpegFolder()) / UnicodeToUtf8(AvUtil)), "avutil bytes");
}

TEST_F(FFmpegLocationTest, AnEmptyCommonFolderIsTriedLastAndPassedBy) {
  RefuseResource = true;
  fs::create_directories(Common);
  LocateFFmpegLibraries(nullptr);
  ASSERT_FALSE(Tried.empty());
  EXPECT_EQ(PathOf(Tried.back()), Common);
  EXPECT_TRUE(GetFFmpegFolder().empty());
}

#ifdef _WIN32
TEST_F(FFmpegLocationTest, WithoutACommonFolderTheResourceIsUnpacked) {
  LocateFFmpegLibraries(nullptr);
  ASSERT_FALSE(GetFFmpegFolder().empty());
  const std::set<std::string> Expected = {"LibAVLite.zip", "avcodec-59.dll", "avformat-59.dll", "avutil-57.dll",
                                          "swresample-4.dll", "swscale-6.dll"};
  EXPECT_EQ(FilesIn(PathOf(GetFFmpegFolder())), Expected);
}

// The one test that loads the libraries for real: what the resource unpacks is a complete set.
TEST_F(FFmpegLocationTest, TheUnpackedResourceLoads) {
  FFmpegFolderLoader = SavedLoader;
  LocateFFmpegLibraries(nullptr);
  ASSERT_FALSE(GetFFmpegFolder().empty());
  EXPECT_EQ(GetFFMpegFolder(), GetFFmpegFolder());  // the media loader's setting
  EXPECT_TRUE(LoadFFMpegLibraries(0));
  EXPECT_NE(ff::av_malloc, nullptr);
  EXPECT_NE(ff::avcodec_find_decoder, nullptr);
}
#else
TEST_F(FFmpegLocationTest, WithoutAResourceAndAShowNothingIsFound) {
  LocateFFmpegLibraries(nullptr);
  EXPECT_TRUE(GetFFmpegFolder().empty());
  EXPECT_TRUE(Tried.empty());
}
#endif

TEST_F(FFmpegLocationTest, TheShowAppendedToTheProgramBringsItsLibraries) {
  RefuseResource = true;
  const std::u16string Path = WriteShowProgram("appended");
  ProgramFileName = Path;
  LocateFFmpegLibraries(OpenShow(Path).Get());
  ASSERT_FALSE(GetFFmpegFolder().empty());
  EXPECT_EQ(Tried.back(), GetFFmpegFolder());
  const fs::path Folder = PathOf(GetFFmpegFolder());
  // Only the listed library, found under "/"; values that are no library names are skipped.
  EXPECT_EQ(FilesIn(Folder), std::set<std::string>{UnicodeToUtf8(AvUtil)});
  EXPECT_EQ(ReadFile(Folder / UnicodeToUtf8(AvUtil)), "avutil bytes");
  EXPECT_FALSE(fs::exists(Folder.parent_path() / "x.dll"));
}

TEST_F(FFmpegLocationTest, ASeparateShowFileBringsNoCode) {
  RefuseResource = true;
  const std::u16string Path = WriteShowProgram("separate", "show.qoshow");
  LocateFFmpegLibraries(OpenShow(Path).Get());
  EXPECT_TRUE(GetFFmpegFolder().empty());
  // Only the program's own resource may have been tried: nothing of the show was unpacked.
  for (const std::u16string& F : Tried) EXPECT_TRUE(fs::exists(PathOf(F) / "LibAVLite.zip"));
}

TEST_F(FFmpegLocationTest, ALooseProjectBringsNoLibraries) {
  RefuseResource = true;
  const fs::path Folder = PathOf(TempFolder("loose"));
  fs::create_directories(Folder / "ffmpegdlls64");
  WriteFile(Folder / "ffmpegdlls64" / UnicodeToUtf8(AvUtil), "lib");
  WriteFile(Folder / "Project.qor", ProjectText(LibrarySection));
  ProgramFileName = TextOf(Folder / "Project.qor");
  std::u16string Error;
  RefPtr<TQorShowLocator> L = OpenProjectFile(TextOf(Folder / "Project.qor"), Error);
  ASSERT_NE(L, nullptr) << UnicodeToUtf8(Error);
  LocateFFmpegLibraries(L.Get());
  EXPECT_TRUE(GetFFmpegFolder().empty());
}

TEST_F(FFmpegLocationTest, AShowWhoseLibrariesDoNotLoadLeavesNoFolder) {
  RefuseResource = true;
  const std::u16string Path = WriteShowProgram("refused");
  ProgramFileName = Path;
  FFmpegFolderLoader = [](const std::u16string& F) {
    Tried.push_back(F);
    return false;
  };
  LocateFFmpegLibraries(OpenShow(Path).Get());
  EXPECT_TRUE(GetFFmpegFolder().empty());
  EXPECT_FALSE(Tried.empty());
}

TEST_F(FFmpegLocationTest, OnlyTheLoadersFileNamesCount) {
  EXPECT_TRUE(IsFFmpegLibraryName(AvUtil));
  std::u16string Upper = LibName(u"avcodec", 59);
  for (char16_t& C : Upper)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
  EXPECT_TRUE(IsFFmpegLibraryName(Upper));
  for (const char16_t* N : {u"", u"..\\avutil-57.dll", u"C:\\avutil-57.dll", u"sub/avutil-57.dll", u"notes.txt",
                            u"avutil-57.dll ", u"kernel32.dll"})
    EXPECT_FALSE(IsFFmpegLibraryName(N)) << UnicodeToUtf8(N);
}

TEST_F(FFmpegLocationTest, UnzippingStaysInsideTheFolderAndWritesFilesAnew) {
  using zipper_test::MakeZip;
  const fs::path Root = PathOf(TempFolder("unzip"));
  const fs::path Out = Root / "out";
  fs::create_directories(Out);
  WriteFile(Out / "a.dll", "an older and much longer file");
  WriteFile(Root / "z.zip", MakeZip({{"a.dll", "new"},
                                     {"sub/b.dll", "b", 0},
                                     {"../escaped.dll", "e"},
                                     {"sub/../../escaped2.dll", "e"},
                                     {"/abs.dll", "e"},
                                     {"C:/drive.dll", "e"}}));
  UnzipToFolder(TextOf(Root / "z.zip"), TextOf(Out));
  EXPECT_EQ(ReadFile(Out / "a.dll"), "new");
  EXPECT_EQ(ReadFile(Out / "sub" / "b.dll"), "b");
  EXPECT_EQ(FilesIn(Out), (std::set<std::string>{"a.dll", "sub"}));
  EXPECT_EQ(FilesIn(Root), (std::set<std::string>{"out", "z.zip"}));
}

TEST_F(FFmpegLocationTest, ADamagedArchiveRaises) {
  const fs::path Root = PathOf(TempFolder("damaged"));
  WriteFile(Root / "z.zip", "PK\x03\x04 not really");
  EXPECT_THROW(UnzipToFolder(TextOf(Root / "z.zip"), TextOf(Root)), Exception);
}

}  // namespace
}  // namespace app::player_test
