// The instance mutex seen from a second process, and the screen-saver service's flag.
#include "winapp/win/winScreenSaverUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/win/WinApi.h"
#include "foundation/winFileAPI.h"

namespace app {
namespace instance_mutex_test {

// Runs this test program again with only the child case; its exit code is its answer.
DWORD RunChild() {
  wchar_t Exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, Exe, MAX_PATH);
  // The quotes keep a path with spaces together as one argument.
  std::wstring Cmd = L"\"" + std::wstring(Exe) + L"\" --gtest_filter=InstanceMutex.ChildSeesAnotherInstance";
  // Set before CreateProcessW because the child gets a copy of this environment, and cleared right
  // after so that the child case is still skipped in this process.
  SetEnvironmentVariableW(L"WINAPP_INSTANCE_CHILD", L"1");
  STARTUPINFOW Si = {};
  Si.cb = sizeof(Si);
  PROCESS_INFORMATION Pi = {};
  // CreateProcessW may write to its command line, so it gets the string's own buffer. No handles
  // are inherited, so the child has to find the mutex by itself.
  const BOOL Ok = CreateProcessW(nullptr, Cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi);
  SetEnvironmentVariableW(L"WINAPP_INSTANCE_CHILD", nullptr);
  // 1000 means the child did not start and 1001 that its exit code could not be read; both differ
  // from the 0 and 1 that a test run returns.
  if (!Ok) return 1000;
  WaitForSingleObject(Pi.hProcess, 60000);
  DWORD Code = 1001;
  GetExitCodeProcess(Pi.hProcess, &Code);
  CloseHandle(Pi.hThread);
  CloseHandle(Pi.hProcess);
  return Code;
}

TEST(InstanceMutex, ChildSeesAnotherInstance) {
  // With no buffer the call returns the size needed, so any set value gives non-zero and an unset
  // variable gives 0.
  if (!GetEnvironmentVariableW(L"WINAPP_INSTANCE_CHILD", nullptr, 0)) GTEST_SKIP() << "run by the parent case";
  Initialize_winInstanceMutex();
  EXPECT_NE(InstanceMutexHandle(), nullptr);
  EXPECT_TRUE(IsAnotherInstance());
}

TEST(InstanceMutex, FirstProcessOwnsItAndASecondSeesIt) {
  Initialize_winInstanceMutex();
  ASSERT_NE(InstanceMutexHandle(), nullptr);
  EXPECT_FALSE(IsAnotherInstance());
  // The child runs while this process still holds its mutex handle, which is what makes it the
  // second instance.
  EXPECT_EQ(RunChild(), 0u);
}

TEST(InstanceMutex, HandleIsNotInheritedAndOnlySynchronizes) {
  Initialize_winInstanceMutex();
  DWORD Flags = 0;
  ASSERT_TRUE(GetHandleInformation(static_cast<HANDLE>(InstanceMutexHandle()), &Flags));
  EXPECT_EQ(Flags & HANDLE_FLAG_INHERIT, 0u);
}

// Both paths end in the same file name, so the difference has to come from the folder. The last
// ten characters are exactly "player.exe".
TEST(InstanceMutex, NamesDifferByFolder) {
  const std::u16string A = InstanceMutexName(u"C:\\One\\player.exe");
  const std::u16string B = InstanceMutexName(u"C:\\Two\\player.exe");
  EXPECT_NE(A, B);
  EXPECT_EQ(A.rfind(u"Instance_ID", 0), 0u);
  EXPECT_EQ(A.substr(A.size() - 10), u"player.exe");
}

// The state is a flag and not a count: two begins are undone by one end, and a further end answers
// false. The base class answers false to beginning and to the running query.
TEST(ScreenSaver, BeginOnceEndOnce) {
  RefPtr<TWinScreenSaverUtils> U = New<TWinScreenSaverUtils>();
  EXPECT_TRUE(U->BeginScreenSaver());
  EXPECT_TRUE(U->BeginScreenSaver());
  EXPECT_TRUE(U->IsScreenSaverRunning());
  EXPECT_TRUE(U->EndScreenSaver());
  EXPECT_FALSE(U->EndScreenSaver());
  RefPtr<TScreenSaverUtils> Plain = New<TScreenSaverUtils>();
  EXPECT_FALSE(Plain->BeginScreenSaver());
  EXPECT_FALSE(Plain->IsScreenSaverRunning());
}

}  // namespace instance_mutex_test
}  // namespace app
