// The glyph cache over the made-up fonts of FakeVectorizer.h: building cached texts, reuse of
// cached glyphs, scaling between sizes, the fallback for fonts without outlines, the stream
// forms of cached texts and font caches (written by the player and by the test writer), and
// damaged streams, which fail as a whole.
#include "text/kvGlyphCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "testsupport/TestFontWriter.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"

namespace app::testing {
namespace {

using testsupport::WriteFontCache;

// The cache files such a font under its face name with a colon after it, so the tests look up
// "Fake:" for the default face.
TFontParams Fake(float Size = 20, const std::u16string& Face = u"Fake") {
  return MakeFontParams(Face, Size, 0, TFColor(), MakeFColor(255, 255, 255), true);
}

// Reads the whole stream from its start, wherever it stands, and puts the position back, so taking
// the bytes does not disturb a reader or writer in progress.
std::string Bytes(TMemoryStream* S) {
  const int64_t Was = S->GetPosition();
  S->SetPosition(0);
  std::string R(size_t(S->GetSize()), '\0');
  S->ReadData(R.data(), int32_t(R.size()));
  S->SetPosition(Was);
  return R;
}

// Writing leaves the position at the end, so it goes back to 0 for the reader. Empty data writes
// nothing at all, which is the case of a stream cut to length 0.
RefPtr<TMemoryStream> StreamOf(const std::string& Data) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!Data.empty()) S->WriteData(Data.data(), int32_t(Data.size()));
  S->SetPosition(0);
  return S;
}

// The pixels row by row, then the size as text. Without the size, a 2x8 and a 4x4 picture of one
// colour would compare equal, both being 64 bytes.
std::string RgbaOf(TImage* Image) {
  TBitmap* B = Image->GetBitmap();
  std::string R;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    R.append(reinterpret_cast<const char*>(Row.data()), Row.size() * 4);
  }
  return R + std::to_string(B->Width) + "x" + std::to_string(B->Height);
}

// Gives an empty string when no image is made; a real image can never give that, since its size
// text is always there. The background colour has a zero alpha byte, so pixels that no glyph
// touches stay transparent, which the test of missing glyphs relies on.
std::string Render(RefPtr<TVectorText> Text, double Scale = 1) {
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(std::move(Text));
  RefPtr<TImage> Image = P->Render(0xFF000000u, 0x00FFFFFFu, Scale);
  return Image ? RgbaOf(Image.Get()) : "";
}

// The tests work on the one cache that GetGlyphCache hands out, so glyphs left by one test would
// change the counts of the next; SetUp therefore empties it each time.
class GlyphCache : public ::testing::Test {
protected:
  // DamagedGlyphStreams inherits this, and the test framework runs it once per suite, so the three
  // initializers must bear being called again in the same process.
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_text();
  }
  void SetUp() override {
    Cache = GetGlyphCache();
    ASSERT_NE(Cache, nullptr);
    // A name of each test's own empties the cache.
    Cache->SetName(u"test " + std::u16string(1, char16_t(u'A' + ++Round % 26)));
  }

  // The parameters sit in a local variable because CreateCachedVectorText may change them: for a
  // font without outlines it replaces the name.
  static RefPtr<TCachedVectorText> Build(std::vector<std::u16string> Lines, float Size = 20) {
    TFontParams F = Fake(Size);
    return CreateCachedVectorText(F, Lines);
  }
  // -1 means that the cache has no entry for the font, which is different from an entry with 0
  // glyphs.
  int32_t GlyphsOf(const std::u16string& FontName) {
    int32_t Index = 0;
    TFontCache* F = Cache->FindFontCache(FontName, Index);
    return F ? int32_t(F->Glyphs.size()) : -1;
  }
  static std::string Saved(TCachedVectorText* Text) {
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    Text->SaveToStream(S.Get());
    return Bytes(S.Get());
  }
  // The font must already be cached, since the result of the lookup goes to the writer unchecked.
  // The index is only there to take the second result of FindFontCache.
  std::string SavedFontCache(const std::u16string& FontName) {
    int32_t Index = 0;
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    WriteFontCache(S.Get(), Cache->FindFontCache(FontName, Index));
    return Bytes(S.Get());
  }

  // As a member this is built before SetUp runs and lives until the test is over, so it covers
  // everything a test builds or renders.
  FakeVectorizerScope Fakes;
  TGlyphCache* Cache = nullptr;
  // Static, so it counts on from test to test and into the derived suite. The letters repeat after
  // 26 tests, which does no harm: the cache is emptied when the name differs from the current one,
  // and neighbouring tests get different letters.
  static inline int32_t Round = 0;
};

