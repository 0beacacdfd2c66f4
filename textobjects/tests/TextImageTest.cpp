// Text images over a test show: "VectTxt2: " entries looked up under the marked-up, escaped
// name, glyph outlines from "VectTextCache: " entries, vectorizing from the fonts when the show
// has no entry (or a damaged one), and the store's level 0 as one image or glyph by glyph. The
// fonts are the made-up faces of the fake vectorizer, so every size is known.
#include "textobjects/kvTextImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/SysBoxReduce.h"
#include "show/Show.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorUnpack.h"
#include "testsupport/BitmapProbes.h"
#include "testsupport/TestFontWriter.h"
#include "testsupport/TestShowWriter.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"

namespace app::testing {
namespace {

using testsupport::InkedPixels;
using testsupport::TBytes;
using testsupport::TTestShowEntry;

class TextImage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_show();
    Initialize_text();
  }
  void SetUp() override { EmptyGlyphCache(); }

  static void EmptyGlyphCache() {
    static int32_t Round = 0;
    GetGlyphCache()->SetName(u"text image test " + std::u16string(1, char16_t(u'A' + ++Round % 26)));
  }

  static std::u16string TempFile(const std::string& Name) {
    const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "textobjects";
    std::filesystem::create_directories(Dir);
    return Utf8ToUnicodeStr((Dir / Name).string());
  }

  // An accessor over a show container holding Entries.
  static RefPtr<TFileAccessor> ShowWith(const std::string& Name, const std::vector<TTestShowEntry>& Entries) {
    const std::u16string File = TempFile(Name);
    EXPECT_TRUE(testsupport::WriteTestShow(File, Entries, {}));
    std::u16string Error;
    RefPtr<TQorUnpack> Unpack = OpenQorUnpack(File, Error);
    EXPECT_NE(Unpack, nullptr) << UnicodeToUtf8(Error);
    return New<TFileAccessor>(New<TPackedFileSource>(Unpack));
  }

  FakeVectorizerScope Fake;
};

TBytes BytesOf(TMemoryStream* S) {
  TBytes B(size_t(S->GetSize()));
  S->SetPosition(0);
  if (!B.empty()) S->ReadData(B.data(), int32_t(B.size()));
  return B;
}

// The stored form of a text in the fake face at 72 points.
TBytes StoredText(const std::vector<std::u16string>& Lines) {
  TFontParams F = DefaultFontParams();
  F.Name = u"Fake";
  RefPtr<TCachedVectorText> T = CreateCachedVectorText(F, Lines);
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  T->SaveToStream(S.Get());
  return BytesOf(S.Get());
}

// The glyph-cache form of the fake face as far as it is cached now.
TBytes StoredFont() {
  int32_t Index = -1;
  TFontCache* Font = GetGlyphCache()->FindFontCache(GlyphFontName(u"Fake", 0), Index);
  EXPECT_NE(Font, nullptr);
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Font) testsupport::WriteFontCache(S.Get(), Font);
  return BytesOf(S.Get());
}

std::u16string EntryName(const std::u16string& VectorName) { return EncodeValueText(VectorName).ToUnicodeStr(); }

// The "Text: " name of Lines in the fake face.
std::u16string TextName(const std::vector<std::u16string>& Lines, bool PerGlyph = false, double Scale = 1) {
  RefPtr<TStringList> L = New<TStringList>();
  for (const std::u16string& S : Lines) L->Add(S);
  TTextParams P;
  P.FontName = u"Fake";
  P.Scale = Scale;
  std::u16string Name;
  EncodeTextResName(Name, EncodeTextMarkup(L.Get()).Get(), P, PerGlyph);
  return Name;
}

