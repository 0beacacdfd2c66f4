// The show container reader against containers made by the test-show writer: trailer forms,
// entries read at once from several threads, directory bombs, and damage of every part of a
// container under an intact trailer.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvBlockStream.h"
#include "foundation/kvStream.h"
#include "foundation/kxZLib.h"
#include "foundation/tests/SharedSourceTestSupport.h"
#include "show/kvQorUnpack.h"
#include "show/tests/ShowTestSupport.h"

namespace app::show_test {
namespace {

using testsupport::TTestShowEntry;
using testsupport::TTestShowLayout;
using testsupport::TTestShowOptions;

// KeyedOptions writes with this key and TKeyGuard makes it the key for reading. The two must
// agree, or the enciphered entries do not read back.
const std::string TestKey = "00112233445566778899AABBCCDDEEFF";  // this test's own key

// A linear congruential generator, so the same N and Seed give the same bytes in every run and
// another Seed gives other content. The byte is taken from bit 16 upwards because the lowest bits
// of such a generator repeat after a few steps. Unsigned arithmetic wraps without undefined
// behaviour.
TBytes Pattern(size_t N, uint32_t Seed) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    B[I] = static_cast<uint8_t>(Seed >> 16);
  }
  return B;
}

// The last field is the method: 0 stored, 1 deflated, 2 enciphered. The names include brackets and
// a tab, which a section name cannot hold as they are, and one entry is empty. Tests use entry 0
// and entry 1 by index, so new entries belong further down.
std::vector<TTestShowEntry> SampleEntries() {
  std::string Project = "\xEF\xBB\xBF[Main]\r\nQorVersion=9\r\n";
  for (int I = 0; I < 200; ++I) Project += "opt_line" + std::to_string(I) + "=value\r\n";
  return {
      {u"C:\\Media\\photo.jpg", Pattern(5000, 1), 0},
      {u"Project.qor", testsupport::ToBytes(Project), 1},
      {u"C:\\Media\\secret.mp3", Pattern(3000, 2), 2},
      {u"a[1].jpg", Pattern(17, 3), 0},
      {u"tab\tname.png", Pattern(40, 4), 1},
      {u"ColorSpaceExe_sRGB].KVGFX", Pattern(64, 5), 0},
      {u"empty.bin", {}, 0},
  };
}

TTestShowOptions KeyedOptions() {
  TTestShowOptions O;
  O.Key = TestKey;
  // The space after \x90 matters: a hex escape runs on as long as hex digits follow, and the "d"
  // of "dummy" is one.
  O.Prefix = testsupport::ToBytes("MZ\x90 dummy program ");
  // The filler puts the first entry well away from offset 0, so a position that was mixed up with
  // an offset among the entries gives wrong bytes.
  O.Prefix.resize(4096, 0xCC);
  return O;
}

// Reads in one call from the current position but sizes the buffer by the whole stream, so the
// stream must stand at 0. An empty stream is not read at all, since the data pointer of an empty
// vector may be null.
TBytes ReadAll(TStream* S) {
  TBytes B(static_cast<size_t>(S->GetSize()));
  if (!B.empty()) {
    EXPECT_EQ(S->ReadData(B.data(), static_cast<int32_t>(B.size())), static_cast<int32_t>(B.size()));
  }
  return B;
}

class QorUnpackTest : public ShowTest {
protected:
  // The process-wide key is the test key for the whole test, and the one before comes back
  // however the test ends.
  struct TKeyGuard {
    // A member initialiser runs before the constructor body, so Old takes the previous key before
    // the test key replaces it. The guard is a member of the fixture and so is in place before
    // SetUp and outlasts TearDown.
    std::string Old = GetContainerKey();
    TKeyGuard() { SetContainerKey(TestKey); }
    ~TKeyGuard() { SetContainerKey(Old); }
  } Key;

  // Tests that hold two containers open pass a second name, so that one file is not written over
  // the other. NoContainerHasNoErrorText relies on the default name to probe the same file again.
  RefPtr<TQorUnpack> OpenBytes(const TBytes& Bytes, const std::string& Name = "c.bin") {
    const std::u16string F = TempFile(Name);
    EXPECT_TRUE(testsupport::WriteBytesFile(F, Bytes));
    return New<TQorUnpack>(F);
  }
};

// Reads the entries by two routes: through the container's shared file and through a handle opened
// for the one entry. A failed ASSERT leaves this helper, not the test that called it.
void ExpectEntriesReadBack(TQorUnpack* U, const std::vector<TTestShowEntry>& Entries) {
  ASSERT_TRUE(U->IsValid());
  for (const TTestShowEntry& E : Entries) {
    SCOPED_TRACE(UnicodeToUtf8(E.Name));
    int64_t Pos = 0, Size = 0;
    int32_t Method = -1;
    // The position found already includes the container's shift, which is why it can be used below
    // on a freshly opened handle as well.
    ASSERT_TRUE(U->FindEntry(E.Name, Pos, Size, Method));
    EXPECT_EQ(Method, E.Method);
    RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->GetPosition(), 0);
    EXPECT_EQ(ReadAll(S.Get()), E.Data);
    // The same entry on a handle of its own.
    RefPtr<TStream> Own = U->ReopenFile();
    ASSERT_NE(Own, nullptr);
    // Detach empties Own, so the handle now belongs to the call and is not released here a second
    // time.
    RefPtr<TStream> S2 = OpenContainerEntry(Own.Detach(), Pos, Size, Method, true, U->Key);
    ASSERT_NE(S2, nullptr);
    EXPECT_EQ(ReadAll(S2.Get()), E.Data);
  }
}

