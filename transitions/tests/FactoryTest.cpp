// The filter factory: which filter each transition kind and option makes, and how
// CreateTransitionFilter sets it up. Records are filled as the show reader fills them: the
// "direction" characters of push, slide, flip and swap land in the flags 1, 0, 2, 3; those of
// the clock in flags 2..10; those of the curl backwards in flags 9..2.
#include <gtest/gtest.h>

#include <initializer_list>
#include <numbers>
#include <string>

#include "transitions/Dev3DEffects2.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/kvDrawFilter2.h"
#include "transitions/tests/FilterTestSupport.h"

namespace app::filter_test {
namespace {

// Each test fills a TQorEffect, turns it into a filter through the factory and reads the filter's
// public fields. Except for the last test, and one explicit Setup call for the circle, the filters
// are looked at as the factory leaves them, before any set-up. A record that names no usable
// direction or shape must give null, not a default filter; the curl is the exception.
class FactoryTest : public FilterTest {};

// Flags not listed stay 0. The indexing is unchecked, so every entry of SetFlags must be below
// FlagCount. Ints and Floats left out stay empty, which is how a test stands for a record without
// those values.
RefPtr<TQorEffect> Effect(int32_t Kind, std::initializer_list<int32_t> SetFlags, int32_t FlagCount,
                          std::vector<int32_t> Ints = {}, std::vector<float> Floats = {}) {
  RefPtr<TQorEffect> E = New<TQorEffect>(Kind);
  E->Flags.assign(size_t(FlagCount), 0);
  for (const int32_t F : SetFlags) E->Flags[size_t(F)] = 1;
  E->Ints = std::move(Ints);
  E->Floats = std::move(Floats);
  return E;
}

// Goes straight to the factory, so Rect and the pixel positions derived from it are not set yet.
// The default size matters to checks that work out lengths, such as the broom's reach.
RefPtr<TDrawFilter> Make(const RefPtr<TQorEffect>& E, const TPoint& Size = {200, 100}) {
  return TransitionFilterFactory(Size, E.Get(), 1000, nullptr);
}

TEST_F(FactoryTest, FourWayDirections) {
  // Character 0 gives direction 4, 1 gives 2, 2 gives 1, 3 gives 3; several: the first of
  // flags 0, 1, 2, 3 wins.
  struct Case {
    std::vector<int32_t> Flags;
    int32_t Direction;
  };
  // The last two cases fix the order of the checks. All four flags give 2, which is neither the
  // smallest nor the largest direction, so flag 0 is asked first; flags 1 and 3 give 4, so flag 1
  // comes before flag 3.
  const Case Cases[] = {{{1}, 4}, {{0}, 2}, {{2}, 1}, {{3}, 3}, {{0, 1, 2, 3}, 2}, {{1, 3}, 4}};
  for (const Case& K : Cases) {
    RefPtr<TQorEffect> E = New<TQorEffect>(qe_Push);
    // The record is filled by hand because Effect takes an initializer_list, which the vector in
    // the case cannot become.
    E->Flags.assign(4, 0);
    for (const int32_t F : K.Flags) E->Flags[size_t(F)] = 1;
    RefPtr<TDrawFilter> F = Make(E);
    // A fatal check, since the static_cast below is valid only for a non-null filter of this
    // class.
    ASSERT_TRUE(IsExactly<TPushFilter>(F.Get()));
    EXPECT_EQ(static_cast<TPushFilter*>(F.Get())->Direction, K.Direction);
    // The same record is used again with only the kind changed, which shows that push and slide
    // read the flags alike.
    E->Kind = qe_Slide;
    F = Make(E);
    ASSERT_TRUE(IsExactly<TSlideFilter>(F.Get()));
    EXPECT_EQ(static_cast<TSlideFilter*>(F.Get())->Direction, K.Direction);
  }
  // Push with direction characters "1", "01" and "1111".
  EXPECT_EQ(static_cast<TPushFilter*>(Make(Effect(qe_Push, {1}, 4)).Get())->Direction, 4);
  EXPECT_EQ(static_cast<TPushFilter*>(Make(Effect(qe_Push, {0}, 4)).Get())->Direction, 2);
  EXPECT_EQ(static_cast<TPushFilter*>(Make(Effect(qe_Push, {0, 1, 2, 3}, 4)).Get())->Direction, 2);
  EXPECT_EQ(Make(Effect(qe_Push, {}, 4)), nullptr);

  RefPtr<TDrawFilter> Flip = Make(Effect(qe_Flip, {2, 4, 5}, 6, {}, {0.7f}));
  // O is a plain pointer; the named Flip keeps the filter alive while its fields are read.
  auto* O = dynamic_cast<TOverturnEffect*>(Flip.Get());
  ASSERT_NE(O, nullptr);
  EXPECT_EQ(O->Direction, 1 + 4);  // spin about the centre
  EXPECT_EQ(O->Volume, 0.7f);
  EXPECT_TRUE(O->NonLinear);
  RefPtr<TDrawFilter> Swap = Make(Effect(qe_Swap, {3}, 4, {}, {4, 1, 60}));
  auto* S = dynamic_cast<TTwoSlidesEffect*>(Swap.Get());
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Direction, 3);
  EXPECT_EQ(S->Depth, 4);
  EXPECT_EQ(S->Distance, 1);
  // The third float is an angle in degrees: 60 * pi / 180 = pi / 3.
  EXPECT_DOUBLE_EQ(S->AngleRad, std::numbers::pi / 3);
}

TEST_F(FactoryTest, HourHand) {
  // The centre cell (flag 6) makes the clock whatever else is set; action 1 mirrors it.
  RefPtr<TDrawFilter> F = Make(Effect(qe_HourHand, {0, 1, 2, 6, 10}, 11, {}, {0.5f}));
  auto* Clock = dynamic_cast<TClockEffect*>(F.Get());
  ASSERT_NE(Clock, nullptr);
  EXPECT_EQ(Clock->CentreX, 0.5f);
  // Flag 1 is read in two ways: here it mirrors the clock, while for a broom below it sets
  // Reverse.
  EXPECT_TRUE(Clock->Mirror);
  // Only direction character 0 with action character 1: the reversed up-left broom.
  F = Make(Effect(qe_HourHand, {1, 2}, 11, {}, {0.5f}));
  auto* Broom = dynamic_cast<TBroomEffect*>(F.Get());
  ASSERT_NE(Broom, nullptr);
  EXPECT_EQ(Broom->Shape, 8);
  EXPECT_TRUE(Broom->Reverse);
  // Width plus height of Make's default size: 300 * 0.5 * 0.5 = 75. The values are exact in
  // binary, so EXPECT_EQ can compare the floats.
  EXPECT_EQ(Broom->Reach, (200 + 100) * 0.5f * 0.5f);
  // Each outer cell and its broom.
  const int32_t Cells[8][2] = {{2, 8}, {3, 1}, {4, 5}, {5, 4}, {7, 2}, {8, 7}, {9, 3}, {10, 6}};
  // Flag 6 is absent from the table because it selects the clock instead of a broom.
  for (const auto& C : Cells) {
    RefPtr<TQorEffect> E = Effect(qe_HourHand, {0}, 11, {}, {0});
    E->Flags[size_t(C[0])] = 1;
    RefPtr<TDrawFilter> Made = Make(E);
    auto* B = dynamic_cast<TBroomEffect*>(Made.Get());
    ASSERT_NE(B, nullptr) << C[0];
    EXPECT_EQ(B->Shape, C[1]) << C[0];
    EXPECT_FALSE(B->Reverse);
  }
  // An action flag without any cell makes no filter.
  EXPECT_EQ(Make(Effect(qe_HourHand, {0}, 11)), nullptr);
}

TEST_F(FactoryTest, Shapes) {
  // The reader gives a missing "centerx" the value 50: the centre lies halfway.
  RefPtr<TDrawFilter> F = Make(Effect(qe_Shapes, {0, 2}, 5, {50, 30}));
  auto* Circle = dynamic_cast<TCircleFilter*>(F.Get());
  ASSERT_NE(Circle, nullptr);
  // The record holds percentages: 50 becomes 0.5 and 30 becomes 0.3.
  EXPECT_EQ(Circle->CentreX, 0.5f);
  EXPECT_EQ(Circle->CentreY, 0.3f);
  EXPECT_TRUE(Circle->Reverse);
  F->Setup({0, 0, 200, 100}, 1000, 0);
  // Setup turns the fraction into a position in the rectangle: 0.5 * 200 = 100.
  EXPECT_EQ(Circle->Centre.X, 100);
  // A record without the centre values reads the same default.
  F = Make(Effect(qe_Shapes, {2}, 5));
  // F now holds another filter, so Circle must not be used from here on.
  EXPECT_EQ(static_cast<TCommonFilter*>(F.Get())->CentreX, 0.5f);
  EXPECT_FALSE(F->Reverse);
  F = Make(Effect(qe_Shapes, {0, 3}, 5, {10, 90}));
  ASSERT_TRUE(IsExactly<TRhombFilter>(F.Get()));
  EXPECT_TRUE(F->Reverse);
  EXPECT_EQ(static_cast<TCommonFilter*>(F.Get())->CentreX, 0.1f);
  F = Make(Effect(qe_Shapes, {1, 4}, 5, {50, 50}));
  ASSERT_TRUE(IsExactly<TSquareFilter>(F.Get()));
  EXPECT_FALSE(F->Reverse);
  // Flags 0 and 1 only choose the sense; without one of the shape flags 2 to 4 there is no filter.
  EXPECT_EQ(Make(Effect(qe_Shapes, {0, 1}, 5)), nullptr);
}

TEST_F(FactoryTest, GatesAndPages) {
  struct Case {
    int32_t Kind, Flag;
    const char16_t* Class;
    float CX, CY;
    bool Reverse;
    int32_t Mode;  // of the diagonal lines
    bool Mirror;
  };
  const Case Cases[] = {
      {qe_Gates, 0, u"THLines", 0.5f, 0.5f, true, 0, false},  {qe_Gates, 1, u"TVLines", 0.5f, 0.5f, true, 0, false},
      {qe_Gates, 2, u"TDiagLines", 0, 0, true, 1, false},     {qe_Gates, 3, u"TDiagLines", 0, 0, true, 1, true},
      {qe_Gates, 4, u"THLines", 0.5f, 0.5f, false, 0, false}, {qe_Gates, 5, u"TVLines", 0.5f, 0.5f, false, 0, false},
      {qe_Gates, 6, u"TDiagLines", 0, 0, false, 1, false},    {qe_Gates, 7, u"TDiagLines", 0, 0, false, 1, true},
      {qe_Page, 0, u"TDiagLines", 0, 0, false, 2, false},     {qe_Page, 1, u"TVLines", 0, 1, false, 0, false},
      {qe_Page, 2, u"TDiagLines", 0, 0, false, 0, true},      {qe_Page, 3, u"THLines", 1, 0, false, 0, false},
      {qe_Page, 4, u"THLines", 0, 0, false, 0, false},        {qe_Page, 5, u"TDiagLines", 0, 0, false, 2, true},
      {qe_Page, 6, u"TVLines", 0, 0, false, 0, false},        {qe_Page, 7, u"TDiagLines", 0, 0, false, 0, false},
  };
  // Gates 0 to 3 expect the same filters as 4 to 7 but reversed. Pages 1 and 6, like 3 and 4,
  // share a class and differ only in their centre, so the centre checks tell them apart.
  for (const Case& K : Cases) {
    RefPtr<TDrawFilter> F = Make(Effect(K.Kind, {K.Flag}, 8));
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->ClassName(), std::u16string(K.Class)) << K.Kind << "/" << K.Flag;
    auto* C = static_cast<TCommonFilter*>(F.Get());
    EXPECT_EQ(C->CentreX, K.CX) << K.Kind << "/" << K.Flag;
    EXPECT_EQ(C->CentreY, K.CY) << K.Kind << "/" << K.Flag;
    EXPECT_EQ(F->Reverse, K.Reverse) << K.Kind << "/" << K.Flag;
    // Mode and Mirror are compared for diagonal lines only; in the other rows they are fillers.
    if (auto* D = dynamic_cast<TDiagLines*>(F.Get())) {
      EXPECT_EQ(D->Mode, K.Mode) << K.Kind << "/" << K.Flag;
      EXPECT_EQ(D->Mirror, K.Mirror) << K.Kind << "/" << K.Flag;
    }
  }
  EXPECT_EQ(Make(Effect(qe_Gates, {}, 8)), nullptr);
}