TEST_F(GlyphCache, TheSameTextBuiltTwiceAddsNoGlyph) {
  FakePathReads = 0;
  RefPtr<TCachedVectorText> First = Build({u"abc", u"ba"});
  // Five characters but three different ones, a, b and c, so three outlines are read.
  EXPECT_EQ(FakePathReads, 3);
  EXPECT_EQ(GlyphsOf(u"Fake:"), 3);
  RefPtr<TCachedVectorText> Second = Build({u"abc", u"ba"});
  EXPECT_EQ(FakePathReads, 3);
  EXPECT_EQ(GlyphsOf(u"Fake:"), 3);
  // A new glyph of a known font is appended to that font's cache.
  RefPtr<TCachedVectorText> Third = Build({u"abd"});
  // Of "abd" only d is new: 3 + 1 = 4 reads. The glyphs already there keep their places, so d is
  // found at position 3.
  EXPECT_EQ(FakePathReads, 4);
  EXPECT_EQ(GlyphsOf(u"Fake:"), 4);
  int32_t Index = 0;
  EXPECT_EQ(Cache->FindFontCache(u"Fake:", Index)->Glyphs[3]->Info.ID.Index, u'd');
  EXPECT_EQ(Render(First), Render(Second));
  // Going through the cache must not change a pixel compared with a text that
  // CreateSimpleVectorText makes from the same lines.
  EXPECT_EQ(Render(First), Render(CreateSimpleVectorText(Fake(), std::vector<std::u16string>{u"abc", u"ba"})));
}

// A line repeated in a text is shaped once: 20,000 lines of "W" cost one line's shaping, and
// lay out and render as the same lines built one by one.
TEST_F(GlyphCache, ARepeatedLineIsShapedOnce) {
  std::vector<std::u16string> Lines(20000, u"W");
  Lines[7] = u"ab";
  FakeElementsMade = 0;
  RefPtr<TCachedVectorText> T = Build(Lines);
  // Two different lines, "W" and "ab", so two shapings for 20,000 lines.
  EXPECT_EQ(FakeElementsMade, 2);
  ASSERT_EQ(T->LineCount, 20000);
  EXPECT_EQ(T->LineGlyphCount(19999), 1);
  EXPECT_EQ(T->LineGlyphCount(7), 2);
  // The repeated line stands on both sides of another one, so a shared result put on the wrong
  // line would show in the picture.
  const std::vector<std::u16string> Few{u"W", u"ab", u"W"};
  EXPECT_EQ(Render(Build(Few)), Render(CreateSimpleVectorText(Fake(), Few)));
}

TEST_F(GlyphCache, PointersOfACachedText) {
  RefPtr<TCachedVectorText> T = Build({u"a b", u""});
  ASSERT_EQ(T->LineCount, 2);
  ASSERT_EQ(T->LineGlyphCount(0), 3);
  EXPECT_EQ(T->LineGlyphCount(1), 0);
  EXPECT_EQ(T->LineGlyphCount(2), 0);
  // At size 20 the letter a advances by 20 and the space by 10, so the glyphs start at 0, 0 + 20 =
  // 20 and 20 + 10 = 30.
  const int32_t X[] = {0, 20, 30};
  for (int32_t G = 0; G < 3; ++G) {
    const TGlyphPointer* P = T->Lines[0]->Glyphs[size_t(G)].Get();
    EXPECT_TRUE(P->FontName == u"Fake:");
    EXPECT_EQ(P->Index, (u"a b")[size_t(G)]);
    EXPECT_EQ(P->X, X[G]);
    EXPECT_EQ(P->Size, 20);
  }
  TOutlineMetrics Want;
  New<TFakeVectorizer>()->GetOutlineMetrics(Want, Fake());
  EXPECT_EQ(T->Metrics, Want);
}

