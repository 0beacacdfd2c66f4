/*
 * Translates Win32 key, mouse and wheel messages into calls of the shared decoders and the
 * caller's methods, adding from the system's key state what a message does not carry. Key messages
 * travel with KeyboardCodeToWide, through which the decoder can turn character codes into wide
 * ones. Wheel deltas are accumulated first, and only whole steps reach the caller. Until
 * Initialize_winInputDecoders has run, WheelRollMessage is zero and WM_MOUSEWHEEL is the only
 * wheel message recognised.
 */
#include "winapp/win/winInputDecoders.h"

#include "foundation/win/WinApi.h"
#include "winapp/kvInputTypes.h"
#include "winapp/win/winWndAPI.h"

namespace app {

constinit uint32_t WheelRollMessage = 0;

namespace {
constinit LANGID CachedLanguage = 0;
constinit uint32_t CachedCodePage = 0;

// The high bit of the 16-bit state means pressed, which makes the value negative.
bool Down(int Vk) { return GetKeyState(Vk) < 0; }
}  // namespace

uint32_t KeyboardCodePage() {
  // The low word of a layout handle is its language id; thread 0 means the calling thread.
  const LANGID Lang = LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
  if (CachedCodePage != 0 && Lang == CachedLanguage) return CachedCodePage;
  wchar_t Buf[16] = {};
  uint32_t Cp = 0;
  if (GetLocaleInfoW(MAKELCID(Lang, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, Buf, 16) > 0)
    for (const wchar_t* P = Buf; *P >= L'0' && *P <= L'9'; ++P) Cp = Cp * 10 + uint32_t(*P - L'0');
  // The locale answers in decimal digits, so "1252" builds up as 1, 12, 125, 1252. A language
  // without an ANSI code page reports 0 and, like a failed query, falls back to the system's code
  // page.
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
  // Bit 29 of a key message tells whether Alt was down, so Alt comes from the message itself.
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
  // The MK_ flags have no bit for Alt or the Windows keys, so those are asked from the key state.
  if (Down(VK_MENU)) S |= ss_Alt;
  return S;
}

bool DecodeKeyMessage(const TMessageRec& Msg, TKeyMethod KeyMethod, TKeyDecoderState& State, bool Unicode) {
  // 0x103 is WM_DEADCHAR, an accent still waiting for its letter, so it is left out of the range.
  if (Msg.Message < wm_KeyDown || Msg.Message > wm_SysChar || Msg.Message == 0x103) return false;
  TKeyMessage K;
  K.Message = Msg.Message;
  K.WParam = static_cast<uint64_t>(Msg.WParam);
  K.LParam = static_cast<int64_t>(Msg.LParam);
  K.Shift = KeyDataToShiftState(K.LParam);
  // The low bit is the toggle state, not whether the key is pressed.
  K.NumLock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
  return DecodeKeyInput(K, KeyMethod, State, Unicode, &KeyboardCodeToWide);
}

bool DecodeMouseMessage(const TMessageRec& Msg, TMouseMethod MouseMethod) {
  const uint32_t Shift = MouseKeysToShiftState(LOWORD(Msg.WParam)) & 0xFF;
  return DecodeMouseInput(Msg.Message, static_cast<int64_t>(Msg.LParam), Shift, MouseMethod);
}

namespace {
// The button and modifier flags of a mouse message, read from the key state for messages
// that do not carry them.
uint32_t CurrentMouseKeys() {
  uint32_t Mk = 0;
  if (Down(VK_LBUTTON)) Mk |= MK_LBUTTON;
  if (Down(VK_RBUTTON)) Mk |= MK_RBUTTON;
  if (Down(VK_MBUTTON)) Mk |= MK_MBUTTON;
  if (Down(VK_SHIFT)) Mk |= MK_SHIFT;
  if (Down(VK_CONTROL)) Mk |= MK_CONTROL;
  return Mk;
}
}  // namespace

bool DecodeWheelMessage(HWND Window, const TMessageRec& Msg, TWheelMethod WheelMethod) {
  int32_t Delta;
  uint32_t MkFlags;
  if (Msg.Message == WM_MOUSEWHEEL) {
    // The cast keeps the sign: 0xFF88 is -120, a notch towards the user, not 65416.
    Delta = static_cast<int16_t>(HIWORD(Msg.WParam));
    MkFlags = LOWORD(Msg.WParam);
  } else if (WheelRollMessage != 0 && Msg.Message == WheelRollMessage) {
    // The old drivers' message carries the whole delta and no key flags.
    Delta = static_cast<int32_t>(Msg.WParam);
    MkFlags = CurrentMouseKeys();
  } else {
    return false;
  }
  const int32_t Steps = AccumulateWheel(Delta);
  // Less than a whole step so far: nothing is reported, but the message still counts as
  // recognised.
  if (Steps == 0) return true;
  // Wheel messages carry screen coordinates, which are negative left of or above the primary
  // monitor, hence the signed casts.
  POINT P = {static_cast<int16_t>(LOWORD(Msg.LParam)), static_cast<int16_t>(HIWORD(Msg.LParam))};
  ScreenToClient(Window, &P);
  if (WheelMethod) WheelMethod(MouseKeysToShiftState(MkFlags) & 0xFF, P.x, P.y, Steps);
  return true;
}

void Initialize_winInputDecoders() {
  // The id doubles as the start-up flag; if registration returned 0, a later call tries again.
  if (WheelRollMessage != 0) return;
  Initialize_winWndAPI();
  WheelRollMessage = WndAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG");
}

}  // namespace app
