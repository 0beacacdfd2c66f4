// Cursor kinds as system cursors; hiding the cursor; names that cannot load.
#include "winapp/win/winMouseCursor.h"

#include <gtest/gtest.h>

#include "foundation/win/WinApi.h"

namespace app {
namespace mouse_cursor_test {

TEST(MouseCursor, KindsToSystemCursors) {
  const uintptr_t Expected[] = {(uintptr_t)IDC_ARROW,    (uintptr_t)IDC_SIZEWE,   (uintptr_t)IDC_SIZENS,
                                (uintptr_t)IDC_IBEAM,    (uintptr_t)IDC_HAND,     (uintptr_t)IDC_CROSS,
                                (uintptr_t)IDC_SIZENESW, (uintptr_t)IDC_SIZENWSE, (uintptr_t)IDC_SIZEALL,
                                (uintptr_t)IDC_WAIT};
  for (int32_t K = 0; K <= 9; ++K) EXPECT_EQ(CursorKindToSystemId(K), Expected[K]) << K;
  EXPECT_EQ(CursorKindToSystemId(500), (uintptr_t)IDC_ARROW);
  EXPECT_EQ(CursorKindToSystemId(-5), (uintptr_t)IDC_ARROW);
  EXPECT_EQ(CursorKindToSystemId(-1), 0u);
  EXPECT_EQ(CursorKindToSystemId(1000), 0u);
}

TEST(MouseCursor, MinusOneHidesAndRepeatingIsANoOp) {
  SetCursorKind(0);
  EXPECT_NE(GetCursor(), nullptr);
  EXPECT_TRUE(SetCursorKind(-1));
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_TRUE(SetCursorKind(-1));
  EXPECT_FALSE(SetCursorKind(1005));  // no such custom cursor
  EXPECT_EQ(LoadCursorByName(u"Z:\\no\\such\\file.cur"), 0);
  SetCursorKind(0);
  EXPECT_TRUE(SetCursorKind(0));
  FreeCursors();
}

}  // namespace mouse_cursor_test
}  // namespace app