TEST_F(GlyphCache, GlyphCachedAt36PointsAndUsedAt72IsTwiceTheSizeWithIts36PointMetrics) {
  RefPtr<TCachedVectorText> Small = Build({u"a"}, 36);
  FakePathReads = 0;
  RefPtr<TCachedVectorText> Large = Build({u"a"}, 72);
  EXPECT_EQ(FakePathReads, 0);  // the 36-point outline serves
  TPath P36, P72;
  Small->LineGlyphPath(0, 0, P36);
  Large->LineGlyphPath(0, 0, P72);
  ASSERT_EQ(P36.Count, 5);
  ASSERT_EQ(P72.Count, 5);
  // The factor is 72 / 36 = 2. Doubling a float is exact, so the points can be compared without a
  // tolerance.
  for (int32_t I = 0; I < 5; ++I) {
    EXPECT_EQ(P72.Points[size_t(I)].X, 2 * P36.Points[size_t(I)].X) << I;
    EXPECT_EQ(P72.Points[size_t(I)].Y, 2 * P36.Points[size_t(I)].Y) << I;
    EXPECT_EQ(P72.Points[size_t(I)].Kind, P36.Points[size_t(I)].Kind) << I;
  }
  EXPECT_EQ(P36.Points[0].X, 3.6f);
  TGlyphInfo I36, I72;
  Small->LineGlyphInfo(0, 0, I36);
  Large->LineGlyphInfo(0, 0, I72);
  // Only the outline is scaled. The metrics come back as they were stored at 36 points, so the
  // advance is 36 and not 72; code that needs them at the text's size has to scale them itself.
  EXPECT_EQ(I72.Advance, 36);
  EXPECT_EQ(I72.A, I36.A);
  EXPECT_EQ(I72.B, I36.B);
  EXPECT_EQ(I72.C, I36.C);
  EXPECT_EQ(I72.Ascent, I36.Ascent);
  EXPECT_EQ(I72.Descent, I36.Descent);
  EXPECT_EQ(I72.Height, I36.Height);
}

TEST_F(GlyphCache, FontWithoutOutlinesIsBuiltInArial) {
  TFontParams F = Fake(20, u"Bitmap Sans");
  RefPtr<TCachedVectorText> T = CreateCachedVectorText(F, std::vector<std::u16string>{u"ab"});
  // The fallback is written back into the caller's parameters, so the caller can see which font
  // was really used.
  EXPECT_TRUE(F.Name == u"Arial");
  EXPECT_TRUE(T->Lines[0]->Glyphs[0]->FontName == u"Arial:");
  EXPECT_EQ(GlyphsOf(u"Arial:"), 2);
  EXPECT_EQ(GlyphsOf(u"Bitmap Sans:"), -1);
}

TEST_F(GlyphCache, SetNameKeepsTheCacheOnlyForTheSameName) {
  Cache->SetName(u"show A");
  Build({u"ab"});
  Cache->SetName(u"show A");
  EXPECT_EQ(GlyphsOf(u"Fake:"), 2);
  Cache->SetName(u"show a");  // names are compared exactly
  // The font's entry is gone altogether, hence -1 and not 0.
  EXPECT_EQ(GlyphsOf(u"Fake:"), -1);
  EXPECT_TRUE(Cache->Name == u"show a");
}

// A font of thousands of glyphs (a CJK text's) finds each through its index: the first of
// equal glyph indices, none after the font is emptied, the ones added after that.
TEST_F(GlyphCache, GlyphsAreFoundThroughTheirIndex) {
  RefPtr<TFontCache> F = New<TFontCache>();
  F->FontName = u"Many";
  TGlyphInfo Info;
  Info.ID.FontName = u"Many";
  int32_t At = 0;
  // The indices run from 20000 to 24999 and fit in 16 bits. The advance holds the position at
  // which each glyph was added, so a found glyph shows which one it is.
  for (int32_t I = 0; I < 5000; ++I) {
    Info.ID.Index = uint16_t(20000 + I);
    Info.Advance = I;
    F->AddGlyph(Info, TPath(), At);
  }
  Info.ID.Index = 20007;
  Info.Advance = -1;
  // A second glyph with index 20007 is appended at position 5000, not put in place of the first.
  // Its advance of -1 would give it away if a lookup returned it instead of the one at position 7.
  F->AddGlyph(Info, TPath(), At);
  EXPECT_EQ(At, 5000);
  for (const int32_t I : {0, 7, 4999}) {
    TGlyphData* D = F->FindGlyph(uint16_t(20000 + I), At);
    ASSERT_NE(D, nullptr) << I;
    EXPECT_EQ(At, I);
    EXPECT_EQ(D->Info.Advance, I) << "the first of equal indices";
  }
  EXPECT_EQ(F->FindGlyph(19999, At), nullptr);
  EXPECT_EQ(At, -1);
  F->Clear();
  // Clear has to empty the lookup index along with the glyphs; otherwise 20007 would still lead to
  // position 7 of an empty list.
  EXPECT_EQ(F->FindGlyph(20007, At), nullptr);
  Info.ID.Index = 20007;
  Info.Advance = 3;
  F->AddGlyph(Info, TPath(), At);
  ASSERT_NE(F->FindGlyph(20007, At), nullptr);
  EXPECT_EQ(At, 0);
  EXPECT_EQ(F->FindGlyph(20000, At), nullptr);
}