TEST_F(QorUnpackTest, AppendedToProgramAndMovedEveryEntryReadsBack) {
  const auto Entries = SampleEntries();
  const std::u16string Program = TempFile("program.exe");
  TBytes Prog = testsupport::ToBytes("MZ program image");
  Prog.resize(7000, 0x90);
  ASSERT_TRUE(testsupport::WriteBytesFile(Program, Prog));
  TTestShowOptions O;
  O.Key = TestKey;
  O.Version = u"8.5.1";
  const std::u16string Show = TempFile("show.exe");
  ASSERT_TRUE(testsupport::WriteTestShow(Show, Entries, O, Program));
  TBytes Bytes = testsupport::ReadBytesFile(Show);
  // The container goes after the program, whose own bytes must stay as they were.
  ASSERT_TRUE(std::equal(Prog.begin(), Prog.end(), Bytes.begin()));

  RefPtr<TQorUnpack> U = New<TQorUnpack>(Show);
  EXPECT_EQ(U->EntryShift, 0);
  EXPECT_EQ(U->Version, u"8.5.1");
  ExpectEntriesReadBack(U.Get(), Entries);

  // With 100 bytes in front, the positions written in the container are 100 too low. The reader
  // has to work that out from the file and add 100 to them.
  TBytes Moved(100 + Bytes.size(), 0x5A);
  std::copy(Bytes.begin(), Bytes.end(), Moved.begin() + 100);
  RefPtr<TQorUnpack> M = OpenBytes(Moved, "moved.exe");
  EXPECT_EQ(M->EntryShift, 100);
  EXPECT_EQ(M->ErrorText, u"");
  ExpectEntriesReadBack(M.Get(), Entries);

  std::u16string Version;
  // Probing takes the file by name and gives the version without a TQorUnpack.
  EXPECT_TRUE(ProbeContainerFile(TempFile("moved.exe"), Version));
  EXPECT_EQ(Version, u"8.5.1");
}

TEST_F(QorUnpackTest, TrailerForms) {
  const auto Entries = SampleEntries();
  struct Case {
    const char* Name;
    bool SelfPos;
    int64_t Inserted;  // bytes put before the container, so its self position is that much lower
    int64_t ExpectedDelta;
  };
  const Case Cases[] = {
      {"no self position", false, 0, 0},
      {"self position at S-8", true, 0, 0},
      {"self position 100 lower", true, 100, 100},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTestShowOptions O = KeyedOptions();
    O.WithSelfPosition = C.SelfPos;
    TBytes B = testsupport::BuildTestShow(Entries, O);
    // Bytes go in front after the container is built, so its self position still tells the old
    // place and the difference is the expected delta of 100.
    B.insert(B.begin(), static_cast<size_t>(C.Inserted), 0);
    RefPtr<TStream> S = New<TMemoryStream>();
    S->WriteData(B.data(), static_cast<int32_t>(B.size()));
    // Delta starts at -1 so that an expected 0 must really have been written by the call.
    int64_t EndPos = 0, Delta = -1;
    ASSERT_TRUE(FindContainerTrailer(S.Get(), EndPos, Delta));
    EXPECT_EQ(Delta, C.ExpectedDelta);
    // The self position takes the last 8 bytes when there is one, so the rest of the trailer ends
    // 8 bytes before the end of the file.
    EXPECT_EQ(EndPos, static_cast<int64_t>(B.size()) - (C.SelfPos ? 8 : 0));
    RefPtr<TQorUnpack> U = OpenBytes(B);
    EXPECT_EQ(U->EntryShift, C.ExpectedDelta);
    ExpectEntriesReadBack(U.Get(), Entries);
  }
}

TEST_F(QorUnpackTest, NoContainerHasNoErrorText) {
  // An empty file, one of three bytes, one without a tag, and one that has ".dne" at its start,
  // where it does not count. These are ordinary files, not damaged containers, so no error text is
  // given.
  const TBytes Cases[] = {{}, {'.', 'd', 'n'}, testsupport::ToBytes("just some program bytes, no tag here"),
                          testsupport::ToBytes(".dne plus more")};
  for (const TBytes& B : Cases) {
    RefPtr<TQorUnpack> U = OpenBytes(B);
    EXPECT_FALSE(U->IsValid());
    EXPECT_EQ(U->ErrorText, u"");
    // Starts as "x" to show that a failed probe clears the version.
    std::u16string Version = u"x";
    EXPECT_FALSE(ProbeContainerFile(TempFile("c.bin"), Version));
    EXPECT_EQ(Version, u"");
  }
}

TEST_F(QorUnpackTest, MissingFileIsNotFound) {
  RefPtr<TQorUnpack> U = New<TQorUnpack>(TempFile("does-not-exist.exe"));
  EXPECT_FALSE(U->IsValid());
  // A missing file has a text of its own, unlike a file that is there but holds no container.
  EXPECT_EQ(U->ErrorText, u"Slideshow File not Found");
}

