#include "winapp/win/winWindowLook.h"

#include "foundation/Lang.h"
#include "foundation/win/WinApi.h"

namespace app {

namespace {
using TDwmSetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
constinit HMODULE DwmLib = nullptr;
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
    DwmLib = LoadLibraryW(L"DWMAPI.DLL");
    if (DwmLib)
      DwmSetAttr = reinterpret_cast<TDwmSetWindowAttribute>(
          reinterpret_cast<void*>(GetProcAddress(DwmLib, "DwmSetWindowAttribute")));
    RegisterModuleFinalizer(&Finalize_winWindowLook);
  }
  const BOOL Value = Dark ? TRUE : FALSE;
  const HRESULT Hr = DwmSetAttr ? DwmSetAttr(static_cast<HWND>(Window), Attr, &Value, sizeof(Value)) : E_NOTIMPL;
  return Hr == S_OK;
}

void Finalize_winWindowLook() {
  if (DwmLib) FreeLibrary(DwmLib);
  DwmLib = nullptr;
  DwmSetAttr = nullptr;
  DwmLooked = false;
}

}  // namespace app
