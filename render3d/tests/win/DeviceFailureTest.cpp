// The renderer where the device fails it, on Direct3D 11 under Wine: the software rasteriser
// standing in for a refused hardware driver, a renderer that no driver gives a device, a swap
// chain that could not be resized, a texture the device refuses; and pictures with transparent
// edges drawn at every mip level without dark fringes; the device made ahead of the first window
// (taken by its renderer, answered while it is made, and no once no driver gave it).
#include "render3d/tests/win/D3DTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

#include "testsupport/LogLines.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvImage.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Dev3DObjects.h"
#include "winapp/win/winDumbWindow.h"

namespace app::d3d_test {

namespace {

// The device maker in place while the object lives: Refused drivers make nothing, the others
// make what the system makes.
class TDriverRefusal {
public:
  explicit TDriverRefusal(std::vector<D3D_DRIVER_TYPE> ARefused) : FSaved(CreateDeviceAndSwapChain) {
    Refused = std::move(ARefused);
    Saved = FSaved;
    CreateDeviceAndSwapChain = &Create;
  }
  ~TDriverRefusal() { CreateDeviceAndSwapChain = FSaved; }
  TDriverRefusal(const TDriverRefusal&) = delete;
  TDriverRefusal& operator=(const TDriverRefusal&) = delete;

  static inline std::vector<D3D_DRIVER_TYPE> Refused;
  static inline std::vector<D3D_DRIVER_TYPE> Asked;

private:
  static inline TCreateDeviceAndSwapChain Saved = nullptr;
  static HRESULT Create(D3D_DRIVER_TYPE Driver, const DXGI_SWAP_CHAIN_DESC* Desc, IDXGISwapChain** SwapChain,
                        ID3D11Device** Device, D3D_FEATURE_LEVEL* Level, ID3D11DeviceContext** Context) {
    Asked.push_back(Driver);
    for (D3D_DRIVER_TYPE R : Refused)
      if (R == Driver) return DXGI_ERROR_UNSUPPORTED;
    return Saved(Driver, Desc, SwapChain, Device, Level, Context);
  }
  TCreateDeviceAndSwapChain FSaved;
};

HRESULT ResizeRefused(IDXGISwapChain*, UINT, UINT) { return E_OUTOFMEMORY; }

using testsupport::TLogScope;

// A texture of W x H of one colour.
class TPlainTexture : public TCustomTexture {
public:
  uint32_t Color;
  TPlainTexture(T3DScreen* S, int32_t W, int32_t H, uint32_t AColor) : TCustomTexture(S), Color(AColor) {
    SetSize({W, H});
  }
  void FillContent(TBitmap* B) override { static_cast<TSysBitmap*>(B)->FillRect({0, 0, B->Width, B->Height}, Color); }
};

}  // namespace

class DeviceFailureTest : public D3DTest {
protected:
  void SetUp() override {
    Window = New<TDumbWindow>();
    Window->SetBounds({0, 0, 64, 48});
    WindowDevice = New<TDrawDevice>(Window->Handle);
    WindowDevice->SetGeometry({0, 0, 64, 48}, {0, 0}, 0);
  }
  void TearDown() override {
    D3DTest::TearDown();
    WindowDevice.Reset();
    Window.Reset();
  }
  RefPtr<TDX11Renderer> WindowRenderer() {
    return StaticRefCast<TDX11Renderer>(Engine()->CreateRenderer(WindowDevice, TAdapterInfo()));
  }
  // The window renderer clears its frame to a colour that is read back.
  void ExpectItDraws() {
    ASSERT_TRUE(Renderer->BeginScene());
    const TRect All[] = {{0, 0, 4096, 4096}};
    ASSERT_TRUE(Renderer->Clear(All, 1, {50, 100, 200, 255}, 0, 1));
    ASSERT_TRUE(Renderer->EndScene());
    RefPtr<TSysBitmap> F = ReadFrame(Renderer, 64, 48);
    EXPECT_TRUE(Near(PixelAt(F, 30, 30), RGBA(200, 100, 50, 255), 0));
  }
  RefPtr<TDumbWindow> Window;
  RefPtr<TDrawDevice> WindowDevice;
};

TEST_F(DeviceFailureTest, ARefusedHardwareDriverGivesWayToTheSoftwareRasteriser) {
  TLogScope Captured;
  TDriverRefusal Refusal({D3D_DRIVER_TYPE_HARDWARE});
  TDriverRefusal::Asked.clear();
  Renderer = WindowRenderer();
  ASSERT_TRUE(Renderer->Initialized);
  EXPECT_EQ(Renderer->DeviceState, 0);
  EXPECT_EQ(Renderer->Driver, D3D_DRIVER_TYPE_WARP);
  EXPECT_EQ(TDriverRefusal::Asked, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}));
  EXPECT_EQ(Captured.Log->Count(u"WARP"), 1) << "the fallback is told once";
  ExpectItDraws();
}

