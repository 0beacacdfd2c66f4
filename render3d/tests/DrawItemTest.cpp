// Draw items and the transition filter base: what an item answers when it overrides nothing
// but Draw, the transition wrapper that only forwards drawing, and a filter's position.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Foundation.h"
#include "render3d/DrawManager3D3.h"

namespace app {

namespace {

// Draw is the one override, so any other answer checked below comes from TDrawItem itself. Draw
// keeps a count and the last pointer it was given, without using the drawer.
class TPlainItem : public TDrawItem {
public:
  int32_t Draws = 0;
  T3DDrawer* DrawnWith = nullptr;
  void Draw(T3DDrawer* Drawer) override {
    ++Draws;
    DrawnWith = Drawer;
  }
};

class TCountingFilter : public TDrawFilter {
public:
  int32_t Draws = 0;
  TEffController* DrawnWith = nullptr;
  void Draw(TEffController* Controller) override {
    ++Draws;
    DrawnWith = Controller;
  }
};

// Empty bodies throughout: the release test needs an object it can create and destroy, not a
// working effect.
class TStubSlideFilter : public TSlideEffFilter {
public:
  void Draw(TEffController*) override {}
  void AttachSlideTargets(TTransitionEffecter*) override {}
  void DetachSlideTargets() override {}
  void PrepareSlide(T3DDrawer*) override {}
  void SetProgress(float) override {}
  void CopyBackground(TDrawItem*, TDrawItem*) override {}
};

// Any non-null pointer stands for a drawer or a controller: the items only pass them on.
template <class T>
T* Stand(uintptr_t N) {
  // The result must never be dereferenced; it is good for passing on and comparing. Different
  // numbers tell pointers apart: the effect item below is drawn with 8 while its Tile is 16, so
  // finding 16 in the filter proves which one was forwarded.
  return reinterpret_cast<T*>(N);
}

}  // namespace

class DrawItemTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
};

TEST_F(DrawItemTest, AnItemThatOverridesOnlyDrawAnswersEveryDefault) {
  RefPtr<TPlainItem> I = New<TPlainItem>();
  EXPECT_FALSE(I->NeedsRedraw());
  EXPECT_EQ(I->GetBlur(), 0.0f);
  EXPECT_EQ(I->GetOpacity(), 100.0f);
  EXPECT_FALSE(I->IsNestedOpacity());
  EXPECT_FALSE(I->IsNestedColorisation());
  EXPECT_FALSE(I->UsesScreenAspect());
  EXPECT_EQ(I->GetBlurMode(), 1);
  EXPECT_EQ(I->GetBlurParam(), 0.5);
  EXPECT_EQ(I->GetBlurAngle(), 0.0);
  const TColorGradeRec G = I->GetColorGrade(Stand<T3DDrawer>(8));
  EXPECT_EQ(G.Amount, 0.0f);
  EXPECT_EQ(G.Lut1, nullptr);
  EXPECT_EQ(G.Lut2, nullptr);
  EXPECT_EQ(G.Mode, 0);
  I->PrepareFrame(Stand<T3DDrawer>(8), 0, 1);  // does nothing
  EXPECT_EQ(I->Draws, 0);
  // The drawer's scratch state starts empty.
  EXPECT_EQ(I->PassTarget, nullptr);
  EXPECT_FALSE(I->InPass);
  EXPECT_EQ(I->SlideEffectMode, 0);
  // The extra parentheses keep the preprocessor from splitting the braced rectangle at its commas
  // into several macro arguments.
  EXPECT_EQ(I->PassBounds, (TRect{0, 0, 0, 0}));
  I->Draw(Stand<T3DDrawer>(8));
  EXPECT_EQ(I->DrawnWith, Stand<T3DDrawer>(8));
}

TEST_F(DrawItemTest, AnItemNeedsRedrawWhenItOrItsContentChanged) {
  RefPtr<TPlainItem> I = New<TPlainItem>();
  // All four combinations of the two flags: either one alone is enough, so the wanted answer is
  // their logical OR.
  const struct {
    bool Changed, ContentChanged, Want;
  } Cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const auto& C : Cases) {
    I->Changed = C.Changed;
    I->ContentChanged = C.ContentChanged;
    EXPECT_EQ(I->NeedsRedraw(), C.Want) << C.Changed << C.ContentChanged;
  }
}