TEST_F(GlyphCache, MissingGlyphsRenderEmptyWithZeroMetricsAtTheirPosition) {
  RefPtr<TCachedVectorText> T = Build({u"ab"});
  // The text keeps font names and glyph indices, so it outlives the cached glyphs. Position 20
  // comes from the text's own pointer, while the metrics and outline come from the cache and are
  // zero and empty now.
  Cache->SetName(u"another show");
  TGlyphInfo Info;
  T->LineGlyphInfo(0, 1, Info);
  EXPECT_EQ(Info.X, 20);
  EXPECT_EQ(Info.A, 0);
  EXPECT_EQ(Info.Advance, 0);
  EXPECT_EQ(Info.Height, 0);
  TPath P;
  T->LineGlyphPath(0, 1, P);
  EXPECT_EQ(P.Count, 0);
  T->LineGlyphInfo(0, 2, Info);  // no such pointer
  EXPECT_EQ(Info.X, 0);
  const std::string Blank = Render(T);
  ASSERT_FALSE(Blank.empty());
  // Each pixel is four bytes with alpha last. The loop stops 16 bytes before the end to keep clear
  // of the size text that follows the pixels.
  for (size_t I = 0; I + 16 < Blank.size(); I += 4) ASSERT_EQ(uint8_t(Blank[I + 3]), 0) << I;
}

TEST_F(GlyphCache, CachedTextSavedAndReadBackIsTheSameTextAndRendersTheSame) {
  RefPtr<TCachedVectorText> Built = Build({u"ab cd", u"", u"fab"});
  // The bytes and the picture are taken now, because the cache is emptied further down and these
  // are what the later results are compared with.
  const std::string Data = Saved(Built.Get());
  const std::string FontData = SavedFontCache(u"Fake:");
  const std::string Before = Render(Built, 1.5);

  // Collects the font name announced for each glyph pointer: 5 for "ab cd", 0 for the empty line
  // and 3 for "fab", together 8.
  struct Announcements {
    std::vector<std::u16string> Names;
    void Add(const std::u16string& N) { Names.push_back(N); }
  } Heard;
  RefPtr<TMemoryStream> S = StreamOf(Data);
  S->SetPosition(7);  // reading starts at the beginning wherever the stream stands
  RefPtr<TCachedVectorText> Read;
  TCachedVectorText::LoadFromStream(Read, S.Get(), BindMethod<&Announcements::Add>(&Heard));
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Read->LineCount, 3);
  EXPECT_EQ(Read->Metrics, Built->Metrics);
  for (int32_t L = 0; L < 3; ++L) {
    ASSERT_EQ(Read->LineGlyphCount(L), Built->LineGlyphCount(L)) << L;
    for (int32_t G = 0; G < Read->LineGlyphCount(L); ++G) {
      const TGlyphPointer* A = Read->Lines[size_t(L)]->Glyphs[size_t(G)].Get();
      const TGlyphPointer* B = Built->Lines[size_t(L)]->Glyphs[size_t(G)].Get();
      EXPECT_TRUE(A->FontName == B->FontName);
      EXPECT_EQ(A->Index, B->Index);
      EXPECT_EQ(A->X, B->X);
      EXPECT_EQ(A->Size, B->Size);
    }
  }
  // Every pointer is announced, repeated fonts repeatedly.
  EXPECT_EQ(Heard.Names.size(), 8u);
  for (const std::u16string& N : Heard.Names) EXPECT_TRUE(N == u"Fake:");
  EXPECT_EQ(Saved(Read.Get()), Data);
  EXPECT_EQ(Render(Read, 1.5), Before);

  // On a machine that has no glyphs yet: the font cache, as the show stores it, is loaded.
  Cache->SetName(u"a fresh start");
  // The text has been rendered, so its pointers are cleared to make them look up their glyphs
  // anew. The same is done again after the rendering that found nothing, before the font cache is
  // loaded.
  Read->ClearGlyphs();
  EXPECT_NE(Render(Read, 1.5), Before);
  Read->ClearGlyphs();
  RefPtr<TMemoryStream> F = StreamOf(FontData);
  TFontCache* Loaded = Cache->LoadFontCache(F.Get());
  ASSERT_NE(Loaded, nullptr);
  EXPECT_TRUE(Loaded->FontName == u"Fake:");
  EXPECT_EQ(Loaded->Glyphs.size(), 6u);  // a b space c d f
  // Advance and height are not in the stream; they are worked out from the stored metrics.
  // Position and font name are not stored per glyph either, so they stay 0 and empty.
  EXPECT_EQ(Loaded->Glyphs[0]->Info.Advance, 20);
  EXPECT_EQ(Loaded->Glyphs[0]->Info.Height, 20);
  EXPECT_EQ(Loaded->Glyphs[0]->Info.X, 0);
  EXPECT_TRUE(Loaded->Glyphs[0]->Info.ID.FontName.empty());
  EXPECT_EQ(Render(Read, 1.5), Before);
  EXPECT_EQ(SavedFontCache(u"Fake:"), FontData);
}

