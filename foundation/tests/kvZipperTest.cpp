// ZIP extraction of archives made by the tests' ZIP writer (stored and raw-deflate data, ZIP64
// fields, data descriptors, comments), checking the files written and the error texts.
#include "foundation/kvZipper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/tests/ZipTestWriter.h"

namespace app {
namespace zipper_test {

// Extracts archives built in memory and checks the files on disk, the entry list and the error
// texts. Extract saves the bytes as test.zip, points a TUnZipper at it and turns an EZipError into
// a returned string, so an empty string means success. Tests that inspect entries or set options
// pass their own unzipper, and the others get a fresh one. Everything happens in a temporary
// folder that is deleted before and after each test.
class ZipperTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_kxFileStream(); }
  void SetUp() override {
    Dir = GetCurrentFolder(true) + u"zip-tmp\\";
    DeleteFolder(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    // Only the name is set here; the folder itself has to come from the extraction.
    Out = Dir + u"out";
  }
  void TearDown() override { DeleteFolder(Dir); }

  std::u16string WriteArchive(const std::string& Bytes) {
    const std::u16string Name = Dir + u"test.zip";
    RefPtr<TStream> S = CreateFileForWrite(Name, true);
    S->WriteAnsiString(Bytes);
    return Name;
  }
  // Extracts into Out; the error text, empty when none.
  std::u16string Extract(const std::string& Bytes, TUnZipper& U) {
    U.FileName = UnicodeToUtf8(WriteArchive(Bytes));
    U.OutputPath = UnicodeToUtf8(Out);
    try {
      // Only EZipError becomes a result. An exception of another type leaves Extract and fails the
      // test.
      U.UnZipAllFiles();
    } catch (const EZipError& E) {
      return E.GetMessage();
    }
    return std::u16string();
  }
  std::u16string Extract(const std::string& Bytes) {
    TUnZipper U;
    return Extract(Bytes, U);
  }
  std::string Content(const std::u16string& Rel) {
    std::vector<uint8_t> B;
    // The marker keeps a file that was not written apart from one that was written empty.
    if (!LoadFileBytes(Out + u"\\" + Rel, B)) return "<missing>";
    return std::string(B.begin(), B.end());
  }
  bool Exists(const std::u16string& Rel) { return FileExists(Out + u"\\" + Rel); }

  std::u16string Dir, Out;
};

// Gives repeatable text from 23 consecutive characters starting at Seed. With 'a' it begins a, h,
// o, v, f, since the offsets are 0, 7, 14, 21 and 28 % 23 = 5. The I / 13 term shifts the pattern
// slowly, so it does not simply repeat every 23 characters.
std::string Text(size_t N, char Seed) {
  std::string S;
  for (size_t I = 0; I < N; ++I) S.push_back(char(Seed + (I * 7 + I / 13) % 23));
  return S;
}

// The register is carried uninverted between calls, so pieces chain; the check value of
// "123456789" is the published one.
TEST(ZipCrcTest, UpdateCrc32ChainsOverPieces) {
  const uint8_t* Digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, Digits, 9), 0xCBF43926u);
  // The second call takes the raw result of the first, and the inversion comes once, after the
  // last piece.
  EXPECT_EQ(~UpdateCrc32(UpdateCrc32(0xFFFFFFFFu, Digits, 4), Digits + 4, 5), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, Digits, 0), 0x12345678u);
}

TEST_F(ZipperTest, StoredDeflatedFoldersAndDates) {
  const std::string A = Text(100000, 'a'), B = Text(5000, 'A');
  TUnZipper U;
  ASSERT_EQ(Extract(MakeZip({{"stored.txt", B, 0},
                             {"sub/", "", 0},
                             {"sub/deep/deflated.bin", A, 8},
                             {"empty.txt", "", 0}}),
                    U),
            u"");
  EXPECT_EQ(Content(u"stored.txt"), B);
  EXPECT_EQ(Content(u"sub\\deep\\deflated.bin"), A);
  EXPECT_EQ(Content(u"empty.txt"), "");
  EXPECT_TRUE(DirectoryExists(Out + u"\\sub"));
  ASSERT_EQ(U.Entries->Count(), 4);
  // An entry has two names: the one on disk uses backslashes, the one in the archive keeps its
  // slashes.
  EXPECT_EQ(U.Entries->Get(2)->GetDiskFileName(), "sub\\deep\\deflated.bin");
  EXPECT_EQ(U.Entries->Get(2)->GetArchiveFileName(), "sub/deep/deflated.bin");
  EXPECT_EQ(U.Entries->Get(2)->Size, A.size());
  TSystemTime T;
  DateTimeToSystemTime(U.Entries->Get(0)->DateTime, T);
  EXPECT_EQ(T.Year, 2024);
  EXPECT_EQ(T.Month, 5);
  EXPECT_EQ(T.Day, 17);
  EXPECT_EQ(T.Hour, 13);
  EXPECT_EQ(T.Minute, 45);
  EXPECT_EQ(T.Second, 30);
  EXPECT_TRUE(U.Entries->Get(1)->IsDirectory());
}

