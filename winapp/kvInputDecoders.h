// Decoding of keyboard and wheel messages into the program's own input calls: key actions with
// one set of shift bits, characters composed with Alt and the numeric keypad, wheel notches.
// The message is given by its parts, so the decoding is the same for every window.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "winapp/kvInputTypes.h"

namespace app {

// One per window, kept by the caller.
struct TKeyDecoderState {
  int32_t AltCode = 0;
  int32_t AltMode = 0;  // 0 idle, 1 Alt pressed, 2 composing (ANSI), 3 composing (OEM)
  uint8_t LastAction = 0;
  bool Consumed = false;
};

using TKeyMethod = Method<void(uint16_t Shift, uint16_t& Key, int32_t Action)>;
// A code of the keyboard's ANSI code page (Oem false) or of the OEM code page, as UTF-16.
using TCodeToWideProc = uint32_t (*)(int32_t Code, bool Oem);

inline constexpr uint32_t wm_KeyDown = 0x100, wm_KeyUp = 0x101, wm_Char = 0x102, wm_SysKeyDown = 0x104,
                          wm_SysKeyUp = 0x105, wm_SysChar = 0x106;

struct TKeyMessage {
  uint32_t Message = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  uint16_t Shift = 0;    // shift bits of the key message
  bool NumLock = true;   // whether NumLock is on (the keypad without it gives navigation keys)
};

// True for the six key messages; the method consumes a key by setting it to 0.
bool DecodeKeyInput(const TKeyMessage& Msg, TKeyMethod KeyMethod, TKeyDecoderState& State, bool Unicode,
                    TCodeToWideProc CodeToWide);

// The character of an Alt+keypad code: code-page 437 glyphs for 1..32, the code page for
// 33..255, 0 for anything else.
uint32_t AltCodeToChar(int32_t Code, int32_t AltMode, TCodeToWideProc CodeToWide);

using TMouseMethod = Method<void(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action)>;

// True for the mouse messages 0x200..0x209; X and Y are the signed 16-bit halves of LParam,
// Shift the caller's shift bits of the message. A double click is delivered as a button-down
// first, then as the double click.
bool DecodeMouseInput(uint32_t Message, int64_t LParam, uint32_t Shift, TMouseMethod MouseMethod);

// Shared by all windows: the wheel delta not yet delivered as whole notches.
extern int32_t WheelRemainder;
// Adds Delta; the whole notches (120 each) now complete, the rest stays for later.
int32_t AccumulateWheel(int32_t Delta);

}  // namespace app
