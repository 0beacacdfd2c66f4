// Finding the show to play: the data file beside a name (separate show file before program,
// the bundle's file), the loose project's program name, the start show from the command line,
// and the texts of the file dialog's filter.
#include <filesystem>
#include <string>

#include "foundation/kxFileUtils.h"
#include "player/MainUnit.h"
#include "player/tests/CommandLineScope.h"
#include "player/tests/PlayerTestSupport.h"
#include "testsupport/TestShowWriter.h"

namespace app::player_test {
namespace {

using testsupport::WriteBytesFile;

// Each test gets a temporary folder, fills it through Put and asks FindShowDataFile about names
// made with In. The loose-project names are globals that steer that search, so TearDown empties
// them; otherwise one test's open project would change the next test's result.
class ShowFindingTest : public PlayerTest {
protected:
  std::u16string Folder;
  void SetUp() override { Folder = TempFolder("show-finding"); }
  void TearDown() override {
    LooseExeName.clear();
    LooseProjectFile.clear();
  }
  std::u16string In(const std::u16string& Name) const { return Folder + u"/" + Name; }
  // Creates the parent folders first, so a nested name such as
  // holiday.app/Contents/Resources/slideshow.dat also builds the bundle's directories. The three
  // bytes are only filler, as the tests here compare paths.
  std::u16string Put(const std::u16string& Name) {
    const std::u16string Path = Folder + u"/" + Name;
    std::filesystem::create_directories(std::filesystem::path(UnicodeToUtf8(Path)).parent_path());
    EXPECT_TRUE(WriteBytesFile(Path, {1, 2, 3}));
    return Path;
  }
};

TEST_F(ShowFindingTest, TheSeparateShowFileComesBeforeTheProgram) {
  Put(u"show.exe");
  const std::u16string Qorav = Put(u"show.qorav");
  EXPECT_TRUE(SameFileName(FindShowDataFile(In(u"show")), Qorav));
  // Naming the program outright makes no difference: show.exe exists, yet show.qorav beside it
  // wins.
  EXPECT_TRUE(SameFileName(FindShowDataFile(In(u"show.exe")), Qorav));
}

TEST_F(ShowFindingTest, TheProgramIsFoundWhenItIsAlone) {
  const std::u16string Exe = Put(u"solo.exe");
  // The named file exists too, but a .txt is no show, so the search goes on to the program of the
  // same base name.
  Put(u"solo.txt");
  EXPECT_TRUE(SameFileName(FindShowDataFile(In(u"solo.txt")), Exe));
}

TEST_F(ShowFindingTest, ABundleGivesTheFileInsideIt) {
  const std::u16string Data = Put(u"holiday.app/Contents/Resources/slideshow.dat");
  // The path inside the bundle is joined with the player's own separator.
  EXPECT_TRUE(SameFileName(BackslashPath(FindShowDataFile(In(u"holiday.app"))), BackslashPath(Data)));
  EXPECT_TRUE(SameFileName(BackslashPath(FindShowDataFile(In(u"holiday"))), BackslashPath(Data)));
}

TEST_F(ShowFindingTest, NothingFoundGivesTheNameItself) {
  const std::u16string Missing = In(u"missing.qoshow");
  // Compared exactly, since the name must come back unchanged. A returned path is therefore no
  // proof that the file exists.
  EXPECT_EQ(FindShowDataFile(Missing), Missing);
}

TEST_F(ShowFindingTest, TheOpenLooseProjectIsFoundUnderItsProgramName) {
  Put(u"linked.qorav");
  LooseExeName = In(u"Linked.EXE");
  LooseProjectFile = In(u"project.qor");
  const std::u16string Named = In(u"linked.exe");
  // With a project open, a name equal to LooseExeName apart from case is returned as it is,
  // although linked.qorav lies on disk.
  EXPECT_EQ(FindShowDataFile(Named), Named);
  LooseProjectFile.clear();
  // LooseExeName is still set here: without a project file it has no effect, and the normal search
  // finds the show.
  EXPECT_TRUE(SameFileName(FindShowDataFile(Named), In(u"linked.qorav")));
}

TEST(ShowNamesTest, ShowExtensionsAndPaths) {
  EXPECT_TRUE(HasShowExtension(u"a\\b.EXE"));
  EXPECT_TRUE(HasShowExtension(u"b.qoShow"));
  EXPECT_TRUE(HasShowExtension(u"b.qorav"));
  EXPECT_FALSE(HasShowExtension(u"b.qor"));
  EXPECT_FALSE(HasShowExtension(u"b"));
  EXPECT_FALSE(HasShowExtension(u"3"));
  EXPECT_EQ(BackslashPath(u"c:/shows/a b/x.exe"), u"c:\\shows\\a b\\x.exe");
  // The number is the highest index used, not a count: 2 takes three extensions and 0 takes one.
  // The flag reverses their order.
  EXPECT_EQ(BuildDialogFilter(ShowExtensions, 2, true), u"*.qorav;*.qoshow;*.exe");
  EXPECT_EQ(BuildDialogFilter(ShowExtensions, 2, false), u"*.exe;*.qoshow;*.qorav");
  EXPECT_EQ(BuildDialogFilter(ShowExtensions, 0, false), u"*.exe");
}

struct StartCase {
  const char* Name;
  const char16_t* CommandLine;
  const char16_t* Expected;  // relative to the program folder c:\prog\ .
  bool Loose;
};

class StartShowTest : public PlayerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartShowTest, ChoosesTheStartShow) {
  const StartCase& C = GetParam();
  TCommandLineScope Scope(C.CommandLine);
  // Starts as the opposite of the expected value, so a StartShowPath that leaves the flag unset
  // fails in every row.
  bool Loose = !C.Loose;
  const std::u16string Path = StartShowPath(u"c:\\prog\\player.exe", u"c:\\prog\\", Loose);
  EXPECT_EQ(Path, C.Expected);
  EXPECT_EQ(Loose, C.Loose);
}

const StartCase StartCases[] = {
    {"NoArgumentsPlaysTheProgram", u"player.exe", u"c:\\prog\\player.exe", false},
    {"APlainShowArgument", u"player.exe d:\\shows\\trip.qorav", u"d:\\shows\\trip.qorav", false},
    {"ARelativeShowArgument", u"player.exe trip.qoshow", u"c:\\prog\\trip.qoshow", false},
    // The option's value is the first plain argument: the scan stops there.
    {"TheScanStopsAtAnOptionValue", u"player.exe -slide 3 show.exe", u"c:\\prog\\player.exe", false},
    {"APlainArgumentThatIsNoShow", u"player.exe notes.txt other.exe", u"c:\\prog\\player.exe", false},
    {"FilenameOpensALooseProject", u"player.exe -filename d:\\p\\Project.qor", u"d:\\p\\Project.qor", true},
    {"ExenameNamesAProgram", u"player.exe -exename other.exe", u"c:\\prog\\other.exe", false},
};

// Row names become part of the test names, so googletest needs them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, StartShowTest, ::testing::ValuesIn(StartCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace app::player_test
