// Text macros: the expander over a recording value callback (what it asks, with which number,
// and what it makes of the answers), and the text object's values over JPEGs the tests write
// (slide numbers, the main image by number, Exif dates and texts, IPTC fields, a malformed IPTC
// block that leaves only the IPTC values empty).
#include "textobjects/Qor_MacrosToTextParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kxLog.h"
#include "testsupport/TestMetadataWriter.h"
#include "textobjects/kvTextMacroValues.h"

namespace app::testing {
namespace {

using test::IptcDataset;
using test::TTestIfdEntry;

class TextMacros : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// Answers from a table by name and records every question.
struct TRecordingValues {
  // Keyed by the exact name the expander passes: the slide macros whole, as "<%SlideIndex%>", and
  // the image macros by suffix alone, as ".Width%>", with the image number given separately.
  std::map<std::u16string, std::u16string> Values;
  std::vector<std::pair<std::u16string, int32_t>> Asked;
  void Get(const std::u16string& Name, int32_t Number, std::u16string& Value) {
    // Recorded before the lookup, so a question without an answer in the table still shows up in
    // Asked.
    Asked.emplace_back(Name, Number);
    const auto It = Values.find(Name);
    // An unknown name leaves Value as it came in, which the expected results treat as an empty
    // value.
    if (It != Values.end()) Value = It->second;
  }
};

// Each call uses a new parser, so nothing carries over between texts except what V has recorded.
std::u16string Expand(TRecordingValues& V, const std::u16string& Text) {
  RefPtr<TMTParser> P = New<TMTParser>();
  P->OnGetValue = BindMethod<&TRecordingValues::Get>(&V);
  std::u16string R;
  P->Expand(R, Text);
  return R;
}

// A result that would be empty comes out as a single blank, whether the text itself was empty or
// its only macro had no value. Other texts keep their empty values as nothing.
TEST_F(TextMacros, Expansion) {
  struct Case {
    std::u16string Text, Result;
  } Cases[] = {
      {u"Slide <%slideindex%> of <%SLIDESCOUNT%>", u"Slide 4 of 12"},
      {u"<%SlideIndex%><%SlideIndex%>", u"44"},
      {u"", u" "},
      {u"<%MainImg.Exif.Comment%>", u" "},  // only a macro whose value is empty
      {u"<%MainImg.FolderName%>", u"Trip"},
      {u"<%MainImg.FileNameExt%>", u"a.jpg"},
      {u"<%MainImg.FileName%>", u"a"},
      {u"<%MainImg.PathName%>", u"C:\\Photos\\Trip\\a"},
      {u"<%MainImg.PathNameExt%>", u"C:\\Photos\\Trip\\a.jpg"},
      {u"<%MainImg.FolderPath%>", u"C:\\Photos\\Trip\\"},
      {u"<%mainimg.exif.date%> at <%MainImg.Exif.Time%>", u"2024:01:02 at 03:04:05"},
      {u"<%MainImg.IPTC.Headline%>!", u"See <%SlideIndex%> and <%MainImg.Width%>!"},  // not expanded again
      {u"a <%MainImg.Nothing x", u"a .Nothing x"},  // no suffix: the nine characters go
      {u"<%MainImg.Width%>x<%MainImg.Height%>", u"640x480"},
      {u"<%MainImg<%MainImg.Width%>", u"640"},  // the nearest suffix closes the first macro
      {u"<%MainImg.Width <%MainImg.Height%>", u"480"},
  };
  // Only the full path is in the table. Folder, file name and the other path parts must be cut out
  // of the ".PathNameExt%>" answer. Both Exif answers hold the whole stamp, so "2024:01:02
  // 03:04:05" has to be split at its blank: the front for the date, the rest for the time.
  TRecordingValues V;
  V.Values = {{u"<%SlideIndex%>", u"4"},
              {u"<%SlidesCount%>", u"12"},
              {u".PathNameExt%>", u"C:\\Photos\\Trip\\a.jpg"},
              {u".Exif.Date%>", u"2024:01:02 03:04:05"},
              {u".Exif.Time%>", u"2024:01:02 03:04:05"},
              {u".IPTC.Headline%>", u"See <%SlideIndex%> and <%MainImg.Width%>"},
              {u".Width%>", u"640"},
              {u".Height%>", u"480"}};
  for (const Case& C : Cases) EXPECT_EQ(Expand(V, C.Text), C.Result) << std::string(C.Text.begin(), C.Text.end());
  // A line of thousands of macros: every one is expanded, each in its place.
  std::u16string Many, Want;
  // Even rounds write "<%mainimg7.Height%>", odd ones leave out the number. The table ignores the
  // number, so every round adds the same ten characters, "4-640|480,", and one lost or misplaced
  // macro breaks the comparison.
  for (int32_t I = 0; I < 3000; ++I) {
    Many += u"<%SlideIndex%>-<%MainImg.Width%>|<%mainimg" + std::u16string(I % 2 ? u"" : u"7") + u".Height%>,";
    Want += u"4-640|480,";
  }
  EXPECT_EQ(Expand(V, Many), Want);
}

// Both kinds of slash separate, and only the last dot of the file name starts the extension:
// "b.x.jpg" gives "b.x", while the dot in "Ph.otos" belongs to a folder and cuts nothing.
TEST_F(TextMacros, PathDerivations) {
  struct Case {
    std::u16string Path, FolderName, FileName;
  } Cases[] = {
      {u"C:\\Photos\\Trip\\a.jpg", u"Trip", u"a"},
      {u"C:/Photos/Trip/b.x.jpg", u"Trip", u"b.x"},
      {u"Trip\\a.jpg", u"", u"a"},  // one separator: no folder name
      {u"a.jpg", u"", u"a"},
      {u"C:\\Ph.otos\\noext", u"Ph.otos", u"noext"},
      {u"", u"", u""},
  };
  for (const Case& C : Cases) {
    TRecordingValues V;
    V.Values = {{u".PathNameExt%>", C.Path}};
    // The brackets keep the whole result from being empty, so an empty value shows as "[]" and not
    // as the single blank.
    EXPECT_EQ(Expand(V, u"[<%MainImg.FolderName%>]"), u"[" + C.FolderName + u"]");
    EXPECT_EQ(Expand(V, u"[<%MainImg.FileName%>]"), u"[" + C.FileName + u"]");
  }
}

// With no blank to split at, the whole value counts as the date and the time is empty.
TEST_F(TextMacros, DateAndTimeOfAValueWithoutBlank) {
  TRecordingValues V;
  V.Values = {{u".Exif.Date%>", u"2024:01:02"}, {u".Exif.Time%>", u"2024:01:02"}};
  EXPECT_EQ(Expand(V, u"[<%MainImg.Exif.Time%>]"), u"[]");
  EXPECT_EQ(Expand(V, u"[<%MainImg.Exif.Date%>]"), u"[2024:01:02]");
}

// The name arrives in the parser's own spelling however the macro was written, so "exif.date" is
// asked as ".Exif.Date%>". Without a usable image number the callback gets -1; 99999999999 is one
// such case, as it exceeds the 32-bit maximum of 2147483647. The slide macros ask with 1.
TEST_F(TextMacros, WhatIsAsked) {
  struct Case {
    std::u16string Text;
    std::u16string Name;
    int32_t Number;
  } Cases[] = {
      {u"<%MainImg3.Width%>", u".Width%>", 3},
      {u"<%MainImgX.Width%>", u".Width%>", -1},
      {u"<%MainImg.Width%>", u".Width%>", -1},
      {u"<%MainImg12.exif.date%>", u".Exif.Date%>", 12},
      {u"<%MainImg2.FolderName%>", u".PathNameExt%>", 2},
      {u"<%MainImg-1.Height%>", u".Height%>", -1},
      {u"<%MainImg99999999999.Height%>", u".Height%>", -1},
      {u"<%SlideIndex%>", u"<%SlideIndex%>", 1},
      {u"<%slidescount%>", u"<%SlidesCount%>", 1},
      // ".FileName%>" and ".FileNameExt%>" start at the same place: the lower number wins.
      {u"<%MainImg.FileNameExt%>", u".PathNameExt%>", -1},
  };
  for (const Case& C : Cases) {
    TRecordingValues V;
    Expand(V, C.Text);
    // One macro asks exactly one question, also when its value is derived from the path. The
    // assertion also guards the indexing below.
    ASSERT_EQ(V.Asked.size(), 1u);
    EXPECT_EQ(V.Asked[0].first, C.Name);
    EXPECT_EQ(V.Asked[0].second, C.Number);
  }
}

TEST_F(TextMacros, AMissingCallbackIsAnAssertion) {
  RefPtr<TMTParser> P = New<TMTParser>();
  std::u16string R;
  // The text holds no macro, so the callback is required even when there would be nothing to ask.
  EXPECT_THROW(P->Expand(R, u"x"), EAssertionFailed);
  // Pins the size of the suffix list and its last entry, index 26; adding or removing a suffix
  // means changing these two lines.
  EXPECT_EQ(P->Suffixes->Count(), 27);
  EXPECT_EQ(P->Suffixes->Get(26), u".IPTC.CaptionWriter%>");
}

// ---------------------------------------------------------------------------------------------
// The text object's values

struct TSlide {
  std::map<std::u16string, std::string> Files;
  std::vector<std::pair<int32_t, TMacroImage>> Objects;  // main-image number and object, in tree order
  RefPtr<TStream> Open(const std::u16string& Name) {
    const auto It = Files.find(Name);
    return It == Files.end() ? nullptr : RefPtr<TStream>(New<TStringStream>(It->second));
  }
  // A number below 1 takes the first object in the list; otherwise the first object with that
  // number is taken. With the sample slide, -1 finds a.jpg, 3 finds b.jpg, and 7 finds nothing and
  // leaves Image untouched.
  bool Find(int32_t Number, TMacroImage& Image) {
    for (const auto& [N, I] : Objects)
      if (Number < 1 || N == Number) {
        Image = I;
        return true;
      }
    return false;
  }
};

std::u16string ExpandOnSlide(TSlide& Slide, const std::u16string& Text) {
  RefPtr<TMacroValueProvider> V = New<TMacroValueProvider>();
  // The index counts from 0 and the macro from 1: 2 here expands to "3". The count is shown as it
  // is.
  V->SlideIndex = 2;
  V->SlidesCount = 9;
  V->FindImage = BindMethod<&TSlide::Find>(&Slide);
  V->OpenFile = BindMethod<&TSlide::Open>(&Slide);
  // Declared after V, so it is destroyed first and its callback, bound to V's bare pointer, does
  // not outlast the provider.
  RefPtr<TMTParser> P = New<TMTParser>();
  P->OnGetValue = BindMethod<&TMacroValueProvider::GetValue>(V.Get());
  std::u16string R;
  P->Expand(R, Text);
  return R;
}

// The two dates differ on purpose: the expected date is the one under 36868, so a result from 2020
// would mean that tag 306 was read. The padded texts check that blanks at the ends are trimmed and
// that the "ASCII" code is left out of the comment.
std::string Photo(const std::string& Iptc) {
  std::string Jpeg = test::WriteTestExifJpeg(
      test::WriteTestTiff(true,
                          {TTestIfdEntry::Ascii(270, "  Old harbour  "), TTestIfdEntry::Ascii(306, "2020:01:01 10:00:00")},
                          {TTestIfdEntry::Ascii(36868, "2021:02:03 04:05:06"), TTestIfdEntry::Undefined(37510, "ASCII  Nice day ")}),
      16);
  // The IPTC segment goes before the end marker.
  const std::string App13 = test::WriteTestIptcJpeg(Iptc);
  // Drops the two-byte end marker of the first JPEG and the two-byte start marker of the second,
  // which leaves one stream with a single start and end.
  return Jpeg.substr(0, Jpeg.size() - 2) + App13.substr(2);
}

TSlide SampleSlide(const std::string& Iptc) {
  TSlide S;
  S.Files[u"a.jpg"] = Photo(Iptc);
  S.Files[u"b.jpg"] = Photo(IptcDataset(2, 105, "Second"));
  // The numbers skip 2, so lookup goes by number and not by position. The clip has no entry in
  // Files: its height and name still expand, but its Exif date is empty.
  S.Objects = {{1, {u"a.jpg", 640, 480, true}}, {3, {u"b.jpg", 800, 600, true}}, {4, {u"clip.mp4", 1920, 1080, false}}};
  return S;
}

TEST_F(TextMacros, ValuesOfTheTextObject) {
  // Dataset 2:80 appears twice and the first one, "Ann", is the value expected. The headline
  // contains a macro, which must come out as plain text.
  const std::string Iptc = IptcDataset(2, 5, " Title ") + IptcDataset(2, 80, "\tAnn ") + IptcDataset(2, 80, "Bob") +
                           IptcDataset(2, 90, " Porto") + IptcDataset(2, 105, "Head <%SlideIndex%>") + IptcDataset(2, 122, " Writer");
  TSlide S = SampleSlide(Iptc);
  struct Case {
    std::u16string Text, Result;
  } Cases[] = {
      {u"<%SlideIndex%>/<%SlidesCount%>", u"3/9"},
      {u"<%MainImg.FileNameExt%>", u"a.jpg"},
      {u"<%MainImg3.Width%>", u"800"},
      {u"<%MainImgX.Width%>", u"640"},
      {u"<%MainImg7.Width%>", u" "},
      {u"<%MainImg.Exif.Date%> <%MainImg.Exif.Time%>", u"2021:02:03 04:05:06"},
      {u"<%MainImg.Exif.Comment%>|<%MainImg.Exif.Description%>", u"Nice day|Old harbour"},
      {u"<%MainImg.IPTC.DocumentTitle%>|<%MainImg.IPTC.AuthorByline%>|<%MainImg.IPTC.City%>", u"Title|Ann|Porto"},
      {u"<%MainImg.IPTC.Headline%>", u"Head <%SlideIndex%>"},
      {u"<%MainImg.IPTC.CaptionWriter%>", u"Writer"},
      {u"<%MainImg3.IPTC.Headline%>", u"Second"},
      {u"<%MainImg4.Height%>|<%MainImg4.Exif.Date%>|<%MainImg4.FileName%>", u"1080||clip"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ExpandOnSlide(S, C.Text), C.Result) << std::string(C.Text.begin(), C.Text.end());
}

TEST_F(TextMacros, MalformedIptcGivesEmptyIptcValuesAndIsLogged) {
  class TCaptureLog : public TLog {
  public:
    std::vector<std::u16string> Lines;
    void WriteText(const std::u16string& Text) override { Lines.push_back(Text); }
  };
  RefPtr<TCaptureLog> Capture = New<TCaptureLog>();
  {
    // Holds a reference to the previous log while the capture replaces it. Restore is declared
    // later and so runs first, putting the log back before this reference is released.
    RefPtr<TLog> Saved(GetGlobalLog());
    SetGlobalLog(Capture);
    ScopeExit Restore([&] { SetGlobalLog(Saved); });
    // The headline comes before the bad record 12 and is well formed, yet it is expected empty:
    // one bad dataset discards the whole block. The Exif date of the same file survives.
    TSlide S = SampleSlide(IptcDataset(2, 105, "Head") + IptcDataset(12, 5, "bad"));
    EXPECT_EQ(ExpandOnSlide(S, u"[<%MainImg.IPTC.Headline%>]<%MainImg.Exif.Date%>"), u"[]2021:02:03");
    // The explicit length of 6 keeps the final zero byte, at which a plain C string would end.
    S.Files[u"a.jpg"] = Photo(std::string("\x1C\x02\x05\x80\x04\x00", 6));  // a cut size field
    EXPECT_EQ(ExpandOnSlide(S, u"[<%MainImg.IPTC.DocumentTitle%>]"), u"[]");
  }
  // At least one line for each of the two malformed blocks; the first must name both the bad
  // record number and the file.
  ASSERT_GE(Capture->Lines.size(), 2u);
  EXPECT_NE(Capture->Lines[0].find(u"Invalid IPTC record number (12)"), std::u16string::npos);
  EXPECT_NE(Capture->Lines[0].find(u"a.jpg"), std::u16string::npos);
}

TEST_F(TextMacros, MissingFileGivesEmptyMetadata) {
  TSlide S = SampleSlide("");
  S.Files.clear();
  EXPECT_EQ(ExpandOnSlide(S, u"<%MainImg.Exif.Date%>"), u" ");
  // The size comes from the slide's object and not from the file, so it is there even when the
  // file can't be opened.
  EXPECT_EQ(ExpandOnSlide(S, u"<%MainImg.Width%>"), u"640");
}

}  // namespace
}  // namespace app::testing