TEST_F(QorUnpackTest, StrucPos) {
  const auto Entries = SampleEntries();
  // The layout of an undisturbed build supplies the true directory position, from which the
  // altered texts below are made.
  TTestShowLayout L;
  (void)testsupport::BuildTestShow(Entries, KeyedOptions(), &L);
  struct Case {
    const char* Name;
    bool Protection;
    std::optional<std::u16string> Text;  // nothing: the true directory position
    bool Valid;
    int64_t Shift;
  };
  // A text 500 below the true position means the container has moved up by 500: DirPos - (DirPos -
  // 500) = 500. One above the true position would need a shift below 0, which counts as damage.
  const std::u16string Less500 = Utf8ToUnicodeStr(std::to_string(L.DirPos - 500));
  const std::u16string Greater = Utf8ToUnicodeStr(std::to_string(L.DirPos + 1));
  const Case Cases[] = {
      {"no $protection$", false, std::nullopt, true, 0},
      {"equal", true, std::nullopt, true, 0},
      {"500 less", true, Less500, true, 500},
      {"not a number", true, u"abc", false, 0},
      {"beyond the directory", true, Greater, false, 0},
      {"so far below 0 that the shift overflows", true, u"-9223372036854775808", false, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTestShowOptions O = KeyedOptions();
    O.WithProtection = C.Protection;
    O.StrucPosText = C.Text;
    RefPtr<TQorUnpack> U = OpenBytes(testsupport::BuildTestShow(Entries, O));
    EXPECT_EQ(U->IsValid(), C.Valid);
    if (!C.Valid) {
      EXPECT_EQ(U->ErrorText, u"Slide-show File Damaged");
      continue;
    }
    EXPECT_EQ(U->EntryShift, C.Shift);
    // Without the protection section there is no version to read, and the container is still
    // valid.
    EXPECT_EQ(U->Version, C.Protection ? u"9.0 test" : u"");
    int64_t Pos = 0, Size = 0;
    int32_t Method = 0;
    ASSERT_TRUE(U->FindEntry(Entries[0].Name, Pos, Size, Method));
    // Nothing was really moved in the "500 less" case, so this checks the sum alone and does not
    // open the entry.
    EXPECT_EQ(Pos, L.EntryPos[0] + C.Shift);
    EXPECT_EQ(Size, L.EntrySize[0]);
  }
  std::u16string Error;
  TTestShowOptions O = KeyedOptions();
  O.StrucPosText = u"abc";
  const std::u16string F = TempFile("damaged.exe");
  ASSERT_TRUE(testsupport::WriteBytesFile(F, testsupport::BuildTestShow(Entries, O)));
  // The same failure seen through OpenQorUnpack, which hands the text back in Error.
  RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
  EXPECT_EQ(Error, u"Slide-show File Damaged");
}

TEST_F(QorUnpackTest, SectionNamesAndEntryKeys) {
  // The digits equal their offsets, so the data read shows the window used: _ps=2 with _sz=3 gives
  // "234".
  TBytes Body = testsupport::ToBytes("0123456789");
  const TBytes Deflated = testsupport::RawDeflate(testsupport::ToBytes("inflated text"));
  const int64_t DefPos = static_cast<int64_t>(Body.size());
  Body.insert(Body.end(), Deflated.begin(), Deflated.end());
  // Written by hand to reach forms the other tests do not: names already escaped, an entry without
  // _pm, and one with an unknown _pm of 7. Both of these are read as stored data.
  const std::string Dir = "\xEF\xBB\xBF"
                          "[a<1>.jpg]\r\n_ps=2\r\n_sz=3\r\n\r\n"
                          "[tab#09name]\r\n_ps=0\r\n_sz=4\r\n_pm=0\r\n\r\n"
                          "[DEFLATED]\r\n_ps=" + std::to_string(DefPos) + "\r\n_sz=" +
                          std::to_string(Deflated.size()) + "\r\n_pm=1\r\n\r\n"
                          "[odd method]\r\n_ps=5\r\n_sz=2\r\n_pm=7\r\n\r\n"
                          "[no size]\r\n_ps=0\r\n\r\n"
                          "[no position]\r\n_sz=2\r\n\r\n"
                          "[bad size]\r\n_ps=0\r\n_sz=x2\r\n\r\n";
  RefPtr<TQorUnpack> U = OpenBytes(testsupport::AppendContainer(Body, Dir, false));
  ASSERT_TRUE(U->IsValid());
  struct Case {
    std::u16string Name;
    bool Found;
    std::string Data;
  };
  // Names are looked up unescaped and in any case. An entry whose size or position is absent, or
  // whose size is not a number, counts as not found and does not make the container invalid.
  const Case Cases[] = {
      {u"a[1].jpg", true, "234"},       {u"A[1].JPG", true, "234"},      {u"tab\tname", true, "0123"},
      {u"deflated", true, "inflated text"}, {u"odd method", true, "56"}, {u"no size", false, ""},
      {u"no position", false, ""},      {u"bad size", false, ""},        {u"absent", false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(UnicodeToUtf8(C.Name));
    int64_t Pos = 0, Size = 0;
    int32_t Method = 0;
    ASSERT_EQ(U->FindEntry(C.Name, Pos, Size, Method), C.Found);
    if (!C.Found) continue;
    RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
    EXPECT_EQ(ReadAll(S.Get()), testsupport::ToBytes(C.Data));
  }
  // Brackets become < and >, and a control character becomes # with two hex digits. The blank
  // stays.
  EXPECT_EQ(EscapeSectionName(u"x[\x01]\x1F y"), u"x<#01>#1F y");
}

TEST_F(QorUnpackTest, EncipheredEntryNeedsTheKey) {
  const auto Entries = SampleEntries();
  RefPtr<TQorUnpack> U = OpenBytes(testsupport::BuildTestShow(Entries, KeyedOptions()));
  int64_t Pos = 0, Size = 0;
  int32_t Method = 0;
  ASSERT_TRUE(U->FindEntry(u"C:\\Media\\secret.mp3", Pos, Size, Method));
  ASSERT_EQ(Method, 2);
  // The key is looked at when an entry is opened, so clearing it on an open container takes effect
  // at once. The result is null, not an exception.
  U->Key.clear();
  EXPECT_EQ(U->OpenEntry(Pos, Size, Method), nullptr);
  SetContainerKey("");
  // A container takes the process-wide key when it is created. The second file name leaves the
  // file U has open alone, and Pos and Size still fit because both files are built from the same
  // entries and options.
  RefPtr<TQorUnpack> NoKey = OpenBytes(testsupport::BuildTestShow(Entries, KeyedOptions()), "c2.bin");
  EXPECT_EQ(NoKey->Key, "");
  EXPECT_EQ(NoKey->OpenEntry(Pos, Size, Method), nullptr);
}

TEST_F(QorUnpackTest, EntryOutsideTheFileIsRefused) {
  RefPtr<TQorUnpack> U = OpenBytes(testsupport::BuildTestShow(SampleEntries(), KeyedOptions()));
  ASSERT_TRUE(U->IsValid());
  const int64_t S = U->FileStream->GetSize();
  // {S, 1} begins exactly at the end. With {1, INT64_MAX} the sum of position and size does not
  // fit in 64 bits, so a check that simply adds them would let it through.
  const std::pair<int64_t, int64_t> Windows[] = {
      {-1, 10}, {0, S + 1}, {S, 1}, {1, INT64_MAX}, {INT64_MAX, INT64_MAX}, {10, -5}};
  for (auto [Pos, Size] : Windows)
    for (int32_t Method : {0, 1, 2}) EXPECT_THROW(U->OpenEntry(Pos, Size, Method), EStreamError);
}

TEST_F(QorUnpackTest, InflatingStopsAtTheBound) {
  // Lowers the bound to 1048576 bytes so that small test data can go past it.
  const ScopedValue<int64_t> Bound(MaxInflatedEntrySize, 1 << 20);
  // Bytes that deflate cannot shrink: the entry's own bound (from its stored size) is far
  // above what it holds.
  TBytes Noise(300000);
  uint32_t R = 1;
  for (uint8_t& B : Noise) B = uint8_t((R = R * 1664525u + 1013904223u) >> 24);
  // The sizes lie on both sides of the bound: 1048576 bytes still open, 1048577 do not.
  const std::vector<TTestShowEntry> Entries = {{u"big", TBytes(3 << 20, 0), 1},
                                               {u"one byte over", TBytes((1 << 20) + 1, 0), 1},
                                               {u"at the bound", TBytes(1 << 20, 5), 1},
                                               {u"fits", TBytes(1000, 7), 1},
                                               {u"noise", Noise, 1},
                                               {u"empty", TBytes(), 1}};
  RefPtr<TQorUnpack> U = OpenBytes(testsupport::BuildTestShow(Entries, KeyedOptions()));
  ASSERT_TRUE(U->IsValid());
  for (const TTestShowEntry& E : Entries) {
    SCOPED_TRACE(UnicodeToUtf8(E.Name));
    int64_t Pos = 0, Size = 0;
    int32_t Method = 0;
    ASSERT_TRUE(U->FindEntry(E.Name, Pos, Size, Method));
    if (E.Data.size() > size_t(1 << 20)) {
      // The refusal comes from opening; no read is needed to find it.
      EXPECT_THROW(U->OpenEntry(Pos, Size, Method), EStreamError);
      continue;
    }
    RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
    EXPECT_EQ(S->GetSize(), int64_t(E.Data.size()));
    EXPECT_EQ(S->GetPosition(), 0);
    EXPECT_EQ(ReadAll(S.Get()), E.Data);
  }
}

// Reads every listed entry of whatever opened; failures of damaged data may raise, never crash.
void Exercise(const std::u16string& F, const std::vector<TTestShowEntry>& Entries) {
  std::u16string Error = u"x";
  RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
  if (U == nullptr || !U->IsValid()) {
    EXPECT_TRUE(Error.empty() || Error == u"Slide-show File Damaged") << UnicodeToUtf8(Error);
    return;
  }
  EXPECT_EQ(Error, u"");
  for (const TTestShowEntry& E : Entries) {
    int64_t Pos = 0, Size = 0;
    int32_t Method = 0;
    // A damaged directory may have lost this name, which is no failure here.
    if (!U->FindEntry(E.Name, Pos, Size, Method)) continue;
    try {
      RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
      if (S == nullptr) continue;
      TBytes Buf(4096);
      // The content is not compared. The loop just runs until a read returns 0, so that the
      // decoding goes through the whole entry.
      while (S->ReadData(Buf.data(), 4096) > 0) {
      }
    } catch (const std::exception&) {
    }
  }
}

TEST_F(QorUnpackTest, EntriesOfOneContainerKeepToTheirOwnBytes) {
  // Stored, deflated and enciphered entries, each taking many transfers from the one file.
  const std::vector<TTestShowEntry> Entries = {
      {u"a.jpg", Pattern(300000, 11), 0}, {u"b.jpg", Pattern(200000, 12), 0},
      {u"c.bin", Pattern(150000, 13), 1}, {u"Project.qor", SampleEntries()[1].Data, 1},
      {u"e.mp3", Pattern(250000, 14), 2}, {u"f.mp3", Pattern(100000, 15), 2}};
  RefPtr<TQorUnpack> U = OpenBytes(testsupport::BuildTestShow(Entries, KeyedOptions()));
  ASSERT_TRUE(U->IsValid());
  std::vector<shared_source_test::TOpenReader> Open;
  for (const TTestShowEntry& E : Entries) {
    int64_t Pos = 0, Size = 0;
    int32_t Method = 0;
    ASSERT_TRUE(U->FindEntry(E.Name, Pos, Size, Method));
    // This opens a new stream at each call, where the pack method tests hand out one they already
    // have. It holds a plain pointer to the container and a reference to the entry, so U and
    // Entries must outlive Open.
    Open.push_back([U = U.Get(), Pos, Size, Method, &E] {
      return shared_source_test::TReader{U->OpenEntry(Pos, Size, Method), 0, E.Data, nullptr};
    });
  }
  shared_source_test::ExpectInterleavedReadsKeepApart(Open);
  shared_source_test::ExpectConcurrentReadsKeepApart(Open, 4);
}

using TLineMaker = std::function<std::string(int64_t Index)>;

// Directory text of at least Bytes bytes of repeated lines.
std::string LinesOfSize(int64_t Bytes, const TLineMaker& Line) {
  std::string T = "\xEF\xBB\xBF";
  for (int64_t I = 0; static_cast<int64_t>(T.size()) < Bytes; ++I) T += Line(I);
  return T;
}

// Directory text of exactly Count lines as the INI reader splits them (the byte-order mark
// belongs to no line, the last line has no break).
std::string LineCount(int32_t Count, const TLineMaker& Line) {
  std::string T = "\xEF\xBB\xBF";
  // Starts at 1 because "[last]" is a line too: a Count of 3 gives two made lines and the last
  // one.
  for (int32_t I = 1; I < Count; ++I) T += Line(I);
  return T + "[last]";
}

TEST_F(QorUnpackTest, DirectoryBombsAreDamaged) {
  const TLineMaker ShortLine = [](int64_t) { return std::string("a\r\n"); };
  const TLineMaker Blank = [](int64_t) { return std::string("\r\n"); };
  const TLineMaker Key = [](int64_t I) { return "k" + std::to_string(I) + "=\r\n"; };
  const TLineMaker Section = [](int64_t I) { return "[" + std::to_string(I) + "]\r\n"; };
  const int64_t OverSize = MaxDirectorySize + 1;
  // Size and number of lines are bounded separately. Short lines, distinct keys and distinct
  // sections each go past the size bound, while the next rows go past the line bound by one. The
  // final row has exactly the permitted number of lines and must open, which fixes where the bound
  // lies.
  const struct {
    const char* Name;
    std::string Text;
    bool Damaged;
  } Cases[] = {
      {"repeated short lines past the size bound", LinesOfSize(OverSize, ShortLine), true},
      {"distinct keys past the size bound", LinesOfSize(OverSize, Key), true},
      {"distinct sections past the size bound", LinesOfSize(OverSize, Section), true},
      {"blank lines past the line bound", LineCount(MaxDirectoryLines + 1, Blank), true},
      {"distinct sections past the line bound", LineCount(MaxDirectoryLines + 1, Section), true},
      {"blank lines at the line bound", LineCount(MaxDirectoryLines, Blank), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::u16string F = TempFile("bomb.bin");
    ASSERT_TRUE(testsupport::WriteBytesFile(F, testsupport::AppendContainer(testsupport::ToBytes("MZ"), C.Text, true)));
    std::u16string Error = u"x";
    RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
    // Not valid and null are taken as the same result, and the error text must agree with it.
    EXPECT_EQ(U == nullptr || !U->IsValid(), C.Damaged);
    EXPECT_EQ(Error, C.Damaged ? u"Slide-show File Damaged" : u"");
  }
}

// What opening one listed entry gives (Corrupt: zlib's error for data that is no deflate data).
enum TEntryOutcome { ReadsBack, Damaged, OutsideTheFile, NotFound, Corrupt };
struct TEntryResult {
  TEntryOutcome Outcome = NotFound;
  TBytes Data;  // what a readable entry gave
};

// Turns the ways an entry can fail into one value that tests can compare. The message is checked
// along with the class, and an exception of another kind is not caught and fails the test.
TEntryResult OpenListedEntry(TQorUnpack* U, const std::u16string& Name) {
  int64_t Pos = 0, Size = 0;
  int32_t Method = 0;
  if (!U->FindEntry(Name, Pos, Size, Method)) return {NotFound, {}};
  try {
    RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
    // The reading is inside the try as well, so a failure that appears after the entry has opened
    // is sorted in the same way.
    return {ReadsBack, ReadAll(S.Get())};
  } catch (const EStreamReadError& E) {
    EXPECT_EQ(E.GetMessage(), u"Slide-show File Damaged");
    return {Damaged, {}};
  } catch (const EStreamError& E) {
    EXPECT_EQ(E.GetMessage(), u"Insufficient Source Size");
    return {OutsideTheFile, {}};
  } catch (const EZDecompressionError&) {
    return {Corrupt, {}};
  }
}

TEST_F(QorUnpackTest, CutDeflateDataIsDamage) {
  // A deflated entry whose stored size the directory gives shorter than its deflate data.
  const std::vector<TTestShowEntry> Entries = {{u"Project.qor", SampleEntries()[1].Data, 1},
                                               {u"after", Pattern(100, 9), 0}};
  const TTestShowOptions O = KeyedOptions();
  TTestShowLayout L;
  const TBytes Full = testsupport::BuildTestShow(Entries, O, &L);
  // Entries as they were written, without directory or trailer. A new directory is put behind them
  // in the loop.
  const TBytes Body(Full.begin(), Full.begin() + L.DirPos);
  for (const int64_t Cut : {L.EntrySize[0] - 1, L.EntrySize[0] / 2, int64_t(1), int64_t(0)}) {
    SCOPED_TRACE(Cut);
    TTestShowLayout M = L;
    // Only the size in the directory changes. The rest of the deflate data still follows in the
    // file, so an inflater that read past its window would finish without noticing the damage.
    M.EntrySize[0] = Cut;
    RefPtr<TQorUnpack> U =
        OpenBytes(testsupport::AppendContainer(Body, testsupport::BuildDirectoryText(Entries, M, O), true));
    ASSERT_TRUE(U->IsValid());
    EXPECT_EQ(OpenListedEntry(U.Get(), u"Project.qor").Outcome, Damaged);
    // The neighbour must still read back, so the damage stays with the one entry.
    EXPECT_EQ(OpenListedEntry(U.Get(), u"after").Data, Entries[1].Data);
  }
}

TEST_F(QorUnpackTest, LargeDeflatedEntriesAreInflatedAsTheyAreRead) {
  // Lowers the limit so that the entry of 300000 bytes is over it and the one of 1000 bytes stays
  // under it.
  const ScopedValue<int64_t> Streamed(StreamedEntrySize, 65536);
  TBytes Data = Pattern(300000, 11);
  // Pattern alone gives bytes that deflate can hardly shrink. A zero in every seventh place makes
  // them a little more regular.
  for (size_t I = 0; I < Data.size(); I += 7) Data[I] = 0;
  const std::vector<TTestShowEntry> Entries = {{u"large", Data, 1}, {u"small", Pattern(1000, 3), 1}};
  const TTestShowOptions O = KeyedOptions();
  TTestShowLayout L;
  const TBytes Full = testsupport::BuildTestShow(Entries, O, &L);
  RefPtr<TQorUnpack> U = OpenBytes(Full);
  ASSERT_TRUE(U->IsValid());
  int64_t Pos = 0, Size = 0;
  int32_t Method = 0;
  ASSERT_TRUE(U->FindEntry(u"large", Pos, Size, Method));
  RefPtr<TStream> S = U->OpenEntry(Pos, Size, Method);
  // An entry held in memory would be a TBlockStream, so a null cast shows that this one is
  // inflated while it is read.
  EXPECT_EQ(dynamic_cast<TBlockStream*>(S.Get()), nullptr);
  // The full inflated size is known before anything has been read.
  EXPECT_EQ(S->GetSize(), int64_t(Data.size()));
  EXPECT_EQ(ReadAll(S.Get()), Data);
  // Moves back and forth read the same bytes.
  for (const int64_t At : {int64_t(250000), int64_t(17), int64_t(299990), int64_t(0), int64_t(123456)}) {
    SCOPED_TRACE(At);
    S->SetPosition(At);
    uint8_t B[10] = {};
    const int32_t N = S->ReadData(B, 10);
    ASSERT_EQ(N, int32_t(std::min<int64_t>(10, int64_t(Data.size()) - At)));
    EXPECT_EQ(0, std::memcmp(B, Data.data() + At, size_t(N)));
  }
  // A small entry is still inflated into memory.
  ASSERT_TRUE(U->FindEntry(u"small", Pos, Size, Method));
  EXPECT_NE(dynamic_cast<TBlockStream*>(U->OpenEntry(Pos, Size, Method).Get()), nullptr);
  // Cut data and data past the entry bound are damage, found when the entry opens.
  const TBytes Body(Full.begin(), Full.begin() + L.DirPos);
  TTestShowLayout M = L;
  M.EntrySize[0] = L.EntrySize[0] / 2;
  RefPtr<TQorUnpack> Cut =
      OpenBytes(testsupport::AppendContainer(Body, testsupport::BuildDirectoryText(Entries, M, O), true), "cut.bin");
  EXPECT_EQ(OpenListedEntry(Cut.Get(), u"large").Outcome, Damaged);
  // The same entry opened above under the larger bound. Its 300000 bytes are over 200000, so
  // opening it again now fails.
  const ScopedValue<int64_t> Bound(MaxInflatedEntrySize, 200000);
  EXPECT_EQ(OpenListedEntry(U.Get(), u"large").Outcome, Damaged);
}

// Splits a good container into its parts so that tests can put it together again with one part
// changed. Options must be set before Build, which fills Layout, Body and Dir from one container,
// so the three fit together. The key guard comes from the base class.
class QorDamageTest : public QorUnpackTest {
protected:
  void SetUp() override {
    QorUnpackTest::SetUp();
    Options = KeyedOptions();
    // Cuts the filler from 4096 bytes to 64, since some tests write a whole file for every byte or
    // cut they try.
    Options.Prefix.resize(64);
  }
  // The container's parts: entries (with the prefix), directory, trailer.
  void Build() {
    const TBytes B = testsupport::BuildTestShow(Entries, Options, &Layout);
    // Body runs from the start of the file to the directory, and Dir from there to the trailer.
    // The trailer itself is not kept, because the tests write their own.
    Body.assign(B.begin(), B.begin() + Layout.DirPos);
    Dir.assign(B.begin() + Layout.DirPos, B.begin() + Layout.TrailerPos);
  }
  std::u16string OpenError(const TBytes& Bytes) {
    const std::u16string F = TempFile("damaged.bin");
    EXPECT_TRUE(testsupport::WriteBytesFile(F, Bytes));
    // The "x" shows that the error is set on success too. An empty result can mean a valid
    // container or a file without one, so a test that needs to tell them apart must look at the
    // container.
    std::u16string Error = u"x";
    RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
    if (!Error.empty()) {
      EXPECT_TRUE(U == nullptr || !U->IsValid());
    }
    return Error;
  }

  std::vector<TTestShowEntry> Entries = SampleEntries();
  TTestShowOptions Options;
  TTestShowLayout Layout;
  TBytes Body, Dir;
};

TEST_F(QorDamageTest, DirectoryCutAtEveryLength) {
  Build();
  // Goes from no directory bytes at all to one byte short of the whole. The trailer still gives
  // the true start of the directory.
  for (size_t Keep = 0; Keep < Dir.size(); ++Keep) {
    SCOPED_TRACE(Keep);
    TBytes C = Body;
    C.insert(C.end(), Dir.begin(), Dir.begin() + static_cast<ptrdiff_t>(Keep));
    EXPECT_EQ(OpenError(testsupport::AppendTrailer(C, Layout.DirPos, true)), u"Slide-show File Damaged");
  }
}

TEST_F(QorDamageTest, TrailerFields) {
  Build();
  const TBytes Whole = [&] {
    TBytes C = Body;
    C.insert(C.end(), Dir.begin(), Dir.end());
    return C;
  }();
  const int64_t TrailerPos = Layout.TrailerPos;
  const std::u16string Damaged = u"Slide-show File Damaged";
  // The extreme numbers would overflow if they were added or subtracted before being checked. At
  // TrailerPos the directory has no bytes left, and one byte later it would begin inside the
  // trailer. The last row gives no error text, because there the file counts as one without a
  // container.
  const struct {
    const char* Name;
    int64_t DirPos;
    std::optional<int64_t> SelfPos;
    std::u16string Error;
  } Cases[] = {
      {"directory position before the file", -1, std::nullopt, Damaged},
      {"directory position at the smallest number", INT64_MIN, std::nullopt, Damaged},
      {"directory position at the largest number", INT64_MAX, std::nullopt, Damaged},
      {"directory position inside the trailer", TrailerPos + 1, std::nullopt, Damaged},
      {"empty directory", TrailerPos, std::nullopt, Damaged},
      {"directory a byte late", Layout.DirPos + 1, std::nullopt, Damaged},
      {"self position 0", Layout.DirPos, int64_t(0), Damaged},
      {"self position at the largest number", Layout.DirPos, INT64_MAX, Damaged},
      {"self position at the smallest number (no position: no container)", Layout.DirPos, INT64_MIN, u""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(OpenError(testsupport::AppendTrailer(Whole, C.DirPos, true, C.SelfPos)), C.Error);
  }
}

TEST_F(QorDamageTest, BodyCutShort) {
  // Without "strucpos" the directory, moved to where the body ends, is taken as it stands, and
  // every entry is looked for at its old place.
  Options.WithProtection = false;
  Build();
  std::vector<int64_t> Cuts;
  for (size_t I = 0; I < Entries.size(); ++I)
    for (const int64_t D : {int64_t(0), int64_t(1), Layout.EntrySize[I] - 1})
      Cuts.push_back(Layout.EntryPos[I] + std::max<int64_t>(D, 0));
  // Adds cuts at regular steps, which also reach into the prefix.
  for (int64_t N = 0; N < Layout.DirPos; N += 61) Cuts.push_back(N);
  for (const int64_t N : Cuts) {
    if (N >= Layout.DirPos) continue;  // not shorter
    SCOPED_TRACE(N);
    TBytes C(Body.begin(), Body.begin() + N);
    C.insert(C.end(), Dir.begin(), Dir.end());
    // N is passed as the directory position because the directory now begins where the shortened
    // body ends.
    RefPtr<TQorUnpack> U = OpenBytes(testsupport::AppendTrailer(C, N, true));
    ASSERT_TRUE(U->IsValid());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const TEntryResult R = OpenListedEntry(U.Get(), Entries[I].Name);
      // Entries wholly before the cut are untouched; the others must fail or read something.
      if (Layout.EntryPos[I] + Layout.EntrySize[I] <= N) {
        EXPECT_EQ(R.Data, Entries[I].Data) << I;
      }
    }
  }
}

TEST_F(QorDamageTest, EntrySizesAndPositions) {
  Build();
  using TChange = std::function<void(int64_t& Pos, int64_t& Size)>;
  // Per entry: the outcome and, for a readable one, the length it reads back.
  using TWant = std::function<std::pair<TEntryOutcome, int64_t>(const TTestShowEntry& E)>;
  // Makes an expectation that is the same for any entry. The length of 0 is not looked at unless
  // the outcome is ReadsBack.
  const auto Always = [](TEntryOutcome O) { return TWant([O](const TTestShowEntry&) { return std::make_pair(O, int64_t(0)); }); };
  const auto Len = [](const TTestShowEntry& E) { return static_cast<int64_t>(E.Data.size()); };
  // A byte less is damage for deflated data, lowers an empty entry's size to -1, and shortens the
  // others by one. A byte more changes nothing for deflated data, which marks its own end. The
  // positions allow for the shift: -101 + 100 = -1 is still before the start, while INT64_MAX +
  // 100 overflows, and such an entry is not found.
  const struct {
    const char* Name;
    TChange Change;
    TWant Want;
  } Cases[] = {
      {"a byte short", [](int64_t&, int64_t& S) { --S; },
       [&](const TTestShowEntry& E) {
         if (E.Data.empty()) return std::make_pair(OutsideTheFile, int64_t(0));
         if (E.Method == 1) return std::make_pair(Damaged, int64_t(0));
         return std::make_pair(ReadsBack, Len(E) - 1);
       }},
      {"a byte long", [](int64_t&, int64_t& S) { ++S; },
       [&](const TTestShowEntry& E) { return std::make_pair(ReadsBack, Len(E) + (E.Method == 1 ? 0 : 1)); }},
      {"position past the end", [](int64_t& P, int64_t&) { P = int64_t(1) << 40; }, Always(OutsideTheFile)},
      {"position before the start", [](int64_t& P, int64_t&) { P = -1 - 100; }, Always(OutsideTheFile)},
      {"position far below 0", [](int64_t& P, int64_t&) { P = INT64_MIN + 1; }, Always(OutsideTheFile)},
      {"position the shift carries past the largest number", [](int64_t& P, int64_t&) { P = INT64_MAX; },
       Always(NotFound)},
      {"size at the largest number", [](int64_t&, int64_t& S) { S = INT64_MAX; }, Always(OutsideTheFile)},
      {"size below 0", [](int64_t&, int64_t& S) { S = -1; }, Always(OutsideTheFile)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTestShowLayout M = Layout;
    // Changes only what the directory says; the entries in Body stay where they are.
    for (size_t I = 0; I < Entries.size(); ++I) C.Change(M.EntryPos[I], M.EntrySize[I]);
    // Moved 100 bytes further, so that every position is shifted by 100 when it is read.
    TBytes Bytes(100, 0x5A);
    const TBytes C2 = testsupport::AppendContainer(Body, testsupport::BuildDirectoryText(Entries, M, Options), true);
    Bytes.insert(Bytes.end(), C2.begin(), C2.end());
    RefPtr<TQorUnpack> U = OpenBytes(Bytes);
    ASSERT_TRUE(U->IsValid());
    ASSERT_EQ(U->EntryShift, 100);
    for (const TTestShowEntry& E : Entries) {
      SCOPED_TRACE(UnicodeToUtf8(E.Name));
      const auto [Outcome, Length] = C.Want(E);
      const TEntryResult R = OpenListedEntry(U.Get(), E.Name);
      ASSERT_EQ(R.Outcome, Outcome);
      if (Outcome != ReadsBack) continue;
      ASSERT_EQ(static_cast<int64_t>(R.Data.size()), Length);
      // Compares the part both have. With a byte too many, the extra one belongs to whatever
      // follows the entry. Enciphered entries must match as well, so a wrong size may not change
      // how the earlier bytes decode.
      const size_t Same = static_cast<size_t>(std::min(Length, Len(E)));
      EXPECT_TRUE(std::equal(R.Data.begin(), R.Data.begin() + static_cast<ptrdiff_t>(Same), E.Data.begin()));
    }
  }
}

TEST_F(QorUnpackTest, FlippedDirectoryBytesNeverCrash) {
  const auto Entries = SampleEntries();
  TTestShowOptions O = KeyedOptions();
  // A shorter prefix keeps the many files written below small.
  O.Prefix.resize(64);
  TTestShowLayout L;
  const TBytes B = testsupport::BuildTestShow(Entries, O, &L);
  const std::u16string F = TempFile("flipped.bin");
  // Runs on to the end of the file, so the bytes of the trailer are flipped as well as those of
  // the directory.
  for (size_t I = static_cast<size_t>(L.DirPos); I < B.size(); ++I)
    for (uint8_t Mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
      // A fresh copy for each mask, so exactly one byte differs from the good container.
      TBytes C = B;
      C[I] ^= Mask;
      ASSERT_TRUE(testsupport::WriteBytesFile(F, C));
      Exercise(F, Entries);
    }
}

}  // namespace
}  // namespace app::show_test