// The data would fit ordinary 32-bit fields, so this tests the reading of ZIP64 fields, not large
// files.
TEST_F(ZipperTest, Zip64SizesAndOffsets) {
  const std::string A = Text(70000, 'k'), B = Text(300, 'K');
  TUnZipper U;
  TEntrySpec E1{"big.bin", A, 8};
  E1.Zip64 = true;
  TEntrySpec E2{"small.txt", B, 0};
  E2.Zip64 = true;
  ASSERT_EQ(Extract(MakeZip({E1, E2}, "", true), U), u"");
  EXPECT_EQ(Content(u"big.bin"), A);
  EXPECT_EQ(Content(u"small.txt"), B);
  ASSERT_EQ(U.Entries->Count(), 2);
  EXPECT_EQ(U.Entries->Get(0)->Size, A.size());
  // The first entry starts the archive, so an offset above zero shows that the second entry's own
  // position was read.
  EXPECT_GT(U.Entries->Get(1)->HdrPos, 0);
}

TEST_F(ZipperTest, LongCommentFoundByScan) {
  // 65535 is the most the 16-bit comment length can hold, which puts the 22-byte end record as far
  // from the end of the file as it can be. The text uses characters from '0' to 'F', so it cannot
  // contain the "PK" that starts a ZIP signature.
  const std::string Comment = Text(65535, '0');
  TUnZipper U;
  ASSERT_EQ(Extract(MakeZip({{"a.txt", "alpha", 8}}, Comment), U), u"");
  EXPECT_EQ(Content(u"a.txt"), "alpha");
  EXPECT_EQ(U.FileComment, Comment);
}

TEST_F(ZipperTest, EscapingAndLinkEntriesAreNotWritten) {
  TEntrySpec Link{"link", "../../outside.txt", 0, 0, 3, 0xA1FFu << 16};
  const std::u16string Parent = ExtractFilePath(ExcludeTrailingBackslash(Dir), true);
  // Refused entries are skipped without an error, and kept.txt comes last to show that extraction
  // goes on after them.
  ASSERT_EQ(Extract(MakeZip({{"../escape1.txt", "x", 0},
                             {"sub/../../escape2.txt", "x", 8},
                             {"/abs1.txt", "x", 0},
                             {"\\abs2.txt", "x", 0},
                             {"C:/abs3.txt", "x", 0},
                             {"C:rel.txt", "x", 0},
                             Link,
                             {"kept.txt", "kept", 0}})),
            u"");
  EXPECT_EQ(Content(u"kept.txt"), "kept");
  EXPECT_FALSE(FileExists(Dir + u"escape1.txt"));
  EXPECT_FALSE(FileExists(Parent + u"escape2.txt"));
  // From out, "sub/../../" goes down once and up twice, which ends in Dir. Parent is checked above
  // for a climb one level further.
  EXPECT_FALSE(FileExists(Dir + u"escape2.txt"));
  EXPECT_FALSE(Exists(u"link"));
  // Nothing but the archive and the output folder with its one file.
  std::vector<std::u16string> Names;
  TWin32FindData D;
  void* H = FileAPI->FindFirstFile(Out + u"\\*", D);
  ASSERT_NE(H, InvalidHandleValue());
  do {
    const std::u16string N(D.FileName);
    if (N != u"." && N != u"..") Names.push_back(N);
  } while (FileAPI->FindNextFile(H, D));
  FileAPI->FindClose(H);
  // Comparing the whole listing also catches the absolute and drive-relative names, wherever below
  // Out they might have been placed.
  EXPECT_EQ(Names, std::vector<std::u16string>{u"kept.txt"});
}

// A data descriptor puts the CRC and sizes after the data. Stored data has no end mark of its own,
// so its length has to come from the central directory.
TEST_F(ZipperTest, DataDescriptorEntries) {
  const std::string A = Text(40000, 'd'), B = Text(1234, 'D');
  TEntrySpec S{"stored-dd.bin", B, 0};
  S.Descriptor = true;
  TEntrySpec F{"deflated-dd.bin", A, 8};
  F.Descriptor = true;
  ASSERT_EQ(Extract(MakeZip({S, F})), u"");
  EXPECT_EQ(Content(u"stored-dd.bin"), B);
  EXPECT_EQ(Content(u"deflated-dd.bin"), A);
}