// A renderer that no driver gives a device reports its device lost, so that the scene does not
// take it for ready (a black window) and makes another one later.
TEST_F(DeviceFailureTest, WithoutAnyDriverTheRendererReportsItsDeviceLost) {
  TDriverRefusal Refusal({D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP});
  Renderer = WindowRenderer();
  EXPECT_FALSE(Renderer->Initialized);
  EXPECT_EQ(Renderer->DeviceState, 1);
  RefPtr<T3DScreen> Screen = New<T3DScreen>();
  Screen->FrameInterval = 0;
  Screen->SetDrawDevice(WindowDevice);
  EXPECT_FALSE(Screen->IsDeviceReady());
  EXPECT_GT(Screen->RetryDelay, 0) << "tried again after a pause";
  Screen.Reset();
}

// A swap chain that could not be resized leaves the renderer without buffers: it reports its
// device lost, and the scene's next frame makes a renderer that draws at the new size.
TEST_F(DeviceFailureTest, AFailedResizeIsFollowedByAFrameThatDrawsAgain) {
  RefPtr<T3DScreen> Screen = New<T3DScreen>();
  Screen->FrameInterval = 0;
  Screen->SetDrawDevice(WindowDevice);
  ASSERT_TRUE(Screen->IsDeviceReady());
  RefPtr<TPlainTexture> Green = New<TPlainTexture>(Screen.Get(), 16, 16, ColorA(0, 255, 0, 255));
  const auto Frame = [&](int32_t W, int32_t H) {
    Screen->BeginDraw();
    Screen->Clear(ColorA(0, 0, 0, 255), false);
    Screen->DrawTexture(Green, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
    Screen->EndDraw(false);
    return ReadFrame(Screen->Renderer, W, H);
  };
  Frame(64, 48);
  RefPtr<T3DRenderer> Old = Screen->Renderer;
  {
    const TSwapChainResize Saved = SwapChainResize;
    ScopeExit Restore([&] { SwapChainResize = Saved; });
    SwapChainResize = &ResizeRefused;
    Window->SetBounds({0, 0, 96, 80});
    WindowDevice->SetGeometry({0, 0, 96, 80}, {0, 0}, 0);
  }
  EXPECT_EQ(Old->DeviceState, 1);
  EXPECT_FALSE(Screen->IsDeviceReady());
  RefPtr<TSysBitmap> F = Frame(96, 80);
  EXPECT_NE(Screen->Renderer.Get(), Old.Get());
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_TRUE(Near(PixelAt(F, 10, 10), RGBA(0, 255, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(F, 90, 70), RGBA(0, 0, 0, 255), 0));
  Green.Reset();
  Old.Reset();
  Screen.Reset();
}

// A texture the device refuses (wider than any texture it takes) is no texture: the scene's
// texture is not taken for uploaded, and its tries end after a few, so the log does not grow
// with every frame.
TEST_F(DeviceFailureTest, ARefusedTextureIsNotUploadedAndIsNotTriedForEver) {
  MakeOffscreen(32, 32);
  EXPECT_EQ(Renderer->CreateTexture(TexOrdinary, {32768, 16}, {32768, 16}, false), nullptr);
  Renderer.Reset();
  Device.Reset();
  RefPtr<TRendererDevice> D = Engine()->CreateOffscreenDevice(32, 32);
  RefPtr<T3DScreen> Screen = New<T3DScreen>();
  Screen->FrameInterval = 0;
  Screen->SetDrawDevice(D);
  TLogScope Captured;
  RefPtr<TPlainTexture> Wide = New<TPlainTexture>(Screen.Get(), 20000, 8, ColorA(255, 0, 0, 255));
  for (int32_t I = 0; I < 10; ++I) {
    Screen->BeginDraw();
    EXPECT_EQ(Wide->GetDeviceTexture(), nullptr);
    Screen->DrawTexture(Wide, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20000, 8});
    Screen->EndDraw(false);
  }
  EXPECT_FALSE(Wide->Uploaded);
  EXPECT_LE(Captured.Log->Count(u"DX11Wrapper err"), MaxTextureTries);
  EXPECT_EQ(Captured.Log->Count(u"Texture of 20000 x 8 not made"), 1);
  Wide.Reset();
  Screen.Reset();
}

// A device call that keeps failing the same way (every frame, say) is logged once, not at every
// call: a lasting failure must not grow the log without bound.
TEST(DeviceFailureLogTest, ACallFailingTheSameWayAgainAndAgainIsLoggedOnce) {
  TLogScope Captured;
  constexpr int32_t Code = int32_t(0x887A0077u);  // a code no other test meets
  for (int32_t I = 0; I < 100; ++I) {
    EXPECT_TRUE(CheckDXResult(Code));
    EXPECT_TRUE(CheckWrapperResult(Code));
  }
  EXPECT_FALSE(CheckDXResult(0));
  EXPECT_EQ(Captured.Log->Lines.size(), 2u) << "one line for each of the two checks";
}

class FringeTest : public DrawerDeviceTest {};

// A white picture whose right part is transparent, drawn over white at every mip level, stays
// white everywhere: its edge texels are averaged premultiplied. Averaged straight, a half-covered
// edge texel came out grey (127 at half alpha: 191 over white). The edge lies between columns 32
// and 33, so that every reduced level has a texel it crosses.
TEST_F(FringeTest, AWhitePictureWithATransparentHalfKeepsWhiteEdgesAtEveryMipLevel) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(64, 64, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 33, 64}, 0xFFFFFFFFu);
  B->FillRect({33, 0, 64, 64}, 0x00000000u);
  RefPtr<TImage> Picture = ImageFromBitmap(B, u"half transparent");
  for (int32_t Level = 0; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    TImageDrawParams P = DefaultDrawParams;
    P.MipLevel = Level;
    P.SourceRect = {0, 0, 64, 64};
    // Drawn at the level's own scale (64 >> Level pixels), bilinearly, onto white.
    const float S = 1.0f / float(1 << Level);
    Screen->BeginDraw();
    Screen->Clear(0xFFFFFFFFu, false);
    TScreenCamera C;
    C.Viewport = {0, 0, Size, Size};
    C.View = {0, 0, float(Size), float(Size)};
    C.Size = {float(Size), float(Size)};
    Drawer->CurrentCamera = C;
    Screen->SetCamera(C);
    Drawer->DrawImage(Picture, {0, 0, 0}, {0, 0}, {S, 0, 0}, {0, S, 0}, P);
    Screen->EndDraw(false);
    RefPtr<TSysBitmap> F = ReadFrame(Screen->Renderer, Size, Size);
    const int32_t Side = std::max(64 >> Level, 1);
    for (int32_t Y = 0; Y < Side; ++Y)
      for (int32_t X = 0; X < Side; ++X) {
        const TFColorA Px = PixelAt(F, X, Y);
        ASSERT_GE(std::min({Px.R, Px.G, Px.B}), 250) << X << ", " << Y;
      }
  }
}

