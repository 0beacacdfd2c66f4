// Native child controls under Wine: one registration per class, the label's text, font and click,
// the picture panel's centring and its fitted copy rebuilt once per size, and windows destroyed
// with their parent.
#include "winapp/win/winCommonControls.h"

#include <gtest/gtest.h>

#include "imaging/FastDIB.h"
#include "imaging/Imaging.h"
#include "winapp/win/winWndAPI.h"

namespace app {
namespace wincontrols_test {

// Receives clicks through a bound method, so it must stay alive for as long as a label's OnClick
// points at it.
struct TClicks {
  int32_t Count = 0;
  void OnClick(TRefObject*) { ++Count; }
};

// Each test gets a fresh popup of the system's STATIC class as parent. It is created visible
// because IsWindowVisible holds for a child only when its ancestors are visible too. Controls held
// in a test's locals are released before TearDown destroys the parent.
class WinControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_imaging();
    Initialize_winWndAPI();
    Initialize_winCommonControls();
    Parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(Parent, nullptr);
    // A negative height asks for a character height of 13 pixels rather than a cell height.
    Font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    // WM_SETFONT hands over no ownership: the fixture keeps the font and deletes it after the
    // window using it is gone.
    SendMessageW(Parent, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
  }
  void TearDown() override {
    if (Parent) DestroyWindow(Parent);
    DeleteObject(Font);
  }
  // Empties this thread's queue without waiting: PeekMessageW returns zero once nothing is left.
  static void Pump() {
    MSG M;
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&M);
      DispatchMessageW(&M);
    }
  }
  // X and Y are client coordinates. A point outside the visible region gives CLR_INVALID, which
  // matches none of the expected colours.
  static COLORREF PixelOf(HWND W, int32_t X, int32_t Y) {
    HDC DC = GetDC(W);
    const COLORREF C = GetPixel(DC, X, Y);
    ReleaseDC(W, DC);
    return C;
  }
  HWND Parent = nullptr;
  HFONT Font = nullptr;
};

TEST_F(WinControlsTest, TwoControlsOfOneClassRegisterItOnce) {
  RefPtr<TWinPanel> A = New<TWinPanel>(Parent);
  WNDCLASSEXW Info = {};
  Info.cbSize = sizeof(Info);
  const ATOM First = static_cast<ATOM>(GetClassInfoExW(GetModuleHandleW(nullptr), L"TWinPanel", &Info));
  ASSERT_NE(First, 0);
  EXPECT_EQ(Info.lpfnWndProc, &ControlWindowProc);
  RefPtr<TWinPanel> B = New<TWinPanel>(Parent);
  EXPECT_EQ(static_cast<ATOM>(GetClassInfoExW(GetModuleHandleW(nullptr), L"TWinPanel", &Info)), First);
  EXPECT_NE(A->Handle, B->Handle);
  EXPECT_EQ(GetParent(A->Handle), Parent);
  EXPECT_EQ(A->FClassName, u"TWinPanel");
}

TEST_F(WinControlsTest, ALabelShowsItsTextInItsParentsFont) {
  RefPtr<TWinLabel> L = New<TWinLabel>(Parent);
  L->SetText(u"(640x480)");
  std::u16string Text;
  WndAPI->GetWindowText(Text, L->Handle);
  EXPECT_EQ(Text, u"(640x480)");
  // Compares handles: the label must use the parent's own font, not an equal copy.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(L->Handle, WM_GETFONT, 0, 0)), Font);
  L->SetBounds({6, 6, 163, 29});
  EXPECT_EQ(L->GetBounds(), (TRect{6, 6, 163, 29}));
  L->SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(L->Handle));
}