TEST_F(FactoryTest, Mosaic) {
  struct Case {
    int32_t Appearance;
    float Speed;
  };
  // From 100 up the speed is 1000; below that the appearance value is taken as it is. The cases 99
  // and 100 sit on either side of the border.
  for (const Case K : {Case{150, 1000}, Case{100, 1000}, Case{99, 99}, Case{0, 0}}) {
    RefPtr<TDrawFilter> F = Make(Effect(qe_Mosaic, {0}, 1, {8, 6, K.Appearance, 4242}));
    auto* M = dynamic_cast<TRandomFilter*>(F.Get());
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->Speed, K.Speed) << K.Appearance;
    EXPECT_EQ(M->Cols, 8);
    EXPECT_EQ(M->Rows, 6);
    EXPECT_EQ(M->Seed, 4242);
  }
}

TEST_F(FactoryTest, Curling) {
  struct Case {
    std::vector<int32_t> Flags;
    int32_t Mode, Corner;
  };
  // Flags 2..9 are the direction characters 7..0; 1 is the reversing action.
  const Case Cases[] = {
      {{9}, 15, 1}, {{8}, 14, 2}, {{7}, 15, 2}, {{6}, 14, 1}, {{5}, 14, 3},   {{4}, 15, 4},
      {{3}, 14, 4}, {{2}, 15, 3}, {{}, 14, 1},  {{1, 9}, 15, 5}, {{1, 3}, 14, 8}, {{3, 9}, 15, 4},
  };
  // The reversing flag adds 4 to the corner: flag 9 gives 1, flags 1 and 9 give 5. Mode and corner
  // are chosen separately: flags 3 and 9 give the mode 15 of flag 9 with the corner 4 of flag 3.
  // No direction at all acts like flag 6.
  for (const Case& K : Cases) {
    RefPtr<TQorEffect> E = New<TQorEffect>(qe_Curling);
    E->Flags.assign(12, 0);
    for (const int32_t F : K.Flags) E->Flags[size_t(F)] = 1;
    // The first value 1 asks for the pipe; the record further down has 2 and gets none. In
    // 0x0080FF red is 0xFF, green 0x80 and blue 0.
    E->Ints = {1, 0x0080FF};
    E->Floats = {0.1f, 0.3f};
    RefPtr<TDrawFilter> F = Make(E, {1920, 1080});
    auto* R = dynamic_cast<TRollEffect2*>(F.Get());
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Mode, K.Mode);
    EXPECT_EQ(R->Corner, K.Corner);
    EXPECT_TRUE(R->Pipe);
    // The radius is a share of the width, not the height: 0.1 * 1920 = 192.
    EXPECT_EQ(R->Radius, 192);
    EXPECT_EQ(R->Volume, 0.3f);
    // The colour is a COLORREF: red in the low byte.
    EXPECT_EQ(R->Color, (TFColor{0x00, 0x80, 0xFF}));
  }
  RefPtr<TQorEffect> E = Effect(qe_Curling, {10, 11}, 12, {2, 0}, {0.0f, 0.125f});
  RefPtr<TDrawFilter> Made = Make(E);
  auto* R = dynamic_cast<TRollEffect2*>(Made.Get());
  ASSERT_NE(R, nullptr);
  EXPECT_FALSE(R->Pipe);
  EXPECT_TRUE(R->UseColor);
  EXPECT_TRUE(R->UseVolume);
  EXPECT_EQ(R->Radius, 0);
}

