// The Direct3D drawer of forms on the recording back end: fills as clears or quads, the camera
// following the clip, the passes that repaint for a swap chain with history, images through the
// forms' texture cache, and the factory.
#include <functional>
#include <utility>
#include <vector>

#include "imaging/SysImage.h"
#include "render3d/kvDev3DDrawer.h"
#include "render3d/kvDev3DImageUtils.h"
#include "render3d/tests/SceneTestSupport.h"
#include "winapp/tests/FormTestSupport.h"

namespace app::scene_test {

namespace {

class TTestForm : public TDrawForm {
public:
  std::function<void(TDevDrawSurface*)> Steps;
  explicit TTestForm(bool UseDirect3D) : TDrawForm(UseDirect3D, &testsupport::MakeNoWindowController) {}
  void Paint(TDevDrawSurface* S) override {
    if (Steps) Steps(S);
  }
};

// The drawer, recording what each pass ended with.
class TEndRecordingDrawer : public TDev3DDrawer {
  using inherited = TDev3DDrawer;

public:
  std::vector<TRect> Ended;
  using TDev3DDrawer::TDev3DDrawer;
  void EndPaint(TRect& Rect) override {
    inherited::EndPaint(Rect);
    Ended.push_back(Rect);
  }
};

bool Available() { return true; }
bool NotAvailable() { return false; }

// Is3DAvailable answering Value for the scope.
class TAvailableScope {
public:
  explicit TAvailableScope(bool Value) : Saved(std::exchange(Is3DAvailable, Value ? &Available : &NotAvailable)) {}
  ~TAvailableScope() { Is3DAvailable = Saved; }

private:
  TIs3DAvailable Saved;
};

RefPtr<TImage> SolidImage(int32_t W, int32_t H, uint32_t Color) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, W, H}, Color);
  return ImageFromBitmap(B, u"image");
}

constexpr int32_t Width = 200, Height = 100;

}  // namespace

class Dev3DDrawerTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The forms of these tests get their surfaces from the tests, not from the factory chain.
    SavedFactory = std::exchange(DrawSurfaceFactory, nullptr);
    Form = New<TTestForm>(true);
    Form->SetBoundsRect({30, 40, 30 + Width, 40 + Height});
    RefPtr<TEndRecordingDrawer> D = New<TEndRecordingDrawer>(New<TDrawDevice2>(Form.Get()));
    Drawer = D;
    Drawer->Screen->FrameInterval = 0;  // no pacing in tests
    AttachDrawSurface(Form, New<TDevDrawSurface>(std::move(D)));
    Form->UpdateSurface(false);
  }
  void TearDown() override {
    Drawer = nullptr;
    Form.Reset();
    DrawSurfaceFactory = SavedFactory;
    SceneTest::TearDown();
  }
  TRecordingRenderer* DrawerRenderer() const {
    return static_cast<TRecordingRenderer*>(Drawer->Screen->Renderer.Get());
  }
  // One paint pass over Rect running Steps.
  void Pass(const TRect& Rect, std::function<void(TDevDrawSurface*)> Steps = {}) {
    Form->Steps = std::move(Steps);
    Form->Surface->Paint(Rect);
    Form->Steps = {};
  }

  TDrawSurfaceFactory SavedFactory = nullptr;
  RefPtr<TTestForm> Form;
  TEndRecordingDrawer* Drawer = nullptr;
};

TEST_F(Dev3DDrawerTest, TheTargetBindsTheFormsDeviceAndScreen) {
  auto* Device = dynamic_cast<TDrawDevice2*>(Drawer->Device.Get());
  ASSERT_NE(Device, nullptr);
  EXPECT_EQ(Device->Form, Form.Get());
  EXPECT_EQ(Device->Rect, (TRect{0, 0, Width, Height}));
  EXPECT_EQ(Device->Origin, (TPoint{30, 40}));  // the client area's place on the screen
  EXPECT_TRUE(Drawer->IsDirect3D());
  Pass({0, 0, Width, Height});
  ASSERT_NE(DrawerRenderer(), nullptr);
  EXPECT_EQ(DrawerRenderer()->BeginScenes, 1);
  EXPECT_EQ(DrawerRenderer()->EndScenes, 1);
  EXPECT_EQ(DrawerRenderer()->ViewportRect, (TRect{0, 0, Width, Height}));
  EXPECT_THROW(New<TDev3DDrawer>(nullptr), EAssertionFailed);
}