TEST_F(TextImage, NamesDifferingInCaseSelectDifferentEntries) {
  // Stored texts of two and of three glyphs under the names of "Ab" and "ab"; the outlines in a
  // font-cache entry, and none in the glyph cache.
  const TBytes Two = StoredText({u"XX"});
  const TBytes Three = StoredText({u"XXX"});
  const TBytes Font = StoredFont();
  const std::u16string Upper = TextName({u"Ab"}), Lower = TextName({u"ab"});
  ASSERT_NE(TextResNameToVectorName(Upper), TextResNameToVectorName(Lower));
  RefPtr<TFileAccessor> FA =
      ShowWith("case.exe", {{EntryName(TextResNameToVectorName(Upper)), Two, 0},
                            {EntryName(TextResNameToVectorName(Lower)), Three, 1},
                            {std::u16string(VectTextCachePrefix) + GlyphFontName(u"Fake", 0), Font, 1}});
  EmptyGlyphCache();
  // No vectorizer from here on: whatever is drawn comes from the show.
  const TVectorizerFactory Was = std::exchange(CreateVectorizer, nullptr);
  ScopeExit Restore([&] { CreateVectorizer = Was; });

  for (const auto& [Name, Glyphs] : {std::pair{Upper, 2}, std::pair{Lower, 3}}) {
    RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, ShowFileOpener(FA.Get()));
    ASSERT_EQ(Store->Info.VectorText->LineCount, 1);
    EXPECT_EQ(Store->Info.VectorText->LineGlyphCount(0), Glyphs);
    // 72-point glyphs advance 72 pixels each.
    EXPECT_GE(Store->Info.Size.Width, 72 * Glyphs);
    EXPECT_LT(Store->Info.Size.Width, 72 * Glyphs + 72);
    TBitmap* Level0 = Store->GetBitmap(0, nullptr, nullptr);
    ASSERT_NE(Level0, nullptr);
    EXPECT_EQ(Level0->Width, Store->Info.Size.Width);
    EXPECT_GT(InkedPixels(Level0), 0);
  }
  int32_t Index = -1;
  EXPECT_NE(GetGlyphCache()->FindFontCache(GlyphFontName(u"Fake", 0), Index), nullptr);
}

TEST_F(TextImage, MultiLineTextIsFoundUnderItsEscapedName) {
  const std::u16string Name = TextName({u"one", u"two"});
  const std::u16string Vector = TextResNameToVectorName(Name);
  EXPECT_EQ(Vector, u"VectTxt2: Fake::\"one\r\ntwo\"");
  EXPECT_EQ(EntryName(Vector), u"VectTxt2: Fake::\"one\\ntwo\"");
  // The entry holds three lines, the name two: the store shows what the show holds.
  RefPtr<TFileAccessor> FA = ShowWith("lines.exe", {{EntryName(Vector), StoredText({u"a", u"b", u"c"}), 1}});
  RefPtr<TVectorText> Text;
  TTextParams P;
  bool PerGlyph = true;
  PrepareVectorText(Name, ShowFileOpener(FA.Get()), Text, P, PerGlyph);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Text->LineCount, 3);
  EXPECT_FALSE(PerGlyph);
  EXPECT_EQ(P.FontName, u"Fake");
}

TEST_F(TextImage, WithoutEntriesTheTextComesFromTheFonts) {
  const std::u16string Name = TextName({u"one", u"two"}, false, 0.5);
  RefPtr<TFileAccessor> Empty = ShowWith("empty.exe", {{u"other.txt", {1, 2, 3}, 0}});
  // A damaged entry counts as none.
  RefPtr<TFileAccessor> Damaged =
      ShowWith("damaged.exe", {{EntryName(TextResNameToVectorName(Name)), {0xFF, 0xFF, 0xFF, 0x7F, 1}, 0}});
  for (TFileAccessor* FA : {Empty.Get(), Damaged.Get(), static_cast<TFileAccessor*>(nullptr)}) {
    RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, ShowFileOpener(FA));
    ASSERT_EQ(Store->Info.VectorText->LineCount, 2);
    EXPECT_DOUBLE_EQ(Store->Info.Params.Scale, 0.5);
    const TFloatPoint Size = Store->Info.VectorText->GetBitmapSize(0.5, 0);
    EXPECT_EQ(Store->Info.Size.Width, int32_t(std::ceil(Size.X)));
    EXPECT_EQ(Store->Info.Size.Height, int32_t(std::ceil(Size.Y)));
    TBitmap* Level0 = Store->GetBitmap(0, nullptr, nullptr);
    ASSERT_NE(Level0, nullptr);
    EXPECT_EQ(Level0->Width, Store->Info.Size.Width);
    EXPECT_EQ(Level0->Height, Store->Info.Size.Height);
    EXPECT_GT(InkedPixels(Level0), 0);
    auto* Lines = Store->FindTag<TRectListWrapper>();
    ASSERT_NE(Lines, nullptr);
    EXPECT_EQ(Lines->List.Count, 2);
  }
}

