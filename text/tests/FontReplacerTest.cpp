// Fallback fonts by script, over a font system of fake faces whose coverage, pitch and ascent
// the tests fix: run splitting, cluster and surrogate handling, refused runs, the order of the
// fallback faces, fallback sizing and its cache, and the fallback face lists.
#include "text/winFontSubstitute.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "text/Text.h"

namespace app {
namespace fontreplacer_test {

constexpr char16_t CombiningAcute = 0x0301;

struct FakeFace {
  bool PitchFlag = true;
  std::vector<std::pair<uint32_t, uint32_t>> Ranges;
  double AscentPerPixel = 0.8;  // ascent of a font of h pixels: nearest(h * this)
  bool ComposesAcute = false;   // shapes a letter and U+0301 into one glyph
  // What the face shapes into real glyphs, where that is more than its coverage lists.
  std::vector<std::pair<uint32_t, uint32_t>> Shaped;
};

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

FakeFace Face(bool PitchFlag, Ranges R, double AscentPerPixel, bool ComposesAcute = false, Ranges Shaped = {}) {
  FakeFace F;
  F.PitchFlag = PitchFlag;
  F.Ranges = std::move(R);
  F.AscentPerPixel = AscentPerPixel;
  F.ComposesAcute = ComposesAcute;
  F.Shaped = std::move(Shaped);
  return F;
}

// Faces by name; a face it does not know is stood in for (as GDI does) unless the exact face is
// asked for.
class FakeFontSystem : public TFontSystem {
public:
  std::map<std::u16string, FakeFace> Faces;
  std::map<std::u16string, int32_t> MetricCalls;
  int32_t Placements = 0;
  int32_t CoverageLoads = 0;
  bool SharedCoverage = true;

  int32_t GetDpi() override { return 96; }

  // Face names without case, as the system takes them.
  std::map<std::u16string, FakeFace>::iterator Find(const std::u16string& Name) {
    for (auto F = Faces.begin(); F != Faces.end(); ++F)
      if (SameTextFolded(F->first, Name)) return F;
    return Faces.end();
  }
  FakeFace& FaceOf(const std::u16string& Name) {
    auto F = Find(Name);
    return F == Faces.end() ? Faces[Name] : F->second;
  }

  bool MeasureFace(const TFontParams& Font, bool ExactFace, bool& PitchFlag) override {
    auto F = Find(Font.Name);
    if (F == Faces.end()) {
      PitchFlag = true;
      return !ExactFace;
    }
    PitchFlag = F->second.PitchFlag;
    return true;
  }

  void GetDefaultGlyph(const TFontParams&, char16_t& DefaultChar, uint16_t& DefaultGlyph) override {
    DefaultChar = 0x1F;
    DefaultGlyph = 0;
  }

  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) override {
    ++MetricCalls[Font.Name];
    const int32_t Pixels = Round32(96.0 * double(Font.Size) / 72.0);
    const FakeFace& F = FaceOf(Font.Name);
    Metrics.Ascent = Round32(Pixels * F.AscentPerPixel);
    Metrics.Descent = Pixels - Metrics.Ascent;
    Metrics.Height = Pixels;
  }

  // Hebrew letters run right to left.
  bool GetVisualOrder(const TFontParams&, const std::u16string& Text, int32_t Pos, int32_t Count,
                      std::vector<int32_t>& Order) override {
    Order.resize(size_t(Count));
    for (int32_t K = 0; K < Count;) {
      int32_t E = K;
      while (E < Count && IsHebrew(Text[size_t(Pos - 1 + E)])) ++E;
      if (E == K) {
        Order[size_t(K)] = K;
        ++K;
        continue;
      }
      for (int32_t J = K; J < E; ++J) Order[size_t(J)] = K + (E - 1 - J);
      K = E;
    }
    return true;
  }

  int32_t PlaceGlyphs(const TFontParams& Font, const std::u16string& Text, int32_t Pos, int32_t Count,
                      std::vector<int32_t>& Order, std::vector<uint16_t>& Glyphs) override {
    ++Placements;
    const FakeFace& F = FaceOf(Font.Name);
    Order.assign(size_t(Count), 0);
    Glyphs.clear();
    for (int32_t K = 0; K < Count; ++K) {
      const char16_t C = Text[size_t(Pos - 1 + K)];
      if (F.ComposesAcute && C == CombiningAcute && !Glyphs.empty()) {
        Order[size_t(K)] = int32_t(Glyphs.size()) - 1;  // one precomposed glyph
        continue;
      }
      Order[size_t(K)] = int32_t(Glyphs.size());
      Glyphs.push_back(Has(F.Shaped.empty() ? F.Ranges : F.Shaped, C) ? uint16_t(C) : uint16_t(0));
    }
    return int32_t(Glyphs.size());
  }

