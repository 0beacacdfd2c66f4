#include "winapp/win/winWindowLook.h"

#include "foundation/Lang.h"
#include "foundation/kvLibUtils.h"
#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"

namespace app {

namespace {
using TDwmSetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
constinit void* DwmLib = nullptr;
constinit bool DwmLooked = false;
constinit TDwmSetWindowAttribute DwmSetAttr = nullptr;

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
}  // namespace

void PremultiplyLayeredPixels(uint32_t* Pixels, int32_t Count, uint8_t Alpha) {
  for (int32_t I = 0; I < Count; ++I) {
    const uint32_t P = Pixels[I];
    // Scaled by 255, not 256, so that opaque stays opaque when nothing fades the window.
    const uint32_t A = (P >> 24) * Alpha / 255;
    uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
    if (A < 255) {
      R = R * A / 255;
      G = G * A / 255;
      B = B * A / 255;
    }
    Pixels[I] = (A << 24) | (R << 16) | (G << 8) | B;
  }
}

uint32_t DarkTitleBarAttribute(bool IsNT, uint32_t Major, uint32_t Build) {
  if (!IsNT || Major < 10 || Build < 17763) return 0;
  return Build > 19040 ? 20 : 19;
}

bool SetDarkTitleBar(void* Window, bool Dark) {
  OSVERSIONINFOW V = {};
  V.dwOSVersionInfoSize = sizeof(V);
  // GetVersionEx reports what the manifest allows; the kernel's own answer is the real one.
  auto GetVer = reinterpret_cast<TRtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (!GetVer || GetVer(&V) != 0) return false;
  const uint32_t Attr =
      DarkTitleBarAttribute(V.dwPlatformId == VER_PLATFORM_WIN32_NT, V.dwMajorVersion, V.dwBuildNumber);
  if (Attr == 0) return false;
  if (!DwmLooked) {
    DwmLooked = true;
    DwmLib = LoadLib(u"DWMAPI.DLL");
    DwmSetAttr = reinterpret_cast<TDwmSetWindowAttribute>(GetLibProc(DwmLib, "DwmSetWindowAttribute"));
    RegisterModuleFinalizer(&Finalize_winWindowLook);
  }
  const BOOL Value = Dark ? TRUE : FALSE;
  const HRESULT Hr = DwmSetAttr ? DwmSetAttr(static_cast<HWND>(Window), Attr, &Value, sizeof(Value)) : E_NOTIMPL;
  return Hr == S_OK;
}

bool UpdateLayeredForm(void* Window, TBitmap* Bitmap, uint8_t Alpha, bool ClickThrough) {
  HWND W = static_cast<HWND>(Window);
  // Only the two bits of the layered look change: the window's other extended styles (drop
  // target, taskbar button, the form's own) belong to others.
  constexpr LONG_PTR Owned = WS_EX_LAYERED | WS_EX_TRANSPARENT;
  const LONG_PTR ExStyle = (GetWindowLongPtrW(W, GWL_EXSTYLE) & ~Owned) | WS_EX_LAYERED |
                           (ClickThrough ? WS_EX_TRANSPARENT : 0);
  SetLastError(0);
  // Zero is also the answer when the old style was zero; only a recorded error is a refusal.
  if (SetWindowLongPtrW(W, GWL_EXSTYLE, ExStyle) == 0 && GetLastError() != 0) return false;
  if (!Bitmap || Bitmap->Width <= 0 || Bitmap->Height <= 0) return false;
  RefPtr<TDibBitmap> Dib = CreateDibBitmap(Bitmap->Width, Bitmap->Height, 32);
  Dib->CopyFrom(Bitmap);
  for (int32_t Y = 0; Y < Dib->Height; ++Y)
    PremultiplyLayeredPixels(reinterpret_cast<uint32_t*>(Dib->Row8(Y)), Dib->Width, Alpha);
  RECT R;
  if (!GetWindowRect(W, &R)) return false;
  POINT Dest = {R.left, R.top};
  SIZE Size = {Bitmap->Width, Bitmap->Height};
  POINT Src = {0, 0};
  BLENDFUNCTION Blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(W, nullptr, &Dest, &Size, static_cast<HDC>(Dib->DIB->DC), &Src, 0, &Blend,
                             ULW_ALPHA) != 0;
}

void Finalize_winWindowLook() {
  UnloadLib(DwmLib);
  DwmLib = nullptr;
  DwmSetAttr = nullptr;
  DwmLooked = false;
}

}  // namespace app
