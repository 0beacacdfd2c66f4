// The Windows side of input decoding: code pages of the keyboard and shift bits from the
// system's key state.
#pragma once

#include <cstdint>

namespace app {

// The ANSI code page of the current keyboard layout's language, cached per language.
uint32_t KeyboardCodePage();
// Codes of 256 and above pass through; lower ones are read in CodePage (glyphs for controls).
uint32_t CharToWide(int32_t Code, uint32_t CodePage);
// A TCodeToWideProc: the keyboard's ANSI code page, or the OEM code page.
uint32_t KeyboardCodeToWide(int32_t Code, bool Oem);
uint16_t KeyDataToShiftState(int64_t LParam);
uint32_t MouseKeysToShiftState(uint32_t MkFlags);

}  // namespace app