  bool CoverageLoader(const TFontParams& Font, TFontUnicodeChars* Chars) override {
    ++CoverageLoads;
    for (const auto& R : FaceOf(Font.Name).Ranges) Chars->AddRange(R.first, R.second);
    return true;
  }
  bool CoverageSharedByStyles() override { return SharedCoverage; }

  static bool IsHebrew(char16_t C) { return C >= 0x05D0 && C <= 0x05EA; }
  static bool Has(const std::vector<std::pair<uint32_t, uint32_t>>& Ranges, uint32_t C) {
    for (const auto& R : Ranges)
      if (C >= R.first && C <= R.second) return true;
    return false;
  }
};

struct FoundRun {
  int32_t Start, Count;
  std::u16string Face;
  float Size;
  bool Covered;
  friend bool operator==(const FoundRun&, const FoundRun&) = default;
};

std::ostream& operator<<(std::ostream& S, const FoundRun& R) {
  std::string Face(R.Face.begin(), R.Face.end());
  return S << "{" << R.Start << "," << R.Count << "," << Face << "," << R.Size << "," << R.Covered << "}";
}

const std::pair<uint32_t, uint32_t> Latin{0x20, 0x7E}, Devanagari{0x0900, 0x097F}, Hebrew{0x05D0, 0x05EA},
    Acute{CombiningAcute, CombiningAcute};

class FontReplacer : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_text(); }

  void SetUp() override {
    System->Faces[u"Sans"] = Face(true, {Latin}, 0.9);
    System->Faces[u"Mono"] = Face(false, {Latin}, 0.8);
    System->Faces[u"Deva"] = Face(true, {Latin, Devanagari}, 1.2);
    System->Faces[u"Hebr"] = Face(true, {Latin, Hebrew, Acute}, 0.75);
  }

public:
  RefPtr<TFontReplacer> Make(const std::vector<std::u16string>& Fallbacks) {
    RefPtr<TFontReplacer> R = New<TFontReplacer>(System);
    R->AddFallbacks(Fallbacks);
    return R;
  }

  void OnRun(const std::u16string&, int32_t Start, int32_t Count, const TFontParams& Font, bool Covered, bool& Accept) {
    if (Covered && Font.Name == Refused) {
      Accept = false;
      return;
    }
    Runs.push_back({Start, Count, Font.Name, Font.Size, Covered});
  }

  std::vector<FoundRun> Split(TFontReplacer* R, const std::u16string& Text, const std::u16string& Face = u"Sans",
                         float Size = 12, uint8_t Style = 0) {
    Runs.clear();
    R->SplitRuns(Text, 1, Length(Text), Font(Face, Size, Style), BindMethod<&FontReplacer::OnRun>(this));
    return Runs;
  }

  static TFontParams Font(const std::u16string& Face, float Size = 12, uint8_t Style = 0) {
    return MakeFontParams(Face, Size, Style, TFColor(), MakeFColor(255, 255, 255), true);
  }

  RefPtr<FakeFontSystem> System = New<FakeFontSystem>();
  std::vector<FoundRun> Runs;
  std::u16string Refused;
};

TEST_F(FontReplacer, LatinTextStaysInTheRequestedFaceAtItsSize) {
  RefPtr<TFontReplacer> R = Make({u"Deva", u"Hebr"});
  EXPECT_EQ(Split(R.Get(), u"Hello, world"), (std::vector<FoundRun>{{1, 12, u"Sans", 12, true}}));
}

// The face's item is found by its name without case, but the run takes the item's name, and a
// name written otherwise is not the same font: its size is worked out from the ascent.
TEST_F(FontReplacer, AFaceNameWrittenOtherwiseTakesTheItemsNameAndAFittedSize) {
  RefPtr<TFontReplacer> R = Make({u"Deva", u"Hebr"});
  Split(R.Get(), u"Hi");
  System->MetricCalls.clear();
  // SANS is Sans to the system: 16 pixels with an ascent of 14, so Sans fits at 12 points.
  EXPECT_EQ(Split(R.Get(), u"Hi", u"SANS"), (std::vector<FoundRun>{{1, 2, u"Sans", 12, true}}));
  EXPECT_EQ(System->MetricCalls[u"SANS"], 1) << "the requested font measured as the target";
  // A fallback asked for by its own name keeps the size asked for.
  System->MetricCalls.clear();
  EXPECT_EQ(Split(R.Get(), u"\u0928", u"Deva", 15), (std::vector<FoundRun>{{1, 1, u"Deva", 15, true}}));
  EXPECT_TRUE(System->MetricCalls.empty());
}

