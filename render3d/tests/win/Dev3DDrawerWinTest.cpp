// The Direct3D drawer of a real form: the factory chain gives a form that asks for Direct3D a
// window surface over the drawer, whose passes draw through the scene into the window's swap
// chain; the frame read back shows what was filled and drawn.
#include <functional>

#include "foundation/Clock.h"
#include "imaging/SysImage.h"
#include "render3d/kvDev3DDrawer.h"
#include "render3d/tests/win/D3DTestSupport.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winDrawForm.h"

namespace app::d3d_test {

namespace {

// Drives a real window painted through Direct3D and checks the device's geometry, the clip
// rectangles and the exact pixels. The fixture makes the application first and then a form, whose
// Paint hands the surface to a Steps function set by the test. Paints arrive either through pumped
// window messages or through a direct call to Surface->Paint. The pixel tests copy the back buffer
// from inside Steps, while the pass is still open, and compare it after Paint has returned.
class TPaintForm : public TDrawForm {
public:
  int32_t Paints = 0;
  // Empty until a test sets it, so the paints made by MakeForm are counted but draw nothing. The
  // tests' lambdas capture locals by reference, so no paint may run once those locals are gone.
  std::function<void(TDevDrawSurface*)> Steps;
  explicit TPaintForm(bool UseDirect3D) : TDrawForm(UseDirect3D) {}
  void Paint(TDevDrawSurface* S) override {
    ++Paints;
    if (Steps) Steps(S);
  }
};

constexpr int32_t Width = 160, Height = 120;

}  // namespace

class Dev3DDrawerWinTest : public D3DTest {
protected:
  void SetUp() override {
    ASSERT_EQ(DrawSurfaceFactory, &CreateDirect3DDrawSurface);
    ASSERT_TRUE(Is3DAvailable());
    // Each test makes its own application and frees it in TearDown, so one left by an earlier test
    // stops this one here.
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
  }
  void TearDown() override {
    Form.Reset();  // the last drawn form: it terminates the application, which posts WM_QUIT
    MSG M;
    // A WM_QUIT left in the thread's queue would reach the next test's message loop. The filter
    // takes that message alone.
    while (PeekMessageW(&M, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
    D3DTest::TearDown();
  }
  void MakeForm(bool UseDirect3D) {
    Form = New<TPaintForm>(UseDirect3D);
    // Without a border the client area is the whole form, so the tests can expect a device
    // rectangle of exactly Width x Height.
    Form->SetBorderStyle(0);
    Form->SetBoundsRect({60, 60, 60 + Width, 60 + Height});
    Form->Show();
    ASSERT_TRUE(WaitUntilPainted());
  }
  HWND Wnd() const { return static_cast<HWND>(Form->Controller->GetHandle()); }
  // Pumps messages at least once, then until the window has no update region left, for about five
  // seconds at most. True means that no paint is pending, not that Paint was called; Paints tells
  // that.
  bool WaitUntilPainted() {
    const int64_t End = GetClockMs() + 5000;
    do {
      Application->ProcessMessages();
      if (!GetUpdateRect(Wnd(), nullptr, FALSE)) return true;
      SleepMs(5);
    } while (GetClockMs() < End);
    return false;
  }
  // Null when another kind of drawer is behind the surface, as after SetDirect3D(false). The form
  // must already have its surface.
  TDev3DDrawer* Drawer() const { return dynamic_cast<TDev3DDrawer*>(Form->Surface->Drawer.Get()); }

  RefPtr<TPaintForm> Form;
};

TEST_F(Dev3DDrawerWinTest, AFormAskingForDirect3DGetsTheDrawerBehindItsWindowSurface) {
  MakeForm(true);
  ASSERT_TRUE(Is<TWinDrawSurface>(Form->Surface.Get()));
  ASSERT_NE(Drawer(), nullptr);
  EXPECT_TRUE(Form->UsesDirect3D());
  EXPECT_GE(Form->Paints, 1);
  auto* Device = dynamic_cast<TDrawDevice2*>(Drawer()->Device.Get());
  ASSERT_NE(Device, nullptr);
  EXPECT_EQ(Device->Handle, Wnd());
  EXPECT_EQ(Device->Rect, (TRect{0, 0, Width, Height}));
  // The client area's top left corner in screen coordinates is what the device must hold as its
  // origin.
  POINT P{0, 0};
  ClientToScreen(Wnd(), &P);
  EXPECT_EQ(Device->Origin, (TPoint{P.x, P.y}));
  auto* R = dynamic_cast<TDX11Renderer*>(Drawer()->Screen->Renderer.Get());
  ASSERT_NE(R, nullptr);
  EXPECT_FALSE(R->Offscreen);
  // Without Direct3D the GDI factory's software drawer paints the window.
  Form->SetDirect3D(false);
  EXPECT_TRUE(IsExactly<TWinDevDrawer>(Form->Surface->Drawer.Get()));
  Form->SetDirect3D(true);
  EXPECT_NE(Drawer(), nullptr);
  EXPECT_TRUE(WaitUntilPainted());
}

TEST_F(Dev3DDrawerWinTest, TheWindowsFrameReadBackShowsTheFillsAndTheImage) {
  MakeForm(true);
  ASSERT_NE(Drawer(), nullptr);
  RefPtr<TSysBitmap> Pattern = CreateSysBitmap(30, 20, PixelFormatA8R8G8B8);
  Pattern->FillRect({0, 0, 30, 20}, ColorA(255, 255, 0, 255));
  RefPtr<TImage> Image = ImageFromBitmap(Pattern, u"yellow");
  RefPtr<TSysBitmap> Frame;
  Form->Steps = [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, Width, Height}, ColorA(255, 0, 0, 255));    // clears
    S->FillRect({10, 10, 50, 40}, ColorA(0, 0, 255, 255));         // a quad
    S->FillRect({60, 10, 100, 40}, ColorA(0, 255, 0, 128));        // blended over the red
    S->DrawImage(Image, {0, 0, Width, Height}, 110, 60);
    T3DSurface* Back = nullptr;
    ASSERT_TRUE(Drawer()->Screen->DrawingRenderer()->GetBackBuffer(Back));  // the open quads drawn first
    Frame = CreateSysBitmap(Width, Height, PixelFormatA8r8g8b8);
    ASSERT_TRUE(Back->ReadToBitmap(Frame));
  };
  // Called directly, so Steps has run and Frame is filled on return, without waiting for a paint
  // message.
  Form->Surface->Paint({0, 0, Width, Height});
  ASSERT_NE(Frame, nullptr);
  EXPECT_TRUE(Near(PixelAt(Frame, 2, 2), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(Frame, Width - 1, Height - 1), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(Near(PixelAt(Frame, 10, 10), RGBA(0, 0, 255, 255), 0));
  // Right and bottom edges are exclusive: the fill from 10 to 50 and 10 to 40 ends at pixel (49,
  // 39), and (50, 39) is still red.
  EXPECT_TRUE(Near(PixelAt(Frame, 49, 39), RGBA(0, 0, 255, 255), 0));
  EXPECT_TRUE(Near(PixelAt(Frame, 50, 39), RGBA(255, 0, 0, 255), 0));
  // Green at alpha 128 over opaque red gives green 128 and red 255 - 128 = 127; the tolerance of 1
  // allows for rounding.
  EXPECT_TRUE(Near(PixelAt(Frame, 80, 25), RGBA(127, 128, 0, 255), 1));
  // The 30 x 20 image at (110, 60) covers columns 110 to 139 and rows 60 to 79. The samples lie
  // one pixel inside two opposite corners, and then just beyond the far one.
  EXPECT_TRUE(Near(PixelAt(Frame, 111, 61), RGBA(255, 255, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(Frame, 138, 78), RGBA(255, 255, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(Frame, 141, 81), RGBA(255, 0, 0, 255), 0));
  EXPECT_TRUE(WaitUntilPainted());
}

TEST_F(Dev3DDrawerWinTest, AWholeFillAtAlpha255ReplacesTheFrameAndAt254BlendsOverIt) {
  MakeForm(true);
  ASSERT_NE(Drawer(), nullptr);
  auto FrameAfter = [&](uint32_t Second) {
    RefPtr<TSysBitmap> Frame;
    Form->Steps = [&](TDevDrawSurface* S) {
      S->FillRect({0, 0, Width, Height}, ColorA(255, 0, 0, 255));
      S->FillRect({0, 0, Width, Height}, Second);
      T3DSurface* Back = nullptr;
      ASSERT_TRUE(Drawer()->Screen->DrawingRenderer()->GetBackBuffer(Back));  // the open quads drawn first
      Frame = CreateSysBitmap(Width, Height, PixelFormatA8r8g8b8);
      ASSERT_TRUE(Back->ReadToBitmap(Frame));
    };
    Form->Surface->Paint({0, 0, Width, Height});
    // Runs any pending paint while Frame still exists, since Steps holds a reference to it.
    EXPECT_TRUE(WaitUntilPainted());
    return Frame;
  };
  RefPtr<TSysBitmap> Cleared = FrameAfter(ColorA(0, 0, 255, 255));
  ASSERT_NE(Cleared, nullptr);
  EXPECT_TRUE(Near(PixelAt(Cleared, 80, 60), RGBA(0, 0, 255, 255), 0));
  // A quad at 254 lets 1/255 of the red through.
  RefPtr<TSysBitmap> Blended = FrameAfter(ColorA(0, 0, 255, 254));
  ASSERT_NE(Blended, nullptr);
  // Expected are red 255 * 1/255 = 1 and blue 255 * 254/255 = 254, each with one step of room for
  // rounding. Red of at least 1 proves that the second fill was blended.
  const TFColorA P = PixelAt(Blended, 80, 60);
  EXPECT_GE(P.R, 1);
  EXPECT_LE(P.R, 2);
  EXPECT_GE(P.B, 253);
}

TEST_F(Dev3DDrawerWinTest, AResizedFormPaintsItsNewSizeAndTheNextPassesRepaintAllOfIt) {
  MakeForm(true);
  ASSERT_NE(Drawer(), nullptr);
  std::vector<TRect> Clips;
  Form->Steps = [&](TDevDrawSurface* S) {
    TRect C;
    S->GetClipRect(C);
    Clips.push_back(C);
    // Larger than the form on purpose, so the clip rectangle and the target decide how far the
    // fill reaches.
    S->FillRect({0, 0, 1000, 1000}, ColorA(0, 128, 255, 255));
  };
  Form->SetBoundsRect({60, 60, 60 + 200, 60 + 150});
  ASSERT_TRUE(WaitUntilPainted());
  EXPECT_EQ(Drawer()->Size, (TBitmapSize{200, 150}));
  EXPECT_EQ(Drawer()->Device->Rect, (TRect{0, 0, 200, 150}));
  // Passes after the new target, each asked for a small rectangle only.
  Clips.clear();
  for (int32_t I = 0; I < 3; ++I) {
    Form->Surface->Paint({5, 5, 10, 10});
    EXPECT_TRUE(WaitUntilPainted());
  }
  ASSERT_GE(Clips.size(), 3u);
  // The first pass asked for only {5, 5, 10, 10}, yet its clip must be the whole form. Clearing
  // Clips beforehand keeps the resize's own paints out of this check.
  EXPECT_EQ(Clips.front(), (TRect{0, 0, 200, 150}));
  EXPECT_EQ(Drawer()->Screen->Renderer->Device, Drawer()->Device.Get());
  // The swap chain took the new size: the fill reaches its far corner.
  RefPtr<TSysBitmap> Frame;
  Form->Steps = [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, 1000, 1000}, ColorA(0, 128, 255, 255));
    T3DSurface* Back = nullptr;
    ASSERT_TRUE(Drawer()->Screen->DrawingRenderer()->GetBackBuffer(Back));  // the open quads drawn first
    Frame = CreateSysBitmap(200, 150, PixelFormatA8r8g8b8);
    ASSERT_TRUE(Back->ReadToBitmap(Frame));
  };
  Form->Surface->Paint({0, 0, 200, 150});
  ASSERT_NE(Frame, nullptr);
  // The last pixel of 200 x 150, outside the old 160 x 120 frame.
  EXPECT_TRUE(Near(PixelAt(Frame, 199, 149), RGBA(0, 128, 255, 255), 0));
  EXPECT_TRUE(WaitUntilPainted());
}

}  // namespace app::d3d_test
