// Files, paths, logs and dates: a container file read back through window, cipher and
// inflate; path texts; long-path forms; log line format and byte-order mark; date formatting.
#include "foundation/Clock.h"
#include "foundation/DateUtils.h"
#include "foundation/kvLog.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLog.h"
#include "foundation/kxZlibUnpack.h"
#include "foundation/winFileAPI.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace app {
namespace filelog_test {

// Modules are started once for the whole suite, while every test gets its own empty folder,
// removed again afterwards.
class FileLogDateTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_kxFileStream();
    Initialize_DateUtils();
    Initialize_kxLog();
  }
  // The program-wide log and the case-folding pages stay alive until their modules end;
  // later tests count live instances.
  static void TearDownTestSuite() { FinalizeModules(); }
  // A fresh folder under the test program's current folder.
  void SetUp() override {
    // Dir ends with a backslash, so tests append file names directly. The folder is deleted first
    // in case an interrupted run left files behind.
    Dir = GetCurrentFolder(true) + u"filelog-tmp\\";
    DeleteFolder(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
  }
  void TearDown() override { DeleteFolder(Dir); }

  // A failed load is recorded but does not stop the test, so the comparison at the caller runs as
  // well.
  std::vector<uint8_t> FileBytes(const std::u16string& Name) {
    std::vector<uint8_t> B;
    EXPECT_TRUE(LoadFileBytes(Name, B));
    return B;
  }

  std::u16string Dir;
};

