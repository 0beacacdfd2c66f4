// The Windows side of input decoding: code pages of the keyboard and shift bits from the
// system's key state.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/win/WinApi.h"
#include "winapp/kvInputDecoders.h"
#include "winapp/win/winHooks.h"

namespace app {

// The registered "MSWHEEL_ROLLMSG" of older wheel drivers, delivered like WM_MOUSEWHEEL.
extern uint32_t WheelRollMessage;

// Receives whole wheel notches at a point in the window's client coordinates.
using TWheelMethod = Method<void(uint32_t Shift, int32_t X, int32_t Y, int32_t Steps)>;

// The decoders over a window message: true for the messages each one knows.
bool DecodeKeyMessage(const TMessageRec& Msg, TKeyMethod KeyMethod, TKeyDecoderState& State, bool Unicode);
bool DecodeMouseMessage(const TMessageRec& Msg, TMouseMethod MouseMethod);
bool DecodeWheelMessage(HWND Window, const TMessageRec& Msg, TWheelMethod WheelMethod);

// The ANSI code page of the current keyboard layout's language, cached per language.
uint32_t KeyboardCodePage();
// Codes of 256 and above pass through; lower ones are read in CodePage (glyphs for controls).
uint32_t CharToWide(int32_t Code, uint32_t CodePage);
// A TCodeToWideProc: the keyboard's ANSI code page, or the OEM code page.
uint32_t KeyboardCodeToWide(int32_t Code, bool Oem);
uint16_t KeyDataToShiftState(int64_t LParam);
uint32_t MouseKeysToShiftState(uint32_t MkFlags);

void Initialize_winInputDecoders();

}  // namespace app
