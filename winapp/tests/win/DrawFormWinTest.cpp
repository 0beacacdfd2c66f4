// Drawn forms on real windows: every pass paints into the form's DIB back buffer (read back
// here, not from the screen) and shows only what it made dirty, grown by the present margin,
// through the window's own WM_PAINT.
#include "winapp/win/winDrawForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/winApplication.h"

namespace app {
namespace drawformwin_test {

// The GDI drawer, recording what each pass ended with and what it was asked to show.
class TRecordingDrawer : public TWinDevDrawer {
  using inherited = TWinDevDrawer;

public:
  std::vector<TRect> Ended;
  std::vector<TRect> Presented;
  int32_t Presents = 0;
  void EndPaint(TRect& Rect) override {
    inherited::EndPaint(Rect);
    Ended.push_back(Rect);
  }
  bool Present(TRefreshParams* Params) override {
    const bool Shown = inherited::Present(Params);
    if (Shown) Presented.push_back(Params->Rect);
    return Shown;
  }
  TFColor Pixel(int32_t X, int32_t Y) const { return GetDib()->Row24(Y)[X]; }
  void Clear() { BackBuffer->FillRect({0, 0, BackBuffer->Width, BackBuffer->Height}, 0xFF000000u); }
};

// A drawer that claims Direct3D, standing in for the Direct3D factory's.
class TFakeDirect3DDrawer : public TRecordingDrawer {
public:
  bool IsDirect3D() override { return true; }
};

class TPaintForm : public TDrawForm {
public:
  int32_t Paints = 0;
  std::function<void(TDevDrawSurface*)> Steps;
  TPaintForm() : TDrawForm(false) {}
  void Paint(TDevDrawSurface* S) override {
    ++Paints;
    if (Steps) Steps(S);
  }
};

constinit TDrawSurfaceFactory GdiFactory = nullptr;
// In front of the GDI factory, as the Direct3D one is: makes a surface only for Direct3D and
// leaves the window side to the GDI factory.
bool FakeDirect3DFactory(TDrawForm* Form, bool UseDirect3D) {
  if (UseDirect3D) AttachDrawSurface(Form, New<TDevDrawSurface>(New<TFakeDirect3DDrawer>()));
  return GdiFactory(Form, UseDirect3D);
}

class DrawFormWinTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_imaging();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    Initialize_winDrawForm();
    ASSERT_EQ(DrawSurfaceFactory, &CreateGdiDrawSurface);
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
  }
  void TearDown() override {
    DrawSurfaceFactory = &CreateGdiDrawSurface;
    Form.Reset();  // the last drawn form: it terminates the application, which posts WM_QUIT
    MSG M;
    while (PeekMessageW(&M, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }
  // A borderless 100 x 100 form on the recording drawer, shown and fully painted.
  void MakeForm() {
    Form = New<TPaintForm>();
    ASSERT_TRUE(Is<TWinDrawSurface>(Form->Surface.Get()));
    ASSERT_TRUE(Is<TWinDevDrawer>(Form->Surface->Drawer.Get()));
    // The factory adapts a surface it did not make, keeping that surface's drawer.
    AttachDrawSurface(Form.Get(), New<TDevDrawSurface>(New<TRecordingDrawer>()));
    ASSERT_TRUE(CreateGdiDrawSurface(Form.Get(), false));
    ASSERT_TRUE(Is<TWinDrawSurface>(Form->Surface.Get()));
    Rec = dynamic_cast<TRecordingDrawer*>(Form->Surface->Drawer.Get());
    ASSERT_NE(Rec, nullptr);
    Form->SetBorderStyle(0);
    Form->SetBoundsRect({60, 60, 160, 160});
    Form->Show();
    ASSERT_TRUE(WaitUntilPainted());
    ASSERT_EQ(Rec->Size, (TBitmapSize{100, 100}));
    PaintsToShow = Form->Paints;
    Rec->Ended.clear();
    Rec->Presented.clear();
    Form->Paints = 0;
  }
  HWND Wnd() const { return static_cast<HWND>(Form->Controller->GetHandle()); }
  // Pumps messages until the window has nothing left to paint.
  bool WaitUntilPainted() {
    const int64_t End = GetClockMs() + 5000;
    do {
      Application->ProcessMessages();
      if (!GetUpdateRect(Wnd(), nullptr, FALSE)) return true;
      SleepMs(5);
    } while (GetClockMs() < End);
    return false;
  }
  RefPtr<TPaintForm> Form;
  TRecordingDrawer* Rec = nullptr;
  int32_t PaintsToShow = 0;
};

constexpr uint32_t Red = 0xFFFF0000u;
const TFColor RedPixel{0, 0, 255};

TEST_F(DrawFormWinTest, ShowingAFormPaintsItOnce) {
  // The form hears that it is visible before its window is: the pass it paints then is what
  // the window's first WM_PAINT shows, not a reason to paint again.
  MakeForm();
  EXPECT_EQ(PaintsToShow, 1);
  EXPECT_FALSE(GetUpdateRect(Wnd(), nullptr, FALSE));
  Form->Hide();
  Form->Show();
  ASSERT_TRUE(WaitUntilPainted());
  EXPECT_EQ(Form->Paints, 1);
  EXPECT_EQ(Rec->Presented, (std::vector<TRect>{{0, 0, 100, 100}}));
  // Uncovered from outside, the window is painted anew.
  InvalidateRect(Wnd(), nullptr, FALSE);
  ASSERT_TRUE(WaitUntilPainted());
  EXPECT_EQ(Form->Paints, 2);
}

TEST_F(DrawFormWinTest, TwoInvalidationsPresentTheirUnionGrownByTheMargin) {
  MakeForm();
  Rec->Clear();
  Form->Steps = [](TDevDrawSurface* S) {
    S->InvalidateRect({0, 0, 10, 10});
    S->InvalidateRect({20, 20, 30, 30});
    S->FillRect({0, 0, 100, 100}, Red);
  };
  Form->Surface->Paint(TRect());
  EXPECT_EQ(Form->Paints, 1);
  EXPECT_EQ(Rec->Ended, (std::vector<TRect>{{0, 0, 30, 30}}));
  EXPECT_EQ(Rec->Presented, (std::vector<TRect>{{0, 0, 62, 62}}));  // the forced WM_PAINT
  EXPECT_EQ(Rec->Pixel(0, 0), RedPixel);
  EXPECT_EQ(Rec->Pixel(25, 5), RedPixel);  // inside the union: drawn too
  EXPECT_EQ(Rec->Pixel(29, 29), RedPixel);
  EXPECT_EQ(Rec->Pixel(30, 30), (TFColor{0, 0, 0}));
  EXPECT_TRUE(WaitUntilPainted());
  EXPECT_EQ(Form->Paints, 1);  // showing it ran no further pass
}

TEST_F(DrawFormWinTest, PresentsGrowByTheMarginWithinTheSurface) {
  MakeForm();
  const std::pair<TRect, TRect> Cases[] = {
      {{0, 0, 10, 10}, {0, 0, 42, 42}},
      {{50, 40, 60, 45}, {18, 8, 92, 77}},
      {{0, 0, 100, 100}, {0, 0, 100, 100}},  // the whole surface is not grown
      {{90, 95, 100, 100}, {58, 63, 100, 100}},
  };
  for (const auto& [Dirty, Shown] : Cases) {
    Rec->Presented.clear();
    Form->Steps = [Dirty = Dirty](TDevDrawSurface* S) { S->InvalidateRect(Dirty); };
    Form->Surface->Paint(TRect());
    EXPECT_EQ(Rec->Presented, (std::vector<TRect>{Shown})) << Dirty.Left << "," << Dirty.Top;
  }
}

TEST_F(DrawFormWinTest, AnEmptyPassPaintsTheFormAndPresentsNothing) {
  MakeForm();
  Form->Surface->Paint(TRect());
  EXPECT_EQ(Form->Paints, 1);
  EXPECT_EQ(Rec->Ended, (std::vector<TRect>{TRect()}));
  EXPECT_TRUE(Rec->Presented.empty());
  EXPECT_FALSE(GetUpdateRect(Wnd(), nullptr, FALSE));  // nothing was invalidated
}

TEST_F(DrawFormWinTest, AWmPaintWithAnEmptyRectanglePaintsTheWholeSurface) {
  MakeForm();
  Rec->Clear();
  Form->Steps = [](TDevDrawSurface* S) { S->FillRect({0, 0, 100, 100}, Red); };
  ValidateRect(Wnd(), nullptr);
  SendMessageW(Wnd(), WM_PAINT, 0, 0);
  EXPECT_EQ(Form->Paints, 1);
  EXPECT_EQ(Rec->Ended, (std::vector<TRect>{{0, 0, 100, 100}}));
  EXPECT_EQ(Rec->Pixel(99, 99), RedPixel);
  EXPECT_EQ(Rec->Presented, (std::vector<TRect>{{0, 0, 100, 100}}));
}

TEST_F(DrawFormWinTest, AWmPaintDuringAPassStartsNoSecondPass) {
  MakeForm();
  int32_t Nested = 0;
  bool NestedHandled = false;
  Form->Steps = [&](TDevDrawSurface*) {
    if (Nested++ > 0) return;
    RECT R = {0, 0, 50, 50};
    InvalidateRect(Wnd(), &R, FALSE);
    UpdateWindow(Wnd());  // delivered at once, inside this pass
    NestedHandled = !GetUpdateRect(Wnd(), nullptr, FALSE);  // it came, and was validated
  };
  RECT R = {10, 10, 20, 20};
  InvalidateRect(Wnd(), &R, FALSE);
  UpdateWindow(Wnd());
  EXPECT_EQ(Form->Paints, 1);
  EXPECT_TRUE(NestedHandled);
  EXPECT_EQ(Rec->Ended, (std::vector<TRect>{{10, 10, 20, 20}}));
  EXPECT_TRUE(WaitUntilPainted());
}

TEST_F(DrawFormWinTest, PaintingAfterAResizeFillsTheNewBuffer) {
  MakeForm();
  Form->Steps = [](TDevDrawSurface* S) { S->FillRect({0, 0, 1000, 1000}, Red); };
  Form->SetBoundsRect({60, 60, 200, 130});
  ASSERT_TRUE(WaitUntilPainted());
  ASSERT_EQ(Rec->Size, (TBitmapSize{140, 70}));
  EXPECT_EQ(Rec->GetDib()->Width, 140);
  EXPECT_EQ(Rec->Pixel(139, 69), RedPixel);
  EXPECT_FALSE(Rec->Presented.empty());
}

TEST_F(DrawFormWinTest, SwitchingToDirect3DKeepsTheWindowSurface) {
  GdiFactory = DrawSurfaceFactory;
  DrawSurfaceFactory = &FakeDirect3DFactory;
  MakeForm();
  Form->SetDirect3D(true);
  ASSERT_TRUE(Is<TWinDrawSurface>(Form->Surface.Get()));
  EXPECT_TRUE(Form->UsesDirect3D());
  EXPECT_TRUE(Is<TFakeDirect3DDrawer>(Form->Surface->Drawer.Get()));
  EXPECT_EQ(Form->Surface->Drawer->Size, (TBitmapSize{100, 100}));
  auto* Ctl = static_cast<TWinFormController*>(Form->Controller.Get());
  EXPECT_EQ(Ctl->PaintHandler.Data, Form->Surface.Get());
  Form->SetDirect3D(false);
  ASSERT_TRUE(Is<TWinDrawSurface>(Form->Surface.Get()));
  EXPECT_FALSE(Form->UsesDirect3D());
  EXPECT_TRUE(IsExactly<TWinDevDrawer>(Form->Surface->Drawer.Get()));
  EXPECT_EQ(Ctl->PaintHandler.Data, Form->Surface.Get());
  EXPECT_TRUE(WaitUntilPainted());
}

TEST_F(DrawFormWinTest, DisposingTheLastDrawFormTerminatesTheApplication) {
  MakeForm();
  RefPtr<TPaintForm> Second = New<TPaintForm>();
  Second.Reset();
  EXPECT_FALSE(WinApplication->FTerminated.load());
  Form.Reset();
  EXPECT_TRUE(WinApplication->FTerminated.load());
  EXPECT_TRUE(WinApplication->QuitPosted.load());
}

}  // namespace drawformwin_test
}  // namespace app
