// Pack and unpack methods and their registries.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/kvStream.h"
#include "foundation/kxZLib.h"
#include "show/Show.h"
#include "show/kvFileUnzipper.h"
#include "show/kvPackMethod.h"
#include "show/kvUnpackMethod.h"
#include "show/kxInflate.h"
#include "show/tests/ShowTestSupport.h"
#include "foundation/tests/SharedSourceTestSupport.h"

namespace app::show_test {
namespace {

// The tests in this file run on this fixture, whose SetUp calls Initialize_show before the test
// body. The bodies then look up pack and unpack classes by name, or build the streams directly
// over memory streams, and compare the bytes that come out with the known input.
class PackMethodsTest : public ShowTest {
protected:
  void SetUp() override { Initialize_show(); }
};

// An empty array skips the write. The position goes back to 0 because writing leaves it at the
// end, and the unpack streams start from wherever the source stands when they are built.
RefPtr<TMemoryStream> MemOf(const TBytes& B) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  if (!B.empty()) M->WriteData(B.data(), static_cast<int32_t>(B.size()));
  M->SetPosition(0);
  return M;
}

// The I / 251 term keeps the bytes from repeating every 256 positions: B[0] is 0, while B[256] is
// 1792 + 1, which is 1 modulo 256. A read that is off by 256 bytes therefore shows up.
TBytes Counting(size_t N) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) B[I] = static_cast<uint8_t>(I * 7 + I / 251);
  return B;
}

TEST_F(PackMethodsTest, Registries) {
  struct Case {
    std::u16string Name;
    const TUnpackStreamClass* Expected;
  };
  // Names match in any case. The two registries are separate: "Store" is a pack method and gives
  // null here, just as "Inflate" gives null from FindPackMethod below.
  const Case Unpack[] = {{u"ReStore", &TRestoreStream::Class},
                         {u"restore", &TRestoreStream::Class},
                         {u"Inflate", &kxInflate::TInflateStream::Class},
                         {u"Store", nullptr},
                         {u"", nullptr}};
  for (const Case& C : Unpack) EXPECT_EQ(FindUnpackMethod(C.Name), C.Expected) << UnicodeToUtf8(C.Name);
  // The counts are exact, so registering another method means changing them here as well.
  EXPECT_EQ(UnpackMethodCount(), 2);
  EXPECT_EQ(FindPackMethod(u"Store"), &TStoreStream::Class);
  EXPECT_EQ(FindPackMethod(u"STORE"), &TStoreStream::Class);
  EXPECT_EQ(FindPackMethod(u"Inflate"), nullptr);
  EXPECT_EQ(PackMethodCount(), 1);

  // Members are made from their classes alone.
  RefPtr<TMemoryStream> Src = MemOf(testsupport::RawDeflate(testsupport::ToBytes("from the registry")));
  // The text has 17 characters. The same number goes in as the size and comes back from GetSize.
  RefPtr<TUnpackStream> U = FindUnpackMethod(u"Inflate")->Create(Src.Get(), 17);
  EXPECT_TRUE(U->ClassType().InheritsFrom(&TUnpackStream::Class));
  EXPECT_EQ(U->GetSize(), 17);
  TBytes Out(17);
  EXPECT_EQ(U->ReadData(Out.data(), 17), 17);
  EXPECT_EQ(Out, testsupport::ToBytes("from the registry"));
  RefPtr<TMemoryStream> Target = New<TMemoryStream>();
  RefPtr<TPackStream> P = FindPackMethod(u"Store")->Create(Target.Get(), 0);
  EXPECT_EQ(P->WriteData("abc", 3), 3);
  EXPECT_EQ(Target->GetSize(), 3);
}

