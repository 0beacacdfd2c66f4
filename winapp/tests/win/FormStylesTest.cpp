// The window styles of each border style, with icons, state and flags.
#include "winapp/win/winForms.h"

#include <gtest/gtest.h>

#include "foundation/kxExceptions.h"

namespace app {
namespace form_styles_test {

struct TCase {
  uint8_t State, Border, Icons;
  bool Visible, OnTop;
  uint32_t Style, ExStyle;
};

// Sysmenu 0x80000, minimise box 0x20000, maximise box 0x10000, visible 0x10000000,
// minimise 0x20000000, maximise 0x01000000; control parent 0x10000, topmost 8, help 0x400.
const TCase Cases[] = {
    {0, 0, 7, false, false, 0x80000000u, 0x10000u},
    {0, 1, 7, false, false, 0x06C40000u | 0xB0000u, 0x10100u},
    {0, 2, 7, false, false, 0x06C40000u | 0xB0000u, 0x10180u},
    {0, 3, 7, false, false, 0x06C40000u | 0xB0000u, 0x10180u},
    {0, 4, 15, false, false, 0x80800000u, 0x10100u},
    {0, 5, 7, false, false, 0x00C00000u | 0xA0000u, 0x10100u},
    {0, 6, 7, false, false, 0x00C00000u | 0x80000u, 0x10100u},
    {0, 1, 6, false, false, 0x06C40000u, 0x10100u},           // no system menu: no boxes
    {0, 1, 9, false, false, 0x06C40000u | 0x80000u, 0x10500u},  // help button
    {2, 1, 7, true, true, 0x06C40000u | 0xB0000u | 0x10000000u | 0x01000000u, 0x10108u},
    {3, 0, 0, true, false, 0x80000000u | 0x10000000u | 0x20000000u | 0x01000000u, 0x10000u},
};

TEST(FormStyles, TableOfBorderStyles) {
  for (const TCase& C : Cases) {
    uint32_t S = 0, E = 0;
    ComputeWindowStyles(C.State, C.Border, C.Icons, C.Visible, C.OnTop, S, E);
    EXPECT_EQ(S, C.Style) << int(C.Border) << " " << int(C.Icons);
    EXPECT_EQ(E, C.ExStyle) << int(C.Border) << " " << int(C.Icons);
    EXPECT_EQ(S & ~(FormOwnedStyleBits | 0x31000000u), 0u);  // visible, minimised, maximised aside
    EXPECT_EQ(E & ~(FormOwnedExStyleBits | 0x408u), 0u);
  }
  uint32_t S = 0, E = 0;
  EXPECT_THROW(ComputeWindowStyles(0, 7, 7, false, false, S, E), EAssertionFailed);
}

}  // namespace form_styles_test
}  // namespace app