TEST_F(GlyphCache, FontCacheWriterAndReaderAgreeOnEveryField) {
  RefPtr<TFontCache> F = New<TFontCache>();
  F->FontName = u"Odd Face:Bold,Italic";
  TGlyphInfo I;
  // The values are picked to expose a field of the wrong width or sign: 513 has two different
  // non-zero bytes, 70000 does not fit in 16 bits, and several metrics are negative.
  I.ID = TGlyphID{F->FontName, 513, 37.5f};
  I.A = -3;
  I.B = 70000;
  I.C = -2;
  I.Ascent = 40;
  I.Descent = -1;
  TPath P;
  PathAddPoint(P, -1.25f, 2.5f, pk_MoveTo);
  PathAddPoint(P, 3, 4, pk_Quad);
  PathAddPoint(P, 5, 6, pk_Quad);
  PathAddPoint(P, 7, 8, pk_Close);
  int32_t Index = 0;
  F->AddGlyph(I, P, Index);
  // A glyph without points ends the stream, so the reader must accept a point count of 0 with
  // nothing behind it.
  F->AddGlyph(TGlyphInfo{TGlyphID{F->FontName, 1, 9}}, TPath(), Index);
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  WriteFontCache(S.Get(), F.Get());
  S->SetPosition(0);
  RefPtr<TFontCache> Back = New<TFontCache>();
  Back->LoadFromStream(S.Get());
  EXPECT_EQ(S->GetRemaining(), 0);
  EXPECT_TRUE(Back->FontName == F->FontName);
  ASSERT_EQ(Back->Glyphs.size(), 2u);
  const TGlyphInfo& R = Back->Glyphs[0]->Info;
  EXPECT_EQ(R.ID.Index, 513);
  EXPECT_EQ(R.ID.Size, 37.5f);
  EXPECT_EQ(R.A, -3);
  EXPECT_EQ(R.B, 70000);
  EXPECT_EQ(R.C, -2);
  // Advance is A + B + C, -3 + 70000 - 2 = 69995, and height is ascent plus descent, 40 - 1 = 39.
  // Neither was set on the glyph that was written.
  EXPECT_EQ(R.Advance, 69995);
  EXPECT_EQ(R.Ascent, 40);
  EXPECT_EQ(R.Descent, -1);
  EXPECT_EQ(R.Height, 39);
  const TPath& Q = Back->Glyphs[0]->Path;
  ASSERT_EQ(Q.Count, 4);
  for (int32_t K = 0; K < 4; ++K) {
    EXPECT_EQ(Q.Points[size_t(K)].X, P.Points[size_t(K)].X);
    EXPECT_EQ(Q.Points[size_t(K)].Y, P.Points[size_t(K)].Y);
    EXPECT_EQ(Q.Points[size_t(K)].Kind, P.Points[size_t(K)].Kind);
  }
  EXPECT_EQ(Back->Glyphs[1]->Path.Count, 0);
  // A glyph of another font does not go into a cache.
  EXPECT_THROW(F->AddGlyph(TGlyphInfo{TGlyphID{u"Other:", 1, 9}}, TPath(), Index), EAssertionFailed);
}

