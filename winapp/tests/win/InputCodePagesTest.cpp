// Characters from code pages as the Alt-keypad composition and ANSI windows need them.
#include "winapp/win/winInputDecoders.h"

#include <gtest/gtest.h>

#include "winapp/kvInputDecoders.h"
#include "winapp/kvInputTypes.h"

namespace app {
namespace input_code_pages_test {

TEST(InputCodePages, CharToWide) {
  EXPECT_EQ(CharToWide(233, 1252), 0xE9u);
  EXPECT_EQ(CharToWide(0x80, 1252), 0x20ACu);
  EXPECT_EQ(CharToWide(233, 437), 0x398u);
  EXPECT_EQ(CharToWide(0x263A, 1252), 0x263Au);  // beyond a byte: passes through
  EXPECT_GT(KeyboardCodePage(), 0u);
}

TEST(InputCodePages, ShiftStateFromMouseFlags) {
  EXPECT_EQ(MouseKeysToShiftState(0x1 | 0x4 | 0x8) & 0x3E, uint32_t(ss_Left | ss_Shift | ss_Ctrl));
  EXPECT_EQ(MouseKeysToShiftState(0x2 | 0x10) & 0x7E, uint32_t(ss_Right | ss_Middle));
  EXPECT_EQ(KeyDataToShiftState(int64_t(1) << 29) & ss_Alt, ss_Alt);
}

}  // namespace input_code_pages_test
}  // namespace app
