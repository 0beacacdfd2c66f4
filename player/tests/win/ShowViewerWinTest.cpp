// The show viewer on a real Direct3D form under Wine: the generated four-slide show opens, the
// engine's window request places the form (borderless, bordered, full screen), the frame pacer
// drives the engine frame by frame while the show plays in real time on the fake sound device,
// a captured frame shows slide 1's red, a still slide stays on screen while the pacer's frames
// are skipped and nothing is presented, and closing the form frees the viewer, the engine and
// their threads: a second show of the same kind leaves no object behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
// The system headers name a function CreateDialog by a macro, which would rename the show
// producer's method of that name.
#undef CreateDialog

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxThreads2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorEngineUtils2.h"
#include "player/kvQorShowViewer.h"
#include "player/tests/PlayerTestSupport.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Render3D.h"
#include "render3d/dx11/DX11Engine.h"
#include "render3d/dx11/DX11Renderer.h"
#include "render3d/kvDev3DDrawer.h"
#include "show/kvQorFileAccessor2.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvTimer2.h"
#include "winapp/kxScreen.h"
#include "winapp/winDesktops.h"
#include "winapp/win/winApplication.h"

namespace app::player_test {
namespace {

class ShowViewerWinTest : public PlayerTest {
protected:
  static void SetUpTestSuite() {
    PlayerTest::SetUpTestSuite();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_text();
    Initialize_transitions();
    Initialize_controls();
  }
  void SetUp() override {
    ASSERT_EQ(DrawSurfaceFactory, &CreateDirect3DDrawSurface);
    ASSERT_TRUE(Is3DAvailable());
    Initialize_kvAppPostman();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
    ASSERT_EQ(FormServicesCount(), 0);
    // Freeing the last form ends the application, and with it any later pacer loop.
    Keeper = New<TDrawFormServices>(uint8_t{0});
    Sound.emplace();
  }
  void TearDown() override {
    Close();
    Keeper.Reset();
    Pump(20);
    Finalize_kvTimer2();     // the shared timer belongs to this test's application
    Finalize_winDesktops();  // and so does the desktop-switch event
    EXPECT_TRUE(Sound->Drain(nullptr)) << "the music players' workers ended";
    Sound.reset();
    MSG M;
    while (PeekMessageW(&M, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    Finalize_kvAppPostman();
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }

  // A shown Direct3D form of 320 x 240 filled by a viewer.
  void Make() {
    Services = New<TDrawFormServices>(uint8_t{0});
    Services->SetBounds({40, 40, 360, 280});
    Viewer = NewFormComponent<TQorShowViewer>(Services->Root);
    Viewer->OnTime = BindMethod<&ShowViewerWinTest::OnTime>(this);
    Viewer->OnObject = BindMethod<&ShowViewerWinTest::OnObject>(this);
    Viewer->OnSetupCamera = BindMethod<&ShowViewerWinTest::OnCamera>(this);
    Services->SetFlag(sf_Visible, true);
    Pump(100);
  }
  void Open(const TFourSlideShow& Show, int32_t StartMs = 0) {
    RefPtr<TIniFile> Project = Show.Project();
    RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
    Viewer->OpenShow(Files.Get(), Project.Get(), StartMs);
    ASSERT_TRUE(PumpUntil([&] { return !Viewer->PlacementPending; }));
    Pump(50);
  }
  // Opening a show on the viewer's form, which draws through GDI, is refused with why, and
  // leaves no engine behind.
  void ExpectOpeningSaysWhyItCannotPlay(const TFourSlideShow& Show) {
    RefPtr<TIniFile> Project = Show.Project();
    RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
    try {
      Viewer->OpenShow(Files.Get(), Project.Get(), 0);
      ADD_FAILURE() << "the show opened";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message, NoGraphicsDeviceText);
    }
    EXPECT_EQ(Viewer->Engine, nullptr);
  }
  void Close() {
    Viewer = nullptr;
    Services.Reset();  // the last form: frees the viewer with its engine and pacer
    Pump(50);
  }
  static void Pump(int32_t Ms) {
    const int64_t End = GetClockMs() + Ms;
    do {
      Application->ProcessMessages();
      SleepMs(2);
    } while (GetClockMs() < End);
  }
  static bool PumpUntil(const std::function<bool()>& Done, int32_t Limit = 10000) {
    const int64_t End = GetClockMs() + Limit;
    while (!Done()) {
      if (GetClockMs() > End) return false;
      Application->ProcessMessages();
      SleepMs(1);
    }
    return true;
  }

  // The pacer's frames. The show is paused as a user would, by a message the loop pumps between
  // frames, once StopAt is reached (show time); whatever happens, a frame after Deadline ends it.
  void OnCamera(T3DScreen*, const TRect&) {
    ++Frames;
    if (Viewer && Viewer->PacedFrame) ++PacedFrames;
    if (Viewer && !Viewer->Paused && GetClockMs() > Deadline) Viewer->SetPaused(true);
  }
  void OnTime(TQorShowViewer* Sender, int32_t Time, bool) {
    Times.push_back(Time);
    if (!Sender->Paused && Time >= StopAt) Sender->SetPaused(true);
  }
  void OnObject(TQorShowViewer*, TImage* Image) { Captured = Image; }
  static inline ShowViewerWinTest* Current = nullptr;
  static void CALLBACK DeadlineReached(HWND, UINT, UINT_PTR, DWORD) {
    if (Current && Current->Viewer && !Current->Viewer->Paused && GetClockMs() >= Current->Deadline)
      Current->Viewer->SetPaused(true);
  }

  // Plays from where the show stands until StopAtMs of show time; false when it did not get there.
  bool PlayUntil(int32_t StopAtMs, int32_t LimitMs = 15000) {
    StopAt = StopAtMs;
    Deadline = GetClockMs() + LimitMs;
    // Frames that change nothing are not painted: a timer, which the pacer's loop dispatches
    // between frames, pauses at the deadline too.
    Current = this;
    const UINT_PTR Timer = SetTimer(nullptr, 0, UINT(LimitMs), &DeadlineReached);
    Viewer->SetPaused(false);
    // The pacer's loop runs inside the first message pumped here, until a frame pauses it.
    const bool Ended = PumpUntil([&] { return Viewer->Paused && !Viewer->Animator->Running; }, LimitMs + 2000);
    KillTimer(nullptr, Timer);
    Current = nullptr;
    return Ended && Viewer->Time >= StopAtMs;
  }
  // A frame capture, asked for while paused: the next paint's iteration takes the request.
  RefPtr<TImage> Capture() {
    Captured.Reset();
    Viewer->CaptureFrame();
    Viewer->Invalidate();
    const int32_t F0 = Frames;
    PumpUntil([&] { return Captured != nullptr; }, 5000);
    EXPECT_GE(Frames - F0, 1) << "a paint took the request";
    return Captured;
  }

  std::optional<TFakeSoundScope> Sound;
  RefPtr<TDrawFormServices> Keeper;  // hidden
  RefPtr<TDrawFormServices> Services;
  TQorShowViewer* Viewer = nullptr;  // the root's child
  int32_t Frames = 0, PacedFrames = 0;
  int32_t StopAt = 0;
  int64_t Deadline = 0;
  std::vector<int32_t> Times;
  RefPtr<TImage> Captured;
};

TFColor PixelAt(TImage* Image, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(Image->GetBitmap());
  return B ? B->Row24(Y)[X] : TFColor{1, 2, 3};
}

TFourSlideShow WindowShow(int32_t Width, int32_t Height, int32_t ScreenFull = 0) {
  TFourSlideShow Show;
  Show.ScreenFull = ScreenFull;
  Show.Width = Width;
  Show.Height = Height;
  return Show;
}

TEST_F(ShowViewerWinTest, ThePacerPlaysTheShowOnADirect3DFormACaptureShowsTheSlideAndClosingLeavesNothing) {
  // One whole show first: what is made once per program (shaders, caches, the engine's log)
  // stays; the second show must leave nothing more behind.
  int32_t LiveBefore = 0;
  RefPtr<TRefObject> Marker;  // what is made after it is reported
  for (int32_t Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    if (Round == 1) {
      Marker = New<TRefObject>();
      LiveBefore = LiveInstanceCount();
    }
    Make();
    const int32_t Monitors = ActiveMonitorCount();  // the form's timer and hooks run on
    Open(WindowShow(320, 240));
    ASSERT_NE(Viewer->Engine, nullptr);
    ASSERT_NE(Viewer->Engine->DrawController->Screen, nullptr) << "the engine draws through the form's scene";
    // The form starts with a border; the show's borderless window has a larger client area,
    // and the scene's target follows it.
    const TRect B = Services->GetBounds();
    EXPECT_EQ(B.Width(), 320);
    EXPECT_EQ(B.Height(), 240);
    EXPECT_EQ(Viewer->Engine->DrawController->Screen->DrawDevice->Rect, (TRect{0, 0, 320, 240}));

    Frames = PacedFrames = 0;
    Times.clear();
    const int32_t Skipped = Viewer->Engine->SkippedFrames;
    ASSERT_TRUE(PlayUntil(1500)) << "show time " << Viewer->Time << " after " << Frames << " frames";
    // Each paced frame ran an iteration; those of the still slide changed nothing and were
    // not painted. 1.5 s are about 90 frames at 60 Hz; a loaded machine gives far fewer, so
    // the check asks only for a run of frames, not for a rate.
    EXPECT_GE(PacedFrames + Viewer->Engine->SkippedFrames - Skipped, 5) << "the pacer drove the engine frame by frame";
    EXPECT_TRUE(Viewer->Engine->FrameDrawn);
    ASSERT_GE(Times.size(), 2u);
    for (size_t I = 1; I < Times.size(); ++I) EXPECT_GE(Times[I], Times[I - 1]) << "the show time never goes back";
    EXPECT_LT(Viewer->Time, 5000) << "still on slide 1";

    RefPtr<TImage> Frame = Capture();
    ASSERT_NE(Frame, nullptr);
    auto* Bitmap = Frame->GetBitmap();
    ASSERT_NE(Bitmap, nullptr);
    EXPECT_EQ(Bitmap->Width, 320);
    EXPECT_EQ(Bitmap->Height, 240);
    for (const TPoint P : {TPoint{160, 120}, TPoint{5, 5}, TPoint{314, 234}}) {
      const TFColor C = PixelAt(Frame.Get(), P.X, P.Y);
      EXPECT_EQ(C, (TFColor{0, 0, 255})) << P.X << "," << P.Y << ": " << int(C.R) << " " << int(C.G) << " " << int(C.B);
    }
    Frame.Reset();
    Captured.Reset();
    Close();
    EXPECT_EQ(FormServicesCount(), 1) << "only the keeper is left";
    // The test's device keeps the rings it gave out until it lets them go.
    Sound->Device->DropRings();
    EXPECT_TRUE(media_test::WaitUntil([&] { return ActiveMonitorCount() <= Monitors; }))
        << "the music players' workers ended";
  }
  // The engine's destruction thread ends within its wait; its objects go with it.
  EXPECT_TRUE(media_test::WaitUntil([&] { return LiveInstanceCount() <= LiveBefore; }, 5000))
      << LiveInstanceCount() - LiveBefore << " objects left:\n" << BuildLeakReport(Marker.Get());
}

// What the window shows is what each present hands over: the back buffer at that moment. Every
// present while the show holds on a still slide must carry that slide, not an older buffer
// the swap chain rotated in (the engine does not redraw a frame that did not change).
// The centre pixel of the swap chain's back buffer, read through a staging copy; (1, 2, 3) when
// it cannot be read.
TFColor BackBufferCentre(IDXGISwapChain* SwapChain) {
  const TFColor None{1, 2, 3};
  ID3D11Texture2D* Back = nullptr;
  if (FAILED(SwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&Back))) || !Back) return None;
  ScopeExit ReleaseBack([&] { Back->Release(); });
  ID3D11Device* Device = nullptr;
  Back->GetDevice(&Device);
  ScopeExit ReleaseDevice([&] { Device->Release(); });
  ID3D11DeviceContext* Context = nullptr;
  Device->GetImmediateContext(&Context);
  ScopeExit ReleaseContext([&] { Context->Release(); });
  D3D11_TEXTURE2D_DESC D;
  Back->GetDesc(&D);
  D.Usage = D3D11_USAGE_STAGING;
  D.BindFlags = 0;
  D.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  D.MiscFlags = 0;
  ID3D11Texture2D* Staging = nullptr;
  if (FAILED(Device->CreateTexture2D(&D, nullptr, &Staging)) || !Staging) return None;
  ScopeExit ReleaseStaging([&] { Staging->Release(); });
  Context->CopyResource(Staging, Back);
  D3D11_MAPPED_SUBRESOURCE M;
  if (FAILED(Context->Map(Staging, 0, D3D11_MAP_READ, 0, &M))) return None;
  const auto* P = static_cast<const uint8_t*>(M.pData) + size_t(D.Height / 2) * M.RowPitch + size_t(D.Width / 2) * 4;
  const TFColor C{P[2], P[1], P[0]};  // R8G8B8A8 in memory: red, green, blue
  Context->Unmap(Staging, 0);
  return C;
}

struct TPresentedColors {
  static inline std::vector<TFColor>* Colors = nullptr;
  // The engine's count of skipped frames at each present (when the test points at it).
  static inline std::vector<int32_t>* Skips = nullptr;
  static inline const int32_t* SkippedFrames = nullptr;
  static inline TSwapChainPresent Next = nullptr;
  static HRESULT Record(IDXGISwapChain* SwapChain, UINT SyncInterval, UINT Flags) {
    if (Colors) Colors->push_back(BackBufferCentre(SwapChain));
    if (Skips && SkippedFrames) Skips->push_back(*SkippedFrames);
    return Next(SwapChain, SyncInterval, Flags);
  }
};

// While the show holds on a still slide, the pacer's frames find nothing changed: they are
// neither drawn nor presented, and the last frame presented, which carries the slide, stays on
// screen. (Once every paint drew the whole frame; before that, a skipped frame presented the
// form's empty background.)
TEST_F(ShowViewerWinTest, AStillSlideStaysOnScreenWithSkippedFramesAndNoPresent) {
  std::vector<TFColor> Colors;
  std::vector<int32_t> Skips;
  TPresentedColors::Colors = &Colors;
  TPresentedColors::Next = SwapChainPresent;
  ScopeExit Restore([&] {
    SwapChainPresent = TPresentedColors::Next;
    TPresentedColors::Colors = nullptr;
    TPresentedColors::Skips = nullptr;
    TPresentedColors::SkippedFrames = nullptr;
  });
  SwapChainPresent = &TPresentedColors::Record;
  Make();
  // Slide 2 (green) ends with "pause": from 9.5 s the show reaches its end and holds there.
  Viewer->SetSlideActions(true);
  Open(WindowShow(320, 240), 9500);
  ASSERT_FALSE(Colors.empty()) << "the opened show was presented";
  const size_t Opened = Colors.size();
  TPresentedColors::Skips = &Skips;
  TPresentedColors::SkippedFrames = &Viewer->Engine->SkippedFrames;
  const int32_t Skipped = Viewer->Engine->SkippedFrames;
  // The pacer runs on while the show holds; the deadline pauses it after two seconds.
  ASSERT_FALSE(PlayUntil(1 << 30, 2000));
  ASSERT_GE(Viewer->Time, 9900) << "at the slide's end";
  ASSERT_LE(Viewer->Time, 10000) << "held there";
  // Only the paints of resuming and pausing present; between them the pacer's frames change
  // nothing, are skipped one after another, and none is presented.
  Skips.insert(Skips.begin(), Skipped);
  Skips.push_back(Viewer->Engine->SkippedFrames);
  int32_t LongestRun = 0;
  for (size_t I = 1; I < Skips.size(); ++I) LongestRun = std::max(LongestRun, Skips[I] - Skips[I - 1]);
  EXPECT_GE(LongestRun, 20) << "skipped frames in a row without a present";
  EXPECT_LE(Colors.size() - Opened, 3u) << "presents while the show held";
  // What each present showed, the last (which stays on screen) included, is the slide.
  for (size_t I = Opened - 1; I < Colors.size(); ++I) {
    const TFColor& C = Colors[I];
    EXPECT_EQ(C, (TFColor{0, 255, 0})) << I << ": " << int(C.R) << " " << int(C.G) << " " << int(C.B);
  }
}

// The pacer's rhythm is the scene's: once the scene found the window on a 144 Hz monitor, the
// pacer's frames come every 5 ms, not at the 60 Hz rhythm it started with.
TEST_F(ShowViewerWinTest, ThePacerFollowsTheRefreshRateTheSceneFoundForItsMonitor) {
  Make();
  Open(WindowShow(320, 240));
  ASSERT_EQ(Viewer->Animator->Interval, 15);
  Viewer->Engine->DrawController->Screen->RefreshRate = 144;
  PlayUntil(1 << 30, 300);
  EXPECT_EQ(Viewer->Animator->Interval, 5);
}

// Where no Direct3D device can be made at all, the form draws through GDI and opening a show
// says why it cannot play (the main window shows that in its error box), instead of playing
// the sound to an empty window.
TEST_F(ShowViewerWinTest, WithoutAnyDirect3DDeviceOpeningAShowSaysWhyItCannotPlay) {
  const TIs3DAvailable Saved = std::exchange(Is3DAvailable, +[] { return false; });
  ScopeExit Restore([&] { Is3DAvailable = Saved; });
  Make();
  EXPECT_FALSE(Services->Form->UsesDirect3D()) << "the form draws through GDI";
  ExpectOpeningSaysWhyItCannotPlay(WindowShow(320, 240));
}

namespace {

// The device maker held at its first call until Release, and refusing every driver from then on.
class THeldRefusal {
public:
  THeldRefusal() : FSaved(CreateDeviceAndSwapChain) {
    Gate = New<TEvent>();
    CreateDeviceAndSwapChain = &Create;
  }
  ~THeldRefusal() {
    Gate->SetEvent();
    CreateDeviceAndSwapChain = FSaved;
  }
  THeldRefusal(const THeldRefusal&) = delete;
  THeldRefusal& operator=(const THeldRefusal&) = delete;
  void Release() { Gate->SetEvent(); }

private:
  static inline RefPtr<TEvent> Gate;
  static HRESULT Create(D3D_DRIVER_TYPE, const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**,
                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
    Gate->WaitFor(20000);
    return DXGI_ERROR_UNSUPPORTED;
  }
  TCreateDeviceAndSwapChain FSaved;
};

// The program's answer to the news that no device came, for one viewer: what its show ended with.
TQorShowViewer* WithdrawingViewer = nullptr;
std::u16string WithdrawnText;
void WithdrawFromTheViewer() {
  if (!WithdrawingViewer) return;
  try {
    WithdrawingViewer->WithdrawDirect3D();
  } catch (const Exception& E) {
    WithdrawnText = E.Message;
  }
}

}  // namespace

// A form told that Direct3D could draw while the first window's device was still being made
// turns to GDI once no driver gave one, and its show ends as one opened without a device does:
// a show opened before the news came stops with the message, one opened after is refused with it.
TEST_F(ShowViewerWinTest, AFormToldDirect3DWhileItsDeviceWasMadeTurnsToGdiWhenNoneCame) {
  const TDirect3DWithdrawnHook SavedHook = std::exchange(Direct3DWithdrawnHook, &WithdrawFromTheViewer);
  ScopeExit RestoreHook([&] { Direct3DWithdrawnHook = SavedHook; });
  for (const bool OpenedFirst : {false, true}) {
    SCOPED_TRACE(OpenedFirst ? "opened before the news" : "opened after the news");
    THeldRefusal Held;
    PrepareGraphicsDevice();
    // Made (and asking) while the device is; not shown, which would wait for the device.
    Services = New<TDrawFormServices>(uint8_t{0});
    Services->SetBounds({40, 40, 360, 280});
    Viewer = NewFormComponent<TQorShowViewer>(Services->Root);
    WithdrawingViewer = Viewer;
    WithdrawnText.clear();
    ASSERT_TRUE(Services->Form->UsesDirect3D()) << "told yes while the device is made";
    Held.Release();
    if (OpenedFirst) {
      auto* Engine = static_cast<TDX11Engine*>(Global3DEngine());
      ASSERT_TRUE(Engine->Preparer && Engine->Preparer->WaitForTimeout(20000));
      RefPtr<TIniFile> Project = WindowShow(320, 240).Project();
      RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
      Viewer->OpenShow(Files.Get(), Project.Get(), 0);
      ASSERT_NE(Viewer->Engine, nullptr) << "the news is still on its way";
    }
    ASSERT_TRUE(PumpUntil([&] { return !Services->Form->UsesDirect3D(); }, 5000)) << "the form draws through GDI";
    EXPECT_EQ(Viewer->Engine, nullptr);
    if (OpenedFirst) {
      EXPECT_EQ(WithdrawnText, NoGraphicsDeviceText);
    } else {
      EXPECT_TRUE(WithdrawnText.empty()) << "nothing was playing";
      ExpectOpeningSaysWhyItCannotPlay(WindowShow(320, 240));
    }
    // Later forms are answered as before.
    TakePreparedDX11Device();
    WithdrawingViewer = nullptr;
    Close();
  }
}

TEST_F(ShowViewerWinTest, TheShowsWindowRequestPlacesTheRealForm) {
  Make();
  TRect Area;
  ASSERT_NE(Screen()->GetMonitor(DisplayIndex()), nullptr);
  Screen()->GetMonitor(DisplayIndex())->GetBoundsRect(Area);
  auto Centred = [&](const TRect& R) {
    return std::abs((R.Left + R.Right) - (Area.Left + Area.Right)) <= 1 &&
           std::abs((R.Top + R.Bottom) - (Area.Top + Area.Bottom)) <= 1;
  };

  // Borderless, the show's own size, centred.
  Open(WindowShow(400, 300));
  TRect B = Services->GetBounds();
  EXPECT_EQ(B.Width(), 400);
  EXPECT_EQ(B.Height(), 300);
  EXPECT_TRUE(Centred(B)) << B.Left << "," << B.Top;
  EXPECT_FALSE(IsFormFullScreen(Services));
  EXPECT_EQ(Services->Form->BorderStyle, 0);
  EXPECT_EQ(Viewer->Width, 400);

  // Bordered and larger than the monitor: scaled down to fit with its border, centred, and the
  // picture keeps the show's proportions.
  TFourSlideShow Bordered = WindowShow(2000, 1500);
  Bordered.WithoutBorder = 0;
  Open(Bordered);
  B = Services->GetBounds();
  EXPECT_EQ(Services->Form->BorderStyle, 1);
  EXPECT_FALSE(IsFormFullScreen(Services));
  EXPECT_LE(B.Width(), Area.Width());
  EXPECT_LE(B.Height(), Area.Height());
  EXPECT_TRUE(B.Width() == Area.Width() || B.Height() == Area.Height()) << "as large as the monitor allows";
  EXPECT_TRUE(Centred(B)) << B.Left << "," << B.Top << " " << B.Width() << "x" << B.Height();
  EXPECT_NEAR(double(Viewer->Width) / Viewer->Height, 2000.0 / 1500.0, 0.02);

  // Full screen: the whole monitor.
  Open(WindowShow(0, 0, 1));
  EXPECT_TRUE(IsFormFullScreen(Services));
  EXPECT_EQ(Services->GetBounds(), Area);
  EXPECT_EQ(Viewer->Width, Area.Width());
  EXPECT_EQ(Viewer->Height, Area.Height());
}

}  // namespace
}  // namespace app::player_test