TEST_F(FontReplacer, DevanagariGoesToTheFaceThatHasItAtAMatchingAscent) {
  RefPtr<TFontReplacer> R = Make({u"Mono", u"Hebr", u"Deva"});
  // 12 points at 96 DPI are 16 pixels: Sans's ascent is 14. Deva's ascent at h pixels is
  // nearest(1.2 h): 14 at 12 pixels, 16 at 13; 12 pixels are 9 points.
  EXPECT_EQ(Split(R.Get(), u"ab \u0928\u092E\u0938\u094D\u0924\u0947 cd"),
            (std::vector<FoundRun>{{1, 3, u"Sans", 12, true}, {4, 6, u"Deva", 9, true}, {10, 3, u"Sans", 12, true}}));
}

TEST_F(FontReplacer, FallbackSizeIsTheLargestWholePixelHeightThatFits) {
  struct Case {
    double AscentPerPixel;
    int32_t TargetAscent;
    double Size;
  };
  const Case Cases[] = {
      {1.2, 14, 9.0},    // 12 px: 14.4 -> 14
      {0.75, 14, 14.25}, // 19 px: 14.25 -> 14; 20 px: 15
      {1.0, 30, 22.5},   // 30 px
      {1.0, 1, 0.75},    // 1 px
  };
  for (const Case& C : Cases) {
    System->Faces[u"Probe"] = Face(true, {Latin}, C.AscentPerPixel);
    RefPtr<TFontItem> Item = New<TFontItem>(System.Get(), Font(u"Probe", 10), true);
    EXPECT_DOUBLE_EQ(Item->FallbackSize({C.TargetAscent, 4, C.TargetAscent + 4}, Font(u"Sans", 12), 96), C.Size)
        << C.AscentPerPixel << " " << C.TargetAscent;
  }
}

TEST_F(FontReplacer, FallbackSizeIsComputedOncePerTargetAndStyle) {
  RefPtr<TFontReplacer> R = Make({u"Deva"});
  const std::u16string Word = u"\u0928\u092E";
  Split(R.Get(), Word);
  const int32_t First = System->MetricCalls[u"Deva"];
  EXPECT_GT(First, 1);
  EXPECT_EQ(Split(R.Get(), Word), (std::vector<FoundRun>{{1, 2, u"Deva", 9, true}}));
  EXPECT_EQ(System->MetricCalls[u"Deva"], First);  // the same target and style: cached
  Split(R.Get(), Word, u"Sans", 12, fs_Bold);
  EXPECT_GT(System->MetricCalls[u"Deva"], First);  // another style: computed again
}

TEST_F(FontReplacer, ABaseCharacterAndItsMarkAreNeverSplit) {
  // Sans has the letter but not the accent: the whole cluster goes to the face that has both.
  RefPtr<TFontReplacer> R = Make({u"Hebr"});
  EXPECT_EQ(Split(R.Get(), u"ae\u0301b"),
            (std::vector<FoundRun>{{1, 1, u"Sans", 12, true}, {2, 2, u"Hebr", 14.25f, true}, {4, 1, u"Sans", 12, true}}));
}

// Where shaping composes characters into fewer glyphs, the glyphs decide what the face covers.
TEST_F(FontReplacer, CharactersShapedIntoFewerGlyphsCountByTheirGlyphs) {
  System->Faces[u"Comp"] = Face(true, {{0x41, 0x5A}}, 0.9, true, {Latin, Acute});
  RefPtr<TFontReplacer> R = Make({u"Hebr"});
  EXPECT_EQ(Split(R.Get(), u"Ae\u0301", u"Comp"), (std::vector<FoundRun>{{1, 3, u"Comp", 12, true}}));
  // One glyph for one character: the coverage decides.
  EXPECT_EQ(Split(R.Get(), u"Ae", u"Comp"), (std::vector<FoundRun>{{1, 1, u"Comp", 12, true}, {2, 1, u"Hebr", 14.25f, true}}));
}

