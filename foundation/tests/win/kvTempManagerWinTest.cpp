// Temporary work folders: names, the bounded creation, and the lock-file protocol between
// processes (this test program starts copies of itself that hold or clean up work folders).
#include "foundation/kvTempManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kvCaseFolding.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"
#include "foundation/win/WinApi.h"

namespace app {
namespace tempmgr_test {

const std::u16string ChildArg = u"--temp-child=";

// Sets an environment variable of this process; the value before (or its absence) comes back
// when the guard goes.
class TEnvGuard {
public:
  TEnvGuard(const wchar_t* Name, const std::u16string& Value) : FName(Name) {
    wchar_t Buf[1024] = {};
    const DWORD N = GetEnvironmentVariableW(Name, Buf, 1024);
    FHad = N > 0 && N < 1024;
    if (FHad) FOld.assign(Buf, N);
    SetEnvironmentVariableW(Name, AsWide(Value));
  }
  TEnvGuard(TEnvGuard&& O) noexcept : FName(std::move(O.FName)), FOld(std::move(O.FOld)), FHad(O.FHad) {
    O.FName.clear();
  }
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;
  ~TEnvGuard() {
    if (!FName.empty()) SetEnvironmentVariableW(FName.c_str(), FHad ? FOld.c_str() : nullptr);
  }

private:
  std::wstring FName, FOld;
  bool FHad = false;
};

// The argument text after ChildArg on this process's command line ("mode|ready|quit").
std::u16string ChildRequest() {
  const std::u16string Cmd = FromWide(GetCommandLineW(), static_cast<int32_t>(wcslen(GetCommandLineW())));
  const size_t P = Cmd.find(ChildArg);
  if (P == std::u16string::npos) return std::u16string();
  std::u16string R = Cmd.substr(P + ChildArg.size());
  const size_t End = R.find(u'"');
  return End == std::u16string::npos ? R : R.substr(0, End);
}

void WriteText(const std::u16string& Name, const std::u16string& Text) {
  // Written beside and renamed, so the reader never sees half a file.
  const std::u16string Tmp = Name + u".part";
  RefPtr<TStream> S = CreateFileForWrite(Tmp, true);
  S->WriteAnsiString(UnicodeToUtf8(Text));
  S.Reset();
  MoveFileExW(AsWide(Tmp), AsWide(Name), MOVEFILE_REPLACE_EXISTING);
}

std::u16string ReadText(const std::u16string& Name) {
  std::vector<uint8_t> B;
  if (!FileExists(Name) || !LoadFileBytes(Name, B)) return std::u16string();
  return Utf8ToUnicodeStr(std::string(B.begin(), B.end()));
}

// The text of Name once it can be read. The writer's rename holds the file open a moment after
// the name appears (with delete access), and an open in that moment fails for sharing.
std::u16string WaitForText(const std::u16string& Name, uint32_t Ms) {
  for (uint32_t T = 0;; T += 20) {
    std::u16string Text = ReadText(Name);
    if (!Text.empty() || T >= Ms) return Text;
    Sleep(20);
  }
}

bool WaitFor(const std::u16string& Name, uint32_t Ms) {
  for (uint32_t T = 0; T < Ms; T += 20) {
    if (FileExists(Name)) return true;
    Sleep(20);
  }
  return FileExists(Name);
}

// The part a started copy plays: "hold" makes a work folder, reports it and keeps it until
// told to quit (then shuts down normally); "start" only prepares the root, which removes
// stale folders, and reports.
TEST(TempManagerChild, DISABLED_Run) {
  const std::u16string Req = ChildRequest();
  if (Req.empty()) GTEST_SKIP();
  const size_t A = Req.find(u'|'), B = Req.find(u'|', A + 1);
  const std::u16string Mode = Req.substr(0, A), Ready = Req.substr(A + 1, B - A - 1), Quit = Req.substr(B + 1);
  Initialize_kvTempManager();
  if (Mode == u"hold") {
    std::u16string Path;
    CreateTempFolder(Path, false, false);
    WriteText(Ready, Path);
    WaitFor(Quit, 60000);
  } else {
    WriteText(Ready, GetTempRoot());
  }
  FinalizeModules();
}

class TempManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kvTempManager();
    Dir = GetCurrentFolder(true) + u"tempmgr-tmp\\";
    DeleteFolder(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    Env.reserve(2);
    for (const wchar_t* V : {L"TEMP", L"TMP"}) Env.emplace_back(V, ExcludeTrailingBackslash(Dir));
    FinalizeModules();  // forget any root prepared before
    Initialize_kvTempManager();
  }
  void TearDown() override {
    for (HANDLE H : Children) {
      if (WaitForSingleObject(H, 0) == WAIT_TIMEOUT) TerminateProcess(H, 1);
      WaitForSingleObject(H, 10000);
      CloseHandle(H);
    }
    FinalizeModules();
    Env.clear();  // the variables as they were, before the module prepares its root again
    Initialize_kvTempManager();
    DeleteFolder(Dir);
  }

