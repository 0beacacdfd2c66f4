// Dynamic libraries: loading by bare name from the system folder only, by path with macros,
// entry points, and reloading.
#include "winapp/kvLibUtils.h"

#include <gtest/gtest.h>

#include "foundation/kvFileUtils.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/win/WinApi.h"

namespace app {
namespace libutils_test {

class LibUtilsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_kvFileUtils();
    Initialize_kxFileStream();
  }
};

TEST_F(LibUtilsTest, LoadGetProcAndReload) {
  EXPECT_EQ(TLib::GetProc(nullptr, u"GetTickCount"), nullptr);
  RefPtr<TLib> L = New<TLib>(u"kernel32.dll", false);
  ASSERT_NE(L->Module, nullptr);
  EXPECT_EQ(L->LoadedPath, u"kernel32.dll");
  EXPECT_NE(TLib::GetProc(L, u"GetTickCount"), nullptr);
  EXPECT_EQ(TLib::GetProc(L, u"NoSuchExport_q"), nullptr);
  EXPECT_TRUE(L->Load(u"version.dll", false));
  EXPECT_EQ(L->FileName, u"version.dll");
  EXPECT_NE(TLib::GetProc(L, u"GetFileVersionInfoSizeW"), nullptr);
  EXPECT_EQ(TLib::GetProc(L, u"GetTickCount"), nullptr);
  // A missing file by path: not loaded, the names kept.
  EXPECT_FALSE(L->Load(u"%APPPATH%\\no-such-library.dll", true));
  EXPECT_EQ(L->FileName, u"%APPPATH%\\no-such-library.dll");
  EXPECT_EQ(L->LoadedPath, ProgramFolder + u"no-such-library.dll");
  EXPECT_EQ(L->Module, nullptr);
  EXPECT_EQ(TLib::GetProc(L, u"GetTickCount"), nullptr);
  ReleaseLib(L);
  EXPECT_EQ(L, nullptr);
}

TEST_F(LibUtilsTest, BareNamesComeFromTheSystemFolderOnly) {
  // Something named like a library in the current and the program folder is never searched
  // for a bare name; by its path it is found (and refused as no library).
  const std::u16string Cur = GetCurrentFolder(true) + u"qorfake-lib.dll";
  const std::u16string App = ProgramFolder + u"qorfake-lib.dll";
  for (const std::u16string& P : {Cur, App}) {
    RefPtr<TStream> S = CreateFileForWrite(P, true);
    S->WriteAnsiString("not a library");
  }
  SetLastError(0);
  EXPECT_EQ(LoadLib(u"qorfake-lib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadLib(Cur), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  DeleteFileForced(Cur);
  if (FileExists(App)) DeleteFileForced(App);
}

}  // namespace libutils_test
}  // namespace app