TEST_F(PackMethodsTest, RestoreReadsFromItsStartWhateverMovedTheSource) {
  const TBytes Data = Counting(300);
  RefPtr<TMemoryStream> Src = MemOf(Data);
  Src->SetPosition(100);
  // The source stands at 100 here, and that becomes byte 0 of the restore stream.
  RefPtr<TRestoreStream> R = New<TRestoreStream>(Src.Get(), int64_t(50));
  uint8_t B[10];
  ASSERT_EQ(R->ReadData(B, 10), 10);
  EXPECT_EQ(B[0], Data[100]);
  Src->SetPosition(3);  // someone else moves the source
  // The stream has to go back to its own place before it reads: 100 + 10 = 110, not the 3 that the
  // source was moved to.
  ASSERT_EQ(R->ReadData(B, 10), 10);
  EXPECT_EQ(B[0], Data[110]);
  EXPECT_EQ(R->GetPosition(), 20);
  EXPECT_EQ(R->GetSize(), 50);
  // The source is read beyond Size when it has more data.
  R->SetPosition(45);
  EXPECT_EQ(R->ReadData(B, 10), 10);
  // 100 + 45 + 9 = 154, which is offset 54 in a stream whose size is 50.
  EXPECT_EQ(B[9], Data[154]);
}

TEST_F(PackMethodsTest, InflateSeeksByRestarting) {
  const TBytes Data = Counting(20000);
  // The four bytes in front put the deflate data at offset 4, so a restart that went back to
  // source position 0 would read "HEAD" as deflate data.
  TBytes Prefixed = testsupport::ToBytes("HEAD");
  const TBytes Z = testsupport::RawDeflate(Data);
  Prefixed.insert(Prefixed.end(), Z.begin(), Z.end());
  RefPtr<TMemoryStream> Src = MemOf(Prefixed);
  Src->SetPosition(4);
  // The size passed is -1, so the end at 20000 checked further down has to come from the data
  // itself.
  RefPtr<kxInflate::TInflateStream> S = New<kxInflate::TInflateStream>(Src.Get(), int64_t(-1));
  TBytes B(5000);
  ASSERT_EQ(S->ReadData(B.data(), 5000), 5000);
  EXPECT_EQ(TBytes(Data.begin(), Data.begin() + 5000), B);
  // Deflate data decodes forwards, so a move back means inflating again from the first byte. The
  // later move to 12345 has to pass over the bytes in between.
  S->SetPosition(0);
  EXPECT_EQ(S->GetPosition(), 0);
  ASSERT_EQ(S->ReadData(B.data(), 100), 100);
  EXPECT_EQ(B[0], Data[0]);
  EXPECT_EQ(B[99], Data[99]);
  S->SetPosition(12345);
  ASSERT_EQ(S->ReadData(B.data(), 1), 1);
  EXPECT_EQ(B[0], Data[12345]);
  S->SetPosition(1000000);  // beyond the end: stops there
  EXPECT_EQ(S->GetPosition(), 20000);
  EXPECT_EQ(S->ReadData(B.data(), 10), 0);
}

TEST_F(PackMethodsTest, UnpackStreamsOverOneSourceKeepToTheirOwnBytes) {
  using shared_source_test::TOpenReader;
  using shared_source_test::TReader;
  // Two stored parts and two deflated ones in one source, and an unpack stream onto each.
  TBytes Reversed = Counting(90000);
  // Reversing gives the second stored part a different order of bytes from the first, so a read
  // that lands in the wrong part is noticed.
  std::reverse(Reversed.begin(), Reversed.end());
  const TBytes Plain[4] = {Counting(70000), Reversed, Counting(120000), TBytes(50000, 0x3C)};
  TBytes Bytes = testsupport::ToBytes("HEAD");
  int64_t Start[4];
  for (int32_t I = 0; I < 4; ++I) {
    const TBytes Stored = I < 2 ? Plain[I] : testsupport::RawDeflate(Plain[I]);
    // The start is noted before the part is appended, giving 4, 70004 and 160004 for the first
    // three.
    Start[I] = static_cast<int64_t>(Bytes.size());
    Bytes.insert(Bytes.end(), Stored.begin(), Stored.end());
  }
  RefPtr<TMemoryStream> Src = MemOf(Bytes);
  std::vector<TOpenReader> Open;
  for (int32_t I = 0; I < 4; ++I) {
    // The source must stand at the part's start when the stream is built. Moving it for the next
    // part must not disturb the streams built before.
    Src->SetPosition(Start[I]);
    const int64_t Size = static_cast<int64_t>(Plain[I].size());
    RefPtr<TUnpackStream> U = I < 2 ? RefPtr<TUnpackStream>(New<TRestoreStream>(Src.Get(), Size))
                                    : RefPtr<TUnpackStream>(New<kxInflate::TInflateStream>(Src.Get(), Size));
    const TReader R{U, 0, Plain[I], nullptr};
    // The lambda keeps a copy of R, and its reference keeps the stream alive after the loop step
    // ends.
    Open.push_back([R] { return R; });
  }
  shared_source_test::ExpectInterleavedReadsKeepApart(Open);
  shared_source_test::ExpectConcurrentReadsKeepApart(Open, 10);
}

