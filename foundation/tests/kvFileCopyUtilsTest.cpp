// File copier: block sizes, progress, cancelling, overwrite decisions that leave the existing
// destination alone, counting only, folder trees, and carried-over times.
#include "foundation/kvFileCopyUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"

namespace app {
namespace copier_test {

// Runs the file copier on real files in a scratch folder under the current one. SetUp removes what
// an aborted run may have left before creating the folder anew, and TearDown first clears the
// attributes of dst.bin, since a read-only file could stop the deletion. Tests write sources, copy
// them with a fresh copier and check the result code, the bytes on disk and the progress calls
// that TProgressLog recorded. The codes seen here are 0 for copied, 1 for cancelled or declined, 2
// for an unusable source and 3 for a refused destination.
class CopierTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_kxFileUtilsEx();
    Initialize_kxFileStream();
  }
  void SetUp() override {
    Dir = GetCurrentFolder(true) + u"copier-tmp\\";
    DeleteFolder(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
  }
  void TearDown() override {
    SetFileAttributesSafe(Dir + u"dst.bin", 0);
    DeleteFolder(Dir);
  }
  static void Write(const std::u16string& Name, const std::string& Text) {
    // The folders must exist before the file is created, which lets the tree test name files in
    // new subfolders directly.
    ForceDirectories(ExtractFilePath(Name, false));
    RefPtr<TStream> S = CreateFileForWrite(Name, true);
    S->WriteAnsiString(Text);
  }
  static std::string Read(const std::u16string& Name) {
    std::vector<uint8_t> B;
    // Keeps a file that can't be loaded apart from an empty one, which reads as "".
    if (!LoadFileBytes(Name, B)) return "<missing>";
    return std::string(B.begin(), B.end());
  }
  std::u16string Dir;
};

struct TProgressLog {
  std::vector<std::pair<int64_t, int64_t>> Calls;
  int32_t CancelAt = -1;
  bool Answer = false;
  int32_t Asked = 0;
  void Progress(void*, const std::u16string&, const std::u16string&, int64_t Pos, int64_t Size, bool& Cancel) {
    Calls.emplace_back(Pos, Size);
    // The call just recorded has index size - 1, so CancelAt = 0 cancels at the first report; the
    // default of -1 matches no index.
    if (Length(Calls) - 1 == CancelAt) Cancel = true;
  }
  bool Confirm(void*, const std::u16string&, const std::u16string&) {
    ++Asked;
    return Answer;
  }
};

TEST_F(CopierTest, BlockSizesAndProgress) {
  const std::string Data(40000, 'x');
  Write(Dir + u"src.bin", Data);
  // A BufferSize of 0 falls back to 16384 bytes, a huge one is cut to 16777216, and 20000 lies
  // between and is used as it is.
  const struct {
    int32_t BufferSize;
    int32_t Block;
  } Cases[] = {{0, 16384}, {100000000, 16777216}, {20000, 20000}};
  for (const auto& C : Cases) {
    RefPtr<TFileCopier> Cp = New<TFileCopier>();
    TProgressLog Log;
    Cp->BufferSize = C.BufferSize;
    // The second and third rounds find dst.bin from the round before and would be refused without
    // this.
    Cp->Overwrite = true;
    Cp->OnProgress = BindMethod<&TProgressLog::Progress>(&Log);
    EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"dst.bin"), 0);
    EXPECT_EQ(Length(Cp->Buffer), C.Block);
    std::vector<std::pair<int64_t, int64_t>> Expected;
    // Progress is reported at the start of each block and once more at the end: blocks of 16384
    // give 0, 16384, 32768 and then 40000.
    for (int64_t P = 0; P < 40000; P += C.Block) Expected.emplace_back(P, 40000);
    Expected.emplace_back(40000, 40000);
    EXPECT_EQ(Log.Calls, Expected) << C.BufferSize;
    EXPECT_EQ(Read(Dir + u"dst.bin"), Data);
    EXPECT_EQ(Cp->Total, 40000);
  }
}

TEST_F(CopierTest, EmptySourceAndCancel) {
  Write(Dir + u"empty.bin", "");
  Write(Dir + u"src.bin", std::string(50000, 'y'));
  RefPtr<TFileCopier> Cp = New<TFileCopier>();
  TProgressLog Log;
  Cp->OnProgress = BindMethod<&TProgressLog::Progress>(&Log);
  EXPECT_EQ(Cp->CopyFile(Dir + u"empty.bin", Dir + u"out.bin"), 0);
  EXPECT_EQ(Read(Dir + u"out.bin"), "");
  // With no blocks to copy, the closing report is the only one.
  EXPECT_EQ(Log.Calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
  Log.Calls.clear();
  // Cancels at the first report, at position 0. The copier must then leave no destination file
  // behind.
  Log.CancelAt = 0;
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"cancelled.bin"), 1);
  EXPECT_FALSE(FileExists(Dir + u"cancelled.bin"));
}

