// How the player program finds and opens its show, end to end under Wine: the show appended to
// itself, the scan of the command line, a separate show file beside it, format versions it does
// not take, the show's password, and a damaged container.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "foundation/kvUTF8.h"
#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"
#include "player/tests/e2e/SoundCapture.h"

namespace app::player_e2e {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t SelfColors[3] = {0xC04030, 0x40A050, 0x5050C0};
constexpr uint32_t OtherColors[3] = {0xE0E040, 0x40E0E0, 0xE040E0};
constexpr int32_t Tolerance = 12;
constexpr uint32_t StartTimeoutMs = 60000;
// The password box's caption when the show names none of its own.
const std::string PasswordBoxTitle = "Password required";
// What a library entry of a separate show file holds: no program, a text to look for.
const std::string LibraryMarker = "not a library: the separate show's entry was copied out";

// Three slides of one JPEG colour each that hold at their end.
testsupport::TShowComposer HeldShow(const uint32_t (&Colors)[3]) {
  testsupport::TShowComposer C = E2EComposer();
  for (int32_t I = 0; I < 3; ++I) {
    const std::u16string Name = u"C:\\show\\" + Utf8ToUnicodeStr(std::to_string(I + 1)) + u".jpg";
    C.AddFile(Name, testsupport::SolidJpeg(1280, 720, RgbOf(Colors[I])));
    AddE2ESlide(C, PictureSlide(4000, Name, true));
  }
  return C;
}

class OpenShowE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new TWorkDir(MakeWorkDir("open"));
    // The sound device is the capture's, as in every test of this program: the player's clock
    // then runs at real speed.
    Sound = new TSoundCapture(*Dir);
  }
  static void TearDownTestSuite() {
    delete Sound;
    delete Dir;
  }
  void SetUp() override { ASSERT_TRUE(Sound->Ready()) << Sound->Problem(); }

  // The self show (with Extras) appended to a copy of the player named Name.
  static std::u16string SelfProgram(const std::u16string& Name, const TE2EShowExtras& Extras = {}) {
    const std::u16string Path = Dir->Win + u"\\" + Name;
    testsupport::TShowComposer C = HeldShow(SelfColors);
    EXPECT_TRUE(WriteShowProgram(Path, C, Extras));
    return Path;
  }
  static std::u16string OtherProgram(const std::u16string& Name) {
    const std::u16string Path = Dir->Win + u"\\" + Name;
    testsupport::TShowComposer C = HeldShow(OtherColors);
    EXPECT_TRUE(WriteShowProgram(Path, C));
    return Path;
  }
  // A copy of the player without a show.
  static std::u16string BareProgram(const std::u16string& Name) {
    const std::u16string Path = Dir->Win + u"\\" + Name;
    EXPECT_TRUE(CopyFileW(reinterpret_cast<LPCWSTR>(PlayerProgram().c_str()), reinterpret_cast<LPCWSTR>(Path.c_str()), FALSE));
    return Path;
  }
  // The self show appended to a copy of the player, cut short: its trailer is gone.
  static std::u16string TruncatedProgram(const std::u16string& Name) {
    testsupport::TShowComposer C = HeldShow(SelfColors);
    testsupport::TBytes Bytes = C.Build(testsupport::ReadBytesFile(PlayerProgram()));
    Bytes.resize(Bytes.size() - 64);
    const std::u16string Path = Dir->Win + u"\\" + Name;
    EXPECT_TRUE(testsupport::WriteBytesFile(Path, Bytes));
    return Path;
  }
  static std::u16string LogOf(const std::u16string& Program) { return Program.substr(0, Program.size() - 4) + u".log"; }

  // Every start writes the file log: its first-frame line says that a show played.
  std::unique_ptr<TPlayerProcess> Start(const std::u16string& Program, const std::u16string& Arguments = u"") {
    auto P = std::make_unique<TPlayerProcess>(Program, Arguments + u" -filelog", Dir->Win);
    EXPECT_TRUE(P->Started());
    return P;
  }
  // The program plays a show: its first frame was drawn (the log says so), and the screen shows
  // Color at the centre.
  static void ExpectPlays(TPlayerProcess& P, const std::u16string& Program, uint32_t Color) {
    ASSERT_TRUE(WaitForLogLine(LogOf(Program), FirstFrameLine, P, StartTimeoutMs)) << "no frame of a show was drawn";
    TScreenShot Shot;
    EXPECT_TRUE(WaitForColor(*Dir, P, 640, 360, Color, Tolerance, StartTimeoutMs, Shot))
        << "centre " << ColorText(Shot.Mean(640, 360, 16)) << ", expected " << ColorText(Color);
  }
  static bool FrameDrawn(const std::u16string& Program) {
    const testsupport::TBytes Log = testsupport::ReadBytesFile(LogOf(Program));
    return std::string(Log.begin(), Log.end()).find(FirstFrameLine) != std::string::npos;
  }
  // Something other than the show holds the program: after a while it still runs, the screen
  // shows none of the show's slides, and Esc ends it.
  static void ExpectHeldUntilEscape(TPlayerProcess& P) {
    Sleep(4000);
    ASSERT_TRUE(P.Running()) << "the program ended by itself";
    const TScreenShot Shot = GrabScreen(*Dir);
    for (uint32_t C : SelfColors) EXPECT_FALSE(NearColor(Shot.Mean(640, 360, 16), C, Tolerance)) << "the show plays";
    uint32_t Code = 1;
    EXPECT_TRUE(EndsAfterKey(P, "Escape", 15000, &Code)) << "Esc did not end the program";
    EXPECT_EQ(Code, 0u);
  }
  static void EndWithEscape(TPlayerProcess& P) {
    uint32_t Code = 1;
    EXPECT_TRUE(EndsAfterKey(P, "Escape", 15000, &Code)) << "Esc did not end the program";
    EXPECT_EQ(Code, 0u);
  }

  static TWorkDir* Dir;
  static TSoundCapture* Sound;
};