TEST_F(TextImage, PerGlyphTextGivesOneBitmapPerGlyph) {
  RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(TextName({u"ab cd", u"e"}, true), TShowFileOpener());
  ASSERT_TRUE(Store->Info.PerGlyph);
  TBitmap* Level0 = Store->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(Level0, nullptr);
  EXPECT_EQ(Level0->Width, 8);
  EXPECT_EQ(Level0->Height, 8);
  ASSERT_EQ(Store->GlyphBitmaps.size(), 5u);  // the space makes none
  ASSERT_EQ(TxtBmpListCount(Store->GlyphItems), 5);
  for (int32_t I = 0; I < 5; ++I) {
    ASSERT_NE(Store->GlyphBitmaps[size_t(I)], nullptr);
    EXPECT_NE(Store->GlyphBitmaps[size_t(I)].Get(), TxtBmpListItem(Store->GlyphItems, I)->Bitmap.Get());
    EXPECT_GT(InkedPixels(Store->GlyphBitmaps[size_t(I)].Get()), 0);
  }
  EXPECT_EQ(TxtBmpListItem(Store->GlyphItems, 2)->Word, 1);
  EXPECT_EQ(TxtBmpListItem(Store->GlyphItems, 4)->Line, 1);
}

// A text beyond any bitmap's size (1.44e11 pixels wide at 1e8, none at 1e300) has no size: it
// shows empty and costs nothing.
TEST_F(TextImage, TextTooLargeForAnyBitmapGivesAnEmptyLevel) {
  for (const double Scale : {1e8, 1e300}) {
    RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(TextName({u"XY"}, false, Scale), TShowFileOpener());
    EXPECT_EQ(Store->Info.Size.Width, 0);
    TBitmap* Level0 = Store->GetBitmap(0, nullptr, nullptr);
    ASSERT_NE(Level0, nullptr);
    EXPECT_EQ(Level0->Width, 8);
    EXPECT_EQ(InkedPixels(Level0), 0);
  }
}

// A text larger than a texture (two 72-pixel glyphs at 1e7: 1.44e9 pixels wide, a size but no
// bitmap's) is given, like any picture, at the first level that a texture and the picture limit
// hold, rendered at that level's size: it shows, and costs that level.
TEST_F(TextImage, ATextLargerThanATextureIsGivenAtTheFirstLevelThatFits) {
  RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(TextName({u"XY"}, false, 1e7), TShowFileOpener());
  EXPECT_EQ(Store->Info.Size.Width, 1440000000);
  const int32_t Ceiling = Store->CeilingLevel();
  TBitmap* Given = Store->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(Given, nullptr);
  const TBitmapSize Level = ReducedSize({Store->Info.Size.Width, Store->Info.Size.Height}, Ceiling);
  EXPECT_EQ(Given->Width, Level.Width);
  EXPECT_EQ(Given->Height, Level.Height);
  EXPECT_LE(Given->Width, MaxLevelSide);
  EXPECT_LE(double(Given->Width) * Given->Height, MaxTextPicturePixels);
  EXPECT_GT(double(Level.Width) * 2, std::sqrt(MaxTextPicturePixels)) << "the finest level that fits";
  EXPECT_GT(InkedPixels(Given), 0);
}

// Each level is rendered at its own size, never halved down from level 0 when that is not held;
// the lines' rectangles are level 0's, whichever level is made first.
TEST_F(TextImage, LevelsAreRenderedAtTheirSize) {
  const std::u16string Name = TextName({u"WWWW", u"i"}, false, 4);
  RefPtr<TTextBitmapStore> Whole = CreateTextBitmapStore(Name, TShowFileOpener());
  TBitmap* Level0 = Whole->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(Level0, nullptr);
  RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, TShowFileOpener());
  TBitmap* Level2 = Store->GetBitmap(2, nullptr, nullptr);
  ASSERT_NE(Level2, nullptr);
  EXPECT_TRUE(Store->Levels[0].Count == 0 && Store->Levels[1].Count == 0) << "level 0 and 1 not made";
  const TBitmapSize Size = ReducedSize({Store->Info.Size.Width, Store->Info.Size.Height}, 2);
  EXPECT_EQ(Level2->Width, Size.Width);
  EXPECT_EQ(Level2->Height, Size.Height);
  // The fake face's boxes: about a sixteenth of level 0's ink.
  const double Ratio = double(InkedPixels(Level2)) / InkedPixels(Level0);
  EXPECT_GT(Ratio, 1.0 / 16 * 0.8);
  EXPECT_LT(Ratio, 1.0 / 16 * 1.25);
  auto* Lines = Store->FindTag<TRectListWrapper>();
  auto* WholeLines = Whole->FindTag<TRectListWrapper>();
  ASSERT_TRUE(Lines && WholeLines);
  ASSERT_EQ(Lines->List.Count, 2);
  for (int32_t I = 0; I < 2; ++I) EXPECT_EQ(Lines->List.Items[size_t(I)], WholeLines->List.Items[size_t(I)]) << "line " << I;
}