TEST_F(CopierTest, OverwriteDecisions) {
  Write(Dir + u"src.bin", "new content");
  Write(Dir + u"dst.bin", "old content");
  ForceDirectories(Dir + u"folder");
  RefPtr<TFileCopier> Cp = New<TFileCopier>();
  TProgressLog Log;
  // Refused or declined: the existing destination stays exactly as it was.
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"dst.bin"), 3);
  EXPECT_EQ(Read(Dir + u"dst.bin"), "old content");
  // Without a handler an existing destination was refused with 3; with one, the answer decides,
  // and a "no" gives 1.
  Cp->OnConfirmOverwrite = BindMethod<&TProgressLog::Confirm>(&Log);
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"dst.bin"), 1);
  EXPECT_EQ(Log.Asked, 1);
  EXPECT_EQ(Read(Dir + u"dst.bin"), "old content");
  // A folder in the destination's place is refused with 3 and must survive the attempt.
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"folder"), 3);
  EXPECT_TRUE(DirectoryExists(Dir + u"folder"));
  EXPECT_EQ(Cp->CopyFile(Dir + u"missing.bin", Dir + u"x.bin"), 2);
  EXPECT_EQ(Cp->CopyFile(Dir + u"folder", Dir + u"x.bin"), 2);
  EXPECT_FALSE(FileExists(Dir + u"x.bin"));
  // A "yes" from the handler is enough to replace the file, though Overwrite is still off.
  Log.Answer = true;
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"dst.bin"), 0);
  EXPECT_EQ(Read(Dir + u"dst.bin"), "new content");
  // A read-only destination with Overwrite set is replaced.
  Write(Dir + u"src.bin", "third");
  // Asserted, because with a writable file the copy below would prove nothing about read-only
  // ones.
  ASSERT_TRUE(SetFileAttributesSafe(Dir + u"dst.bin", FileAttributeReadOnly));
  Cp->Overwrite = true;
  Cp->CopyAttributes = false;
  EXPECT_EQ(Cp->CopyFile(Dir + u"src.bin", Dir + u"dst.bin"), 0);
  EXPECT_EQ(Read(Dir + u"dst.bin"), "third");
  EXPECT_EQ(CopyOneFile(Dir + u"src.bin", Dir + u"dst.bin", true, true, false), 3);
}

TEST_F(CopierTest, TreesCountedAndCopied) {
  Write(Dir + u"src\\a.txt", "12345");
  Write(Dir + u"src\\sub\\b.txt", "123");
  Write(Dir + u"src\\sub\\deeper\\c.txt", "1234567");
  RefPtr<TList> List = New<TList>();
  RefPtr<TFileCopier> Count = New<TFileCopier>();
  // Counting walks the whole tree and adds up the sizes, 5 + 3 + 7 = 15, without creating the
  // destination or adding to List.
  Count->CountOnly = true;
  EXPECT_TRUE(Count->CopyFolder(Dir + u"src\\", Dir + u"dst\\", List));
  EXPECT_EQ(Count->Total, 15);
  EXPECT_FALSE(DirectoryExists(Dir + u"dst"));
  EXPECT_EQ(List->Count, 0);
  RefPtr<TFileCopier> Cp = New<TFileCopier>();
  EXPECT_TRUE(Cp->CopyFolder(Dir + u"src\\", Dir + u"dst\\", List));
  EXPECT_EQ(Cp->FilesCopied, 3);
  EXPECT_EQ(Read(Dir + u"dst\\sub\\deeper\\c.txt"), "1234567");
  EXPECT_EQ(Read(Dir + u"dst\\a.txt"), "12345");
  TFileParams S, D;
  ASSERT_TRUE(GetFileParams(Dir + u"src\\a.txt", S));
  ASSERT_TRUE(GetFileParams(Dir + u"dst\\a.txt", D));
  EXPECT_EQ(D.Size, 5);
  EXPECT_EQ(D.LastWriteTime.Year, S.LastWriteTime.Year);
  EXPECT_EQ(D.LastWriteTime.Minute, S.LastWriteTime.Minute);
  EXPECT_EQ(D.LastWriteTime.Second, S.LastWriteTime.Second);
}

}  // namespace copier_test
}  // namespace app
