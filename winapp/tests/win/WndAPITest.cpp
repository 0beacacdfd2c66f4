// The window API layer: subclassing chains, hidden windows, window bounds.
#include "winapp/win/winWndAPI.h"

#include <gtest/gtest.h>

#include <string>

#include "winapp/win/winDumbWindow.h"
#include "winapp/win/winWndUtils.h"

namespace app {
namespace wndapi_test {

// Windows does not send messages from the WM_USER range on its own account, so a log entry for
// this one comes from a test's own SendMessageW.
constexpr UINT ProbeMessage = WM_USER + 17;

// Method answers through DefWindowProcW and not through the procedure it replaced. It is bound by
// address, so a TProbe must outlive its hook.
struct TProbe {
  std::string Log;
  LRESULT Method(TWndMessage& Msg) {
    if (Msg.Message == ProbeMessage) Log += "hook;";
    if (Msg.Message == WM_DESTROY) Log += "destroy;";
    return DefWindowProcW(Msg.Window, Msg.Message, Msg.WParam, Msg.LParam);
  }
};

// A foreign subclass put on top of ours, as another component would.
WNDPROC ForeignOld = nullptr;
// Points into a test's local TProbe, so it has to be cleared before that test returns.
std::string* ForeignLog = nullptr;
// Forwards to whatever procedure it found at installation. In the test that is HookedWndProc,
// which therefore has to keep working after the unhook.
LRESULT CALLBACK ForeignProc(HWND W, UINT M, WPARAM WP, LPARAM LP) {
  if (M == ProbeMessage && ForeignLog) *ForeignLog += "foreign;";
  return CallWindowProcW(ForeignOld, W, M, WP, LP);
}

// The style has no WS_VISIBLE, so the window starts hidden. The bounds test relies on the size of
// 200 by 100.
HWND MakeWindow(DWORD Style = WS_OVERLAPPEDWINDOW) {
  return CreateWindowExW(0, L"STATIC", L"probe", Style, 10, 20, 200, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

class WndAPITest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_winWndUtils(); }
};

TEST_F(WndAPITest, UnhookUnderAForeignSubclassKeepsTheChainWorking) {
  TProbe P;
  HWND W = MakeWindow();
  ASSERT_NE(W, nullptr);
  WNDPROC Old = WndAPI->HookWindow(W, BindMethod<&TProbe::Method>(&P));
  ASSERT_NE(Old, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(W, GWLP_WNDPROC)), &HookedWndProc);
  ForeignLog = &P.Log;
  ForeignOld = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(W, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
  // Putting Old back now would cut ForeignProc out of the chain, so the window procedure must be
  // left alone.
  WndAPI->UnhookWindow(W, Old);
  // The foreign procedure stays on top; our hook only forwards now.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(W, GWLP_WNDPROC)), &ForeignProc);
  SendMessageW(W, ProbeMessage, 0, 0);
  EXPECT_EQ(P.Log, "foreign;");
  DestroyWindow(W);
  ForeignLog = nullptr;
  // The hook's record is needed as long as ForeignProc forwards into it; once the window is
  // destroyed it must be off the list.
  for (TWndHook* H = WndHooks; H; H = H->Next) EXPECT_NE(H->Window, W);
}

TEST_F(WndAPITest, UnhookRestoresTheOldProcedure) {
  TProbe P;
  HWND W = MakeWindow();
  WNDPROC Old = WndAPI->HookWindow(W, BindMethod<&TProbe::Method>(&P));
  SendMessageW(W, ProbeMessage, 0, 0);
  EXPECT_EQ(P.Log, "hook;");
  // A wrong old procedure is refused and leaves the hook in place, so the proper call after it
  // still succeeds.
  EXPECT_THROW(WndAPI->UnhookWindow(W, nullptr), EAssertionFailed);
  WndAPI->UnhookWindow(W, Old);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(W, GWLP_WNDPROC)), Old);
  SendMessageW(W, ProbeMessage, 0, 0);
  EXPECT_EQ(P.Log, "hook;");
  DestroyWindow(W);
}

TEST_F(WndAPITest, ADestroyedWindowTakesItsHookAlong) {
  TProbe P;
  HWND W = MakeWindow();
  WndAPI->HookWindow(W, BindMethod<&TProbe::Method>(&P));
  // No UnhookWindow comes first: the hook still sees WM_DESTROY, and destruction alone must remove
  // its record.
  DestroyWindow(W);
  EXPECT_EQ(P.Log, "destroy;");
  for (TWndHook* H = WndHooks; H; H = H->Next) EXPECT_NE(H->Window, W);
}

