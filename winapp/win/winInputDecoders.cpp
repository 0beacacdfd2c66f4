#include "winapp/win/winInputDecoders.h"

#include "foundation/win/WinApi.h"
#include "winapp/kvInputTypes.h"

namespace app {

namespace {
constinit LANGID CachedLanguage = 0;
constinit uint32_t CachedCodePage = 0;

bool Down(int Vk) { return GetKeyState(Vk) < 0; }
}  // namespace

uint32_t KeyboardCodePage() {
  const LANGID Lang = LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
  if (CachedCodePage != 0 && Lang == CachedLanguage) return CachedCodePage;
  wchar_t Buf[16] = {};
  uint32_t Cp = 0;
  if (GetLocaleInfoW(MAKELCID(Lang, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, Buf, 16) > 0)
    for (const wchar_t* P = Buf; *P >= L'0' && *P <= L'9'; ++P) Cp = Cp * 10 + uint32_t(*P - L'0');
  if (Cp == 0) Cp = GetACP();
  CachedLanguage = Lang;
  CachedCodePage = Cp;
  return Cp;
}

uint32_t CharToWide(int32_t Code, uint32_t CodePage) {
  if (Code >= 256 || Code < 0) return static_cast<uint32_t>(Code);
  const char C = static_cast<char>(Code);
  wchar_t W = 0;
  if (MultiByteToWideChar(CodePage, MB_USEGLYPHCHARS, &C, 1, &W, 1) != 1) return 0;
  return W;
}

uint32_t KeyboardCodeToWide(int32_t Code, bool Oem) { return CharToWide(Code, Oem ? GetOEMCP() : KeyboardCodePage()); }

uint16_t KeyDataToShiftState(int64_t LParam) {
  uint16_t S = 0;
  if (Down(VK_LWIN) || Down(VK_RWIN)) S |= ss_Cmd;
  if (Down(VK_SHIFT)) S |= ss_Shift;
  if (LParam & (1 << 29)) S |= ss_Alt;
  if (Down(VK_CONTROL)) S |= ss_Ctrl;
  return S;
}

uint32_t MouseKeysToShiftState(uint32_t MkFlags) {
  uint32_t S = 0;
  if (Down(VK_LWIN) || Down(VK_RWIN)) S |= ss_Cmd;
  if (MkFlags & MK_SHIFT) S |= ss_Shift;
  if (MkFlags & MK_CONTROL) S |= ss_Ctrl;
  if (MkFlags & MK_LBUTTON) S |= ss_Left;
  if (MkFlags & MK_RBUTTON) S |= ss_Right;
  if (MkFlags & MK_MBUTTON) S |= ss_Middle;
  if (Down(VK_MENU)) S |= ss_Alt;
  return S;
}

}  // namespace app