TEST_F(FontReplacer, SurrogatePairsAreTestedByTheirFullCodePoint) {
  const std::u16string DoubleStruckA = u"\U0001D538";
  System->Faces[u"Math"] = Face(true, {{0x1D538, 0x1D538}}, 0.8);
  System->Faces[u"Halves"] = Face(true, {{0xD835, 0xD835}, {0xDD38, 0xDD38}}, 0.8);
  System->Faces[u"Bmp"] = Face(true, {{0xD538, 0xD538}}, 0.8);  // the code point cut to 16 bits
  struct Case {
    std::u16string Face, Text;
    int32_t Covered;
  };
  const Case Cases[] = {
      {u"Math", DoubleStruckA, 2},
      {u"Halves", DoubleStruckA, 0},
      {u"Bmp", DoubleStruckA, 0},
      {u"Halves", u"\xD835", 0},  // an unpaired high surrogate is not a character
      {u"Math", u"\xD835", 0},
  };
  for (const Case& C : Cases) {
    RefPtr<TFontItem> Item = New<TFontItem>(System.Get(), Font(C.Face), true);
    EXPECT_EQ(Item->CountCovered(0, C.Text, 1, Length(C.Text)), C.Covered) << std::string(C.Face.begin(), C.Face.end());
  }
}

TEST_F(FontReplacer, AnUnpairedHighSurrogateAtTheEndIsUncovered) {
  System->Faces[u"Halves"] = Face(true, {Latin, {0xD800, 0xDFFF}}, 0.8);
  RefPtr<TFontReplacer> R = Make({});
  EXPECT_EQ(Split(R.Get(), u"ab\xD835", u"Halves"),
            (std::vector<FoundRun>{{1, 2, u"Halves", 12, true}, {3, 1, u"Halves", 12, false}}));
}

TEST_F(FontReplacer, CharactersNoFaceHasAreReportedUncoveredInTheRequestedFont) {
  RefPtr<TFontReplacer> R = Make({u"Deva", u"Hebr"});
  EXPECT_EQ(Split(R.Get(), u"a\u4E00\u4E01b"),
            (std::vector<FoundRun>{{1, 1, u"Sans", 12, true}, {2, 2, u"Sans", 12, false}, {4, 1, u"Sans", 12, true}}));
}

TEST_F(FontReplacer, ARefusedRunGoesToTheNextFace) {
  Refused = u"Sans";
  RefPtr<TFontReplacer> R = Make({u"Deva", u"Hebr"});
  // Deva's Latin at its own fallback size, then nothing refuses.
  EXPECT_EQ(Split(R.Get(), u"ab"), (std::vector<FoundRun>{{1, 2, u"Deva", 9, true}}));
  Refused = u"Deva";
  EXPECT_EQ(Split(R.Get(), u"x"), (std::vector<FoundRun>{{1, 1, u"Sans", 12, true}}));
  Refused = u"Sans";
  System->Faces[u"Deva"].Ranges = {Devanagari};
  RefPtr<TFontReplacer> R2 = Make({u"Deva", u"Hebr"});
  EXPECT_EQ(Split(R2.Get(), u"ab"), (std::vector<FoundRun>{{1, 2, u"Hebr", 14.25f, true}}));
}

TEST_F(FontReplacer, FacesOfTheRequestedPitchAreTriedFirst) {
  System->Faces[u"Mono"].Ranges = {Latin, Devanagari};
  const std::u16string Word = u"\u0928\u092E";
  // Sans is of variable pitch (flag set): Deva comes before Mono, though listed after it.
  EXPECT_EQ(Split(Make({u"Mono", u"Deva"}).Get(), Word)[0].Face, u"Deva");
  // Without a face of its own pitch, the others follow.
  System->Faces[u"Deva"].Ranges = {Latin};
  EXPECT_EQ(Split(Make({u"Mono", u"Deva"}).Get(), Word)[0].Face, u"Mono");
  // A fixed-pitch request tries the fixed-pitch faces first.
  System->Faces[u"Deva"].Ranges = {Latin, Devanagari};
  System->Faces[u"Fixed"] = Face(false, {Latin}, 0.8);
  EXPECT_EQ(Split(Make({u"Deva", u"Mono"}).Get(), Word, u"Fixed")[0].Face, u"Mono");
}