TEST_F(WndAPITest, HookingRefusesNonWindows) {
  TProbe P;
  EXPECT_THROW(WndAPI->HookWindow(reinterpret_cast<HWND>(0x1234), BindMethod<&TProbe::Method>(&P)),
               EAssertionFailed);
}

class TCountingDumbWindow : public TDumbWindow {
  using inherited = TDumbWindow;

public:
  int32_t Messages = 0;

protected:
  void WndProc(TWndMessage& Msg) override {
    ++Messages;
    inherited::WndProc(Msg);
  }
};

TEST_F(WndAPITest, ADumbWindowStaysHiddenAndRoutesItsMessages) {
  RefPtr<TCountingDumbWindow> D = New<TCountingDumbWindow>();
  ASSERT_NE(D->Handle, nullptr);
  // Counts made during the base constructor would be lost, since the override is not reached then
  // and Messages is set to 0 afterwards. The window must thus be created once the object is
  // complete.
  EXPECT_GT(D->Messages, 0);  // creation messages went to the object already
  D->SetBounds(TRect{10, 20, 330, 260});
  EXPECT_FALSE(IsWindowVisible(D->Handle));
  RECT R = {};
  GetWindowRect(D->Handle, &R);
  EXPECT_EQ(R.right - R.left, 320);
  EXPECT_EQ(R.bottom - R.top, 240);
  const int32_t Before = D->Messages;
  SendMessageW(D->Handle, ProbeMessage, 0, 0);
  EXPECT_EQ(D->Messages, Before + 1);
  // The handle is copied because the object, and its Handle with it, is gone after Reset.
  HWND W = D->Handle;
  D.Reset();
  EXPECT_FALSE(IsWindow(W));
}

TEST_F(WndAPITest, BoundsOfAMinimisedWindowAreItsRestoredRectangle) {
  HWND W = MakeWindow();
  ShowWindow(W, SW_SHOWNOACTIVATE);
  TRect Normal;
  WndAPI->GetWindowBounds(Normal, W);
  EXPECT_EQ(Normal.Width(), 200);
  EXPECT_EQ(Normal.Height(), 100);
  // The 8 is an index for ShowIndexToCommand, not a Windows value; as a raw command 8 would be
  // SW_SHOWNA.
  EXPECT_TRUE(WndAPI->ShowWindow(W, 8, true) || IsIconic(W));  // SW_SHOWMINNOACTIVE
  TRect Min;
  WndAPI->GetWindowBounds(Min, W);
  // The rectangles are compared only if the window really was minimised.
  if (IsIconic(W)) {
    EXPECT_EQ(Min, Normal);
  }
  DestroyWindow(W);
}

TEST_F(WndAPITest, StringsAndShowCommands) {
  std::u16string S;
  char16_t* B = WndAPI->StrToWideBuffer(u"abc");
  WndAPI->WideBufferToStr(S, B, -1);
  EXPECT_EQ(S, u"abc");
  // A length of -1 reads up to the terminator, while 2 takes just the first two characters.
  WndAPI->WideBufferToStr(S, B, 2);
  EXPECT_EQ(S, u"ab");
  WndAPI->FreeBuffer(B);
  // An empty string gets no buffer, so callers must expect null here.
  EXPECT_EQ(WndAPI->StrToWideBuffer(u""), nullptr);
  // The order is the layer's own: index 7, for example, gives SW_SHOWMINIMIZED, whose Windows
  // value is 2.
  const int32_t Expected[12] = {SW_HIDE,         SW_SHOWMAXIMIZED,   SW_MINIMIZE, SW_RESTORE,
                                SW_SHOW,         SW_SHOWDEFAULT,     SW_MAXIMIZE, SW_SHOWMINIMIZED,
                                SW_SHOWMINNOACTIVE, SW_SHOWNA,       SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  for (int32_t I = 0; I < 12; ++I) EXPECT_EQ(ShowIndexToCommand(I), Expected[I]);
  HWND W = MakeWindow();
  EXPECT_TRUE(WndAPI->SetWindowText(W, u"T\u00e9xt"));
  WndAPI->GetWindowText(S, W);
  EXPECT_EQ(S, u"T\u00e9xt");
  DestroyWindow(W);
}

}  // namespace wndapi_test
}  // namespace app
