// Folder listings, their errors, single-file parameters and times, known folders.
#include "foundation/kxFileUtilsEx.h"

#include <gtest/gtest.h>

#include "foundation/kxFileStream.h"
#include "foundation/win/WinApi.h"

namespace app {
namespace fileutilsex_test {

// Runs the folder listing, single-file query, time stamping and known-folder functions against
// real files. Before each test, SetUp rebuilds a small tree below the current folder, three files
// of five bytes and an empty subfolder, and TearDown deletes it. The expected counts, sizes and
// positions follow from exactly that content, so a change to the tree changes them too.
class FileUtilsExTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_kxFileUtilsEx();
    Initialize_kxFileStream();
  }
  void SetUp() override {
    Dir = GetCurrentFolder(true) + u"fux-tmp\\";
    // Clears what an interrupted earlier run may have left, since stray entries would upset the
    // counts.
    DeleteFolder(Dir);
    ASSERT_TRUE(ForceDirectories(Dir + u"empty"));
    for (const char16_t* N : {u"a.txt", u"b.dat", u"c.txt"}) {
      RefPtr<TStream> S = CreateFileForWrite(Dir + N, true);
      S->WriteAnsiString("12345");
    }
  }
  void TearDown() override { DeleteFolder(Dir); }
  std::u16string Dir;
};

// Stops the enumeration at its first entry; the expected result of 1 shows that this entry is
// still counted.
bool StopAfterFirst(void*, int32_t, const TFileParams&, bool& Stop) {
  Stop = true;
  return true;
}

TEST_F(FileUtilsExTest, Listings) {
  RefPtr<TList> L = New<TList>();
  EXPECT_EQ(ListFolder(Dir + u"empty", L), 0);
  EXPECT_EQ(ListFolderMask(Dir, u"*.none", L), 0);
  EXPECT_EQ(ListFolderMask(Dir, u"*.txt", L), 2);
  ASSERT_EQ(L->Count, 2);
  auto* F = static_cast<TFileInfo*>(L->Get(1));
  EXPECT_EQ(F->Index, 1);
  EXPECT_TRUE(F->IsFile);
  EXPECT_EQ(F->Params.Size, 5);
  // Holds for both matches: in "a.txt" and "c.txt" the dot is the second character, so the order
  // of the listing doesn't matter.
  EXPECT_EQ(F->Params.ExtPos, 2);
  EXPECT_EQ(ListFolder(Dir, L), 4);  // three files and the folder; "." and ".." never
  EXPECT_EQ(EnumFolder(nullptr, Dir, u"*.*", &StopAfterFirst), 1);
  EXPECT_THROW(ListFolder(Dir + u"missing\\deeper", L), EFolderNotFound);
}

TEST_F(FileUtilsExTest, ParamsAttributesTimes) {
  TFileParams P;
  ASSERT_TRUE(GetFileParams(Dir + u"b.dat", P));
  EXPECT_EQ(P.Name, u"b.dat");
  EXPECT_FALSE(P.IsDirectory);
  EXPECT_FALSE(GetFileParams(Dir + u"missing.bin", P));
  uint16_t A = 0;
  EXPECT_TRUE(TryGetFileAttributes(Dir + u"empty", A));
  EXPECT_NE(A & FileAttributeDirectory, 0);
  EXPECT_FALSE(TryGetFileAttributes(Dir + u"missing.bin", A));
  TSystemTime T;
  // 29 February is a valid date here because 2020 is a leap year.
  T.Year = 2020;
  T.Month = 2;
  T.Day = 29;
  T.Hour = 12;
  T.Minute = 34;
  T.Second = 56;
  EXPECT_TRUE(SetFileTimes(Dir + u"empty", T, T, T));  // a folder, through backup semantics
  EXPECT_TRUE(SetFileTimes(Dir + u"a.txt", T, T, T));
  ASSERT_TRUE(GetFileParams(Dir + u"a.txt", P));
  EXPECT_EQ(P.LastWriteTime.Year, 2020);
  EXPECT_EQ(P.LastWriteTime.Day, 29);
  EXPECT_EQ(P.LastWriteTime.Minute, 34);
  EXPECT_EQ(P.LastWriteTime.Second, 56);
  std::u16string Target;
  // Starts as true so that the check below proves the call clears it even when it returns false.
  bool Mount = true;
  EXPECT_FALSE(GetReparseTarget(Dir + u"empty", Target, Mount));
  EXPECT_FALSE(Mount);
  EXPECT_FALSE(IsReparsePoint(Dir + u"empty"));
}

TEST_F(FileUtilsExTest, KnownFolders) {
  EXPECT_FALSE(GetSystemRoot(false).empty());
  EXPECT_EQ(GetSystemRoot(true).back(), u'\\');
  EXPECT_NE(GetSystemRoot(false).back(), u'\\');
  EXPECT_TRUE(DirectoryExists(GetTempFolder(false)));
  for (int32_t K = 0; K <= 2; ++K) EXPECT_FALSE(GetKnownFolder(K, false).empty()) << K;
  EXPECT_EQ(GetKnownFolder(2, true).back(), u'\\');
}

}  // namespace fileutilsex_test
}  // namespace app