TEST_F(Dev3DDrawerTest, AFullTargetFillAtAlpha255ClearsAndAt254DrawsAQuad) {
  struct Case {
    TRect Rect;
    uint32_t Color;
    bool Clears;
    int32_t Draws;
  };
  const Case Cases[] = {
      {{0, 0, Width, Height}, 0xFF112233, true, 0},
      {{-10, -10, Width + 10, Height + 10}, 0xFF112233, true, 0},
      {{0, 0, Width, Height}, 0xFE112233, false, 1},
      {{0, 0, Width - 1, Height}, 0xFF112233, false, 1},
      {{0, 0, Width, Height}, 0x00112233, false, 0},
  };
  for (const Case& C : Cases) {
    Pass({0, 0, Width, Height});  // the renderer exists from the first pass on
    const size_t Clears = DrawerRenderer()->Clears.size();
    const size_t Draws = Log()->Draws.size();
    Drawer->BeginPaint();
    Drawer->FillRect(C.Rect, C.Color);
    TRect R;
    Drawer->EndPaint(R);
    EXPECT_EQ(DrawerRenderer()->Clears.size(), Clears + (C.Clears ? 1 : 0)) << std::hex << C.Color;
    EXPECT_EQ(Log()->Draws.size(), Draws + size_t(C.Draws)) << std::hex << C.Color;
    if (C.Clears) {
      const testsupport::TRecordedClear& K = DrawerRenderer()->Clears.back();
      EXPECT_EQ(K.Rects, std::vector<TRect>{C.Rect});
      EXPECT_EQ(K.Color.R, 0x11);
      EXPECT_EQ(K.Color.A, 0xFF);
    }
    if (C.Draws) {
      const TRecordedDraw& D = Log()->Draws.back();
      EXPECT_EQ(D.Triangles, 2);
      for (const TVertexParams& V : D.Vertices) EXPECT_EQ(V.Color, C.Color);
      // The quad lands on the target where the rectangle says.
      const TFloatPoint P = DrawerRenderer()->ProjectToTarget(D.Vertices[0].Position);
      EXPECT_NEAR(P.X, D.Vertices[0].Position.X, 0.01);
      EXPECT_NEAR(P.Y, D.Vertices[0].Position.Y, 0.01);
    }
  }
}

TEST_F(Dev3DDrawerTest, AfterSetTargetTheNextTwoPassesRepaintTheWholeTarget) {
  const TRect All{0, 0, Width, Height}, Small{10, 10, 20, 20};
  Pass(Small);  // the first pass after the target was set
  Pass(TRect());
  Pass(TRect());
  Pass(TRect());
  EXPECT_EQ(Drawer->Ended, (std::vector<TRect>{Small, All, All, TRect()}));
  // Later, every rectangle is drawn in two consecutive passes.
  Drawer->Ended.clear();
  Pass(Small);
  Pass(TRect());
  Pass(TRect());
  EXPECT_EQ(Drawer->Ended, (std::vector<TRect>{Small, Small, TRect()}));
}