// "W" on 400 lines laid on one another (line spacing -200) at scale 4: each glyph is 288 pixels
// high and the picture one line, but the glyphs are 400 boxes of 60,000 pixels and more. The store
// renders them at a scale halved until they paint at most MaxTextInkPixels, glyph by glyph and as
// one picture; every glyph is still there.
TEST_F(TextImage, GlyphsLaidOnOneAnotherPaintWithinTheInkBound) {
  RefPtr<TStringList> L = New<TStringList>();
  for (int32_t I = 0; I < 400; ++I) L->Add(u"W");
  TTextParams P;
  P.FontName = u"Fake";
  P.Scale = 4;
  P.LineSpacing = -200;
  for (const bool PerGlyph : {true, false}) {
    SCOPED_TRACE(PerGlyph ? "glyph by glyph" : "one picture");
    std::u16string Name;
    EncodeTextResName(Name, EncodeTextMarkup(L.Get()).Get(), P, PerGlyph);
    RefPtr<TTextBitmapStore> Store = CreateTextBitmapStore(Name, TShowFileOpener());
    ASSERT_EQ(Store->Info.VectorText->LineCount, 400);
    EXPECT_GT(Store->Info.VectorText->InkPixels(4), 400.0 * 60000) << "the glyphs at the name's scale";
    const int32_t Ceiling = Store->CeilingLevel();
    EXPECT_GE(Ceiling, 1);
    EXPECT_LE(Store->Info.VectorText->InkPixels(std::ldexp(4.0, -Ceiling)), MaxTextInkPixels);
    TBitmap* Given = Store->GetBitmap(0, nullptr, nullptr);
    ASSERT_NE(Given, nullptr);
    if (!PerGlyph) {
      EXPECT_EQ(Given->Width, ReducedExtent(Store->Info.Size.Width, Ceiling));
      EXPECT_GT(InkedPixels(Given), 0);
      continue;
    }
    ASSERT_EQ(TxtBmpListCount(Store->GlyphItems), 400);
    double Painted = 0;
    for (int32_t I = 0; I < 400; ++I) {
      const TBitmap* B = TxtBmpListItem(Store->GlyphItems, I)->Bitmap.Get();
      Painted += double(B->Width) * B->Height;
    }
    EXPECT_LE(Painted, MaxTextInkPixels);
    EXPECT_GT(Painted, MaxTextInkPixels / 8) << "at the finest scale within the bound";
  }
}

TEST_F(TextImage, VectorTextInfo) {
  TVectorTextInfo Info;
  const std::u16string Name = TextName({u"XY"}, false, 2);
  Info.Load(Name, TShowFileOpener());
  EXPECT_TRUE(Info.IsLoaded(Name));
  EXPECT_FALSE(Info.IsLoaded(TextName({u"xy"}, false, 2)));
  TFloatRect AtStored, AtOne, AtTwo;
  Info.GetBounds(AtStored, 0);
  Info.GetBounds(AtOne, 1);
  Info.GetBounds(AtTwo, 2);
  EXPECT_FLOAT_EQ(AtStored.Right - AtStored.Left, AtTwo.Right - AtTwo.Left);
  EXPECT_LT(AtOne.Right - AtOne.Left, AtTwo.Right - AtTwo.Left);
  // 72-point fake face: ascent 58 and descent 14 pixels, at scale 2.
  EXPECT_DOUBLE_EQ(Info.GetLineHeight(), (58 + 14) * 2);
  Info.Clear();
  EXPECT_FALSE(Info.IsLoaded(Name));
}

}  // namespace
}  // namespace app::testing
