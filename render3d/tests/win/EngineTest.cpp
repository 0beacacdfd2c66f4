// The Direct3D 11 engine: monitor choice, adapter questions, capability answers, off-screen
// devices and renderers that cannot start.
#include "render3d/tests/win/D3DTestSupport.h"

#include "winapp/win/kxScreen.h"

namespace app::d3d_test {

// Asks the installed back end what it knows and can make, without drawing a frame. The tests reach
// it through Engine() and compare its adapter answers with what Screen() reports. Renderers are
// also built on devices that lack a window or a size, to show that construction succeeds and later
// calls then fail quietly. The device drives its renderer: a new size arrives through
// GeometryChanged, which a counting subclass records before passing it on.
class EngineTest : public D3DTest {};

class TCountingRenderer : public TDX11Renderer {
public:
  int32_t Calls = 0;
  using TDX11Renderer::TDX11Renderer;
  void GeometryChanged() override {
    ++Calls;
    TDX11Renderer::GeometryChanged();
  }
};

TEST_F(EngineTest, TheBackEndIsInstalled) {
  EXPECT_TRUE(Is3DAvailable());
  T3DEngine* E = Engine();
  ASSERT_TRUE(Is<TDX11Engine>(E));
  EXPECT_TRUE(E->IsAvailable());
  EXPECT_EQ(E->GetDeviceLevel(0), 2);
  EXPECT_TRUE(E->SupportsYUVPlanes(0));
  EXPECT_TRUE(Is<TDX11DevShader>(E->CreateDevShader(1, 3)));
}

TEST_F(EngineTest, AMonitorIsChosenByTheLargestOverlapTheFirstOnTies) {
  const TRect Two[] = {{0, 0, 100, 100}, {100, 0, 200, 100}};
  struct Case {
    TRect Rect;
    int32_t Want;
  };
  // The first rectangle shares 50 x 10 pixels with each monitor, so index 0 wins; the second
  // shares 400 pixels with monitor 0 and 700 with monitor 1. No overlap also gives 0, so the
  // result alone does not tell a miss from a match.
  const Case Cases[] = {{{50, 0, 150, 10}, 0},     // half on each: the first
                        {{60, 0, 170, 10}, 1},     // more on the second
                        {{300, 300, 400, 400}, 0},  // on none
                        {{10, 10, 10, 20}, 0}};    // empty
  for (const Case& C : Cases) EXPECT_EQ(AdapterIndexForRect(Two, C.Rect), C.Want);
  TRect M;
  Screen()->GetMonitor(0)->GetBoundsRect(M);
  EXPECT_EQ(Engine()->GetAdapterIndex({M.Left + 1, M.Top + 1, M.Left + 5, M.Top + 5}), 0);
  TAdapterInfo Info;
  ASSERT_TRUE(Engine()->GetAdapterInfo(Info, 0));
  EXPECT_EQ(Info.MonitorRect, M);
  EXPECT_EQ(Info.BitsPerPixel, Screen()->GetBitsPerPixel());
  EXPECT_EQ(Info.RefreshRate, Screen()->GetRefreshRate());
}

TEST_F(EngineTest, AdapterQuestionsAnswerOnlyVendor) {
  T3DEngine* E = Engine();
  const int32_t Vendor = E->GetAdapterInt(u"Vendor", 0);
  EXPECT_NE(Vendor, 0);
  EXPECT_EQ(E->GetAdapterInt(u"vendor", 0), Vendor);
  EXPECT_EQ(E->GetAdapterInt(u"device", 0), 0);
  EXPECT_EQ(E->GetAdapterInt(u"vendor", 99), 0);
  // Starts with old text so that both answers are seen to replace it: the vendor's has size 128,
  // an unknown question empties the string.
  std::u16string Text = u"old";
  E->GetAdapterString(Text, u"VENDOR", 0);
  EXPECT_EQ(Text.size(), 128u);
  EXPECT_NE(Text[0], u'\0');
  E->GetAdapterString(Text, u"device", 0);
  EXPECT_EQ(Text, u"");
}

TEST_F(EngineTest, AnOffscreenDeviceGetsItsWindowWithItsFirstSize) {
  RefPtr<TRendererDevice> D = Engine()->CreateOffscreenDevice(0, 0);
  ASSERT_TRUE(Is<TWinOffscreenDevice>(D));
  EXPECT_EQ(D->Handle, nullptr);
  RefPtr<TCountingRenderer> R = New<TCountingRenderer>(D.Get(), TAdapterInfo());
  EXPECT_FALSE(R->Initialized);  // no window, no size
  D->SetSize(0, 0);
  EXPECT_EQ(D->Handle, nullptr);
  EXPECT_EQ(R->Calls, 0);
  // The first real size makes the window and tells the renderer once; the same size again tells it
  // nothing.
  D->SetSize(640, 480);
  EXPECT_NE(D->Handle, nullptr);
  EXPECT_EQ(R->Calls, 1);
  EXPECT_EQ(D->Rect, (TRect{0, 0, 640, 480}));
  D->SetSize(640, 480);
  EXPECT_EQ(R->Calls, 1);
}

TEST_F(EngineTest, ARendererWithoutWindowOrSizeStaysUninitialised) {
  RefPtr<TDrawDevice> NoWindow = New<TDrawDevice>(nullptr);
  NoWindow->SetGeometry({0, 0, 64, 64}, {}, 0);
  RefPtr<TDX11Renderer> R = StaticRefCast<TDX11Renderer>(Engine()->CreateRenderer(NoWindow, {}));
  RefPtr<TRendererDevice> Empty = Engine()->CreateOffscreenDevice(0, 0);
  RefPtr<T3DRenderer> R2 = Engine()->CreateRenderer(Empty, {});
  for (T3DRenderer* X : {static_cast<T3DRenderer*>(R.Get()), R2.Get()}) {
    EXPECT_FALSE(X->BeginScene());
    EXPECT_FALSE(X->Present({}, nullptr, {}, nullptr, 1));
    EXPECT_FALSE(X->SetViewport({0, 0, 4, 4}, 0, 1));
    // Not a real address, only a value other than null: the check below shows that a failing
    // GetBackBuffer clears its argument.
    T3DSurface* S = reinterpret_cast<T3DSurface*>(1);
    EXPECT_FALSE(X->GetBackBuffer(S));
    EXPECT_EQ(S, nullptr);
    EXPECT_EQ(X->CreateTexture(0, {4, 4}, {4, 4}, false), nullptr);
    X->GeometryChanged();  // does nothing
    // Availability stays true though the renderer never started, so it does not tell whether
    // drawing will work.
    EXPECT_TRUE(X->IsAvailable());
    EXPECT_FALSE(X->OptionalCapability());
    EXPECT_EQ(X->GetPixelOffset().X, 0.0f);
  }
  EXPECT_THROW(New<TDX11Renderer>(nullptr, TAdapterInfo()), EAssertionFailed);
}

}  // namespace app::d3d_test
