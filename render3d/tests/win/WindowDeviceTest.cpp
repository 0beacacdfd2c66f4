// A renderer bound to a (hidden) window: its frame read back through a staging copy, a lost
// device at Present, region copies between surfaces, and resizing.
#include "render3d/tests/win/D3DTestSupport.h"

namespace app::d3d_test {

namespace {
HRESULT DeviceRemoved(IDXGISwapChain*, UINT, UINT) { return DXGI_ERROR_DEVICE_REMOVED; }
HRESULT OtherFailure(IDXGISwapChain*, UINT, UINT) { return E_INVALIDARG; }
}  // namespace

class WindowDeviceTest : public D3DTest {
protected:
  void SetUp() override { Bind(64, 48); }
  void Bind(int32_t W, int32_t H) {
    Window = New<TDumbWindow>();
    Window->SetBounds({0, 0, W, H});
    Device = nullptr;
    WindowDevice = New<TDrawDevice>(Window->Handle);
    WindowDevice->SetGeometry({0, 0, W, H}, {0, 0}, 0);
    Renderer = StaticRefCast<TDX11Renderer>(Engine()->CreateRenderer(WindowDevice, TAdapterInfo()));
    ASSERT_TRUE(Renderer->Initialized);
    ASSERT_FALSE(Renderer->Offscreen);
  }
  void TearDown() override {
    D3DTest::TearDown();
    WindowDevice.Reset();
    Window.Reset();
  }
  void ClearTarget(T3DSurface* Target, uint32_t Color) {
    ASSERT_TRUE(Renderer->SetRenderTarget(Target, false));
    const TRect All[] = {{0, 0, 4096, 4096}};  // holds the device rectangle: a whole clear
    ASSERT_TRUE(Renderer->Clear(All, 1, {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)},
                                0, 1));
  }
  RefPtr<TSysBitmap> ReadSurface(T3DSurface* S, int32_t W, int32_t H) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8r8g8b8);
    EXPECT_TRUE(S->ReadToBitmap(B));
    return B;
  }
  RefPtr<TDumbWindow> Window;
  RefPtr<TDrawDevice> WindowDevice;
};

TEST_F(WindowDeviceTest, AClearedFrameReadsBack) {
  ASSERT_TRUE(Renderer->BeginScene());
  ClearTarget(Renderer->BackBufferSurface, ColorA(200, 100, 50, 255));
  ASSERT_TRUE(Renderer->EndScene());
  RefPtr<TSysBitmap> F = ReadFrame(Renderer, 64, 48);
  for (auto [X, Y] : {std::pair{0, 0}, {63, 47}, {20, 30}}) EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(200, 100, 50, 255), 0));
  // Into a bitmap of another format, through its own conversion.
  RefPtr<TSysBitmap> RGB = CreateSysBitmap(64, 48, PixelFormatR8G8B8);
  T3DSurface* Back = nullptr;
  ASSERT_TRUE(Renderer->GetBackBuffer(Back));
  ASSERT_TRUE(Back->ReadToBitmap(RGB));
  const TFColor* Row = RGB->Row24(10);
  EXPECT_EQ(Row[5].R, 200);
  EXPECT_EQ(Row[5].G, 100);
  EXPECT_EQ(Row[5].B, 50);
  EXPECT_TRUE(Renderer->Present({}, nullptr, {}, nullptr, 1));
}

TEST_F(WindowDeviceTest, ALostDeviceAtPresentAnswersFalseAndMarksTheRendererLost) {
  const TSwapChainPresent Saved = SwapChainPresent;
  ScopeExit Restore([&] { SwapChainPresent = Saved; });
  SwapChainPresent = &OtherFailure;
  EXPECT_FALSE(Renderer->Present({}, nullptr, {}, nullptr, 1));
  EXPECT_EQ(Renderer->DeviceState, 0);  // a failure that leaves the device usable
  SwapChainPresent = &DeviceRemoved;
  EXPECT_FALSE(Renderer->Present({}, nullptr, {}, nullptr, 1));
  EXPECT_EQ(Renderer->DeviceState, 1);
}

