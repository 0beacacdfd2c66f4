// Native form windows: the window styles that follow a form's border style, icons, state and
// flags.
#pragma once

#include <cstdint>

namespace app {

// Bits of Style and ExStyle that follow the form; others are left as the window has them.
inline constexpr uint32_t FormOwnedStyleBits = 0x86CF0000u;
inline constexpr uint32_t FormOwnedExStyleBits = 0x10180u;

// Style and ExStyle of a form window; a border style beyond 6 is an assertion failure.
void ComputeWindowStyles(uint8_t WindowState, uint8_t BorderStyle, uint8_t BorderIcons, bool Visible,
                         bool StayOnTop, uint32_t& Style, uint32_t& ExStyle);

}  // namespace app