TEST_F(PackMethodsTest, TruncatedDeflateDataRaises) {
  TBytes Z = testsupport::RawDeflate(Counting(50000));
  // Half the data lacks the end mark of the deflate format, so inflating runs out of input. That
  // must raise, not return a short count.
  Z.resize(Z.size() / 2);
  RefPtr<TMemoryStream> Src = MemOf(Z);
  RefPtr<kxInflate::TInflateStream> S = New<kxInflate::TInflateStream>(Src.Get(), int64_t(-1));
  TBytes B(50000);
  EXPECT_THROW(S->ReadData(B.data(), 50000), EZLibError);
}

TEST_F(PackMethodsTest, WrongDirectionRaises) {
  RefPtr<TMemoryStream> Src = MemOf(Counting(10));
  RefPtr<TUnpackStream> Unpacks[] = {New<TRestoreStream>(Src.Get(), int64_t(10)),
                                     New<kxInflate::TInflateStream>(Src.Get(), int64_t(10))};
  for (auto& U : Unpacks) {
    try {
      U->WriteData("x", 1);
      // Without this line the test would pass when nothing is thrown at all.
      ADD_FAILURE() << "no exception";
    } catch (const EUnpackError& E) {
      EXPECT_EQ(E.Message, u"Cannot write to read-only stream");
    }
  }
  // The pack side is the mirror case: reading raises, with another exception class and another
  // text.
  RefPtr<TStoreStream> P = New<TStoreStream>(Src.Get(), int64_t(0));
  uint8_t B[1];
  try {
    P->ReadData(B, 1);
    ADD_FAILURE() << "no exception";
  } catch (const EPackError& E) {
    EXPECT_EQ(E.Message, u"Invalid Operation");
  }
}

TEST_F(PackMethodsTest, StoreSizeIsTheLargestPositionReached) {
  RefPtr<TMemoryStream> Target = New<TMemoryStream>();
  Target->WriteData("PRE", 3);
  // The target stands at 3, after "PRE", so that is position 0 of the store stream. The 999 passed
  // as size has no effect on GetSize.
  RefPtr<TStoreStream> S = New<TStoreStream>(Target.Get(), int64_t(999));
  EXPECT_EQ(S->GetSize(), 0);
  EXPECT_EQ(S->WriteData("0123456789", 10), 10);
  // Position 4 here is offset 7 in the target. "ab" replaces "45" and leaves the position at 6,
  // while the size stays at the 10 reached before.
  S->SetPosition(4);
  EXPECT_EQ(S->WriteData("ab", 2), 2);
  EXPECT_EQ(S->GetSize(), 10);
  EXPECT_EQ(S->GetPosition(), 6);
  TBytes B(13);
  Target->SetPosition(0);
  Target->ReadData(B.data(), 13);
  EXPECT_EQ(B, testsupport::ToBytes("PRE0123ab6789"));
}

TEST_F(PackMethodsTest, FileUnzipperPrefersItsStream) {
  RefPtr<TFileUnzipper> Z = New<TFileUnzipper>();
  RefPtr<TMemoryStream> M = MemOf(Counting(4));
  // With Stream set, the file name is not used and the very same stream object comes back.
  Z->Stream = M.Get();
  RefPtr<TStream> A = Z->OpenArchive(u"ignored.zip");
  EXPECT_EQ(A.Get(), M.Get());
  Z->Stream = nullptr;
  const std::u16string F = TempFile("archive.zip");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, Counting(7)));
  EXPECT_EQ(Z->OpenArchive(F)->GetSize(), 7);
  // A missing file raises; the caller does not get a null stream to test for.
  EXPECT_THROW(Z->OpenArchive(TempFile("none.zip")), Exception);
}

}  // namespace
}  // namespace app::show_test