// ---------------------------------------------------------------------------------------------
// The device made ahead of the first window

namespace {

// Reports of exceptions no caller took, while the object lives, and whether each came from
// another thread than the tests'.
class TReportCapture {
public:
  TReportCapture() : FSaved(ExceptionReportHook) {
    std::lock_guard G(Lock);
    Reports.clear();
    ExceptionReportHook = &Capture;
  }
  ~TReportCapture() { ExceptionReportHook = FSaved; }
  TReportCapture(const TReportCapture&) = delete;
  TReportCapture& operator=(const TReportCapture&) = delete;

  struct TReport {
    std::u16string Text;
    bool FromWorker = false;
  };
  static std::vector<TReport> Taken() {
    std::lock_guard G(Lock);
    return Reports;
  }

private:
  static inline std::mutex Lock;
  static inline std::vector<TReport> Reports;
  static void Capture(const std::exception* E) {
    std::lock_guard G(Lock);
    Reports.push_back({E ? ExceptionReportText(*E) : std::u16string(), !IsMainThread()});
  }
  TExceptionReportHook FSaved;
};

// The device maker held at its first call until Open (bounded: a test that fails lets it go).
class TDriverGate {
public:
  TDriverGate() : FSaved(CreateDeviceAndSwapChain) {
    Saved = FSaved;
    Gate = New<TEvent>();
    CreateDeviceAndSwapChain = &Create;
  }
  ~TDriverGate() {
    Gate->SetEvent();
    CreateDeviceAndSwapChain = FSaved;
  }
  TDriverGate(const TDriverGate&) = delete;
  TDriverGate& operator=(const TDriverGate&) = delete;
  void Open() { Gate->SetEvent(); }

private:
  static inline RefPtr<TEvent> Gate;
  static inline TCreateDeviceAndSwapChain Saved = nullptr;
  static HRESULT Create(D3D_DRIVER_TYPE Driver, const DXGI_SWAP_CHAIN_DESC* Desc, IDXGISwapChain** SwapChain,
                        ID3D11Device** Device, D3D_FEATURE_LEVEL* Level, ID3D11DeviceContext** Context) {
    Gate->WaitFor(20000);
    return Saved(Driver, Desc, SwapChain, Device, Level, Context);
  }
  TCreateDeviceAndSwapChain FSaved;
};

TDX11Engine* DX11Engine() { return static_cast<TDX11Engine*>(Global3DEngine()); }

}  // namespace

