// Cursor kinds as system cursors; hiding the cursor; names that cannot load; cursors made from
// bitmaps.
#include "winapp/win/winMouseCursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"
#include "imaging/Imaging.h"
#include "imaging/SysImage.h"
#include "testsupport/CountingStore.h"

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

TEST(MouseCursor, ACursorFromAnOpaqueBitmapMasksNothingOut) {
  Initialize_imaging();
  // Opaque white: taken as its own mask, every pixel became a hole (or inverted screen).
  RefPtr<TDibBitmap> B = CreateDibBitmap(32, 32, 32);
  B->FillRect({0, 0, 32, 32}, 0xFFFFFFFFu);
  RefPtr<TImage> Image = SysImageFromBitmap(B, u"cursor");
  const int32_t Kind = CreateCursorFromBitmap(Image.Get(), TPoint{0, 0});
  ASSERT_GE(Kind, 1000);
  ICONINFO Info = {};
  ASSERT_TRUE(GetIconInfo(static_cast<HCURSOR>(CursorHandleOfKind(Kind)), &Info));
  ASSERT_NE(Info.hbmMask, nullptr);
  ASSERT_NE(Info.hbmColor, nullptr);
  BITMAP Mask = {};
  ASSERT_NE(GetObjectW(Info.hbmMask, sizeof(Mask), &Mask), 0);
  EXPECT_EQ(Mask.bmBitsPixel, 1);
  std::vector<uint8_t> Bits(static_cast<size_t>(Mask.bmWidthBytes) * static_cast<size_t>(Mask.bmHeight));
  ASSERT_EQ(GetBitmapBits(Info.hbmMask, static_cast<LONG>(Bits.size()), Bits.data()), static_cast<LONG>(Bits.size()));
  size_t SetBits = 0;
  for (uint8_t Byte : Bits) SetBits += static_cast<size_t>(__builtin_popcount(Byte));
  EXPECT_EQ(SetBits, 0u);
  DeleteObject(Info.hbmMask);
  DeleteObject(Info.hbmColor);
  FreeCursors();
}

// A cursor shows its picture at its own size, which its format bounds: a larger picture is
// fitted within 256 x 256 (made from its level covering that size), its hot spot moved with it.
TEST(MouseCursor, ALargePictureMakesACursorOfTheLargestSize) {
  Initialize_imaging();
  RefPtr<testsupport::TCountingStore> Large = New<testsupport::TCountingStore>(16384, 8192);
  RefPtr<TImage> Picture = New<TImage>(Large.Get());
  const int32_t Kind = CreateCursorFromBitmap(Picture.Get(), TPoint{8192, 4096});
  ASSERT_GE(Kind, 1000);
  for (int32_t Level : Large->Decoded) EXPECT_EQ(Level, 6) << "the level of 256 x 128";
  ICONINFO Info = {};
  ASSERT_TRUE(GetIconInfo(static_cast<HCURSOR>(CursorHandleOfKind(Kind)), &Info));
  BITMAP Color = {};
  ASSERT_NE(GetObjectW(Info.hbmColor, sizeof(Color), &Color), 0);
  EXPECT_EQ(Color.bmWidth, MaxCursorSide);
  EXPECT_EQ(Color.bmHeight, MaxCursorSide / 2);
  EXPECT_EQ(Info.xHotspot, 128u);
  EXPECT_EQ(Info.yHotspot, 64u);
  DeleteObject(Info.hbmMask);
  DeleteObject(Info.hbmColor);
  FreeCursors();
}

}  // namespace mouse_cursor_test
}  // namespace app