  // Starts a copy of this program in Mode; its index in Children.
  size_t Start(const std::u16string& Mode, const std::u16string& Ready, const std::u16string& Quit) {
    wchar_t Self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, Self, MAX_PATH);
    std::u16string Cmd = u"\"" + FromWide(Self, static_cast<int32_t>(wcslen(Self))) +
                         u"\" --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=TempManagerChild.DISABLED_Run \"" +
                         ChildArg + Mode + u"|" + Ready + u"|" + Quit + u"\"";
    std::wstring W(AsWide(Cmd));
    STARTUPINFOW Si{};
    Si.cb = sizeof(Si);
    PROCESS_INFORMATION Pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, W.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi));
    CloseHandle(Pi.hThread);
    Children.push_back(Pi.hProcess);
    return Children.size() - 1;
  }
  std::u16string StartAndWait(const std::u16string& Mode, const std::u16string& Name, size_t& Index) {
    const std::u16string Ready = Dir + Name + u".ready";
    Index = Start(Mode, Ready, Dir + Name + u".quit");
    std::u16string Text = WaitForText(Ready, 60000);
    EXPECT_FALSE(Text.empty()) << UnicodeToUtf8(Name);
    return Text;
  }
  bool Ended(size_t Index, uint32_t Ms) { return WaitForSingleObject(Children[Index], Ms) == WAIT_OBJECT_0; }

  std::u16string Dir;
  std::vector<TEnvGuard> Env;  // also restores the variables when the test ends early
  std::vector<HANDLE> Children;
};

TEST_F(TempManagerTest, FolderNames) {
  const std::u16string Root = GetTempRoot();
  EXPECT_TRUE(SameFileName(Root, Dir + u"TARVEL_TEMP_ROOT1\\"));
  std::u16string P1, P2, P3;
  CreateTempFolder(P1, false, false);
  CreateTempFolder(P2, true, true);
  const std::u16string N1 = ExtractFileName(P1), N2 = ExtractFileName(ExcludeTrailingBackslash(P2));
  EXPECT_EQ(Length(N1), 38);
  EXPECT_EQ(N1.front(), u'{');
  EXPECT_EQ(N1.back(), u'}');
  EXPECT_EQ(Length(N2), 38);
  EXPECT_EQ(N2.front(), u'[');
  EXPECT_EQ(N2.back(), u']');
  EXPECT_EQ(P2.back(), u'\\');
  EXPECT_TRUE(DirectoryExists(P1));
  EXPECT_TRUE(FileExists(P1 + u".lock"));
  // The lock is held: nobody may delete it.
  EXPECT_FALSE(DeleteFileW(AsWide(P1 + u".lock")));
  // Removed at shut-down, lock files too, a read-only file inside notwithstanding.
  CreateTempFolder(P3, true, false);
  {
    RefPtr<TStream> S = CreateFileForWrite(P3 + u"ro.txt", true);
  }
  ASSERT_TRUE(SetFileAttributesSafe(P3 + u"ro.txt", FileAttributeReadOnly));
  FinalizeModules();
  for (const std::u16string& P : {P1, ExcludeTrailingBackslash(P2), ExcludeTrailingBackslash(P3)}) {
    EXPECT_FALSE(DirectoryExists(P)) << UnicodeToUtf8(P);
    EXPECT_FALSE(FileExists(P + u".lock")) << UnicodeToUtf8(P);
  }
  Initialize_kvTempManager();
}