TWorkDir* OpenShowE2ETest::Dir = nullptr;
TSoundCapture* OpenShowE2ETest::Sound = nullptr;

TEST_F(OpenShowE2ETest, WithoutArgumentsTheAppendedShowPlays) {
  const std::u16string Program = SelfProgram(u"plain.exe");
  auto P = Start(Program);
  ExpectPlays(*P, Program, SelfColors[0]);
  EndWithEscape(*P);
  // A show of pictures needs no FFmpeg: the libraries were not even looked for.
  const testsupport::TBytes Log = testsupport::ReadBytesFile(LogOf(Program));
  EXPECT_EQ(std::string(Log.begin(), Log.end()).find(FFmpegSearchLine), std::string::npos);
}

// In "-slide 3 other.exe" the scan for a show argument stops at "3", the option's value: the
// program plays its own show, at slide 3. other.exe is damaged: had it been opened, the file
// dialog would have come instead of a show.
TEST_F(OpenShowE2ETest, AnOptionsValueEndsTheScanForAShowArgument) {
  const std::u16string Program = SelfProgram(u"scan.exe");
  TruncatedProgram(u"other.exe");
  auto P = Start(Program, u"-slide 3 other.exe");
  ExpectPlays(*P, Program, SelfColors[2]);
  EndWithEscape(*P);
}

// The program carries no show: what plays is the show its argument names.
TEST_F(OpenShowE2ETest, AShowArgumentOpensThatShow) {
  const std::u16string Program = BareProgram(u"opener.exe");
  OtherProgram(u"named.exe");
  auto P = Start(Program, u"named.exe");
  ExpectPlays(*P, Program, OtherColors[0]);
  EndWithEscape(*P);
}