// Stands in for the hook. It returns a slide filter, which cannot be mistaken for the cross fade,
// and uses Reverse to report whether a slide was passed in.
RefPtr<TDrawFilter> FakeSlideFilter(TDrawItem*, TIniSection* Slide) {
  RefPtr<TDrawFilter> F = New<TSlideFilter>(3);
  F->Reverse = Slide != nullptr;
  return F;
}

TEST_F(FactoryTest, CustomAndUnknownKindsCrossFade) {
  RefPtr<TQorEffect> Custom = Effect(qe_Custom, {0}, 1);
  Custom->CustomSlide = New<TIniSection>();
  const TSlideEffectFilterHook Saved = SlideEffectFilterHook;
  // The hook is a global shared with other tests. The guard puts it back even when a failed ASSERT
  // leaves the test early.
  ScopeExit Restore([Saved] { SlideEffectFilterHook = Saved; });
  SlideEffectFilterHook = nullptr;
  EXPECT_TRUE(IsExactly<TAlphaFilter>(Make(Custom).Get()));
  SlideEffectFilterHook = &FakeSlideFilter;
  RefPtr<TDrawFilter> F = Make(Custom);
  ASSERT_TRUE(IsExactly<TSlideFilter>(F.Get()));
  EXPECT_TRUE(F->Reverse);  // the hook got the effect's slide
  // Kinds without a filter of their own fall back to the cross fade, but a missing record, checked
  // next, gives null.
  for (const int32_t Kind : {qe_Dissolve, 0, 13, -4}) EXPECT_TRUE(IsExactly<TAlphaFilter>(Make(Effect(Kind, {0}, 1)).Get()));
  EXPECT_EQ(Make(RefPtr<TQorEffect>()), nullptr);
}

TEST_F(FactoryTest, CreateTransitionFilterSetsTheFilterUp) {
  RefPtr<TQorEffect> E = New<TQorEffect>(qe_Dissolve);
  RefPtr<TDrawFilter> F = CreateTransitionFilter({0, 0, 1920, 1080}, E, 1500, 0.25, nullptr);
  ASSERT_NE(F, nullptr);
  // The smooth width is a share of the rectangle's width: 0.25 * 1920 = 480.
  EXPECT_EQ(F->SmoothWidth, 480);
  EXPECT_EQ(F->Duration, 1500);
  EXPECT_EQ(F->Rect, (TRect{0, 0, 1920, 1080}));
  EXPECT_EQ(F->Position, 0);
  EXPECT_EQ(CreateTransitionFilter({0, 0, 1920, 1080}, nullptr, 1500, 0.25, nullptr), nullptr);
  // No filter, nothing set up.
  RefPtr<TQorEffect> NoDirection = Effect(qe_Slide, {}, 4);
  // The factory's null must be passed on before any set-up touches the filter.
  EXPECT_EQ(CreateTransitionFilter({0, 0, 100, 100}, NoDirection, 1500, 0.25, nullptr), nullptr);
}

}  // namespace
}  // namespace app::filter_test