TEST_F(Dev3DDrawerTest, TwoImagesWithOneClipSetTheCameraOnce) {
  Pass({0, 0, Width, Height});
  RefPtr<TImage> A = SolidImage(40, 30, 0xFF00FF00), B = SolidImage(40, 30, 0xFFFF0000);
  TDrawState State;
  InitDrawState(State);
  State.Opacity = 0.5f;
  State.EdgeFlag = 1;
  Drawer->BeginPaint();
  const int32_t AtBegin = DrawerRenderer()->ViewportCalls;
  const TRect Clip{20, 10, 120, 90};
  State.Origin = {30, 20};
  Drawer->DrawImage(A, Clip, State);
  State.Origin = {60, 40};
  Drawer->DrawImage(B, Clip, State);
  EXPECT_EQ(DrawerRenderer()->ViewportCalls, AtBegin + 1);
  EXPECT_EQ(DrawerRenderer()->ViewportRect, Clip);
  EXPECT_EQ(Drawer->ClipRect, Clip);
  // A fill reaching out of the clip maps the whole target again.
  Drawer->FillRect({0, 0, 50, 50}, 0x80000000);
  EXPECT_EQ(DrawerRenderer()->ViewportRect, (TRect{0, 0, Width, Height}));
  TRect R;
  Drawer->EndPaint(R);
  // Both images came from the forms' cache, at half opacity with feathered edges.
  TImageTex* T = GetImageTexStore(A)->GetTexture(Drawer->GetTextureManager(), A, NaturalSize({A->Params.Width, A->Params.Height}));
  EXPECT_EQ(T->Opacity, 128);
  EXPECT_TRUE(T->Antialias);
  EXPECT_FALSE(T->PointFilter);
  ASSERT_EQ(Log()->Draws.size(), 3u);
  const TRecordedDraw& First = Log()->Draws[0];
  EXPECT_EQ(First.Triangles, 18);  // one tile, feathered on all sides
  int32_t Inner = 0;  // the ring fades to transparent
  for (const TVertexParams& V : First.Vertices) {
    EXPECT_TRUE(V.Color >> 24 == 128u || V.Color >> 24 == 0u) << std::hex << V.Color;
    Inner += V.Color >> 24 == 128u;
  }
  EXPECT_GT(Inner, 0);
  // The image lies where the state puts it, with a one-pixel feathering ring around it.
  float L = 1e9f, T2 = 1e9f, R2 = -1e9f, B2 = -1e9f;
  for (const TVertexParams& V : First.Vertices) {
    L = std::min(L, V.Position.X);
    T2 = std::min(T2, V.Position.Y);
    R2 = std::max(R2, V.Position.X);
    B2 = std::max(B2, V.Position.Y);
  }
  EXPECT_NEAR(L, 29, 0.01);
  EXPECT_NEAR(T2, 19, 0.01);
  EXPECT_NEAR(R2, 71, 0.01);
  EXPECT_NEAR(B2, 51, 0.01);
}

// A form's image is uploaded at the level that covers the size it is drawn at, and stretched
// back over the same place: a picture of 1024 x 512 drawn a tenth of its size costs a texture
// of 128 x 64, and drawn at its size the whole of it.
TEST_F(Dev3DDrawerTest, AnImageIsUploadedAtTheSizeItIsDrawnAt) {
  Pass({0, 0, Width, Height});
  RefPtr<TImage> A = SolidImage(1024, 512, 0xFF00FF00);
  struct TCase {
    float Scale;
    TRect Held;
  };
  for (const TCase C : {TCase{0.1f, {0, 0, 128, 64}}, TCase{1.0f, {0, 0, 1024, 512}}}) {
    SCOPED_TRACE(C.Scale);
    Log()->Draws.clear();
    TDrawState State;
    InitDrawState(State);
    SetDrawStateAxes(State, {C.Scale, 0}, {0, C.Scale});
    State.Origin = {10, 20};
    Drawer->BeginPaint();
    Drawer->DrawImage(A, {0, 0, Width, Height}, State);
    TRect R;
    Drawer->EndPaint(R);
    TImageTexStore* List = GetImageTexStore(A);
    auto* T = static_cast<TImageTex*>(List->Get(List->Count - 1));
    EXPECT_EQ(T->SourceRect, C.Held);
    // Where the image lies on the form does not depend on the level drawn.
    float L = 1e9f, Top = 1e9f, Right = -1e9f, Bottom = -1e9f;
    for (const TRecordedDraw& D : Log()->Draws)
      for (const TVertexParams& V : D.Vertices) {
        L = std::min(L, V.Position.X);
        Top = std::min(Top, V.Position.Y);
        Right = std::max(Right, V.Position.X);
        Bottom = std::max(Bottom, V.Position.Y);
      }
    ASSERT_FALSE(Log()->Draws.empty());
    EXPECT_NEAR(L, 10, 0.01);
    EXPECT_NEAR(Top, 20, 0.01);
    EXPECT_NEAR(Right, 10 + 1024 * C.Scale, 0.01);
    EXPECT_NEAR(Bottom, 20 + 512 * C.Scale, 0.01);
  }
}

