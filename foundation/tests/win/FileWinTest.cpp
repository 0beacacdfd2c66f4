// Files under Windows: long paths through the file-system API, the file error family and its
// messages, forced deletion, folder trees and environment variables.
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/winFileAPI.h"
#include "foundation/win/WinApi.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace filewin_test {

// Checks the file wrappers against real files in a work folder below the current folder. SetUp
// empties and remakes that folder before each test and TearDown removes it, so the tests share no
// files. Dir ends in a backslash, and the tests append names to it directly. Streams and handles
// have to be closed before a file is read back, moved or deleted, which is why many streams live
// in a block of their own or are reset early.
class FileWinTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_kxFileStream(); }
  static void TearDownTestSuite() { FinalizeModules(); }
  void SetUp() override {
    Dir = GetCurrentFolder(true) + u"filewin-tmp\\";
    // Clears what an aborted run may have left. The result is not checked, since normally there is
    // nothing to delete.
    DeleteFolder(Dir);
    // If this fails, the test body is skipped but TearDown still runs.
    ASSERT_TRUE(ForceDirectories(Dir));
  }
  void TearDown() override { DeleteFolder(Dir); }
  std::u16string Dir;
};

TEST_F(FileWinTest, LongPathCreateWriteReadDelete) {
  // Two nested folders and a file name that together pass 248 (and the classic 260) characters.
  const std::u16string Folder = Dir + std::u16string(120, u'f') + u"\\" + std::u16string(120, u'g');
  const std::u16string Name = Folder + u"\\" + std::u16string(40, u'n') + u".dat";
  // The part after Dir alone has 120 + 1 + 120 + 1 + 40 + 4 = 286 characters, so the limit is
  // passed wherever the tests run, while each single name stays below 255.
  ASSERT_GE(Length(Name), 248);
  ASSERT_TRUE(ForceDirectories(Folder));
  EXPECT_TRUE(DirectoryExists(Folder));
  {
    // The block closes the stream before the file is read back and deleted.
    RefPtr<TFileStream> F = New<TFileStream>(Name, GenericRead | GenericWrite, static_cast<uint8_t>(FileShareRead),
                                             static_cast<uint8_t>(CreateAlways));
    F->WriteAnsiString("long path content");
  }
  EXPECT_TRUE(FileExists(Name));
  std::vector<uint8_t> B;
  ASSERT_TRUE(LoadFileBytes(Name, B));
  EXPECT_EQ(std::string(B.begin(), B.end()), "long path content");
  // The same file through a relative long name with "/" and "..", made absolute and normal.
  const std::u16string Cur = GetCurrentFolder(true);
  std::u16string Rel = Name.substr(Cur.size());
  // No folder x exists, so the ".." has to be resolved in the text of the path. The relative name
  // has 7 + 12 + 286 = 305 characters and is thus long even before it is made absolute.
  Rel = u"./x/../" + Rel;
  for (char16_t& C : Rel)
    if (C == u'\\') C = u'/';
  ASSERT_GE(Length(Rel), 248);
  EXPECT_TRUE(FileExists(Rel));
  DeleteFileForced(Name);
  EXPECT_FALSE(FileExists(Name));
  // Deleting the outer folder must take the nested one with it.
  EXPECT_TRUE(DeleteFolder(Dir + std::u16string(120, u'f')));
  EXPECT_FALSE(DirectoryExists(Folder));
}