// A file system on which no folder can be made.
class TNoFolderAPI : public TFileAPI {
public:
  int32_t Calls = 0;
  bool CreateDirectory(const std::u16string&, void*) override {
    ++Calls;
    SetLastOSError(ERROR_DISK_FULL);
    return false;
  }
};

TEST_F(TempManagerTest, CreationGivesUpAfterBoundedAttempts) {
  GetTempRoot();
  TNoFolderAPI Api;
  TFileAPI* Old = std::exchange(FileAPI, &Api);
  ScopeExit Restore([&] { FileAPI = Old; });
  std::u16string P = u"x";
  try {
    CreateTempFolder(P, false, false);
    ADD_FAILURE() << "no error";
  } catch (const EFileError& E) {
    EXPECT_EQ(E.ErrorCode, static_cast<uint32_t>(ERROR_DISK_FULL));
  }
  EXPECT_EQ(Api.Calls, TempFolderAttempts);
  EXPECT_TRUE(P.empty());
}

TEST_F(TempManagerTest, TwoProcessesLiveAndCrashed) {
  const std::u16string Root = Dir + u"TARVEL_TEMP_ROOT1\\";
  size_t A = 0, B = 0, C = 0;
  const std::u16string PathA = StartAndWait(u"hold", u"a", A);
  const std::u16string PathB = StartAndWait(u"hold", u"b", B);
  ASSERT_FALSE(PathA.empty());
  ASSERT_FALSE(PathB.empty());
  // B's start examined the root and left the live instance A alone.
  EXPECT_TRUE(DirectoryExists(PathA));
  EXPECT_TRUE(FileExists(PathA + u".lock"));
  EXPECT_TRUE(DirectoryExists(PathB));

  // Leftovers of an earlier crash: a stale folder with a read-only file, a lone lock file.
  const std::u16string Stale = Root + u"{00000000-0000-0000-0000-000000000001}";
  ASSERT_TRUE(ForceDirectories(Stale));
  { RefPtr<TStream> S = CreateFileForWrite(Stale + u"\\ro.txt", true); }
  ASSERT_TRUE(SetFileAttributesSafe(Stale + u"\\ro.txt", FileAttributeReadOnly));
  { RefPtr<TStream> S = CreateFileForWrite(Stale + u".lock", true); }
  const std::u16string Lone = Root + u"{00000000-0000-0000-0000-000000000002}.lock";
  { RefPtr<TStream> S = CreateFileForWrite(Lone, true); }

  // A crashes: its folder stays behind until the next start.
  ASSERT_TRUE(TerminateProcess(Children[A], 9));
  ASSERT_TRUE(Ended(A, 10000));
  EXPECT_TRUE(DirectoryExists(PathA));

  const std::u16string RootSeen = StartAndWait(u"start", u"c", C);
  EXPECT_TRUE(SameFileName(RootSeen, Root));
  EXPECT_TRUE(Ended(C, 30000));
  EXPECT_FALSE(DirectoryExists(PathA));
  EXPECT_FALSE(FileExists(PathA + u".lock"));
  EXPECT_FALSE(DirectoryExists(Stale));
  EXPECT_FALSE(FileExists(Stale + u".lock"));
  EXPECT_FALSE(FileExists(Lone));
  // The live instance B kept its folder and lock.
  EXPECT_TRUE(DirectoryExists(PathB));
  EXPECT_TRUE(FileExists(PathB + u".lock"));

  // B ends normally and removes its own folder.
  WriteText(Dir + u"b.quit", u"quit");
  ASSERT_TRUE(Ended(B, 30000));
  EXPECT_FALSE(DirectoryExists(PathB));
  EXPECT_FALSE(FileExists(PathB + u".lock"));
}

}  // namespace tempmgr_test
}  // namespace app
