// The launcher on Windows: programs started through the shell receive their arguments as the
// show wrote them, the folder retries find a program, and (behind a recording shell call) the
// prohibited commands, links and mail, and the owner's topmost state.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"
#include "player/tests/PlayerTestSupport.h"
#include "player/win/winShellRun.h"

namespace app::player_test {
namespace {

namespace fs = std::filesystem;

// Records every shell call instead of making it; restores the real calls however a test ends.
struct TShellRecord {
  std::u16string Verb, File, Parameters, Directory;
  int Show = 0;
};
std::vector<TShellRecord> Calls;
std::vector<std::u16string> Boxes;
intptr_t NextResult = 42;

std::u16string Text(LPCWSTR S) { return S ? std::u16string(reinterpret_cast<const char16_t*>(S)) : u"<null>"; }

HINSTANCE WINAPI RecordShell(HWND, LPCWSTR Verb, LPCWSTR File, LPCWSTR Params, LPCWSTR Dir, INT Show) {
  Calls.push_back({Text(Verb), Text(File), Text(Params), Text(Dir), Show});
  return reinterpret_cast<HINSTANCE>(NextResult);
}
int WINAPI RecordBox(HWND, LPCWSTR Message, LPCWSTR, UINT) {
  Boxes.push_back(Text(Message));
  return IDOK;
}

class RecordingShellTest : public PlayerTest {
protected:
  void SetUp() override {
    Calls.clear();
    Boxes.clear();
    NextResult = 42;
    SavedShell = std::exchange(ShellExecuteProc, &RecordShell);
    SavedBox = std::exchange(ShellMessageBoxProc, &RecordBox);
  }
  void TearDown() override {
    ShellExecuteProc = SavedShell;
    ShellMessageBoxProc = SavedBox;
  }

private:
  TShellExecuteProc SavedShell = nullptr;
  TMessageBoxProc SavedBox = nullptr;
};

TEST_F(RecordingShellTest, ProhibitedCommandsShowOneBoxAndRunNothing) {
  for (const char16_t* T : {u"cmd", u"C:\\Windows\\System32\\CMD.EXE /c dir", u"@del x", u"\"del\" x",
                            u"notepad >x", u"notepad.exe a.txt, deltree c:\\", u"\"cmd\"/c calc",
                            u"powershell -c x"}) {
    Calls.clear();
    Boxes.clear();
    ShellOpenCommands(T, u"C:\\Show", nullptr);
    EXPECT_TRUE(Calls.empty());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], u"Command line contains prohibited command and will not be performed.");
  }
}

TEST_F(RecordingShellTest, AllowedCommandsReachTheShellWithTheDefaultVerb) {
  ShellOpenCommands(u"deltree2 c:\\,\"format c\" now,,notepad.exe", u"C:\\Show", nullptr);
  EXPECT_TRUE(Boxes.empty());
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[0].File, u"deltree2");
  EXPECT_EQ(Calls[0].Parameters, u"c:\\");
  EXPECT_EQ(Calls[0].Verb, u"");
  EXPECT_EQ(Calls[0].Show, SW_SHOW);
  EXPECT_EQ(Calls[1].File, u"\"format c\"");
  EXPECT_EQ(Calls[1].Parameters, u"now");
  EXPECT_EQ(Calls[2].File, u"notepad.exe");
}

TEST_F(RecordingShellTest, AProgramNotFoundIsRetriedInTheFolder) {
  NextResult = SE_ERR_FNF;
  ShellOpenCommands(u"\"apps\\my tool.exe\"", u"C:\\Show\\", nullptr);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[1].File, u"my tool.exe");
  EXPECT_EQ(Calls[1].Directory, u"C:\\Show\\");
  EXPECT_EQ(Calls[2].File, u"C:\\Show\\apps\\my tool.exe");
}