// A ".qorav" beside the program is its show (before the program's own file), and the libraries
// it lists are never copied out: only the show appended to the program may bring code.
TEST_F(OpenShowE2ETest, ASeparateShowFileOpensWithoutItsLibraries) {
  const std::u16string Program = BareProgram(u"separate.exe");
  TE2EShowExtras Extras;
  Extras.Libraries = {u"avcodec-59.dll", u"avformat-59.dll", u"avutil-57.dll", u"swresample-4.dll", u"swscale-6.dll"};
  testsupport::TShowComposer C = HeldShow(SelfColors);
  for (const std::u16string& D : Extras.Libraries) C.AddFile(u"ffmpegdlls64\\" + D, testsupport::ToBytes(LibraryMarker));
  ASSERT_TRUE(testsupport::WriteTestShow(Dir->Win + u"\\separate.qorav", E2EEntries(C, Extras), {}));

  wchar_t Temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, Temp), 0u);
  auto P = Start(Program);
  ExpectPlays(*P, Program, SelfColors[0]);
  EndWithEscape(*P);
  std::error_code Err;
  for (auto It = fs::recursive_directory_iterator(fs::path(Temp), fs::directory_options::skip_permission_denied, Err);
       It != fs::recursive_directory_iterator(); It.increment(Err)) {
    if (Err) break;
    if (It->is_regular_file(Err) && It->file_size(Err) == LibraryMarker.size()) {
      EXPECT_NE(testsupport::ReadBytesFile(It->path().u16string()), testsupport::ToBytes(LibraryMarker))
          << "copied out: " << It->path().string();
    }
  }
}

// A separate show file (not the program's own appended show) whose first slide starts a
// program: nothing starts without the user's agreement. A program hidden behind quotes ("cmd")
// is refused outright; any other one waits for the agreement box, and Esc (Cancel) starts
// nothing.
TEST_F(OpenShowE2ETest, ASeparateShowFileStartsNoProgramWithoutTheUsersAgreement) {
  const std::wstring Echo = reinterpret_cast<const wchar_t*>((Dir->Win + u"\\echo.exe").c_str());
  const std::wstring Out = reinterpret_cast<const wchar_t*>((Dir->Win + u"\\echoed.txt").c_str());
  wchar_t Self[MAX_PATH];  // the argument-echo program is built beside this test program
  ASSERT_GT(GetModuleFileNameW(nullptr, Self, MAX_PATH), 0u);
  const std::wstring Argecho = (fs::path(Self).parent_path() / "player_argecho.exe").wstring();
  ASSERT_TRUE(CopyFileW(Argecho.c_str(), Echo.c_str(), FALSE));
  DeleteFileW(Out.c_str());
  SetEnvironmentVariableW(L"PLAYER_ARGECHO_OUT", Out.c_str());  // the player's children inherit it
  const std::u16string EchoName = reinterpret_cast<const char16_t*>(Echo.c_str());
  for (const std::u16string& Command : {u"\"cmd\"/c \"" + EchoName + u"\" refused", u"\"" + EchoName + u"\" asked"}) {
    testsupport::TShowComposer C = E2EComposer();
    C.AddFile(u"C:\\show\\1.jpg", testsupport::SolidJpeg(1280, 720, RgbOf(SelfColors[0])));
    testsupport::TProjectBuilder& B = C.AddSlide(4000);
    B.Key(u"Pers_EndAction", u"pause").Key(u"Pers_RunApp", 1).Key(u"RunAppFN", Command);
    testsupport::PutTransition(B, u"quick", 0);
    C.OpenRoot();
    testsupport::PutImage(B, u"Object1", u"C:\\show\\1.jpg", {});
    const std::u16string Bare = BareProgram(u"programs.exe");
    ASSERT_TRUE(testsupport::WriteTestShow(Dir->Win + u"\\programs.qorav", E2EEntries(C), {}));
    auto P = Start(Bare);
    ASSERT_TRUE(WaitForLogLine(LogOf(Bare), FirstFrameLine, *P, StartTimeoutMs)) << "no frame of a show was drawn";
    SCOPED_TRACE(UnicodeToUtf8(Command));
    Sleep(3000);
    EXPECT_TRUE(P->Running());
    EXPECT_FALSE(fs::exists(fs::path(Out))) << "started: " << UnicodeToUtf8(Command);
    // Esc answers the box (the refusal's OK, the agreement's Cancel), then ends the program (a
    // native box may want a second one before the window has the keys again).
    bool Ended = false;
    for (int32_t Try = 0; Try < 4 && !Ended; ++Try) Ended = EndsAfterKey(*P, "Escape", 5000);
    EXPECT_TRUE(Ended) << "Esc did not end the program";
    EXPECT_FALSE(fs::exists(fs::path(Out))) << "started after Esc: " << UnicodeToUtf8(Command);
    DeleteFileW(Out.c_str());
  }
  SetEnvironmentVariableW(L"PLAYER_ARGECHO_OUT", nullptr);
}