TEST_F(FileWinTest, LongPathsAreMovedAndReplaced) {
  const std::u16string Folder = Dir + std::u16string(120, u'f') + u"\\" + std::u16string(120, u'g');
  const std::u16string From = Folder + u"\\" + std::u16string(40, u'n') + u".dat";
  const std::u16string To = Folder + u"\\" + std::u16string(40, u'm') + u".dat";
  ASSERT_GE(Length(From), 260);
  ASSERT_TRUE(ForceDirectories(Folder));
  // The two files get different contents, so the text read back later shows which of them survived
  // the move.
  for (const std::u16string& Name : {From, To}) {
    RefPtr<TFileStream> F = New<TFileStream>(Name, GenericRead | GenericWrite, static_cast<uint8_t>(FileShareRead),
                                             static_cast<uint8_t>(CreateAlways));
    F->WriteAnsiString(Name == From ? "moved" : "replaced");
  }
  EXPECT_TRUE(FileAPI->MoveFileEx(From, To, MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(FileExists(From));
  std::vector<uint8_t> B;
  ASSERT_TRUE(LoadFileBytes(To, B));
  EXPECT_EQ(std::string(B.begin(), B.end()), "moved");
  // No replace flag is needed here: the first move left nothing under the name From.
  EXPECT_TRUE(FileAPI->MoveFileEx(To, From, 0));
  EXPECT_TRUE(FileExists(From));
  EXPECT_TRUE(DeleteFolder(Dir + std::u16string(120, u'f')));
}

TEST_F(FileWinTest, FileErrorFamily) {
  const std::u16string Missing = Dir + u"missing.bin";
  try {
    FileOpen(Missing, GenericRead, static_cast<uint8_t>(FileShareRead), static_cast<uint8_t>(OpenExisting));
    FAIL();
  } catch (const EFileOpenError& E) {
    // A failed open reports only the path, with error code 0, unlike the calls below.
    EXPECT_EQ(E.GetMessage(), Missing);
    EXPECT_EQ(E.ErrorCode, 0u);
  }
  // Failures of the raising wrappers carry the system's code and text.
  const struct {
    const char* What;
    void (*Fn)();
  } Calls[] = {
      {"seek", [] { FileSeek(InvalidHandleValue(), 0, FileBegin); }},
      {"size", [] { FileGetSize(InvalidHandleValue()); }},
      {"read", [] { uint8_t B[4]; FileRead(InvalidHandleValue(), B, 0, 4); }},
      {"write", [] { FileWrite(InvalidHandleValue(), "abcd", 0, 4); }},
  };
  for (const auto& C : Calls) {
    try {
      C.Fn();
      // ADD_FAILURE does not leave the test, so the remaining calls are still tried.
      ADD_FAILURE() << C.What;
    } catch (const EFileError& E) {
      EXPECT_EQ(E.ErrorCode, static_cast<uint32_t>(ERROR_INVALID_HANDLE)) << C.What;
      EXPECT_EQ(E.GetMessage(), SysErrorMessage(ERROR_INVALID_HANDLE)) << C.What;
      // Without this check, the comparison above would also pass if both messages were empty.
      EXPECT_FALSE(E.GetMessage().empty()) << C.What;
    }
  }
  EXPECT_THROW(FileSeek(InvalidHandleValue(), 0, FileBegin), EFileSeekError);
  // Closing a handle twice.
  void* H = FileOpen(Dir + u"c.bin", GenericWrite, 0, static_cast<uint8_t>(CreateAlways));
  // Nothing may be opened between the two closes: the system could give the same handle value to
  // the new object, and the second close would then succeed.
  FileClose(H);
  try {
    FileClose(H);
    FAIL();
  } catch (const EFileAccessError& E) {
    EXPECT_EQ(E.ErrorCode, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  }
  {
    uint8_t B[4];
    EXPECT_THROW(FileRead(InvalidHandleValue(), B, 0, 4), EFileReadError);
    EXPECT_THROW(FileWrite(InvalidHandleValue(), B, 0, 4), EFileWriteError);
  }
  // A file stream reports the file error as a stream error with the same message.
  RefPtr<TFileStream> S = New<TFileStream>(Dir + u"ro.bin", GenericRead, static_cast<uint8_t>(FileShareRead),
                                           static_cast<uint8_t>(CreateAlways));
  // The stream was opened for reading only, so the system refuses the write with access denied.
  // The handler catches the base class and then checks for the write error itself.
  try {
    S->WriteAnsiString("x");
    FAIL();
  } catch (const EStreamError& E) {
    EXPECT_TRUE(Is<EStreamWriteError>(&E));
    EXPECT_EQ(E.GetMessage(), SysErrorMessage(ERROR_ACCESS_DENIED));
  }
}

TEST_F(FileWinTest, ForcedDeleteAndFileSize) {
  const std::u16string Name = Dir + u"locked.txt";
  RefPtr<TStream> W = CreateFileForWrite(Name, true);
  W->WriteAnsiString("0123456789");
  // Held open without delete sharing: the deletion fails with the sharing violation.
  FileSetSize(static_cast<TFileStream*>(W.Get())->Handle, 4);
  // Cutting the file through its handle leaves the stream's position alone: it stays at 10, beyond
  // the new end at 4.
  EXPECT_EQ(W->GetPosition(), 10);
  EXPECT_EQ(W->GetSize(), 4);
  ASSERT_TRUE(FileAPI->SetFileAttributes(Name, FileAttributeReadOnly));
  try {
    DeleteFileForced(Name);
    FAIL();
  } catch (const EFileAccessError& E) {
    EXPECT_EQ(E.GetMessage().substr(0, 3), u"32 ");
    // The message is the system's error code, a space and the path; 32 is the sharing violation.
    EXPECT_EQ(E.GetMessage(), u"32 " + Name);
  }
  // The read-only attribute must still be set after the failed deletion. The mask ignores other
  // attributes the file may have.
  EXPECT_EQ(FileAPI->GetFileAttributes(Name) & FileAttributeReadOnly, FileAttributeReadOnly);
  // Releasing the stream closes the handle that blocked the deletion.
  W.Reset();
  DeleteFileForced(Name);  // read-only, no longer open
  EXPECT_FALSE(FileExists(Name));
  // Deleting a file that is already gone is not an error.
  EXPECT_NO_THROW(DeleteFileForced(Name));
  // A tree with a read-only file and a read-only folder goes as a whole.
  ASSERT_TRUE(ForceDirectories(Dir + u"t\\ro"));
  CreateFileForWrite(Dir + u"t\\ro\\f.txt", true).Reset();
  ASSERT_TRUE(FileAPI->SetFileAttributes(Dir + u"t\\ro\\f.txt", FileAttributeReadOnly));
  // Windows refuses to remove a read-only folder or file, so DeleteFolder has to deal with the
  // attribute at both levels.
  ASSERT_TRUE(FileAPI->SetFileAttributes(Dir + u"t\\ro", FileAttributeReadOnly | FileAttributeDirectory));
  EXPECT_TRUE(DeleteFolder(Dir + u"t\\"));
  EXPECT_FALSE(DirectoryExists(Dir + u"t"));
  // Relies on the machine having no drive Q.
  EXPECT_FALSE(ForceDirectories(u"Q:\\no\\such\\drive"));
  EXPECT_FALSE(ForceDirectories(u""));
  // A folder has no version information; all bits set is the answer for that.
  EXPECT_EQ(FileAPI->GetFileVersion(Dir), 0xFFFFFFFFu);
}

TEST_F(FileWinTest, EnvironmentAndProgramName) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QOR_TEST_VAR", L"value 1"));
  // Setting a null value removes the variable, so later tests do not see it, even if this one ends
  // early.
  ScopeExit Unset([] { SetEnvironmentVariableW(L"QOR_TEST_VAR", nullptr); });
  EXPECT_EQ(GetEnvVar(u"QOR_TEST_VAR"), u"value 1");
  EXPECT_EQ(GetEnvVar(u"%QOR_TEST_VAR%"), u"value 1");
  // The percent signs count only as a pair around the name. A lone "%" is both first and last
  // character and must not be taken for such a pair.
  EXPECT_EQ(GetEnvVar(u"%QOR_TEST_VAR"), u"");
  EXPECT_EQ(GetEnvVar(u"QOR_UNDEFINED_VAR_X"), u"");
  EXPECT_EQ(GetEnvVar(u"%"), u"");
  // Unlike GetEnvVar, which gives an empty text for an unknown variable, the expansion leaves the
  // unknown macro as it stands.
  EXPECT_EQ(ExpandEnvVars(u"a%QOR_TEST_VAR%b%QOR_UNDEFINED_VAR_X%"), u"avalue 1b%QOR_UNDEFINED_VAR_X%");
  EXPECT_EQ(ExpandEnvVars(u""), u"");
  // Holds only while the test program is built under this name.
  EXPECT_TRUE(SameFileName(ExtractFileName(ProgramFileName), u"foundation_tests.exe"));
  EXPECT_EQ(ProgramFolder, ExtractFilePath(ProgramFileName, true));
  EXPECT_EQ(ProgramFolder.back(), u'\\');
}

}  // namespace filewin_test
}  // namespace app
