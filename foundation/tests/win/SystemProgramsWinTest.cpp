// Programs of the system: arguments read back unchanged by the system's own parser, and the
// program started from the system folder whatever the current folder holds.
#include "foundation/win/SystemPrograms.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/win/WinApi.h"

#include <shellapi.h>

namespace app {
namespace systemprograms_test {

TEST(SystemPrograms, QuotedArgumentsAreReadBackUnchanged) {
  const std::vector<std::u16string> Args = {
      u"plain",         u"with space",       u"",           u"a\"b",         u"C:\\Program Files\\a b\\",
      u"trail\\",       u"x\\\\\"y",         u"\\\\server\\share\\f.txt",    u"tab\there",
      u"\"quoted\"",    u"C:\\plain\\path"};
  std::u16string Line = u"program";
  for (const std::u16string& A : Args) Line += u" " + QuoteCommandArgument(A);
  int Count = 0;
  LPWSTR* Parsed = CommandLineToArgvW(AsWide(Line), &Count);
  ASSERT_NE(Parsed, nullptr);
  ASSERT_EQ(Count, static_cast<int>(Args.size()) + 1);
  for (size_t I = 0; I < Args.size(); ++I) EXPECT_EQ(FromWide(Parsed[I + 1]), Args[I]) << I;
  LocalFree(Parsed);
  EXPECT_EQ(QuoteCommandArgument(u"plain"), u"plain");  // nothing to protect: left as it is
}

TEST(SystemPrograms, TheProgramComesFromTheSystemFolder) {
  Initialize_kxFileStream();
  // A program of the same name in the current folder is not the one that runs.
  const std::u16string Decoy = GetCurrentFolder(true) + u"notepad.exe";
  {
    RefPtr<TStream> S = CreateFileForWrite(Decoy, true);
    S->WriteAnsiString("not a program");
  }
  void* Process = StartSystemProgram(u"notepad.exe", {u"no such file, with spaces.txt"});
  ASSERT_NE(Process, nullptr);
  wchar_t Image[1024] = {};
  DWORD N = 1024;
  const bool Named = QueryFullProcessImageNameW(static_cast<HANDLE>(Process), 0, Image, &N) != 0;
  TerminateProcess(static_cast<HANDLE>(Process), 0);
  WaitForSingleObject(static_cast<HANDLE>(Process), 5000);
  CloseHandle(static_cast<HANDLE>(Process));
  DeleteFileForced(Decoy);
  ASSERT_TRUE(Named);
  EXPECT_TRUE(SameFileName(FromWide(Image, static_cast<int32_t>(N)), SystemProgramPath(u"notepad.exe")));
  wchar_t System[MAX_PATH] = {};
  GetSystemDirectoryW(System, MAX_PATH);
  EXPECT_TRUE(SameFileName(SystemProgramPath(u"notepad.exe"), FromWide(System) + u"\\notepad.exe"));
}

}  // namespace systemprograms_test
}  // namespace app