struct TRefusedVersion {
  const char* Name;
  int32_t Version;
};

class RefusedVersionE2ETest : public OpenShowE2ETest, public ::testing::WithParamInterface<TRefusedVersion> {};

TEST_P(RefusedVersionE2ETest, AWarningHoldsTheProgramUntilEscapeEndsIt) {
  TE2EShowExtras Extras;
  Extras.FormatVersion = GetParam().Version;
  const std::u16string Program =
      SelfProgram(u"version" + Utf8ToUnicodeStr(std::to_string(GetParam().Version)) + u".exe", Extras);
  auto P = Start(Program);
  ExpectHeldUntilEscape(*P);
  EXPECT_FALSE(FrameDrawn(Program)) << "the show played";
}

INSTANTIATE_TEST_SUITE_P(Versions, RefusedVersionE2ETest,
                         ::testing::Values(TRefusedVersion{"Old", 32}, TRefusedVersion{"New", 35}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(OpenShowE2ETest, TheRightPasswordPlaysTheShow) {
  TE2EShowExtras Extras;
  Extras.Password = u"open sesame";
  const std::u16string Program = SelfProgram(u"locked.exe", Extras);
  auto P = Start(Program);
  ASSERT_TRUE(WaitForWindowWithKeys(PasswordBoxTitle, StartTimeoutMs)) << "no password box";
  EXPECT_FALSE(FrameDrawn(Program)) << "the show played before the password";
  ASSERT_TRUE(TypeText("open sesame"));
  ASSERT_TRUE(SendKey("Return"));
  ExpectPlays(*P, Program, SelfColors[0]);
  EndWithEscape(*P);
}

TEST_F(OpenShowE2ETest, AWrongPasswordEndsTheProgram) {
  TE2EShowExtras Extras;
  Extras.Password = u"open sesame";
  const std::u16string Program = SelfProgram(u"locked2.exe", Extras);
  auto P = Start(Program);
  ASSERT_TRUE(WaitForWindowWithKeys(PasswordBoxTitle, StartTimeoutMs)) << "no password box";
  ASSERT_TRUE(TypeText("guess"));
  ASSERT_TRUE(SendKey("Return"));
  uint32_t Code = 1;
  EXPECT_TRUE(P->WaitForEnd(20000, &Code)) << "a wrong password left the program running";
  EXPECT_FALSE(FrameDrawn(Program)) << "the show played";
}

// A container cut short (its trailer gone) does not open: the file dialog asks for a show, and
// Esc there ends the program.
TEST_F(OpenShowE2ETest, ATruncatedContainerOpensTheFileDialog) {
  const std::u16string Program = TruncatedProgram(u"truncated.exe");
  auto P = Start(Program);
  ExpectHeldUntilEscape(*P);
  EXPECT_FALSE(FrameDrawn(Program)) << "a show played";
}

}  // namespace
}  // namespace app::player_e2e