TEST_F(DrawItemTest, EmptyPassBoundsAreWidenedByAnyQuad) {
  // Inverted extremes let a plain minimum and maximum take in the first quad without a special
  // case: for a quad from 100 to 164, min(INT32_MAX, 100) gives 100 and max(INT32_MIN, 164) gives
  // 164.
  EXPECT_EQ(EmptyPassBounds.Left, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(EmptyPassBounds.Top, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(EmptyPassBounds.Right, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(EmptyPassBounds.Bottom, std::numeric_limits<int32_t>::min());
}

TEST_F(DrawItemTest, AnEffectItemOnlyForwardsDrawingToItsFilter) {
  RefPtr<TCountingFilter> F = New<TCountingFilter>();
  RefPtr<TEffectItem> E = New<TEffectItem>();
  E->Draw(Stand<T3DDrawer>(8));  // no filter yet: nothing
  E->Filter = F;
  E->Tile = Stand<TEffController>(16);
  E->Draw(Stand<T3DDrawer>(8));
  EXPECT_EQ(F->Draws, 1);
  EXPECT_EQ(F->DrawnWith, Stand<TEffController>(16));
  // The drawer never wraps a transition in an effect pass.
  EXPECT_EQ(E->GetBlur(), 0.0f);
  EXPECT_EQ(E->GetOpacity(), 100.0f);
  EXPECT_FALSE(E->IsNestedOpacity());
  EXPECT_FALSE(E->IsNestedColorisation());
  EXPECT_EQ(E->GetColorGrade(nullptr).Mode, 0);
}

TEST_F(DrawItemTest, AFilterIsSetUpAtPositionZeroAndClampsItsPosition) {
  RefPtr<TCountingFilter> F = New<TCountingFilter>();
  // A value other than zero goes in first, so that the zero found after Setup shows that Setup
  // resets the position.
  F->Position = 7;
  F->Setup({10, 20, 110, 220}, 2000, 480);
  EXPECT_EQ(F->Rect, (TRect{10, 20, 110, 220}));
  EXPECT_EQ(F->Duration, 2000.0f);
  EXPECT_EQ(F->SmoothWidth, 480.0f);
  // Exact equality holds only if the reciprocal is kept in double precision: 1/2000 has no finite
  // binary form, and a float would differ from it.
  EXPECT_EQ(F->InvDuration, 1.0 / 2000);
  EXPECT_EQ(F->Position, 0.0f);
  // Positions are held to 0..Duration, both ends included: -1 becomes 0, 2500 becomes 2000, and 0
  // and 2000 stay as they are.
  const struct {
    float Time, Position;
  } Cases[] = {{500, 500}, {-1, 0}, {2000, 2000}, {2500, 2000}, {0, 0}};
  for (const auto& C : Cases) {
    F->SetPosition(C.Time);
    EXPECT_EQ(F->Position, C.Position) << C.Time;
  }
  F->SetPosition(500);
  EXPECT_EQ(F->Progress(), 0.25);
  F->SetPosition(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(F->Position)) << "a NaN is kept";
}

TEST_F(DrawItemTest, AFilterOfNoDurationHasNoProgress) {
  RefPtr<TCountingFilter> F = New<TCountingFilter>();
  // 1e-39f lies below the smallest normal float, about 1.18e-38, and its reciprocal would overflow
  // a float. It is expected to count as no duration: InvDuration is 0, so position 5 still gives
  // progress 0.
  for (float D : {0.0f, 1e-39f}) {
    F->Setup({0, 0, 100, 100}, D, 0);
    EXPECT_EQ(F->InvDuration, 0.0) << D;
    F->SetPosition(5);
    EXPECT_EQ(F->Progress(), 0.0) << D;
  }
}

TEST_F(DrawItemTest, ASlideEffectFilterReleasesTheItemThatShowsIt) {
  // The count taken before anything is created must return after the reset. The item is handed
  // straight to EffectItem, so the filter is its last holder; a filter that kept it alive would
  // leave the count one too high.
  const int32_t Before = LiveInstanceCount();
  RefPtr<TStubSlideFilter> F = New<TStubSlideFilter>();
  F->EffectItem = New<TPlainItem>();
  EXPECT_EQ(F->SlideMode, 0);
  F.Reset();
  EXPECT_EQ(LiveInstanceCount(), Before);
}

}  // namespace app