TEST_F(Dev3DDrawerTest, AClipOutsideTheTargetDrawsNothing) {
  Pass({0, 0, Width, Height});
  RefPtr<TImage> A = SolidImage(40, 30, 0xFF00FF00);
  TDrawState State;
  InitDrawState(State);
  Drawer->BeginPaint();
  Drawer->DrawImage(A, {Width + 5, 0, Width + 50, 50}, State);
  TRect R;
  Drawer->EndPaint(R);
  EXPECT_TRUE(Log()->Draws.empty());
}

TEST_F(Dev3DDrawerTest, ADisposedDrawerLeavesDeadTexturesThatTheNextDrawerRemoves) {
  Pass({0, 0, Width, Height});
  RefPtr<TImage> A = SolidImage(40, 30, 0xFF00FF00);
  TDrawState State;
  InitDrawState(State);
  Drawer->BeginPaint();
  Drawer->DrawImage(A, {0, 0, Width, Height}, State);
  TRect R;
  Drawer->EndPaint(R);
  TImageTexStore* List = GetImageTexStore(A);
  ASSERT_EQ(List->Count, 1);
  auto* Dead = static_cast<TImageTex*>(List->Get(0));
  AttachDrawSurface(Form, nullptr);  // frees the drawer, its pool and its scene
  Drawer = nullptr;
  EXPECT_EQ(Dead->Manager, nullptr);
  RefPtr<TDev3DDrawer> Next = New<TDev3DDrawer>(New<TDrawDevice2>(Form.Get()));
  Next->SetTarget(Handle(2), {0, 0, Width, Height});
  TImageTex* T = List->GetTexture(Next->GetTextureManager(), A, NaturalSize({A->Params.Width, A->Params.Height}));
  EXPECT_EQ(List->Count, 1);
  EXPECT_EQ(List->Get(0), T);
}

// ---------------------------------------------------------------------------------------------
// The factory

class Dev3DFactoryTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_EQ(DrawSurfaceFactory, &CreateDirect3DDrawSurface);
  }
};

TEST_F(Dev3DFactoryTest, AFormWithoutADrawerOfItsOwnIsTriedOnceMoreWithDirect3D) {
  // The controller is no Win32 one: the next factory (if any) adapts nothing and makes nothing.
  TAvailableScope On(true);
  RefPtr<TTestForm> Form = New<TTestForm>(false);
  ASSERT_NE(Form->Surface, nullptr);
  EXPECT_TRUE(Is<TDev3DDrawer>(Form->Surface->Drawer.Get()));
  EXPECT_TRUE(Form->UsesDirect3D());
  EXPECT_TRUE(CreateDirect3DDrawSurface(Form, false));
  EXPECT_FALSE(CreateDirect3DDrawSurface(nullptr, true));
}

TEST_F(Dev3DFactoryTest, WithoutABackEndTheFactoryMakesNothing) {
  TAvailableScope Off(false);
  RefPtr<TTestForm> Form = New<TTestForm>(true);
  EXPECT_EQ(Form->Surface, nullptr);
  EXPECT_FALSE(CreateDirect3DDrawSurface(Form, true));
}

}  // namespace app::scene_test