// The window's first renderer adds only its swap chain to the device made ahead: no driver is
// asked again, and it draws into the window.
TEST_F(DeviceFailureTest, TheFirstWindowRendererTakesTheDeviceMadeAheadAndDraws) {
  TLogScope Captured;
  TDriverRefusal Refusal({D3D_DRIVER_TYPE_HARDWARE});
  TDriverRefusal::Asked.clear();
  DX11Engine()->PrepareDevice();
  Renderer = WindowRenderer();
  ASSERT_TRUE(Renderer->Initialized);
  EXPECT_EQ(Renderer->DeviceState, 0);
  EXPECT_EQ(Renderer->Driver, D3D_DRIVER_TYPE_WARP);
  EXPECT_EQ(TDriverRefusal::Asked, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}))
      << "each driver asked once, ahead";
  EXPECT_EQ(Captured.Log->Count(u"the hardware driver made no device"), 1) << "the refusal is told as before";
  EXPECT_EQ(Captured.Log->Count(u"WARP"), 1);
  EXPECT_EQ(DX11Engine()->PreparedState(), TPreparedState::NoneMade) << "taken once";
  ExpectItDraws();
}

// A form asking whether it can draw through Direct3D while the device is still being made is
// answered at once: the window is made while the device is.
TEST_F(DeviceFailureTest, WhileTheDeviceIsMadeAheadDirect3DIsAnsweredWithoutWaiting) {
  TDriverGate Gate;
  DX11Engine()->PrepareDevice();
  EXPECT_EQ(DX11Engine()->PreparedState(), TPreparedState::Pending);
  EXPECT_TRUE(CanMakeDX11Device());
  Gate.Open();
  Renderer = WindowRenderer();
  EXPECT_TRUE(Renderer->Initialized);
}

// When no driver gives a device ahead and no form was told yes meanwhile, the forms that ask
// afterwards are answered no (they draw through GDI, and opening a show says why it cannot
// play); nothing else is reported, and a window's renderer made all the same tries the drivers
// itself, as before.
TEST_F(DeviceFailureTest, ADeviceThatCannotBeMadeAheadAnswersTheFormsThatAskAfterwardsNo) {
  TLogScope Captured;
  TReportCapture Reports;
  TDriverRefusal Refusal({D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP});
  TDriverRefusal::Asked.clear();
  DX11Engine()->PrepareDevice();
  ASSERT_TRUE(DX11Engine()->Preparer->WaitForTimeout(20000));
  EXPECT_FALSE(CanMakeDX11Device());
  Renderer = WindowRenderer();
  EXPECT_TRUE(TReportCapture::Taken().empty()) << "no error box";
  EXPECT_FALSE(Renderer->Initialized);
  EXPECT_EQ(Renderer->DeviceState, 1) << "lost: the scene tries again later";
  EXPECT_EQ(TDriverRefusal::Asked, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP,
                                                                 D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}));
  EXPECT_EQ(Captured.Log->Count(u"made no device"), 4);
}

}  // namespace app::d3d_test