TEST_F(RecordingShellTest, LinksAndMailArriveWhole) {
  EXPECT_TRUE(RunLinkForForm(nullptr, u"mailto:a@x.org,b@y.org"));
  EXPECT_TRUE(RunLinkForForm(nullptr, u"https://example.org/?q=a,b&c=\"d\""));
  EXPECT_FALSE(RunLinkForForm(nullptr, u"cmd.exe"));
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].File, u"mailto:a@x.org,b@y.org");
  EXPECT_EQ(Calls[0].Parameters, u"");
  EXPECT_EQ(Calls[1].File, u"https://example.org/?q=a,b&c=\"d\"");
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(RecordingShellTest, PrintUsesThePrintVerb) {
  PrintDocument(u"C:\\Temp\\slide.bmp");
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Verb, u"print");
  EXPECT_EQ(Calls[0].File, u"C:\\Temp\\slide.bmp");
  EXPECT_EQ(Calls[0].Show, SW_SHOWNORMAL);
}

TEST_F(RecordingShellTest, ATopmostOwnerStaysTopmostOnlyWhenTheLaunchFailed) {
  HWND W = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(W, nullptr);
  auto Topmost = [&] { return (GetWindowLongPtrW(W, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  ASSERT_TRUE(Topmost());
  NextResult = 5;  // access denied: no retry
  ShellOpenCommands(u"x.exe", u"", W);
  EXPECT_TRUE(Topmost());
  NextResult = 42;
  ShellOpenCommands(u"x.exe", u"", W);
  EXPECT_FALSE(Topmost());
  DestroyWindow(W);
}

// The real shell and a real program.
class LaunchTest : public PlayerTest {
protected:
  fs::path Folder, Out;

  void SetUp() override {
    Folder = fs::path(UnicodeToUtf8(TempFolder("launch dir")));
    Out = Folder / "args.txt";
    fs::copy_file(fs::path(UnicodeToUtf8(ProgramFolder)) / "player_argecho.exe", Folder / "echo args.exe");
    SetEnvironmentVariableW(L"PLAYER_ARGECHO_OUT", Out.wstring().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PLAYER_ARGECHO_OUT", nullptr);
    // The echo program may still be ending after its file appeared; while it runs its folder
    // cannot go, and the next test starts by emptying that folder. A running program's file
    // cannot be deleted: once it can, the program has ended.
    std::error_code E;
    for (int I = 0; I < 300 && fs::exists(Folder / "echo args.exe", E); ++I) {
      if (fs::remove(Folder / "echo args.exe", E)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The lines the program wrote: the count, then each argument; empty when it did not run. The
  // file appears whole (the program renames it into place), but for a moment after its name
  // appears Wine may still hold it open for the rename, and it cannot be read: it is read again
  // until it holds the count and that many arguments.
  std::vector<std::string> Arguments() {
    std::vector<std::string> Lines;
    for (int I = 0; I < 200; ++I) {
      Lines = ReadLines();
      if (!Lines.empty() && Lines.size() == size_t(std::atoi(Lines[0].c_str())) + 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Lines;
  }
  std::vector<std::string> ReadLines() const {
    std::vector<std::string> Lines;
    std::ifstream F(Out);
    for (std::string L; std::getline(F, L);) Lines.push_back(L);
    return Lines;
  }
  std::u16string Program() const { return Utf8ToUnicodeStr((Folder / "echo args.exe").string()); }
};

// Parameters with double quotes reach the program as one argument, without the quotes: the
// rule stored shows were written for.
TEST_F(LaunchTest, QuotedParametersArriveAsOneArgument) {
  ShellOpenCommands(u"\"" + Program() + u"\" /open \"C:\\a b.txt\" next \"\"", u"", nullptr);
  const std::vector<std::string> Expected = {"1", "/open C:\\a b.txt next"};
  EXPECT_EQ(Arguments(), Expected);
}

TEST_F(LaunchTest, ShellMetacharactersInParametersAreOnlyText) {
  ShellOpenCommands(u"\"" + Program() + u"\" a&b %PATH% ^c;d", u"", nullptr);
  const std::vector<std::string> Expected = {"3", "a&b", "%PATH%", "^c;d"};
  // The program gets the text, not what a command shell would make of it.
  EXPECT_EQ(Arguments(), Expected);
}

TEST_F(LaunchTest, AProgramNamedWithoutItsFolderIsFoundInTheShowsFolder) {
  ShellOpenCommands(u"\"no such place\\echo args.exe\"", Utf8ToUnicodeStr(Folder.string()), nullptr);
  const std::vector<std::string> Expected = {"0"};
  EXPECT_EQ(Arguments(), Expected);
}

}  // namespace
}  // namespace app::player_test
