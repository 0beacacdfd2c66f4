// The transition model records: the smooth-line setter, copies of an effect, the release of
// what a slide's transition holds, and the slide time helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Foundation.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/kvDrawFilter2.h"
#include "transitions/kvQorTypes2.h"

namespace app {
namespace {

// Checks the records that describe a slide transition and the draw filters made from them. An
// effect holds the kind and its options; a slide's transition adds duration and soft edge and
// turns the effect into a draw filter for a rectangle. Ownership is tested through reference
// counts, read before and after the holders are released. The rest covers the order in which
// filters want the slides drawn, mirroring, and the arithmetic on slide times.
class QorTypesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

TEST_F(QorTypesTest, SmoothLineBelowATenthIsNoSoftEdge) {
  struct Case {
    double Value, Stored;
  };
  // 0.1 itself is kept, while anything below it, zero and negatives included, is stored as 0.001,
  // the value a new effect starts with.
  const Case Cases[] = {{0.099, 0.001}, {0.1, 0.1}, {0.35, 0.35}, {0, 0.001}, {-3, 0.001}, {2.5, 2.5}};
  for (const Case& C : Cases) {
    RefPtr<TQorEffect> E = New<TQorEffect>(qe_Dissolve);
    EXPECT_EQ(E->SmoothLine, 0.001);
    E->SetSmoothLine(C.Value);
    EXPECT_EQ(E->SmoothLine, C.Stored) << C.Value;
  }
  RefPtr<TQorEffect> E = New<TQorEffect>(qe_Shapes);
  // NaN compares false with any limit, so it is not replaced by 0.001 but stored as it is.
  E->SetSmoothLine(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(E->SmoothLine));
}

TEST_F(QorTypesTest, CloneCopiesEverythingAndSharesTheCustomSlide) {
  RefPtr<TQorEffect> E = New<TQorEffect>(qe_Custom);
  E->SetSmoothLine(0.5);
  E->OptionCount = 3;
  E->Ints = {1, 2};
  E->Floats = {0.25f};
  E->Flags = {1, 0, 1};
  E->CustomName = u"wipe";
  RefPtr<TIniSection> Slide = New<TIniSection>();
  E->CustomSlide = Slide;
  // Counts both the local reference and the one in E, so the clone must add exactly one: it shares
  // the slide and does not copy it.
  const int32_t Before = Slide->RefCount;
  RefPtr<TQorEffect> C = E->Clone();
  EXPECT_EQ(C->Kind, qe_Custom);
  EXPECT_EQ(C->SmoothLine, 0.5);
  EXPECT_EQ(C->OptionCount, 3);
  EXPECT_EQ(C->Ints, E->Ints);
  EXPECT_EQ(C->Floats, E->Floats);
  EXPECT_EQ(C->Flags, E->Flags);
  EXPECT_EQ(C->CustomName, u"wipe");
  EXPECT_EQ(C->CustomSlide, Slide);
  EXPECT_EQ(Slide->RefCount, Before + 1);
  // Once the effect and its clone are gone, only the local reference may be left.
  E.Reset();
  C.Reset();
  EXPECT_EQ(Slide->RefCount, 1);
}

TEST_F(QorTypesTest, AFilterReleasesItsEffectAndDrawFilter) {
  RefPtr<TQorEffect> E = New<TQorEffect>(qe_Push);
  RefPtr<TDrawFilter> Drawn = New<TAlphaFilter>();
  RefPtr<TQorFilter> F = New<TQorFilter>();
  F->Effect = E;
  F->Filter = Drawn;
  // F is the only holder, so this destroys the transition. Counts of 1 afterwards mean that it
  // gave up both references.
  F.Reset();
  EXPECT_EQ(E->RefCount, 1);
  EXPECT_EQ(Drawn->RefCount, 1);
}

TEST_F(QorTypesTest, ASlidesTransitionMakesTheFactorysFilterWithItsDurationAndSoftEdge) {
  RefPtr<TQorFilter> F = New<TQorFilter>();
  EXPECT_EQ(F->CreateFilter({0, 0, 100, 50}, nullptr), nullptr);  // no effect: no filter
  F->Effect = New<TQorEffect>(qe_Dissolve);
  F->Duration = 1500;
  F->SmoothLine = 0.25f;
  RefPtr<TDrawFilter> D = F->CreateFilter({0, 0, 100, 50}, nullptr);
  ASSERT_NE(D, nullptr);
  EXPECT_TRUE(Is<TAlphaFilter>(D.Get()));
  EXPECT_EQ(D->Duration, 1500);
  EXPECT_EQ(D->Rect, (TRect{0, 0, 100, 50}));
  // 0.25 x 100 = 25; taken from the height of 50 it would be 12.5.
  EXPECT_EQ(D->SmoothWidth, 25);  // a quarter of the width
}

TEST_F(QorTypesTest, FiltersTellTheDrawerTheirSlideOrderAndAPushMirrorsItself) {
  auto Make = [](int32_t Kind) {
    RefPtr<TQorEffect> E = New<TQorEffect>(Kind);
    E->Flags = {1, 0, 0, 0};
    return CreateTransitionFilter({0, 0, 64, 64}, E, 1000, 0, nullptr);
  };
  EXPECT_EQ(Make(qe_Dissolve)->SlideOrder(), TSlideOrder::Overlay);
  EXPECT_EQ(Make(qe_Slide)->SlideOrder(), TSlideOrder::Overlay);
  EXPECT_EQ(Make(qe_Flip)->SlideOrder(), TSlideOrder::Flip);
  EXPECT_EQ(Make(qe_Swap)->SlideOrder(), TSlideOrder::Swap);
  RefPtr<TDrawFilter> Push = Make(qe_Push);
  // The cast below is unchecked, so the test must end here if the filter is of another order.
  ASSERT_EQ(Push->SlideOrder(), TSlideOrder::Push);
  auto* P = static_cast<TPushFilter*>(Push.Get());
  // Mirroring takes the position from the other end of the duration, 1000 - 300 = 700, and changes
  // the direction. A second call restores both.
  P->SetPosition(300);
  const int32_t Direction = P->Direction;
  P->MirrorSlide();
  EXPECT_EQ(P->Position, 700);
  EXPECT_NE(P->Direction, Direction);
  P->MirrorSlide();
  EXPECT_EQ(P->Position, 300);
  EXPECT_EQ(P->Direction, Direction);
  // Other filters have nothing to mirror.
  RefPtr<TDrawFilter> Slide = Make(qe_Slide);
  Slide->SetPosition(300);
  Slide->MirrorSlide();
  EXPECT_EQ(Slide->Position, 300);
}

TEST_F(QorTypesTest, SlideTimeHelpers) {
  // The out end is the end plus its duration, 20 + 2 = 22, and the in end is the start plus its
  // own, 10 + 1.5 = 11.5.
  const TSlideTime R{10, 20, 1.5, 2, u"a"};
  EXPECT_EQ(SlideTimesOutEnd(R), 22);
  EXPECT_EQ(SlideTimesInEnd(R), 11.5);
  TSlideTime S = R;
  // The helper moves one time in place, so start and end are shifted separately and the durations
  // stay as they were.
  ShiftSlideTimes(S.Start, 14000);
  ShiftSlideTimes(S.End, 14000);
  EXPECT_EQ(S.Start, 14010);
  EXPECT_EQ(S.End, 14020);
  EXPECT_EQ(S.InDuration, 1.5);
}

}  // namespace
}  // namespace app