// Damaged streams: every cut, and fields no writer makes.
class DamagedGlyphStreams : public GlyphCache {
protected:
  void ExpectCachedTextRefused(const std::string& Data, const char* What) {
    RefPtr<TMemoryStream> S = StreamOf(Data);
    // The reference starts out holding a text, so finding it null afterwards proves that the
    // loader cleared it. The count of calls proves that no font name is announced until the whole
    // stream has been accepted.
    RefPtr<TCachedVectorText> T = New<TCachedVectorText>(1);
    int32_t Calls = 0;
    struct Counter {
      int32_t* N;
      void Add(const std::u16string&) { ++*N; }
    } C{&Calls};
    EXPECT_THROW(TCachedVectorText::LoadFromStream(T, S.Get(), BindMethod<&Counter::Add>(&C)), EStreamReadError) << What;
    EXPECT_EQ(T, nullptr) << What;
    EXPECT_EQ(Calls, 0) << What;
  }
  // The font must not enter the cache's list until it has been read completely.
  void ExpectFontCacheRefused(const std::string& Data, const char* What) {
    const size_t Before = Cache->FontCaches.size();
    RefPtr<TMemoryStream> S = StreamOf(Data);
    EXPECT_THROW(Cache->LoadFontCache(S.Get()), EStreamReadError) << What;
    EXPECT_EQ(Cache->FontCaches.size(), Before) << What;
  }
  // Copies the bytes as they lie in memory, which matches the stream's low-byte-first order on a
  // little-endian machine.
  static std::string DWord(uint32_t V) { return std::string(reinterpret_cast<const char*>(&V), 4); }
  static std::string Single(float V) { return std::string(reinterpret_cast<const char*>(&V), 4); }
};

TEST_F(DamagedGlyphStreams, EveryCutOfACachedTextFailsAsAWhole) {
  const std::string Data = Saved(Build({u"ab", u"", u"c"}).Get());
  // The length runs from 0 to one byte short of the full stream, so each cut lacks something.
  for (size_t N = 0; N < Data.size(); ++N) ExpectCachedTextRefused(Data.substr(0, N), "cut");
}

TEST_F(DamagedGlyphStreams, EveryCutOfAFontCacheFailsAndAddsNothing) {
  Build({u"ab"});
  const std::string Data = SavedFontCache(u"Fake:");
  for (size_t N = 0; N < Data.size(); ++N) ExpectFontCacheRefused(Data.substr(0, N), "cut");
  RefPtr<TFontCache> F = New<TFontCache>();
  F->FontName = u"kept";
  F->Glyphs.push_back(New<TGlyphData>());
  // The glyph count, name length and "Fake:" take 4 + 4 + 10 = 18 bytes, so a cut at 30 falls
  // inside the numbers of the first glyph, after the name was read.
  EXPECT_THROW(F->LoadFromStream(StreamOf(Data.substr(0, 30)).Get()), EStreamReadError);
  EXPECT_TRUE(F->Glyphs.empty());  // a cache read over is emptied, not half filled
}

