// The main routine's steps that decide something: the refusal of low-colour displays, the
// logging and colour-management switches of the command line, the About box built once, and
// an exception that reaches the top ending in the error box.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "controls/kvFrameCaption.h"
#include "controls/kvFrameMessageBox.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLog.h"
#include "imaging/kvColorProfile.h"
#include "player/PlayerStart.h"
#include "player/tests/CommandLineScope.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/kvQorLoader2.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::player_test {
namespace {

// What the start-up's boxes were asked to show.
struct TBoxRecord {
  std::vector<std::u16string> Warnings;
  std::vector<std::u16string> Errors;
  // Stays null until RecordError has stored a text, so a test that expects an owner also proves
  // the error box was reached.
  TFormServices* ErrorOwner = nullptr;
  // Makes RecordError throw before it records anything, which stands for an error box that cannot
  // be shown.
  bool ErrorBoxFails = false;
};
// The recorders are free functions without a context argument, so they find the current record
// through this pointer. It is set only while a TBoxScope lives; a recorder called outside one
// would dereference null.
TBoxRecord* Boxes = nullptr;

void RecordWarning(const std::u16string& Text) { Boxes->Warnings.push_back(Text); }
void RecordError(TFormServices* Owner, const std::u16string& Text) {
  // Thrown ahead of the two stores below, so a failing box leaves both Errors and ErrorOwner
  // untouched.
  if (Boxes->ErrorBoxFails) throw Exception(u"No application yet");
  Boxes->ErrorOwner = Owner;
  Boxes->Errors.push_back(Text);
}

// The boxes replaced by recorders for one test.
class TBoxScope {
public:
  TBoxRecord Record;
  // Each exchange installs a recorder and keeps the previous procedure in one step. Boxes is set
  // afterwards in the body, which is early enough because no box is shown during construction.
  TBoxScope()
      : SavedWarning(std::exchange(WarningBoxProc, &RecordWarning)),
        SavedError(std::exchange(ErrorBoxProc, &RecordError)) {
    Boxes = &Record;
  }
  // Boxes goes back to null, not to an earlier record, so two of these scopes must not be nested:
  // the end of the inner one would leave the outer one's recorders without a record.
  ~TBoxScope() {
    WarningBoxProc = SavedWarning;
    ErrorBoxProc = SavedError;
    Boxes = nullptr;
  }
  // A copy would put the procedures back a second time and clear Boxes while the first scope still
  // needs it.
  TBoxScope(const TBoxScope&) = delete;
  TBoxScope& operator=(const TBoxScope&) = delete;

private:
  TWarningBoxProc SavedWarning;
  TErrorBoxProc SavedError;
};

// A display of the given colour depth in the screen's place.
class TDepthScreen : public testsupport::TFakeScreen {
public:
  int32_t Bits;
  explicit TDepthScreen(int32_t ABits) : TFakeScreen(testsupport::OneFullHdMonitor()), Bits(ABits) {}
  int32_t GetBitsPerPixel() override { return Bits; }
};

class PlayerStartTest : public PlayerTest {};

// ---------------------------------------------------------------------------------------------
// Colour depth

class ColorDepthTest : public PlayerTest, public ::testing::WithParamInterface<int32_t> {};

// The limit lies between 15 and 16: at 15 the check must return false and give exactly one
// warning, at 16 it must return true and give none.
TEST_P(ColorDepthTest, OnlyMoreThan15BitsPerPixelPlay) {
  const int32_t Bits = GetParam();
  TBoxScope Box;
  RefPtr<TScreen> Saved = ReplaceScreen(New<TDepthScreen>(Bits));
  // Declared after Saved and Box, so it runs before they are destroyed, and it also runs when the
  // ASSERT below leaves the test early.
  ScopeExit Restore([&] { ReplaceScreen(std::move(Saved)); });
  const bool Plays = Bits > 15;
  EXPECT_EQ(CheckColorDepth(), Plays);
  if (Plays) {
    EXPECT_TRUE(Box.Record.Warnings.empty());
  } else {
    // ASSERT and not EXPECT, because the next check reads element 0, which does not exist if no
    // warning came.
    ASSERT_EQ(Box.Record.Warnings.size(), 1u);
    EXPECT_EQ(Box.Record.Warnings[0],
              u"Currently you have 256 or 16 colors display mode.\rSet True color or High color display mode.");
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ColorDepthTest, ::testing::Values(4, 8, 15, 16, 24, 32));

// ---------------------------------------------------------------------------------------------
// Logging

// The global log and the program's log file put back (and the file removed) however a test ends.
class TLogScope {
public:
  // Holds a reference of its own, so the earlier log outlives its replacement by SetupLogging and
  // can be installed again at the end.
  RefPtr<TLog> Saved{GetGlobalLog()};
  const std::u16string FileName = ChangeFileExt(ProgramFileName, u".log");
  // Clears a file left by an earlier run; a file that is not there is no error for remove.
  TLogScope() { std::filesystem::remove(Path()); }
  // The earlier log is installed first, so the file log is no longer the global one when its file
  // is removed.
  ~TLogScope() {
    SetGlobalLog(Saved);
    std::filesystem::remove(Path());
  }
  TLogScope(const TLogScope&) = delete;
  TLogScope& operator=(const TLogScope&) = delete;
  // The program's name comes with "\\" between folders, as on Windows.
  std::filesystem::path Path() const {
    std::u16string Name = FileName;
    std::replace(Name.begin(), Name.end(), u'\\', u'/');
    return std::filesystem::path(Name);
  }
  std::string Contents() const {
    // Binary mode keeps the \r\n pairs as they are on disk, which the checks on line ends rely on.
    // If the file cannot be opened the result is an empty string.
    std::ifstream In(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
};

enum class TLogKind { Unchanged, File, Debugger };

struct LoggingCase {
  const char* Name;
  const char16_t* CommandLine;
  TLogKind Kind;
};

class LoggingTest : public PlayerTest, public ::testing::WithParamInterface<LoggingCase> {};

// Each case starts with an old log file on disk, runs SetupLogging under its command line, adds
// one line, then checks both the type of the global log and what became of the file.
TEST_P(LoggingTest, InstallsOneLogAndWritesItsHeader) {
  const LoggingCase& C = GetParam();
  TLogScope Logs;
  {
    // An older log of the same name is replaced, not continued.
    std::ofstream Old(Logs.Path(), std::ios::binary);
    // The stream is closed at the end of this block, so the old text is on disk before
    // SetupLogging deals with the file.
    Old << "an older run's lines\r\n";
  }
  TCommandLineScope Line(C.CommandLine);
  SetupLogging();
  TLog* Log = GetGlobalLog();
  Log->Add(u"a line after the header");
  switch (C.Kind) {
    case TLogKind::Unchanged:
      EXPECT_EQ(Log, Logs.Saved.Get());
      break;
    case TLogKind::Debugger:
      EXPECT_TRUE(IsExactly<TStdLog>(Log));
      break;
    case TLogKind::File:
      EXPECT_TRUE(IsExactly<TFileLog>(Log));
      break;
  }
  // Read while the log is still installed, so the file cases also need the log to have written its
  // lines out by now, without waiting for its destruction.
  const std::string File = Logs.Contents();
  if (C.Kind == TLogKind::File) {
    EXPECT_EQ(File.find("an older run"), std::string::npos);
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // file starts with the UTF-8 byte order mark.
    EXPECT_EQ(File.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(File.find(std::string(64, '=')), std::string::npos);
    EXPECT_NE(File.find("Program : " + UnicodeToUtf8(ProgramFileName)), std::string::npos);
    EXPECT_NE(File.find("started : "), std::string::npos);
    // Lines after the header carry the milliseconds since the start. Tests that run a virtual
    // clock restart the process clock at 0 when they end, so after them a stamp taken against
    // the log's start (made when the program started) can be a few milliseconds below 0.
    EXPECT_TRUE(std::regex_search(File, std::regex("\\r\\n\\[-?[0-9]+\\] a line after the header\\r\\n"))) << File;
  } else {
    EXPECT_EQ(File, "an older run's lines\r\n");  // no file log: the file is left alone
  }
}

const LoggingCase LoggingCases[] = {
    {"NoOption", u"player.exe", TLogKind::Unchanged},
    {"DebuggerOutput", u"player.exe -log", TLogKind::Debugger},
    {"File", u"player.exe -filelog", TLogKind::File},
    {"FileWinsOverDebugger", u"player.exe -filelog -log", TLogKind::File},
    {"FileWinsInEitherOrder", u"player.exe -log -filelog", TLogKind::File},
};

INSTANTIATE_TEST_SUITE_P(Table, LoggingTest, ::testing::ValuesIn(LoggingCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Colour management

// The colour settings, and the display's profile, put back however a test ends.
class TColorScope {
public:
  // Static so that the lambda installed as the query can read it without a capture. It is read
  // when the query is called, so a test may set it after building the scope, and it must do so
  // before SetupColorManagement. The destructor does not reset it; every case assigns its own
  // value.
  static inline std::u16string DisplayFile;  // what the made-up display names
  TColorScope()
      : SavedName(DisplayProfileName),
        SavedNoIcc(NoIccOption),
        SavedProfile(CommandLineProfile),
        SavedQuery(std::exchange(DisplayProfileQuery, [] { return DisplayFile; })) {
    // From here every case starts with the same settings, whatever an earlier test left: sRGB as
    // the display's name, colour management not switched off and no profile chosen.
    DisplayProfileName = u"sRGB";
    NoIccOption = false;
    CommandLineProfile.Reset();
  }
  ~TColorScope() {
    DisplayProfileName = SavedName;
    NoIccOption = SavedNoIcc;
    CommandLineProfile = SavedProfile;
    DisplayProfileQuery = SavedQuery;
  }
  TColorScope(const TColorScope&) = delete;
  TColorScope& operator=(const TColorScope&) = delete;

private:
  std::u16string SavedName;
  bool SavedNoIcc;
  RefPtr<TColorProfile> SavedProfile;
  TDisplayProfileQuery SavedQuery;
};

// The three named profiles are compared as objects; DisplayFile and OtherFile are compared by the
// bytes loaded from the file.
enum class TProfile { None, SRGB, AdobeRGB, FunkyRGB, DisplayFile, OtherFile };

struct ColorCase {
  const char* Name;
  std::u16string Options;  // after the program; {display}, {file}, {missing} and {big} name files
  bool DisplayHasProfile;
  bool NoIcc;
  TProfile Profile;
};

class ColorOptionsTest : public PlayerTest, public ::testing::WithParamInterface<ColorCase> {
protected:
  static void WriteFile(const std::u16string& Name, const std::string& Bytes) {
    std::ofstream Out(std::filesystem::path(UnicodeToUtf8(Name)), std::ios::binary);
    Out << Bytes;
  }
};

// Replaces every occurrence of Key. The search goes on behind the inserted text, so a Value that
// contains Key is not replaced again: with a match at 5 and a Value of 10 characters it resumes at
// 15. Key must not be empty, since an empty one matches at every position and the loop would never
// end.
std::u16string Replaced(std::u16string Text, const std::u16string& Key, const std::u16string& Value) {
  for (size_t P = Text.find(Key); P != std::u16string::npos; P = Text.find(Key, P + Value.size()))
    Text.replace(P, Key.size(), Value);
  return Text;
}

TEST_P(ColorOptionsTest, ChoosesTheCommandLineProfile) {
  const ColorCase& C = GetParam();
  const std::u16string Dir = TempFolder("colour-options");
  const std::u16string Display = Dir + u"/display profile.icc";
  const std::u16string Other = Dir + u"/other.icc";
  const std::u16string Big = Dir + u"/big.icc";
  WriteFile(Display, "display profile bytes");
  WriteFile(Other, "other profile bytes");
  // A file too large to be a profile cannot be read whole.
  WriteFile(Big, "");
  // One byte over 16 MiB, that is 16777217 bytes. Resizing the empty file gives it that length
  // without writing the content from here.
  std::filesystem::resize_file(std::filesystem::path(UnicodeToUtf8(Big)), (uint64_t(16) << 20) + 1);

  TColorScope Scope;
  TColorScope::DisplayFile = C.DisplayHasProfile ? Display : std::u16string();
  // The path is put in quotes because it contains a space; without them "display profile.icc"
  // would fall apart into two values.
  std::u16string Options = Replaced(C.Options, u"{display}", u"\"" + Display + u"\"");
  Options = Replaced(Options, u"{file}", u"\"" + Other + u"\"");
  Options = Replaced(Options, u"{missing}", u"\"" + Dir + u"/missing.icc\"");
  Options = Replaced(Options, u"{big}", u"\"" + Big + u"\"");
  TCommandLineScope Line(u"player.exe " + Options);

  SetupColorManagement();

  // Holds for every case, also with -noicc or without options: the display's own profile name is
  // taken over whatever the command line says.
  EXPECT_EQ(DisplayProfileName, C.DisplayHasProfile ? Display : u"sRGB");
  EXPECT_EQ(NoIccOption, C.NoIcc);
  TColorProfile* P = CommandLineProfile.Get();
  switch (C.Profile) {
    case TProfile::None:
      EXPECT_EQ(P, nullptr);
      break;
    case TProfile::SRGB:
      // Compares pointers, so the shared profile object itself has to be chosen; a copy with equal
      // contents would fail.
      EXPECT_EQ(P, SRGBProfile);
      break;
    case TProfile::AdobeRGB:
      EXPECT_EQ(P, AdobeRGBProfile());
      break;
    case TProfile::FunkyRGB:
      EXPECT_EQ(P, FunkyRGBProfile());
      break;
    case TProfile::DisplayFile:
    // A profile from a file is a new object, so its bytes are compared. They are plain text, which
    // means the loader must keep the content as it is without checking that it is a real profile.
    case TProfile::OtherFile: {
      ASSERT_NE(P, nullptr);
      const std::string Expected = C.Profile == TProfile::DisplayFile ? "display profile bytes" : "other profile bytes";
      EXPECT_EQ(std::string(P->Data.begin(), P->Data.end()), Expected);
      break;
    }
  }
}

// Two failures end differently: a missing file leaves no profile at all, while a file that exists
// but cannot be read whole falls back to sRGB.
const ColorCase ColorCases[] = {
    {"NoOptionSetsNothing", u"", true, false, TProfile::None},
    {"NoIccWinsOverIcc", u"-noicc -icc AdobeRGB", true, true, TProfile::None},
    {"NoIccWinsInEitherOrder", u"-icc AdobeRGB -noicc", true, true, TProfile::None},
    {"IccWithoutValueLoadsTheDisplayProfile", u"-icc", true, false, TProfile::DisplayFile},
    {"IccAutoLoadsTheDisplayProfile", u"-icc auto", true, false, TProfile::DisplayFile},
    {"IccAutoInAnyCase", u"-icc AUTO", true, false, TProfile::DisplayFile},
    {"IccSrgbLower", u"-icc srgb", true, false, TProfile::SRGB},
    {"IccSrgbUpper", u"-icc SRGB", true, false, TProfile::SRGB},
    {"IccSrgbAsWritten", u"-icc sRGB", true, false, TProfile::SRGB},
    {"IccAdobe", u"-icc adobergb", true, false, TProfile::AdobeRGB},
    {"IccFunky", u"-icc FunkyRGB", true, false, TProfile::FunkyRGB},
    {"IccFile", u"-icc {file}", true, false, TProfile::OtherFile},
    {"IccMissingFileGivesNone", u"-icc {missing}", true, false, TProfile::None},
    {"IccUnreadableFileGivesSrgb", u"-icc {big}", true, false, TProfile::SRGB},
    // A display without a profile of its own is taken for sRGB.
    {"IccAutoWithoutDisplayProfile", u"-icc auto", false, false, TProfile::SRGB},
    {"OnlyTheFirstValueCounts", u"-icc AdobeRGB FunkyRGB", true, false, TProfile::AdobeRGB},
};

INSTANTIATE_TEST_SUITE_P(Table, ColorOptionsTest, ::testing::ValuesIn(ColorCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Exceptions that reach the top

TEST_F(PlayerStartTest, ABodyThatEndsNormallyShowsNoBox) {
  TBoxScope Box;
  bool Ran = false;
  EXPECT_TRUE(RunReportingExceptions(nullptr, [&] { Ran = true; }));
  EXPECT_TRUE(Ran);
  EXPECT_TRUE(Box.Record.Errors.empty());
  EXPECT_TRUE(Box.Record.Warnings.empty());
}

struct EscapeCase {
  const char* Name;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing.
  void (*Throw)();
  const char16_t* TextStart;  // the error box's text begins with it
};

class EscapingExceptionTest : public PlayerTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapingExceptionTest, EndsInTheErrorBoxOverTheOwner) {
  const EscapeCase& C = GetParam();
  TBoxScope Box;
  // A made-up non-null address, so that the comparison below can tell the passed owner from the
  // null that ErrorOwner starts with.
  TFormServices* Owner = reinterpret_cast<TFormServices*>(uintptr_t(0x1000));  // passed on, never used
  EXPECT_FALSE(RunReportingExceptions(Owner, C.Throw));
  ASSERT_EQ(Box.Record.Errors.size(), 1u);
  // Only the start is compared, because the assertion's text goes on with a line number that
  // changes whenever this file is edited. The table does hold the file's name, so renaming the
  // file means changing that entry.
  EXPECT_EQ(Box.Record.Errors[0].rfind(C.TextStart, 0), 0u) << UnicodeToUtf8(Box.Record.Errors[0]);
  EXPECT_EQ(Box.Record.ErrorOwner, Owner);
  EXPECT_TRUE(Box.Record.Warnings.empty());
}

// One case for each kind of throw: the program's own exception, a failed assertion, a standard
// exception, and a thrown int, which carries no message and so gets the fixed text.
const EscapeCase EscapeCases[] = {
    {"ProgramException", [] { throw Exception(u"Slide-show File Damaged"); }, u"Slide-show File Damaged"},
    {"DataTrippedAssertion", [] { APP_ASSERT(false, u"Slide index mismatch"); },
     u"Slide index mismatch (PlayerStartTest.cpp, line "},
    {"StandardException", [] { throw std::runtime_error("bad state"); }, u"bad state"},
    {"ForeignObject", [] { throw 42; }, u"An unknown error ended the program."},
};

INSTANTIATE_TEST_SUITE_P(Table, EscapingExceptionTest, ::testing::ValuesIn(EscapeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// RecordError throws here while the first exception is being reported. The warning must carry the
// first text, "Too early", and not the box's own "No application yet", and the second exception
// must not escape.
TEST_F(PlayerStartTest, WhenTheErrorBoxCannotShowTheWarningBoxTakesTheText) {
  TBoxScope Box;
  Box.Record.ErrorBoxFails = true;
  EXPECT_FALSE(RunReportingExceptions(nullptr, [] { throw Exception(u"Too early"); }));
  EXPECT_TRUE(Box.Record.Errors.empty());
  ASSERT_EQ(Box.Record.Warnings.size(), 1u);
  EXPECT_EQ(Box.Record.Warnings[0], u"Too early");
}

// ---------------------------------------------------------------------------------------------
// The About box

class AboutBoxTest : public PlayerTest {
protected:
  // This hides the base class's function of the same name, and the test framework calls only this
  // one, so the base's set-up has to be called from here, ahead of the controls' own.
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_controls();
  }
};

TEST_F(AboutBoxTest, IsBuiltOnceWithItsButtonsAndText) {
  ScopedValue<TAllocFormFunc> Alloc(AllocFormFunc, &testing::AllocWindowlessServices);
  testsupport::TScreenScope Display;
  // Declared last of the three, so it runs first: the box is released while the windowless
  // services and the test screen are still in place.
  ScopeExit Release([] { Finalize_PlayerStart(); });
  TFrameMessageBox* Box = GetAboutBox(nullptr);
  ASSERT_NE(Box, nullptr);
  // Taken after the first call, so the later Check notices if a second call added the text again.
  const size_t Lines = Box->Lines.size();
  // Run once after the box is built and again after the second GetAboutBox. A failed ASSERT in
  // here leaves only the lambda, and the test itself goes on.
  auto Check = [&] {
    ASSERT_EQ(Box->Buttons.size(), 2u);
    EXPECT_EQ(Box->Buttons[0]->GetCaptionControl()->Caption, u"Visit Website");
    EXPECT_TRUE(Box->Buttons[0]->IsDefault());
    EXPECT_TRUE(Box->Buttons[0]->Focused);
    EXPECT_EQ(Box->Lines.size(), Lines);
    ASSERT_GE(Box->Lines.size(), 3u);  // the product's line, an empty one, the maker's line
    EXPECT_EQ(Box->Lines.front()->Caption, u"Lumeno application plays shows created in Corvasta.");
    EXPECT_EQ(Box->Lines.back()->Caption, ProductMakerLine);
    std::u16string Caption;
    GetFormServices(Box)->GetCaption(Caption);
    EXPECT_EQ(Caption, u"Lumeno 12.0 Beta 1");
  };
  Check();
  // Enter chooses "Visit Site", Esc the "Ok" button.
  TFrameControl* Root = GetFormServices(Box)->Root;
  testing::SendKey(Root, VK_Return);
  EXPECT_EQ(Box->ClickedIndex, 0);
  // Cleared between the two keys, so the index seen after Esc can only come from that key.
  Box->ClickedIndex = -1;
  testing::SendKey(Root, VK_Escape);
  EXPECT_EQ(Box->ClickedIndex, 1);
  // Check expects the focus on the first button, so it is put back there before the second round,
  // wherever the keys left it.
  Box->Buttons[0]->SetFocus();
  // The second call must return the same object, not a new box with equal contents.
  EXPECT_EQ(GetAboutBox(nullptr), Box);
  Check();
}

}  // namespace
}  // namespace app::player_test
