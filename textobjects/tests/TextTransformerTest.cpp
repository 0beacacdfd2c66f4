// The text transformer: the time windows it gives glyphs, words and lines, the phases and their
// animators, and the frames it computes (checked as tables of times and values).
#include "textobjects/kvTextTransformer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvJSONParser.h"

namespace app::testing {
namespace {

// Builds transformers from short descriptions and compares the resulting windows and values with
// numbers worked out by hand. Most tests go through Make, which creates the transformer, adds the
// glyphs and then schedules them; after that SetTime computes a frame and GetGlyphTransformPos
// reads it. Windows are fractions of the whole time span, and a glyph's value runs from 0 (hidden)
// to 1 (at rest). The step helpers are also tested alone, without a transformer.
class TextTransformer : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

// Glyphs of size 10 x 20, one per entry, with their line and word numbers.
RefPtr<TTextTransformer> Make(const std::u16string& Description, std::vector<std::pair<int32_t, int32_t>> LineWord) {
  RefPtr<TTextTransformer> T = CreateTextTransformer(Description, 1);
  int32_t X = 0;
  for (const auto& [Line, Word] : LineWord) T->AddGlyph({10, 20}, {X += 10, Line * 20}, Line, Word);
  // Must follow the last AddGlyph, because the windows depend on how many glyphs, words and lines
  // share a phase.
  T->Schedule();
  return T;
}

std::vector<std::pair<int32_t, int32_t>> OneWord(int32_t N) { return std::vector<std::pair<int32_t, int32_t>>(size_t(N)); }

TEST_F(TextTransformer, BuiltInDescriptionTable) {
  RefPtr<TTextTransformer> T = Make(u"", OneWord(10));
  EXPECT_EQ(T->Mode, 3);
  ASSERT_NE(T->Phases[ap_Out].Animator, nullptr);
  // Mirrored means the out phase plays the animation backwards, so values fall from 1 to 0 there.
  EXPECT_TRUE(T->Phases[ap_Out].Animator->Mirror);
  EXPECT_EQ(T->Phases[ap_Out].PresetIndex, 0);  // "Fade"
  for (int32_t I = 0; I < 10; ++I) {
    const TGlyphTransform* G = T->GetGlyph(I);
    // The in phase lasts 0.3 and ten glyphs take turns, giving 0.03 each; the out phase fills the
    // last 0.3 and so begins at 0.7. Glyph 9 gets 0.27 to 0.3 and 0.97 to 1.
    EXPECT_NEAR(G->Windows[ap_In].Start, 0.03 * I, 1e-9) << I;
    EXPECT_NEAR(G->Windows[ap_In].End, 0.03 * (I + 1), 1e-9) << I;
    EXPECT_NEAR(G->Windows[ap_Out].Start, 0.7 + 0.03 * I, 1e-9) << I;
    EXPECT_NEAR(G->Windows[ap_Out].End, 0.7 + 0.03 * (I + 1), 1e-9) << I;
  }
  // Frames: (time, value of glyphs 0, 1 and 9).
  struct Frame {
    float T;
    float V0, V1, V9;
  };
  // The times hit the middle of single windows: 0.045 is halfway through glyph 1's 0.03 to 0.06,
  // and 0.985 halfway through glyph 9's 0.97 to 1. Between its two windows a glyph stays at 1.
  const Frame Frames[] = {
      {0.0f, 0, 0, 0},        {0.015f, 0.5f, 0, 0}, {0.045f, 1, 0.5f, 0}, {0.5f, 1, 1, 1},
      {0.715f, 0.5f, 1, 1},   {0.73f, 0, 1, 1},     {0.985f, 0, 0, 0.5f}, {1.0f, 0, 0, 0},
  };
  for (const Frame& F : Frames) {
    T->SetTime(F.T);
    EXPECT_NEAR(T->GetGlyphTransformPos(0)->Value, F.V0, 1e-4) << F.T;
    EXPECT_NEAR(T->GetGlyphTransformPos(1)->Value, F.V1, 1e-4) << F.T;
    EXPECT_NEAR(T->GetGlyphTransformPos(9)->Value, F.V9, 1e-4) << F.T;
  }
  // An index outside the glyphs gives null, so callers have to check before reading.
  EXPECT_EQ(T->GetGlyphTransformPos(10), nullptr);
  EXPECT_EQ(T->GetGlyphTransformPos(-1), nullptr);
}

TEST_F(TextTransformer, OrderZeroMovesAllTogether) {
  RefPtr<TTextTransformer> T = Make(u"{mod:1,in:{ord:0,dur:50,glstl:\"Fade\"}}", OneWord(5));
  for (int32_t I = 0; I < 5; ++I) {
    EXPECT_DOUBLE_EQ(T->GetGlyph(I)->Windows[ap_In].Start, 0);
    // Durations in descriptions are percentages of the span: 50 becomes 0.5. With order 0 the
    // phase is not divided, so each glyph gets all of it.
    EXPECT_DOUBLE_EQ(T->GetGlyph(I)->Windows[ap_In].End, 0.5);
    EXPECT_TRUE(T->GetGlyph(I)->Windows[ap_Out].IsEmpty());
  }
  T->SetTime(0.25f);
  for (int32_t I = 0; I < 5; ++I) EXPECT_NEAR(T->GetGlyphTransformPos(I)->Value, 0.5, 1e-6);
}

TEST_F(TextTransformer, StepRanks) {
  auto Ranks = [](int32_t N, int32_t Dir) {
    std::vector<int32_t> R;
    for (int32_t I = 0; I < N; ++I) R.push_back(AnimateStepRank(I, N, Dir));
    return R;
  };
  // Direction 2 ranks by distance from the centre, 3 from the edges inwards, 1 backwards, and 4
  // gives all rank 0. With an even count the two middle items share a rank.
  EXPECT_EQ(Ranks(5, 2), (std::vector<int32_t>{2, 1, 0, 1, 2}));
  EXPECT_EQ(Ranks(4, 2), (std::vector<int32_t>{1, 0, 0, 1}));
  EXPECT_EQ(Ranks(5, 3), (std::vector<int32_t>{0, 1, 2, 1, 0}));
  EXPECT_EQ(Ranks(4, 1), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(Ranks(3, 4), (std::vector<int32_t>{0, 0, 0}));
  // The number of steps is the highest rank plus one, not the number of items: five items from the
  // centre need ranks 0 to 2.
  EXPECT_EQ(AnimateStepCount(5, 2), 3);
  EXPECT_EQ(AnimateStepCount(5, 4), 1);
  EXPECT_EQ(AnimateStepCount(1, 4), 1);
  EXPECT_EQ(AnimateStepCount(0, 4), 0);
  // "time":200 over 4 steps: half the window each, overlapping; "time":0 is instant.
  EXPECT_DOUBLE_EQ(AnimateStepLength(1, 4, 2.0), 0.5);
  // The length has a floor of 1e-6, so an instant step still has a window that is not empty, and a
  // step count of 0 causes no division by zero.
  EXPECT_DOUBLE_EQ(AnimateStepLength(1, 4, 0), 1e-6);
  EXPECT_DOUBLE_EQ(AnimateStepLength(1, 0, 1), 1e-6);
  double A, B;
  // Starts are spread evenly so that the last step ends with the window: with length 0.5 and four
  // steps they lie (1 - 0.5) / 3 apart, so rank 3 starts at 0.5 and rank 1 at 1/6.
  AnimateStepWindow(3, 4, 0.5, 0, 1, A, B);
  EXPECT_DOUBLE_EQ(A, 0.5);
  EXPECT_DOUBLE_EQ(B, 1.0);
  AnimateStepWindow(1, 4, 0.5, 0, 1, A, B);
  EXPECT_NEAR(A, 1.0 / 6, 1e-12);
}

TEST_F(TextTransformer, CentreOutwardsOverGlyphs) {
  RefPtr<TTextTransformer> T = Make(u"{mod:1,in:{ord:1,dur:100,gl:{g1:{dir:2,time:100}}}}", OneWord(5));
  // Three steps of a third each: ranks 2, 1, 0, 1, 2.
  const double Starts[] = {2.0 / 3, 1.0 / 3, 0, 1.0 / 3, 2.0 / 3};
  for (int32_t I = 0; I < 5; ++I) EXPECT_NEAR(T->GetGlyph(I)->Windows[ap_In].Start, Starts[I], 1e-9) << I;
}

TEST_F(TextTransformer, WordsThenGlyphs) {
  // Two words of two glyphs: words one after the other, inside each the glyphs one after the
  // other.
  RefPtr<TTextTransformer> T =
      Make(u"{mod:1,in:{ord:3,dur:100,wd:{g1:{dir:0,time:100}},gl:{g1:{dir:0,time:100}}}}",
           {{0, 0}, {0, 0}, {0, 1}, {0, 1}});
  // Each word gets half the span and each glyph half of its word: glyph 2 opens word 1 at 0.5, and
  // glyph 3 follows at 0.75.
  const double Starts[] = {0, 0.25, 0.5, 0.75};
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_NEAR(T->GetGlyph(I)->Windows[ap_In].Start, Starts[I], 1e-9) << I;
    EXPECT_NEAR(T->GetGlyph(I)->Windows[ap_In].End, Starts[I] + 0.25, 1e-9) << I;
  }
  EXPECT_EQ(T->GetGlyph(3)->WordGlyph, 1);
  // The range is a first index and a count: word 1 holds glyphs 2 and 3.
  EXPECT_EQ(T->WordRanges.Get(1), (TIndexRange{2, 2}));
}

TEST_F(TextTransformer, GroupsSplitByLines) {
  // Two groups over glyphs, split by lines: line 0 uses group 1 (forwards), line 1 group 2
  // (backwards); each line gets the whole window.
  RefPtr<TTextTransformer> T = Make(
      u"{mod:1,in:{ord:1,dur:100,gl:{gcnt:2,split:2,g1:{dir:0,time:100},g2:{dir:1,time:100}}}}",
      {{0, 0}, {0, 0}, {1, 1}, {1, 1}});
  // Ranks are counted within each line, so both lines run at the same time with two steps of 0.5.
  const double Starts[] = {0, 0.5, 0.5, 0};
  for (int32_t I = 0; I < 4; ++I) EXPECT_NEAR(T->GetGlyph(I)->Windows[ap_In].Start, Starts[I], 1e-9) << I;
}

TEST_F(TextTransformer, DamagedGroupCountsStaySafe) {
  for (const char16_t* D : {u"{mod:1,in:{ord:1,dur:50,gl:{gcnt:0}}}", u"{mod:1,in:{ord:1,dur:50,gl:{gcnt:-5}}}",
                            u"{mod:1,in:{ord:1,dur:50,gl:{gcnt:2000000000,split:9}}}",
                            u"{mod:1,in:{ord:7,dur:50,gl:{g1:{dir:99}}}}"}) {
    RefPtr<TTextTransformer> T = Make(D, {{0, 0}, {0, 1}, {1, 2}});
    for (int32_t I = 0; I < 3; ++I) EXPECT_FALSE(T->GetGlyph(I)->Windows[ap_In].IsEmpty());
    // The in phase ends at 0.5, so at 0.6 each glyph must be at rest whatever the group settings
    // were.
    T->SetTime(0.6f);
    for (int32_t I = 0; I < 3; ++I) EXPECT_FLOAT_EQ(T->GetGlyphTransformPos(I)->Value, 1);
  }
}

TEST_F(TextTransformer, ReversedOutPhase) {
  RefPtr<TTextTransformer> T =
      Make(u"{mod:3,in:{ord:1,dur:50,glstl:\"SlideUp\",gl:{g1:{dir:0,time:100}}},out:{effstl:\".rev\"}}", OneWord(2));
  // In: glyph 0 first; out (reversed): glyph 1 first.
  EXPECT_LT(T->GetGlyph(0)->Windows[ap_In].Start, T->GetGlyph(1)->Windows[ap_In].Start);
  EXPECT_GT(T->GetGlyph(0)->Windows[ap_Out].Start, T->GetGlyph(1)->Windows[ap_Out].Start);
  // Reversal changes only the order of the glyph windows; the animation itself is not mirrored.
  EXPECT_FALSE(T->Phases[ap_Out].Animator->Mirror);
  // Own settings: "glrev" 0 plays the animation mirrored, anything else plain.
  RefPtr<TTextTransformer> U = Make(u"{mod:3,in:{dur:10},out:{dur:10,glstl:\"SlideUp\",glrev:1}}", OneWord(1));
  EXPECT_FALSE(U->Phases[ap_Out].Animator->Mirror);
  RefPtr<TTextTransformer> V = Make(u"{mod:3,in:{dur:10},out:{dur:10,glstl:\"SlideUp\"}}", OneWord(1));
  EXPECT_TRUE(V->Phases[ap_Out].Animator->Mirror);
  // ".eq" with the in phase off leaves the out phase off too.
  RefPtr<TTextTransformer> W = Make(u"{mod:2,in:{dur:10},out:{effstl:\".eq\"}}", OneWord(1));
  EXPECT_FALSE(W->Phases[ap_Out].Active);
}

TEST_F(TextTransformer, OverlappingPhasesTakeTheSmaller) {
  RefPtr<TTextTransformer> T = Make(u"{mod:3,in:{dur:80},out:{dur:80,glrev:1}}", OneWord(1));
  // At 0.5: in progress 0.625, out progress 0.375 -> 1 - out = 0.625; at 0.6: in 0.75, out 0.5.
  T->SetTime(0.6f);
  // The in phase covers 0 to 0.8 and the out phase 0.2 to 1. At 0.6 that gives 0.6 / 0.8 = 0.75
  // against 1 - 0.4 / 0.8 = 0.5; at 0.3 it is 0.375 against 0.875.
  EXPECT_NEAR(T->GetGlyphTransformPos(0)->Value, 0.5, 1e-6);
  T->SetTime(0.3f);
  EXPECT_NEAR(T->GetGlyphTransformPos(0)->Value, 0.375, 1e-6);
}

TEST_F(TextTransformer, BothPhasesOffShowTheGlyphsAtRest) {
  // Two ways to switch both phases off: a mode of 0, or durations that are zero or negative.
  for (const char16_t* D : {u"{mod:0,in:{dur:30},out:{dur:30}}", u"{mod:3,in:{dur:0},out:{dur:-5}}"}) {
    RefPtr<TTextTransformer> T = Make(D, OneWord(3));
    for (const float Time : {0.0f, 0.5f, 1.0f}) {
      T->SetTime(Time);
      for (int32_t I = 0; I < 3; ++I) {
        const TGlyphDrawParams* P = T->GetGlyphTransformPos(I);
        EXPECT_FLOAT_EQ(P->Value, 1);
        EXPECT_FLOAT_EQ(P->Position.X, float(10 * (I + 1)));
        EXPECT_FLOAT_EQ(P->AxisX.X, 1);
      }
    }
  }
}

TEST_F(TextTransformer, SameTimeTwiceDoesNoWork) {
  RefPtr<TTextTransformer> T = Make(u"", OneWord(3));
  T->SetTime(0.02f);
  const float Was = T->DrawParams[0].Value;
  // Plants a value no frame would produce. If it survives the second call with the same time,
  // nothing was recomputed.
  T->DrawParams[0].Value = 42;
  T->SetTime(0.02f);
  EXPECT_EQ(T->DrawParams[0].Value, 42);
  // Glyph 0's window is 0 to 0.1, so its value moves from 0.2 to 0.21: a small step, but a new
  // frame.
  T->SetTime(0.021f);
  EXPECT_NE(T->DrawParams[0].Value, 42);
  EXPECT_GT(T->DrawParams[0].Value, Was);
}

TEST_F(TextTransformer, TimeClampsToTheSpan) {
  RefPtr<TTextTransformer> T = Make(u"", OneWord(2));
  T->SetRange(2, 4);
  EXPECT_TRUE(T->InTimeRange(3));
  EXPECT_FALSE(T->InTimeRange(4.5f));
  T->SetTime(-1);  // before the start counts as the start
  // CurrentTime holds the clamped time in the units of the range, not a fraction of it.
  EXPECT_DOUBLE_EQ(T->CurrentTime, 2);
  EXPECT_FLOAT_EQ(T->GetGlyphTransformPos(0)->Value, 0);
  T->SetTime(100);
  EXPECT_DOUBLE_EQ(T->CurrentTime, 4);
  // The middle of the range is fraction 0.5, after the in phase ends at 0.3 and before the out
  // phase starts at 0.7.
  T->SetTime(3);
  EXPECT_FLOAT_EQ(T->GetGlyphTransformPos(1)->Value, 1);
}

TEST_F(TextTransformer, FactorScalesThePhases) {
  RefPtr<TTextTransformer> T = CreateTextTransformer(u"{mod:3,in:{dur:30},out:{dur:0}}", 2);
  // The factor multiplies the duration: 30 percent times 2 is 0.6. Phases are filled on creation,
  // so no Schedule call is needed to read them.
  EXPECT_DOUBLE_EQ(T->Phases[ap_In].Duration, 0.6);
  EXPECT_FALSE(T->Phases[ap_Out].Active);
  // A description that does not parse gives the built-in one.
  RefPtr<TTextTransformer> U = CreateTextTransformer(u"{mod:", 1);
  EXPECT_EQ(U->Mode, 3);
  EXPECT_DOUBLE_EQ(U->Phases[ap_In].Duration, 0.3);
}

TEST_F(TextTransformer, BitmapFloatSize) {
  // A null bitmap counts as having size 0 x 0.
  EXPECT_FLOAT_EQ(GetBitmapFloatSize(nullptr).X, 0);
  EXPECT_FLOAT_EQ(GetBitmapFloatSize(nullptr).Y, 0);
}

}  // namespace
}  // namespace app::testing