TEST_F(FontReplacer, VisuallySeparateSegmentsAreSplitApart) {
  RefPtr<TFontReplacer> R = Make({});
  EXPECT_EQ(Split(R.Get(), u"ab\u05D0\u05D1\u05D2cd", u"Hebr"),
            (std::vector<FoundRun>{{1, 2, u"Hebr", 12, true}, {3, 3, u"Hebr", 12, true}, {6, 2, u"Hebr", 12, true}}));
}

TEST_F(FontReplacer, FallbackFacesTheSystemLacksAreLeftOut) {
  RefPtr<TFontReplacer> R = Make({u"Nirmala UI", u"Deva", u"Sans", u"Missing"});
  ASSERT_EQ(R->Fallbacks->Count, 2);
  EXPECT_EQ(static_cast<TFontItem*>(R->Fallbacks->Get(0))->FontParams.Name, u"Deva");
  EXPECT_EQ(static_cast<TFontItem*>(R->Fallbacks->Get(1))->FontParams.Name, u"Sans");
  // A requested face the system stands another in for still has an item.
  EXPECT_NE(R->GetFontItem(Font(u"Missing"), false), nullptr);
  EXPECT_EQ(R->FindFontItem(Font(u"DEVA")), R->Fallbacks->Get(0));  // names without case
}

// Every call of the font system makes a font and measures with it under the text lock: a text
// of a script the requested face lacks must not cost calls per character and face. Placement
// can change what a face covers only for a cluster of several characters, and a cluster placed
// once in a face is not placed again; the requested font is measured once for its runs.
TEST_F(FontReplacer, AThousandCJKCharactersInArialCostNoPlacements) {
  const std::pair<uint32_t, uint32_t> Han{0x4E00, 0x9FFF}, Hangul{0xAC00, 0xD7A3};
  const std::vector<std::u16string> Faces = FallbackFaceList(13, 9);
  for (const std::u16string& F : Faces) System->Faces[F] = Face(true, {Latin}, 0.9);
  System->Faces[u"Malgun Gothic"].Ranges = {Latin, Hangul};
  System->Faces[u"Microsoft YaHei UI"].Ranges = {Latin, Han};
  RefPtr<TFontReplacer> R = Make(Faces);
  std::u16string Text;
  for (int32_t I = 0; I < 1000; ++I) Text.push_back(char16_t(0x4E00 + I * 7));
  System->Placements = 0;
  System->MetricCalls.clear();
  EXPECT_EQ(Split(R.Get(), Text, u"Arial"), (std::vector<FoundRun>{{1, 1000, u"Microsoft YaHei UI", 12, true}}));
  const int32_t CJKPlacements = System->Placements;
  EXPECT_EQ(CJKPlacements, 0);
  EXPECT_EQ(System->MetricCalls[u"Arial"], 1);
  // A cluster of several characters is placed once per face, however often it comes.
  std::u16string Accented;
  for (int32_t I = 0; I < 50; ++I) Accented += u"e\u0301";
  System->Placements = 0;
  Split(R.Get(), Accented, u"Arial");
  const int32_t Once = System->Placements;
  EXPECT_GT(Once, 0);
  EXPECT_LE(Once, Length(Faces) + 1);
  Split(R.Get(), Accented, u"Arial");
  EXPECT_EQ(System->Placements, Once) << "nothing placed again";
}

TEST_F(FontReplacer, CoverageIsReadOncePerFaceOrPerStyle) {
  RefPtr<TFontReplacer> R = Make({u"Deva"});
  Split(R.Get(), u"a\u0928", u"Sans", 12, 0);
  Split(R.Get(), u"a\u0928", u"Sans", 12, fs_Bold | fs_Italic);
  EXPECT_EQ(System->CoverageLoads, 2);  // Sans and Deva, one set each for every style
  System->SharedCoverage = false;
  System->CoverageLoads = 0;
  RefPtr<TFontReplacer> R2 = Make({u"Deva"});
  Split(R2.Get(), u"a\u0928", u"Sans", 12, 0);
  Split(R2.Get(), u"a\u0928", u"Sans", 12, fs_Bold | fs_Italic);
  EXPECT_EQ(System->CoverageLoads, 4);  // each style read by itself
}