TEST_F(DamagedGlyphStreams, CountsBeyondTheStreamAreRefusedBeforeAnythingIsMade) {
  const std::string Metrics = DWord(16) + DWord(4) + Single(-2) + Single(1) + Single(6) + Single(1);
  const std::string Pointer = DWord(0) + Single(20) + std::string("\x61\x00", 2) + DWord(5);
  ExpectCachedTextRefused(DWord(0xFFFFFFFFu) + Metrics, "lines");
  // Each line needs at least the 4 bytes of its glyph count, and 0x40000000 * 4 is 2^32, which is
  // 0 in 32 bits. The check against the remaining bytes must not wrap like that.
  ExpectCachedTextRefused(DWord(0x40000000u) + Metrics + DWord(0), "lines");
  ExpectCachedTextRefused(DWord(1) + Metrics + DWord(0xFFFFFFFFu), "glyphs");
  // The first 10 bytes of the pointer are position, size and glyph index; the name length after
  // them is replaced. Names take two bytes per character, so this length doubled no longer fits a
  // signed 32-bit number.
  ExpectCachedTextRefused(DWord(1) + Metrics + DWord(1) + Pointer.substr(0, 10) + DWord(0x7FFFFFFFu), "name");
  // Five characters need 10 bytes and only 7 follow. The explicit length is needed because the
  // literal contains zero bytes.
  ExpectCachedTextRefused(DWord(1) + Metrics + DWord(1) + Pointer + std::string("F\0a\0k\0e", 7), "name cut");

  const std::string Glyph = std::string("\x61\x00", 2) + DWord(1) + DWord(2) + DWord(3) + DWord(4) + DWord(5) + Single(20);
  ExpectFontCacheRefused(DWord(0xFFFFFFFFu) + DWord(0), "glyphs");
  ExpectFontCacheRefused(DWord(1) + DWord(0xFFFFFFFFu), "name");
  ExpectFontCacheRefused(DWord(1) + DWord(0) + Glyph + DWord(0xFFFFFFFFu), "points");
  // A point takes 12 bytes, so this count asks for 6 GiB while a single point follows.
  ExpectFontCacheRefused(DWord(1) + DWord(0) + Glyph + DWord(0x20000000u) + Single(0) + Single(0) + DWord(0),
                         "points");
}

TEST_F(DamagedGlyphStreams, ValuesNoWriterMakesAreRefused) {
  const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
  const std::string Metrics = DWord(16) + DWord(4) + Single(-2) + Single(1) + Single(6) + Single(1);
  // Builds one line with one glyph in which only size and underline vary. The sound text is loaded
  // first, so a later refusal can only be due to the changed value.
  auto Text = [&](float Size, float Underline) {
    return DWord(1) + DWord(16) + DWord(4) + Single(Underline) + Single(1) + Single(6) + Single(1) + DWord(1) +
           DWord(0) + Single(Size) + std::string("\x61\x00", 2) + DWord(0);
  };
  {
    RefPtr<TCachedVectorText> T;
    TCachedVectorText::LoadFromStream(T, StreamOf(Text(20, -2)).Get(), {});
    ASSERT_NE(T, nullptr);  // the form itself is sound
    EXPECT_EQ(T->LineGlyphCount(0), 1);
  }
  ExpectCachedTextRefused(Text(0, -2), "size 0");
  ExpectCachedTextRefused(Text(-20, -2), "negative size");
  ExpectCachedTextRefused(Text(NaN, -2), "size NaN");
  ExpectCachedTextRefused(Text(20, Inf), "infinite underline");

  // One glyph with one point, used the same way: size, X and kind vary, and the sound form is
  // shown to load before the bad ones are tried.
  auto Font = [&](float Size, float X, uint32_t Kind) {
    return DWord(1) + DWord(0) + std::string("\x61\x00", 2) + DWord(1) + DWord(2) + DWord(3) + DWord(4) + DWord(5) +
           Single(Size) + DWord(1) + Single(X) + Single(0) + DWord(Kind);
  };
  {
    RefPtr<TFontCache> F = New<TFontCache>();
    F->LoadFromStream(StreamOf(Font(20, 1, 0)).Get());
    EXPECT_EQ(F->Glyphs.size(), 1u);
  }
  for (uint32_t Kind : {4u, 5u, 8u, 10u, 0xFFFFFFFFu}) ExpectFontCacheRefused(Font(20, 1, Kind), "kind");
  ExpectFontCacheRefused(Font(0, 1, 0), "size 0");
  ExpectFontCacheRefused(Font(20, NaN, 0), "X NaN");
  ExpectFontCacheRefused(Font(20, -Inf, 0), "X infinite");
}

TEST_F(DamagedGlyphStreams, MetricsThatMakeNoBitmapSizeRenderNothing) {
  // Lines of a negative height add up beyond any 32-bit size; what they come to is refused
  // rather than cut down to a size that happens to look valid.
  std::string Text = DWord(1024) + DWord(0x80000000u) + DWord(0x80000000u) + Single(0) + Single(0) + Single(0) +
                     Single(0);
  for (int I = 0; I < 1024; ++I) Text += DWord(0);
  RefPtr<TCachedVectorText> T;
  TCachedVectorText::LoadFromStream(T, StreamOf(Text).Get(), {});
  ASSERT_NE(T, nullptr);
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(T);
  EXPECT_EQ(P->Render(0xFF000000u, 0, 1), nullptr);
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0, 1, false, false, {0, 0}, List);
  EXPECT_EQ(TxtBmpListCount(List), 0);
}