TEST_F(WindowDeviceTest, CopyRectsCopiesAColumn) {
  RefPtr<T3DTexture> A = Renderer->CreateTexture(TexRenderTarget, {16, 16}, {16, 16}, false);
  RefPtr<T3DTexture> B = Renderer->CreateTexture(TexRenderTarget, {16, 16}, {16, 16}, false);
  ClearTarget(A->GetSurface(0), ColorA(255, 0, 0, 255));
  ClearTarget(B->GetSurface(0), ColorA(0, 0, 255, 255));
  const TRect From[] = {{3, 0, 4, 16}, {0, 0, 4, 4}};
  const TRect To[] = {{10, 0, 11, 16}, {14, 14, 18, 18}};  // the second is clipped to 2 x 2
  ASSERT_TRUE(Renderer->CopyRects(A->GetSurface(0), B->GetSurface(0), From, To, 2));
  RefPtr<TSysBitmap> Got = ReadSurface(B->GetSurface(0), 16, 16);
  for (int32_t Y = 0; Y < 16; ++Y) {
    EXPECT_TRUE(Near(PixelAt(Got, 10, Y), RGBA(255, 0, 0, 255), 0)) << Y;
    EXPECT_TRUE(Near(PixelAt(Got, 9, Y), RGBA(0, 0, 255, 255), 0)) << Y;
    EXPECT_TRUE(Near(PixelAt(Got, 11, Y), RGBA(0, 0, 255, 255), 0)) << Y;
  }
  EXPECT_TRUE(Near(PixelAt(Got, 15, 15), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(Got, 13, 15), RGBA(0, 0, 255, 255), 0));
  // Surfaces of different formats (the window's buffer holds R, G, B, A) are not copied.
  EXPECT_FALSE(Renderer->CopyRects(A->GetSurface(0), Renderer->BackBufferSurface, From, To, 1));
  RefPtr<T3DTexture> Wide = Renderer->CreateTexture(TexRenderTarget16, {16, 16}, {16, 16}, false);
  EXPECT_FALSE(Renderer->CopyRects(A->GetSurface(0), Wide->GetSurface(0), From, To, 1));
  EXPECT_FALSE(Renderer->CopyRects(nullptr, B->GetSurface(0), From, To, 1));
}

TEST_F(WindowDeviceTest, ResizingKeepsTheBackBufferSurface) {
  Window->SetBounds({0, 0, 800, 600});
  WindowDevice->SetGeometry({0, 0, 800, 600}, {0, 0}, 0);
  T3DSurfaceRT* Back = Renderer->BackBufferSurface.Get();
  Window->SetBounds({0, 0, 1024, 768});
  WindowDevice->SetGeometry({0, 0, 1024, 768}, {0, 0}, 0);
  EXPECT_EQ(Renderer->BackBufferSurface.Get(), Back);
  EXPECT_EQ(Renderer->BufferSize, (TPoint{1024, 768}));
  // A window's frame is read through a staging copy made when it is read: no full-window copy
  // is kept (or made again at every resize) for nothing.
  EXPECT_EQ(Renderer->ReadBackTexture, nullptr);
  ASSERT_TRUE(Renderer->BeginScene());
  ClearTarget(Back, ColorA(1, 2, 3, 255));
  RefPtr<TSysBitmap> F = ReadFrame(Renderer, 1024, 768);
  EXPECT_TRUE(Near(PixelAt(F, 1023, 767), RGBA(1, 2, 3, 255), 0));
  // An empty rectangle keeps what the renderer has.
  WindowDevice->SetGeometry({0, 0, 0, 0}, {0, 0}, 0);
  EXPECT_TRUE(Renderer->Initialized);
  EXPECT_EQ(Renderer->BufferSize, (TPoint{1024, 768}));
  EXPECT_EQ(Renderer->DeviceState, 0);
}

// A window larger than any buffer the device takes gets the largest one, stretched onto it; the
// scene's viewports in the window's pixels fall on the buffer at its scale.
TEST_F(WindowDeviceTest, AWindowWiderThanTheDeviceTakesIsDrawnAtTheLargestBufferAndScaled) {
  const int32_t W = MaxSwapChainSide + 1000, H = 64;
  Window->SetBounds({0, 0, W, H});
  WindowDevice->SetGeometry({0, 0, W, H}, {0, 0}, 0);
  EXPECT_EQ(Renderer->DeviceState, 0);
  EXPECT_EQ(Renderer->BufferSize, (TPoint{MaxSwapChainSide, H}));
  ASSERT_TRUE(Renderer->SetViewport({0, 0, W, H}, 0, 1));
  EXPECT_FLOAT_EQ(Renderer->Viewport.Width, float(MaxSwapChainSide));
  EXPECT_FLOAT_EQ(Renderer->Viewport.Height, float(H));
  // A new renderer for that window makes the same buffer.
  Renderer = StaticRefCast<TDX11Renderer>(Engine()->CreateRenderer(WindowDevice, TAdapterInfo()));
  ASSERT_TRUE(Renderer->Initialized);
  EXPECT_EQ(Renderer->BufferSize, (TPoint{MaxSwapChainSide, H}));
  ASSERT_TRUE(Renderer->BeginScene());
  const TRect All[] = {{0, 0, W, H}};
  ASSERT_TRUE(Renderer->Clear(All, 1, {7, 8, 9, 255}, 0, 1));
  RefPtr<TSysBitmap> F = ReadFrame(Renderer, MaxSwapChainSide, H);
  EXPECT_TRUE(Near(PixelAt(F, MaxSwapChainSide - 1, H - 1), RGBA(9, 8, 7, 255), 0));
}

}  // namespace app::d3d_test
