// Dynamic libraries: loading by bare name from the system folder only, by path with macros,
// entry points, and reloading.
#include "foundation/kvLibUtils.h"

#include <gtest/gtest.h>

#include "foundation/SysLock.h"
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

// The loader tests' own library, built beside the test program; the current folder is moved
// to a folder of its own for each test (and back however the test ends).
class LibSearchTest : public LibUtilsTest {
protected:
  void SetUp() override {
    Initialize_SysLock();  // the process's library search folders are set at start-up
    Probe = ProgramFolder + u"qorprobe.dll";
    ASSERT_TRUE(FileExists(Probe));
    Saved = GetCurrentFolder(true);
    Cur = ProgramFolder + u"libsearch-current\\";
    DeleteFolder(Cur);
    ASSERT_TRUE(ForceDirectories(Cur + u"decoy"));
    ASSERT_TRUE(SetCurrentDirectoryW(AsWide(Cur)));
  }
  void TearDown() override {
    SetCurrentDirectoryW(AsWide(Saved));
    DeleteFolder(Cur);
    DeleteFolder(ProgramFolder + u"decoy");
  }
  void PlaceCopy(const std::u16string& Path) {
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(Path, false)));
    ASSERT_TRUE(CopyFileW(AsWide(Probe), AsWide(Path), FALSE));
  }
  static std::u16string LoadedFrom(void* Module) {
    wchar_t Buf[1024] = {};
    const DWORD N = GetModuleFileNameW(static_cast<HMODULE>(Module), Buf, 1024);
    return FromWide(Buf, static_cast<int32_t>(N));
  }
  std::u16string Probe, Saved, Cur;
};

TEST_F(LibSearchTest, ARelativePathComesFromTheProgramFolderNeverTheCurrentOne) {
  PlaceCopy(Cur + u"decoy\\qorprobe-rel.dll");
  // Only the current folder has it: not loaded (a plain search took the decoy).
  void* M = LoadLib(u"decoy\\qorprobe-rel.dll");
  EXPECT_EQ(M, nullptr);
  UnloadLib(M);
  // The program's folder has it too: that one is loaded, with "/" as separator as well.
  PlaceCopy(ProgramFolder + u"decoy\\qorprobe-rel.dll");
  for (const char16_t* Name : {u"decoy\\qorprobe-rel.dll", u"decoy/qorprobe-rel.dll", u"./decoy/../decoy/qorprobe-rel.dll"}) {
    M = LoadLib(Name);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(SameFileName(LoadedFrom(M), ProgramFolder + u"decoy\\qorprobe-rel.dll"));
    auto Fn = reinterpret_cast<int (*)()>(GetLibProc(M, "QorProbe"));
    ASSERT_NE(Fn, nullptr);
    EXPECT_EQ(Fn(), 65);
    UnloadLib(M);
  }
}

TEST_F(LibSearchTest, TheProcessSearchesNoLongerTheCurrentFolder) {
  // Any library loaded by name, by this program or by a library it uses, is looked for in the
  // program's and the system folder only.
  PlaceCopy(Cur + u"qorprobe-bare.dll");
  HMODULE M = LoadLibraryW(L"qorprobe-bare.dll");
  EXPECT_EQ(M, nullptr);
  if (M) FreeLibrary(M);
  // A plain load of a full path still works.
  M = LoadLibraryW(AsWide(Cur + u"qorprobe-bare.dll"));
  EXPECT_NE(M, nullptr);
  if (M) FreeLibrary(M);
}

TEST_F(LibSearchTest, ALibraryFromItsFolderByFullOrRelativePath) {
  PlaceCopy(Cur + u"decoy\\qorprobe-7.dll");
  void* M = LoadLibFromFolder(Cur + u"decoy\\qorprobe-7.dll");
  ASSERT_NE(M, nullptr);
  EXPECT_TRUE(SameFileName(LoadedFrom(M), Cur + u"decoy\\qorprobe-7.dll"));
  UnloadLib(M);
  // A relative path is the program's folder's, as for LoadLib.
  EXPECT_EQ(LoadLibFromFolder(u"decoy\\qorprobe-7.dll"), nullptr);
  EXPECT_EQ(LoadLibFromFolder(u""), nullptr);
  EXPECT_EQ(VersionedLibFileName(u"qorprobe", 7), u"qorprobe-7.dll");
  EXPECT_EQ(VersionedLibFileName(u"", 7), u"");
}

}  // namespace libutils_test
}  // namespace app