TEST_F(DamagedGlyphStreams, LineBoxesNearTheIntegerLimitsAreMovedWithoutOverflow) {
  // A text whose descent is near the smallest integer and its ascent small and negative, with
  // one glyph of no cached font (zero metrics): its rendering has a size a bitmap can have, and
  // placing its line box moves the box's bottom edge further down, which saturates.
  const std::string Text = DWord(1) + DWord(uint32_t(-240)) + DWord(0x8000009Cu) + Single(0) + Single(0) +
                           Single(0) + Single(0) + DWord(1) + DWord(0) + Single(20) + std::string("\x61\x00", 2) +
                           DWord(0);
  RefPtr<TCachedVectorText> T;
  TCachedVectorText::LoadFromStream(T, StreamOf(Text).Get(), {});
  ASSERT_NE(T, nullptr);
  // Each alignment is tried, since the line box is placed according to it. An image is made each
  // time, but the glyph list stays empty because the glyph has no outline.
  for (uint8_t Alignment : {0, 1, 2}) {
    RefPtr<TTextProducer> P = New<TTextProducer>();
    P->SetVectorText(T);
    P->Alignment = Alignment;
    RefPtr<TImage> Image = P->RenderEx(0xFF000000u, 0, 1, true, true, {0, 0}, u"");
    EXPECT_NE(Image, nullptr) << int(Alignment);
    TTxtBmpList List;
    P->RenderGlyphBitmaps(0xFF000000u, 0, 1, false, false, {0, 0}, List);
    EXPECT_EQ(TxtBmpListCount(List), 0);
  }
}

TEST_F(DamagedGlyphStreams, ExtremeButFiniteValuesRenderWithoutFault) {
  // A font cache and a text whose numbers are as large as the format can hold: the layout
  // saturates and the rendering is refused as too large, or made, but nothing overflows.
  const float Big = 3e38f;
  // A + B alone exceeds 32 bits although A + B + C is 2147483646 and fits. The outline spans from
  // -3e38 to 3e38, a width of 6e38 that a float cannot hold.
  std::string Font = DWord(1) + DWord(1) + std::string("X\0", 2) + std::string("\x61\x00", 2) + DWord(0x7FFFFFFFu) +
                     DWord(0x7FFFFFFFu) + DWord(0x80000000u) + DWord(0x7FFFFFFFu) + DWord(0x80000000u) +
                     Single(1e-30f) + DWord(3) + Single(-Big) + Single(Big) + DWord(0) + Single(Big) + Single(-Big) +
                     DWord(1) + Single(0) + Single(0) + DWord(1);
  Cache->LoadFontCache(StreamOf(Font).Get());
  // Against the cached size of 1e-30 these give scale factors of 1e60, 1e30 and 1; the first is
  // beyond the range of a float.
  for (float Size : {1e30f, 1.0f, 1e-30f}) {
    std::string Text = DWord(2) + DWord(0x7FFFFFFFu) + DWord(0x80000000u) + Single(Big) + Single(-Big) + Single(Big) +
                       Single(Big) + DWord(2);
    for (int32_t X : {INT32_MAX, INT32_MIN})
      Text += DWord(uint32_t(X)) + Single(Size) + std::string("\x61\x00", 2) + DWord(1) + std::string("X\0", 2);
    Text += DWord(0);
    RefPtr<TCachedVectorText> T;
    TCachedVectorText::LoadFromStream(T, StreamOf(Text).Get(), {});
    ASSERT_NE(T, nullptr);
    RefPtr<TTextProducer> P = New<TTextProducer>();
    P->SetVectorText(T);
    P->Alignment = 1;
    // The result is not checked, because either an image or none is acceptable here; the point is
    // that the call returns.
    P->RenderEx(0xFF000000u, 0xFFFFFFFFu, 1, true, true, {0, 0}, u"");
    TTxtBmpList List;
    P->RenderGlyphBitmaps(0xFF000000u, 0xFFFFFFFFu, 1e-3, false, false, {0, 0}, List);
    TFloatRect R;
    T->GetTextRect(R, 2, 50);
    // Infinite intermediate values subtracted from each other would give NaN, which must not reach
    // the text's rectangle.
    EXPECT_FALSE(std::isnan(R.Right));
  }
}

}  // namespace
}  // namespace app::testing