struct TErrorCase {
  const char* What;
  TEntrySpec Entry;
  const char16_t* Message;
};

class ZipperErrorTest : public ZipperTest, public ::testing::WithParamInterface<TErrorCase> {};

// The failing entry sits between two good ones. The file before it stays extracted, the failing
// one leaves nothing on disk, even when the CRC is what fails, and the one after it is never
// reached.
TEST_P(ZipperErrorTest, RaisesAndLeavesNoFile) {
  const TErrorCase& C = GetParam();
  EXPECT_EQ(Extract(MakeZip({{"first.txt", "first", 0}, C.Entry, {"last.txt", "last", 0}})), C.Message) << C.What;
  EXPECT_EQ(Content(u"first.txt"), "first");
  EXPECT_FALSE(Exists(Utf8ToUnicodeStr(C.Entry.Name))) << C.What;
  EXPECT_FALSE(Exists(u"last.txt"));
}

// The entry fields are positional: name, data, method, flags and so on. In the CRC cases the last
// number is what makes the recorded checksum wrong, while the data itself stays intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipperErrorTest,
    ::testing::Values(
        TErrorCase{"encrypted", {"secret.txt", "data", 0, 1}, u"Cannot unzip item \"secret.txt\" : encryption is not supported."},
        TErrorCase{"patch set", {"patch.txt", "data", 0, 0x20}, u"Cannot unzip item \"patch.txt\" : Patch sets are not supported."},
        TErrorCase{"method 12", {"bzip.bin", "data", 12}, u"Unsupported compression format 12"},
        TErrorCase{"deflated bad CRC", {"bad.bin", Text(3000, 'b'), 8, 0, 0, 0, false, false, 1},
                   u"Invalid CRC checksum while unzipping bad.bin."},
        TErrorCase{"stored bad CRC", {"bad.txt", "stored data", 0, 0, 0, 0, false, false, 1},
                   u"Invalid CRC checksum while unzipping bad.txt."},
        // A descriptor entry whose central sizes are lost: it cannot come out empty unnoticed.
        TErrorCase{"descriptor sizes lost", {"lost.bin", "", 0, 0, 0, 0, false, false, 0x1234},
                   u"Invalid CRC checksum while unzipping lost.bin."}));

TEST_F(ZipperTest, CorruptArchives) {
  const std::u16string Name = Dir + u"test.zip";
  const std::u16string Expected = u"Corrupt ZIP file " + Name + u".";
  EXPECT_EQ(Extract(std::string(100, 'x')), Expected);
  // Two bytes are a valid start of a signature but too short for an end record, so the search must
  // cope with a file smaller than the record.
  EXPECT_EQ(Extract(std::string("PK")), Expected);
  // A central directory offset beyond the archive.
  std::string Z = MakeZip({{"a.txt", "alpha", 0}});
  // The end record closes with a four-byte directory offset and a two-byte comment length. Without
  // a comment, size - 6 is therefore the lowest byte of that offset.
  Z[Z.size() - 6] = char(0x70);
  EXPECT_EQ(Extract(Z), Expected);
}

TEST_F(ZipperTest, FilesSelectsEntriesAndNameIsGuarded) {
  TUnZipper U;
  // The differing case is deliberate: "TWO.txt" must select two.txt. With Files left empty, as in
  // the other tests, every entry is considered.
  U.Files->Add(u"TWO.txt");
  struct THandler {
    TUnZipper* U = nullptr;
    std::u16string Error;
    void Start(void*, const std::string&) {
      // The error is caught inside the handler. If it got out, Extract could return it as its own
      // result and the check for an empty string would fail.
      try {
        U->SetFileName("other.zip");
      } catch (const EZipError& E) {
        Error = E.GetMessage();
      }
    }
  } H{&U, {}};
  U.OnStartFile = BindMethod<&THandler::Start>(&H);
  ASSERT_EQ(Extract(MakeZip({{"one.txt", "1", 0}, {"two.txt", "2", 8}, {"three.txt", "3", 0}}), U), u"");
  EXPECT_FALSE(Exists(u"one.txt"));
  EXPECT_EQ(Content(u"two.txt"), "2");
  EXPECT_FALSE(Exists(u"three.txt"));
  EXPECT_EQ(H.Error, u"Changing output file name is not allowed while (un)zipping.");
  // Checked after the call, since the flag must not stay set once extraction has ended.
  EXPECT_FALSE(U.Unzipping);
}

}  // namespace zipper_test
}  // namespace app
