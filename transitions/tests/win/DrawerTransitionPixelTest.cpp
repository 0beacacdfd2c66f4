// Transition frames drawn by the scene drawer through the transition library's effecter on an
// off-screen Direct3D 11 device under Wine: a cross-fade between two slides at a quarter, a push
// at half time, and the incoming slide alone once the transition is over.
#include <gtest/gtest.h>

#include <functional>

#include "render3d/DrawManager3D3.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "transitions/Dev3DEffects2.h"
#include "transitions/Transitions.h"
#include "transitions/kvQorTypes2.h"

namespace app::d3d_test {
namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu;

// A slide of one colour over its whole content.
class TColourSlide : public TDrawItem {
public:
  uint32_t Color = 0;
  explicit TColourSlide(uint32_t AColor) : Color(AColor) {}
  void Draw(T3DDrawer* Drawer) override {
    TBoxDrawParams B = DefaultBoxParams;
    B.Color1 = Color;
    B.Width = Drawer->CurrentCamera.Size.X;
    B.Height = Drawer->CurrentCamera.Size.Y;
    Drawer->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B);
  }
};

class TRootSlide : public TDrawItem {
public:
  std::function<void(T3DDrawer*)> Body;
  void Draw(T3DDrawer* Drawer) override { Body(Drawer); }
};

class DrawerTransitionPixelTest : public SceneDeviceTest {
protected:
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_transitions();
  }
  void SetUp() override {
    SceneDeviceTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    ASSERT_NE(Drawer->Effecter, nullptr);
    A = New<TColourSlide>(Red);
    B = New<TColourSlide>(Blue);
    State = New<TQorFilter>();
    State->Duration = 2000;
  }
  void TearDown() override {
    State.Reset();
    A.Reset();
    B.Reset();
    Drawer.Reset();
    SceneDeviceTest::TearDown();
  }
  RefPtr<TSysBitmap> At(double Time) {
    State->Position = Time;
    RefPtr<TRootSlide> Root = New<TRootSlide>();
    Root->Body = [&](T3DDrawer* D) {
      Screen->Clear(0xFF000000u, false);
      TScreenCamera C;
      Screen->GetCamera(C);
      D->DrawTransition(A, B, State, C, {float(Size), float(Size)});
    };
    Drawer->CaptureMode = true;
    EXPECT_TRUE(Drawer->DrawItemDirect(Root));
    return ReadFrame(Screen->Renderer, Size, Size);
  }

  RefPtr<T3DDrawer> Drawer;
  RefPtr<TColourSlide> A, B;
  RefPtr<TQorFilter> State;
};

TEST_F(DrawerTransitionPixelTest, ACrossFadeAtAQuarterMixesTheTwoSlides) {
  State->Effect = New<TQorEffect>(qe_Dissolve);
  RefPtr<TSysBitmap> F = At(500);
  // Alpha 255 x 0.25 = 63.75, sent as 63: blue 63, red 255 - 63.
  for (const int32_t X : {2, 32, 61}) EXPECT_TRUE(Near(PixelAt(F, X, 32), RGBA(192, 0, 63, 255), 1)) << X;
  EXPECT_EQ(Screen->TargetStack->Count, 1);
  // Over: the incoming slide alone.
  F = At(2000);
  EXPECT_TRUE(Near(PixelAt(F, 32, 32), RGBA(0, 0, 255, 255), 0));
}

TEST_F(DrawerTransitionPixelTest, APushMovesBothSlidesAndLeavesItsFilterUnchanged) {
  State->Effect = New<TQorEffect>(qe_Push);
  State->Effect->Flags = {1, 0, 0, 0};
  RefPtr<TSysBitmap> F = At(1000);
  ASSERT_NE(State->Filter, nullptr);
  EXPECT_FLOAT_EQ(State->Filter->Position, 1000);
  // Half way: one half of the picture shows each slide.
  const TFColorA L = PixelAt(F, 8, 32), R = PixelAt(F, 56, 32);
  EXPECT_TRUE((Near(L, RGBA(255, 0, 0, 255), 2) && Near(R, RGBA(0, 0, 255, 255), 2)) ||
              (Near(L, RGBA(0, 0, 255, 255), 2) && Near(R, RGBA(255, 0, 0, 255), 2)))
      << int(L.R) << "," << int(L.B) << " / " << int(R.R) << "," << int(R.B);
}

}  // namespace
}  // namespace app::d3d_test