std::vector<uint8_t> Bytes(std::string_view S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// ---------------------------------------------------------------------------------------------
// A container file: prefix, then an enciphered raw-deflate entry

TEST_F(FileLogDateTest, ContainerFileEntryReadsBack) {
  std::vector<uint8_t> Payload(50000);
  // The value depends on the position in two ways, so lost or shifted data shows up: index 1 gives
  // 7, and index 32 gives 224 ^ 1 = 225.
  for (size_t I = 0; I < Payload.size(); ++I) Payload[I] = static_cast<uint8_t>((I * 7) ^ (I >> 5));
  z_stream Z{};
  // The negative window size -15 makes zlib write raw deflate data, without header or checksum.
  ASSERT_EQ(deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the result can have, so a single call with Z_FINISH is
  // enough.
  std::vector<uint8_t> Comp(deflateBound(&Z, static_cast<uLong>(Payload.size())));
  Z.next_in = Payload.data();
  Z.avail_in = static_cast<uInt>(Payload.size());
  Z.next_out = Comp.data();
  Z.avail_out = static_cast<uInt>(Comp.size());
  ASSERT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
  Comp.resize(Z.total_out);
  deflateEnd(&Z);
  const std::string Key = "secret";
  const std::u16string Name = Dir + u"show.bin";
  {
    // The block ends the writer's life before the file is opened for reading.
    RefPtr<TStream> F = CreateFileForWrite(Name, true);
    ASSERT_TRUE(F);
    // The 333 filler bytes make the entry start away from the beginning of the file, so a window
    // that ignored its offset would fail.
    F->WriteAnsiString(std::string(333, 'P'));
    std::vector<uint8_t> Enc = Comp;
    // The key repeats from the start of the entry: file byte 333 is combined with 's', not with
    // the key letter for 333. That is why the cipher has to be stacked on the window and not on
    // the file.
    for (size_t I = 0; I < Enc.size(); ++I) Enc[I] ^= static_cast<uint8_t>(Key[I % Key.size()]);
    EXPECT_EQ(F->WriteData(Enc.data(), static_cast<int32_t>(Enc.size())), static_cast<int32_t>(Enc.size()));
  }
  RefPtr<TStream> File = OpenFileForRead(Name);
  ASSERT_TRUE(File);
  RefPtr<TPartialStream> Window = New<TPartialStream>(File.Get(), 333, static_cast<int64_t>(Comp.size()), true);
  RefPtr<TCryptStream> Crypt = New<TCryptStream>(Window.Get(), true, Key);
  RefPtr<TInflateStream> Inflate = New<TInflateStream>(Crypt.Get(), -1);
  RefPtr<TMemoryStream> Out = New<TMemoryStream>();
  // Out pulls from Inflate, which draws on Crypt, then Window, then File.
  Out->LoadFromStream(Inflate.Get());
  // Size is the valid length; Data may be longer, so only its first Size bytes are compared.
  EXPECT_EQ(std::vector<uint8_t>(Out->Data.begin(), Out->Data.begin() + Out->Size), Payload);
  // A window beyond the end of its file.
  try {
    // One byte more than the file holds after offset 333. The constructor itself has to refuse it.
    New<TPartialStream>(File.Get(), 333, static_cast<int64_t>(Comp.size()) + 1, false);
    FAIL();
  } catch (const EStreamError& E) {
    EXPECT_EQ(E.GetMessage(), u"Insufficient Source Size");
  }
}

TEST_F(FileLogDateTest, FileHooks) {
  EXPECT_FALSE(OpenFileForRead(Dir + u"missing.txt"));
  // Without its trailing backslash Dir names an existing folder, which must not open as a file.
  EXPECT_FALSE(OpenFileForRead(ExcludeTrailingBackslash(Dir)));
  RefPtr<TStream> W = CreateFileForWrite(Dir + u"a.txt", true);
  W->WriteAnsiString("hello");
  // Releasing the stream closes the file, so the next open sees the finished content.
  W.Reset();
  // Without truncation the content stays and writing starts at 0.
  W = CreateFileForWrite(Dir + u"a.txt", false);
  EXPECT_EQ(W->GetPosition(), 0);
  EXPECT_EQ(W->GetSize(), 5);
  W->WriteAnsiString("J");
  W.Reset();
  // Only the first byte was overwritten: "hello" becomes "Jello".
  EXPECT_EQ(FileBytes(Dir + u"a.txt"), Bytes("Jello"));
  // For a missing file the helper returns null, whereas the stream's constructor throws.
  EXPECT_THROW(New<TFileStream>(Dir + u"missing.txt", GenericRead, static_cast<uint8_t>(FileShareRead),
                                static_cast<uint8_t>(OpenExisting)),
               EFileOpenError);
}

// ---------------------------------------------------------------------------------------------
// Path texts and long-path forms

// Path names compare through case folding, whose pages live until the module ends.
class PathTest : public ::testing::Test {
protected:
  static void TearDownTestSuite() { FinalizeModules(); }
};

TEST_F(PathTest, PathHelpers) {
  // ExtractFilePath and ExtractFileName ignore a trailing backslash: "C:\dir\" is the item "dir"
  // inside "C:\". ExtractRelativePath returns the target unchanged when the drives differ or the
  // base is not absolute.
  const struct {
    std::u16string Got, Want;
  } Cases[] = {
      {ExtractFilePath(u"C:\\dir\\", true), u"C:\\"},
      {ExtractFilePath(u"C:\\dir\\", false), u"C:"},
      {ExtractFilePath(u"file.txt", true), u""},
      {ExtractFilePath(u"", true), u""},
      {ExtractFilePath(u"C:\\a\\b.txt", false), u"C:\\a"},
      {ExtractFileName(u"C:\\a\\folder\\"), u"folder"},
      {ExtractFileName(u"C:\\a\\b.txt"), u"b.txt"},
      {ExtractFileExt(u"C:\\my.dir\\file"), u""},
      {ExtractFileExt(u"C:\\a\\b.tar.gz"), u".gz"},
      {ChangeFileExt(u"C:\\x\\name.txt", u"bak"), u"C:\\x\\name.bak"},
      {ChangeFileExt(u"C:\\x\\name.txt", u""), u"C:\\x\\name"},
      {ChangeFileExt(u"C:\\x\\name", u".log"), u"C:\\x\\name.log"},
      {ExtractFileDrive(u"\\\\srv\\share\\dir\\f"), u"\\\\srv\\share"},
      {ExtractFileDrive(u"c:\\x"), u"c:"},
      {JoinPath(u"C:\\a\\", u"\\b"), u"C:\\a\\b"},
      {JoinPath(u"C:\\a", u""), u"C:\\a"},
      {JoinPath(u"C:\\a", u"b"), u"C:\\a\\b"},
      {JoinPath(u"", u"b"), u"b"},
      {IncludeTrailingBackslash(u""), u"\\"},
      {IncludeTrailingBackslash(u"C:\\a"), u"C:\\a\\"},
      {ExcludeTrailingBackslash(u"\\"), u""},
      {ExcludeTrailingBackslash(u"C:\\a\\"), u"C:\\a"},
      {ExtractRelativePath(u"C:\\A\\B", u"C:\\A\\C\\x.txt"), u"..\\C\\x.txt"},
      {ExtractRelativePath(u"C:\\A\\B", u"D:\\A\\C\\x.txt"), u"D:\\A\\C\\x.txt"},
      {ExtractRelativePath(u"c:\\a", u"C:\\A\\sub\\x.txt"), u"sub\\x.txt"},
      {ExtractRelativePath(u"relative", u"C:\\x"), u"C:\\x"},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Got, C.Want);
  // The root of a network path ends after the share: 2 + 3 + 1 + 5 = 11 for "\\srv\share". A drive
  // root is 2, without its backslash. A missing share, a third leading backslash or a digit as
  // drive gives 0.
  const struct {
    const char16_t* Path;
    int32_t Root;
  } Roots[] = {{u"C:", 2},           {u"C:\\x", 2},      {u"\\\\srv\\share\\dir\\f", 11}, {u"\\\\srv\\share", 11},
               {u"\\\\\\srv\\share", 0}, {u"\\\\srv", 0}, {u"\\\\srv\\", 0},                {u"1:\\x", 0}};
  for (const auto& R : Roots) EXPECT_EQ(PathRootLength(R.Path), R.Root);
  // Positions count from 1, so the dot of "a\b.c" is at 4. Without an extension the result is one
  // past the end, 6 for five characters; a dot in a folder name does not count.
  EXPECT_EQ(FindExtensionPos(u"a\\b.c"), 4);
  EXPECT_EQ(FindExtensionPos(u"a.b\\c"), 6);
  EXPECT_EQ(FindExtensionPos(u"a.b/c"), 6);
  EXPECT_EQ(ChangeFileExt(u"C:/my.dir/show", u".qorav"), u"C:/my.dir/show.qorav");
  EXPECT_EQ(ExtractFileExt(u"/tmp/ci.x/show.exe"), u".exe");
  EXPECT_TRUE(SameFileName(u"C:\\Dir\\ABC.txt", u"c:\\dir\\abc.TXT"));
  EXPECT_FALSE(SameFileName(u"abc", u"abcd"));
}

TEST_F(FileLogDateTest, LongPathForms) {
  // 247 characters is the longest path left alone; one more brings the prefix.
  const std::u16string Drive = u"C:\\" + std::u16string(244, u'a');  // 247 characters
  ASSERT_EQ(Length(Drive), 247);
  EXPECT_EQ(ToLongPath(Drive), Drive);
  EXPECT_EQ(ToLongPath(Drive + u"b"), u"\\\\?\\" + Drive + u"b");
  // 12 + 236 = 248 characters. For a network path the two leading backslashes are replaced by the
  // UNC form of the prefix, not kept after it.
  const std::u16string Unc = u"\\\\srv\\share\\" + std::u16string(236, u'u');
  ASSERT_EQ(Length(Unc), 248);
  EXPECT_EQ(ToLongPath(Unc), u"\\\\?\\UNC\\srv\\share\\" + std::u16string(236, u'u'));
  const std::u16string Prefixed = u"\\\\?\\C:\\" + std::u16string(293, u'p');
  EXPECT_EQ(ToLongPath(Prefixed), Prefixed);
  // The prefixed form is taken literally: a long path is made absolute and normal first.
  const std::u16string Long(250, u'n');
  // "." disappears, "y" and ".." cancel out, and slashes become backslashes.
  EXPECT_EQ(ToLongPath(u"C:/x/./y/../" + Long), u"\\\\?\\C:\\x\\" + Long);
  const std::u16string Cur = GetCurrentFolder(false);
  const std::u16string Rel = u"sub\\" + Long;
  const std::u16string Abs = ToLongPath(Rel);
  EXPECT_EQ(Abs.substr(0, 4), u"\\\\?\\");
  // A relative path is joined to the current folder, and taking the prefix off again must give
  // exactly that absolute path.
  EXPECT_EQ(FromLongPath(Abs.data(), Length(Abs)), Cur + u"\\" + Rel);
  // "UNC" is recognised in either case. A bare prefix with nothing after it stays as it is.
  const struct {
    std::u16string In, Out;
  } Back[] = {{u"\\\\?\\UNC\\srv\\share\\x", u"\\\\srv\\share\\x"},
              {u"\\\\?\\unc\\srv", u"\\\\srv"},
              {u"\\\\?\\C:\\x", u"C:\\x"},
              {u"\\\\?\\", u"\\\\?\\"},
              {u"abc", u"abc"}};
  for (const auto& B : Back) EXPECT_EQ(FromLongPath(B.In.data(), Length(B.In)), B.Out);
  // A negative length gives an empty text.
  EXPECT_EQ(FromLongPath(u"abc", -1), u"");
}

// ---------------------------------------------------------------------------------------------
// Logs

class TCollectLog : public TLog {
public:
  std::vector<std::u16string> Lines;
  void WriteText(const std::u16string& Text) override { Lines.push_back(Text); }
};

// 418 is 0x1A2, which the log prints as four hex digits, "#01A2".
uint32_t Fake418() { return 418; }
constinit uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

TEST_F(FileLogDateTest, LogLineFormat) {
  RefPtr<TCollectLog> L = New<TCollectLog>();
  L->Prefix = u"P ";
  L->ThreadIds = true;
  L->Times = true;
  {
    const ScopedValue<TThreadIdSource> Ids(LogThreadIdSource, &Fake418);
    const ScopedClockSource Clock(&FakeClock);
    FakeNow = 1000;
    StartClock();
    // Log times count from LogStartClock. The clock was started at counter 1000, so it now reads
    // LogStartClock() + 1500 and the line shows [1500].
    FakeNow = static_cast<uint32_t>(1000 + LogStartClock() + 1500);
    L->Add(u"x");
  }
  L->ThreadIds = false;
  L->Times = false;
  L->Prefix.clear();
  L->AddBool(u"flag=", true);
  L->AddFloat(u"v=", 2.5);
  // The array prints only the low 32 bits of each element: 2^32 + 7 appears as 7.
  const int64_t Big[] = {(int64_t(1) << 32) + 7};
  L->AddIntArray(u"a=", Big);
  L->AddPoint(u"p=", TPoint{3, -4}, u";");
  L->AddInt(u"n=", -12, u" px");
  const double F[] = {0.5, 1};
  L->AddFloatArray(u"f=", F);
  EXPECT_EQ(L->Lines, (std::vector<std::u16string>{u"P #01A2 [1500] x", u"flag=True", u"v=2.5", u"a=7",
                                                     u"p=3, -4;", u"n=-12 px", u"f=0.5, 1"}));
  L->Lines.clear();
  L->Times = true;
  L->WriteHeader();
  // The header lines carry no time stamps even though Times was on, and the setting must be back
  // afterwards.
  EXPECT_TRUE(L->Times);
  ASSERT_EQ(L->Lines.size(), 5u);
  EXPECT_EQ(L->Lines[0], u"");
  EXPECT_EQ(L->Lines[1], std::u16string(64, u'='));
  EXPECT_EQ(L->Lines[2], u"Program : " + ProgramFileName);
  EXPECT_EQ(L->Lines[3], u"started : " + FormatDate(LogStartTime(), u"DD.MM.YYYY") + u" " + FormatTime(LogStartTime(), 15));
  // The label takes 10 characters; date, blank and time with milliseconds take 10 + 1 + 12 = 23.
  EXPECT_EQ(Length(L->Lines[3]), 10 + 23);
  EXPECT_EQ(L->Lines[4], std::u16string(64, u'='));
  L->Lines.clear();
  L->WriteFooter();
  ASSERT_EQ(L->Lines.size(), 4u);
  EXPECT_EQ(L->Lines[1], std::u16string(64, u'-'));
  EXPECT_EQ(L->Lines[2].substr(0, 17), u"Program stoped : ");
  // The label of 17 characters and the 23 of date and time put the work time at index 40.
  EXPECT_EQ(L->Lines[2].substr(40, 14), u" (work time : ");
}

// False as the second argument starts the file afresh, true continues it. The mark is written only
// at the beginning of the file, never between two sessions.
TEST_F(FileLogDateTest, FileLogAppendsWithOneByteOrderMark) {
  const std::u16string Name = Dir + u"app.log";
  {
    RefPtr<TFileLog> L = New<TFileLog>(Name, false);
    L->Add(u"first \u0416");
  }
  {
    RefPtr<TFileLog> L = New<TFileLog>(Name, true);
    L->Add(u"second");
  }
  // The literal is split after \xBF because "f" is a hex digit and would join the escape.
  EXPECT_EQ(FileBytes(Name), Bytes("\xEF\xBB\xBF" "first \xD0\x96\r\nsecond\r\n"));
  {
    RefPtr<TFileLog> L = New<TFileLog>(Name, false);
    L->Add(u"new");
  }
  EXPECT_EQ(FileBytes(Name), Bytes("\xEF\xBB\xBFnew\r\n"));
}

// A stream that refuses every byte.
class TFullStream : public TMemoryStream {
public:
  // A result of 0 tells the log that nothing was stored, as a full disk would.
  int32_t Write(const void*, int32_t, int32_t, int32_t) override { return 0; }
};

TEST_F(FileLogDateTest, LoggingNeverRaises) {
  // A log file that cannot be opened drops its lines instead of collecting them in memory.
  RefPtr<TFileLog> L = New<TFileLog>(Dir + u"no\\such\\folder\\x.log", true);
  EXPECT_EQ(L->Stream, nullptr);
  EXPECT_NO_THROW(L->Add(u"dropped"));
  RefPtr<TStreamLog> S = New<TStreamLog>();
  RefPtr<TFullStream> Full = New<TFullStream>();
  S->SetStream(Full.Get(), false);
  EXPECT_NO_THROW(S->Add(u"lost"));
  // The reference keeps the program's log alive while it is replaced. The scope guard puts it back
  // however the test ends.
  RefPtr<TLog> Before(GetGlobalLog());
  ASSERT_NE(Before, nullptr);
  ScopeExit Restore([&] { SetGlobalLog(Before); });
  SetGlobalLog(nullptr);
  // Setting null does not leave the program without a log: a TDumpLog takes its place.
  EXPECT_TRUE(IsExactly<TDumpLog>(GetGlobalLog()));
}

// ---------------------------------------------------------------------------------------------
// Dates

TEST(DateTest, FormatDateAndTime) {
  Initialize_DateUtils();
  // The third field is the weekday, left at 0. "Tuesday" is still expected, so the name must be
  // worked out from the date.
  const TSystemTime D{2024, 3, 0, 5, 9, 5, 7, 42};
  // More than four letters d or m pad the number to that width, so "ddddd" gives 00005. Quoted
  // text is copied, a doubled quote gives one, and an unclosed quote runs to the end. An empty
  // pattern means DD.MM.YYYY.
  const struct {
    const char16_t* Pattern;
    const char16_t* Want;
  } Cases[] = {{u"DD.MM.YYYY", u"05.03.2024"}, {u"d/m/yy", u"5/3/24"},   {u"dd 'of' MMMM", u"05 of March"},
               {u"dddd", u"Tuesday"},          {u"", u"05.03.2024"},     {u"ddd, MMM d", u"Tue, Mar 5"},
               {u"ddddd-mmmmm-y", u"00005-00003-2024"},                   {u"\"dd\" d", u"dd 5"},
               {u"d'' m", u"5' 3"},            {u"'unclosed dd", u"unclosed dd"},
               {u"MMMM", u"March"},            {u"yyyyyy", u"2024"}};
  for (const auto& C : Cases) EXPECT_EQ(FormatDate(D, C.Pattern), C.Want);
  // The flags are bits: 1 hours, 2 minutes, 4 seconds, 8 milliseconds. 6 therefore gives minutes
  // and seconds, "05:07".
  const struct {
    uint32_t Flags;
    const char16_t* Want;
  } Times[] = {{3, u"09:05"}, {15, u"09:05:07.042"}, {8, u"042"}, {6, u"05:07"}, {0, u""}};
  for (const auto& T : Times) EXPECT_EQ(FormatTime(D, T.Flags), T.Want);

  {
    TDateNames& N = DateNames();
    // The name table is shared by the whole program. Saved is a copy taken before the changes and
    // is written back on leaving the block.
    ScopeExit Restore([&N, Saved = N] { N = Saved; });
    N.MonthNamesLong[0] = u"\u042F\u043D\u0432\u0430\u0440\u044C";  // Январь
    N.MonthNamesLong[2] = u"\u041C\u0430\u0440\u0442";              // Март
    N.MonthNamesLong[4] = u"\u041C\u0430\u0439";                    // Май
    // After a day number a Russian month takes its genitive form in lower case; without a day it
    // stays as stored. The ending is either added, as for March, or replaces the last letter, as
    // for January and May.
    EXPECT_EQ(FormatDate(D, u"d MMMM yyyy"), u"5 \u043C\u0430\u0440\u0442\u0430 2024");
    EXPECT_EQ(FormatDate(D, u"MMMM yyyy"), u"\u041C\u0430\u0440\u0442 2024");
    EXPECT_EQ(FormatDate(TSystemTime{2024, 1, 0, 9}, u"d MMMM"), u"9 \u044F\u043D\u0432\u0430\u0440\u044F");
    EXPECT_EQ(FormatDate(TSystemTime{2024, 5, 0, 1}, u"d MMMM"), u"1 \u043C\u0430\u044F");
  }
  EXPECT_EQ(GenitiveMonthName(u"March"), u"March");
}

TEST(DateTest, CalendarArithmetic) {
  // Day 1 is the first of January of year 1, and weekday 1 is Monday.
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayOfWeekOf(TSystemTime{1, 1, 0, 1}), 1);
  const struct {
    int32_t Y;
    bool Leap;
  } Leaps[] = {{1900, false}, {2000, true}, {2024, true}, {2023, false}};
  for (const auto& L : Leaps) EXPECT_EQ(IsLeapYear(L.Y), L.Leap) << L.Y;
  // The day count has its zero at 30 December 1899.
  EXPECT_EQ(SystemTimeToDateTime(TSystemTime{1899, 12, 0, 30}), 0.0);
  TSystemTime T;
  // In a negative value the fraction still runs forward from midnight: -1 is 29 December and .25
  // is 06:00. Treating it as a plain sum would give 18:00 on the 28th.
  DateTimeToSystemTime(-1.25, T);
  EXPECT_EQ(T.Year, 1899);
  EXPECT_EQ(T.Month, 12);
  EXPECT_EQ(T.Day, 29);
  EXPECT_EQ(T.Hour, 6);
  // The last millisecond of a leap day: a rounding error in the double would move it into March.
  const TSystemTime Leap{2024, 2, 0, 29, 23, 59, 58, 999};
  DateTimeToSystemTime(SystemTimeToDateTime(Leap), T);
  EXPECT_EQ(FormatDate(T, u"") + u" " + FormatTime(T, 15), u"29.02.2024 23:59:58.999");
  // Flags 3 leaves out the seconds without rounding, so 23:59:58.999 stays 23:59.
  EXPECT_EQ(DateTimeToText(SystemTimeToDateTime(Leap), u"yyyy-mm-dd", 3), u"2024-02-29 23:59");
}

}  // namespace filelog_test
}  // namespace app
