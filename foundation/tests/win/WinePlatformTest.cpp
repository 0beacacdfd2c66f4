// Proves that the Windows tests run a real Windows API: under Wine with a virtual display, a
// hidden window is created and the system answers questions about it.
#include <gtest/gtest.h>

#include "foundation/win/WinApi.h"

#include <string>

namespace {

LRESULT CALLBACK PlatformProbeWndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_USER + 7) return static_cast<LRESULT>(W * 2 + L);
  return DefWindowProcW(Wnd, Msg, W, L);
}

}  // namespace

TEST(WindowsPlatform, HiddenWindowAnswersThroughTheWindowApi) {
  const wchar_t* ClassName = L"PlatformProbeWindow";
  WNDCLASSW Cls = {};
  Cls.lpfnWndProc = &PlatformProbeWndProc;
  Cls.hInstance = GetModuleHandleW(nullptr);
  Cls.lpszClassName = ClassName;
  ASSERT_NE(RegisterClassW(&Cls), 0);

  HWND Wnd = CreateWindowExW(0, ClassName, L"probe", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200,
                             nullptr, nullptr, Cls.hInstance, nullptr);
  ASSERT_NE(Wnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(Wnd));

  wchar_t Buf[64] = {};
  ASSERT_GT(GetClassNameW(Wnd, Buf, 64), 0);
  EXPECT_EQ(std::wstring(Buf), ClassName);
  EXPECT_EQ(SendMessageW(Wnd, WM_USER + 7, 20, 2), 42);

  RECT R = {};
  ASSERT_TRUE(GetWindowRect(Wnd, &R));
  EXPECT_EQ(R.right - R.left, 300);
  EXPECT_EQ(R.bottom - R.top, 200);

  EXPECT_TRUE(DestroyWindow(Wnd));
  EXPECT_FALSE(IsWindow(Wnd));
  UnregisterClassW(ClassName, Cls.hInstance);
}

TEST(WindowsPlatform, VirtualDisplayHasAScreen) {
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  HDC Screen = GetDC(nullptr);
  ASSERT_NE(Screen, nullptr);
  EXPECT_GE(GetDeviceCaps(Screen, BITSPIXEL), 24);
  ReleaseDC(nullptr, Screen);
}
