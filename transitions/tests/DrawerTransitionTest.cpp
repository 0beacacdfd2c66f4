// The renderer's drawer with the transition library's effecter and filters on the recording back
// end: the drawer makes the effecter the library installs, every transition family draws a
// frame through it with the slides in their targets and the stack of targets balanced, nothing
// is used with the wrong renderer, and the filter stays with the slide's transition between
// frames (a push unchanged after its mirrored draw).
#include <gtest/gtest.h>

#include <vector>

#include "render3d/DrawManager3D3.h"
#include "render3d/tests/SceneTestSupport.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/Transitions.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/kvQorTypes2.h"

namespace app::scene_test {
namespace {

// A slide that fills its content with one colour.
class TFillSlide : public TDrawItem {
public:
  uint32_t Color = 0;
  int32_t Draws = 0;
  explicit TFillSlide(uint32_t AColor) : Color(AColor) {}
  void Draw(T3DDrawer* D) override {
    ++Draws;
    TBoxDrawParams B = DefaultBoxParams;
    B.Color1 = Color;
    B.Width = D->CurrentCamera.Size.X;
    B.Height = D->CurrentCamera.Size.Y;
    D->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B);
  }
};

class TRootItem : public TDrawItem {
public:
  TDrawItem* A = nullptr;  // not owned
  TDrawItem* B = nullptr;
  TQorFilter* State = nullptr;
  void Draw(T3DDrawer* D) override {
    TScreenCamera C;
    D->Screen->GetCamera(C);
    D->DrawTransition(A, B, State, C, {640, 480});
  }
};

class DrawerTransitionTest : public SceneTest {
protected:
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    Initialize_transitions();
  }
  void SetUp() override {
    SceneTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  void TearDown() override {
    Drawer.Reset();
    SceneTest::TearDown();
  }

  RefPtr<T3DDrawer> Drawer;
};

TEST_F(DrawerTransitionTest, EveryFamilyDrawsAFrameThroughTheInstalledEffecter) {
  ASSERT_NE(dynamic_cast<TCustomD3DEffecter*>(Drawer->Effecter.Get()), nullptr);
  struct Family {
    int32_t Kind;
    std::vector<int32_t> Flags;  // the set flags
    std::vector<int32_t> Ints;
    std::vector<float> Floats;
  };
  const Family Families[] = {{qe_Dissolve, {0}, {}, {}},          {qe_HourHand, {0, 6}, {}, {0}},
                             {qe_Shapes, {0, 2}, {50, 50}, {}},    {qe_Gates, {4}, {}, {}},
                             {qe_Page, {0}, {}, {}},               {qe_Mosaic, {0}, {16, 9, 50, 7}, {}},
                             {qe_Push, {0}, {}, {}},               {qe_Slide, {0}, {}, {}},
                             {qe_Curling, {0, 8}, {1, 0}, {0.1f, 0.125f}},
                             {qe_Flip, {0}, {}, {0.5f}},           {qe_Swap, {0}, {}, {4, 1, 60}}};
  for (const Family& F : Families) {
    const int32_t Kind = F.Kind;
    RefPtr<TFillSlide> A = New<TFillSlide>(0xFFFF0000u), B = New<TFillSlide>(0xFF0000FFu);
    RefPtr<TQorFilter> State = New<TQorFilter>();
    State->Effect = New<TQorEffect>(Kind);
    State->Effect->Flags.assign(12, 0);
    for (const int32_t I : F.Flags) State->Effect->Flags[size_t(I)] = 1;
    State->Effect->Ints = F.Ints;
    State->Effect->Floats = F.Floats;
    State->Duration = 1000;
    State->Position = 400;
    RefPtr<TRootItem> Root = New<TRootItem>();
    Root->A = A;
    Root->B = B;
    Root->State = State;
    const size_t First = Log()->Draws.size();
    EXPECT_TRUE(Drawer->DrawItemDirect(Root)) << Kind;
    ASSERT_NE(State->Filter, nullptr) << Kind;
    EXPECT_EQ(State->Filter->TargetRect, (TRect{0, 0, 640, 480}));
    EXPECT_FLOAT_EQ(State->Filter->Position, 400) << Kind;  // a push is set back after its mirrored draw
    EXPECT_GE(A->Draws + B->Draws, 1) << Kind;
    EXPECT_GT(Log()->Draws.size(), First) << Kind;
    EXPECT_EQ(Screen->TargetStack->Count, 1) << Kind;
    // The effecter's slide target went back to its pool.
    EXPECT_EQ(Drawer->Effecter->GetSlideTarget(0), nullptr) << Kind;
    // The next frame keeps the filter.
    TDrawFilter* Kept = State->Filter;
    State->Position = 600;
    Drawer->DrawItemDirect(Root);
    EXPECT_EQ(State->Filter.Get(), Kept) << Kind;
  }
}

}  // namespace
}  // namespace app::scene_test
