// GDI fonts from the portable font record: the screen's resolution and the LOGFONTW of a face,
// size and style.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/win/WinApi.h"

namespace app {

// The screen's pixels per inch, horizontally and vertically.
void GetScreenDpi(int32_t& DpiX, int32_t& DpiY);

// Fills LogFont for Name at Size points on a Dpi screen (style bits of TFontParams). A face name
// of 32 or more characters does not fit the record: "Arial" is used instead and the result is
// false.
bool MakeLogFont(LOGFONTW& LogFont, int32_t Dpi, const std::u16string& Name, float Size, uint8_t Style);

}  // namespace app