TEST_F(WinControlsTest, AClickCountsOnlyWhenTheButtonIsReleasedOverTheLabel) {
  RefPtr<TWinLabel> L = New<TWinLabel>(Parent);
  L->SetBounds({10, 10, 110, 40});
  L->SetVisible(true);
  TClicks C;
  L->OnClick = BindMethod<&TClicks::OnClick>(&C);
  // The middle of the label, whose client area is 100 by 30.
  POINT Inside = {50, 15};
  ClientToScreen(L->Handle, &Inside);
  POINT Outside = {250, 150};
  ClientToScreen(Parent, &Outside);

  // SendMessageW runs the window procedure before it returns, so each effect can be checked at
  // once.
  SendMessageW(L->Handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
  EXPECT_EQ(GetCapture(), L->Handle);
  SetCursorPos(Outside.x, Outside.y);
  // The same point as Outside, in the label's coordinates: 250 - 10 = 240 and 150 - 10 = 140.
  // Cursor and message agree on where the release happens.
  SendMessageW(L->Handle, WM_LBUTTONUP, 0, MAKELPARAM(240, 140));
  EXPECT_EQ(C.Count, 0);
  EXPECT_NE(GetCapture(), L->Handle);

  SendMessageW(L->Handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
  SetCursorPos(Inside.x, Inside.y);
  SendMessageW(L->Handle, WM_LBUTTONUP, 0, MAKELPARAM(50, 15));
  EXPECT_EQ(C.Count, 1);
  // C is declared after L and so is destroyed first; the handler must not outlive it.
  L->OnClick = {};
}

TEST_F(WinControlsTest, ASmallPictureIsCentredOnButtonFace) {
  RefPtr<TImagePanel> P = New<TImagePanel>(Parent);
  P->SetBounds({0, 0, 100, 80});
  P->SetVisible(true);
  RefPtr<TDibBitmap> Red = CreateDibBitmap(20, 10, 24);
  Red->FillRect({0, 0, 20, 10}, 0xFFFF0000u);
  P->Image = ImageFromBitmap(Red, u"red");
  InvalidateRect(P->Handle, nullptr, TRUE);
  // UpdateWindow paints at once, but only if some area is invalid, hence the call before it.
  UpdateWindow(P->Handle);
  ASSERT_TRUE(P->Cached);
  EXPECT_EQ(P->Cached->Width, 20);  // never enlarged
  EXPECT_EQ(P->Cached->AbsHeight, 10);
  const COLORREF Face = GetSysColor(COLOR_BTNFACE);
  // Centring gives (100 - 20) / 2 = 40 and (80 - 10) / 2 = 35, so red covers x 40 to 59 and y 35
  // to 44. The probes at 39, 60, 34 and 45 lie just outside.
  EXPECT_EQ(PixelOf(P->Handle, 50, 40), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(P->Handle, 40, 35), RGB(255, 0, 0));  // the picture's top-left corner
  EXPECT_EQ(PixelOf(P->Handle, 39, 40), Face);
  EXPECT_EQ(PixelOf(P->Handle, 60, 40), Face);
  EXPECT_EQ(PixelOf(P->Handle, 50, 34), Face);
  EXPECT_EQ(PixelOf(P->Handle, 50, 45), Face);
  EXPECT_EQ(PixelOf(P->Handle, 2, 2), Face);
  EXPECT_EQ(PixelOf(P->Handle, 97, 77), Face);

  // No InvalidateRect follows, so Clear itself has to mark the panel for repainting.
  P->Clear();
  UpdateWindow(P->Handle);
  EXPECT_EQ(PixelOf(P->Handle, 50, 40), Face);
}

TEST_F(WinControlsTest, ResizingRebuildsTheFittedPictureOnceAtTheNextPaint) {
  RefPtr<TImagePanel> P = New<TImagePanel>(Parent);
  P->SetBounds({0, 0, 100, 80});
  P->SetVisible(true);
  RefPtr<TDibBitmap> Big = CreateDibBitmap(400, 200, 24);
  Big->FillRect({0, 0, 400, 200}, 0xFF00FF00u);
  P->Image = ImageFromBitmap(Big, u"green");
  UpdateWindow(P->Handle);
  ASSERT_TRUE(P->Cached);
  // The smaller ratio decides: 100 / 400 = 0.25 against 80 / 200 = 0.4, giving 100 by 50. At width
  // 60 it is 0.15.
  EXPECT_EQ(P->Cached->Width, 100);
  EXPECT_EQ(P->Cached->AbsHeight, 50);
  P->SetBounds({0, 0, 60, 80});
  EXPECT_FALSE(P->Cached);  // dropped at the resize, made at the paint
  UpdateWindow(P->Handle);
  TFastDIB* Made = P->Cached.Get();
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->Width, 60);
  // Forces a second paint at an unchanged size; the same pointer afterwards shows that the copy
  // was reused.
  InvalidateRect(P->Handle, nullptr, TRUE);
  UpdateWindow(P->Handle);
  EXPECT_EQ(P->Cached.Get(), Made);
}

TEST_F(WinControlsTest, AWindowDestroyedWithItsParentIsNotDestroyedAgain) {
  RefPtr<TWinLabel> L = New<TWinLabel>(Parent);
  RefPtr<TImagePanel> P = New<TImagePanel>(Parent);
  // Clearing Parent keeps TearDown from destroying it a second time. The system destroys the
  // children along with it, and each control must then drop its handle.
  DestroyWindow(std::exchange(Parent, nullptr));
  EXPECT_EQ(L->Handle, nullptr);
  EXPECT_EQ(P->Handle, nullptr);
  L.Reset();
  P.Reset();
  Pump();
}

}  // namespace wincontrols_test
}  // namespace app