TEST_F(FontReplacer, RangesOutsideTheTextAreClipped) {
  RefPtr<TFontReplacer> R = Make({});
  Runs.clear();
  R->SplitRuns(u"abc", 0, 10, Font(u"Sans"), BindMethod<&FontReplacer::OnRun>(this));
  EXPECT_EQ(Runs, (std::vector<FoundRun>{{1, 3, u"Sans", 12, true}}));
  Runs.clear();
  R->SplitRuns(u"abc", 4, 2, Font(u"Sans"), BindMethod<&FontReplacer::OnRun>(this));
  R->SplitRuns(u"", 1, 1, Font(u"Sans"), BindMethod<&FontReplacer::OnRun>(this));
  EXPECT_TRUE(Runs.empty());
}

TEST_F(FontReplacer, HugeAndInvalidSizesEndTheSizeWalk) {
  // Either walk ends at the height that fits: from 0 upwards, or from the largest start down.
  for (float Size : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}) {
    RefPtr<TFontItem> Item = New<TFontItem>(System.Get(), Font(u"Deva", 10), true);
    EXPECT_DOUBLE_EQ(Item->FallbackSize({14, 2, 16}, Font(u"Sans", Size), 96), 9.0) << Size;
  }
}

// The faces of the system's own language come first among the script faces.
TEST(FallbackFaces, LanguagePreferences) {
  const std::vector<std::u16string> Base = {u"Arial", u"Segoe UI", u"Verdana", u"Georgia", u"Ebrima", u"Gadugi"};
  struct Case {
    int32_t Language;
    std::vector<std::u16string> Script;
  };
  const Case Cases[] = {
      {9,
       {u"EmojiOne Color", u"Leelawadee UI", u"Malgun Gothic", u"Microsoft JhengHei UI", u"Microsoft YaHei UI",
        u"Mongolian Baiti", u"Microsoft PhagsPa", u"Nirmala UI", u"Yu Gothic UI", u"Segoe UI Symbol"}},
      {LANG_Chinese,
       {u"Microsoft JhengHei UI", u"Microsoft YaHei UI", u"EmojiOne Color", u"Leelawadee UI", u"Malgun Gothic",
        u"Mongolian Baiti", u"Microsoft PhagsPa", u"Nirmala UI", u"Yu Gothic UI", u"Segoe UI Symbol"}},
      {LANG_Japanese,
       {u"Yu Gothic UI", u"EmojiOne Color", u"Leelawadee UI", u"Malgun Gothic", u"Microsoft JhengHei UI",
        u"Microsoft YaHei UI", u"Mongolian Baiti", u"Microsoft PhagsPa", u"Nirmala UI", u"Segoe UI Symbol"}},
      {LANG_Korean,
       {u"Malgun Gothic", u"EmojiOne Color", u"Leelawadee UI", u"Microsoft JhengHei UI", u"Microsoft YaHei UI",
        u"Mongolian Baiti", u"Microsoft PhagsPa", u"Nirmala UI", u"Yu Gothic UI", u"Segoe UI Symbol"}},
  };
  for (const Case& C : Cases) {
    std::vector<std::u16string> Expected = Base;
    Expected.insert(Expected.end(), C.Script.begin(), C.Script.end());
    EXPECT_EQ(FallbackFaceList(12, C.Language), Expected) << C.Language;
    EXPECT_EQ(FallbackFaceList(13, C.Language), Expected) << C.Language;
  }
}

TEST(FallbackFaces, OlderSystems) {
  const std::vector<std::u16string> Common = {u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga",
                                              u"Shruti",  u"Raavi",  u"Sylfaen", u"Estrangelo Edessa",
                                              u"Arial",   u"Latha",  u"Mangal",  u"Microsoft Sans Serif",
                                              u"Ms Gothic"};
  EXPECT_EQ(FallbackFaceList(9, LANG_Chinese), Common);
  std::vector<std::u16string> Seven = Common;
  Seven.insert(Seven.end(), {u"Aparajita", u"Kokila", u"Khmer UI", u"Lao UI", u"Meiryo UI", u"Microsoft PhagsPa",
                             u"Microsoft Tai Le", u"Sakkal Majalla", u"Malgun Gothic"});
  EXPECT_EQ(FallbackFaceList(11, 9), Seven);
  std::vector<std::u16string> Vista = Common;
  Vista.insert(Vista.end(), {u"Batang", u"DFKai-SB", u"FangSong", u"Gulim", u"Malgun Gothic", u"Meiryo",
                             u"Browallia New", u"Andalus", u"Cordia New"});
  EXPECT_EQ(FallbackFaceList(10, 9), Vista);
}

}  // namespace fontreplacer_test
}  // namespace app
