// Rectangle lists.
#include "foundation/kvRectUtils.h"

#include <algorithm>

namespace app {

// Keeps a growing list of non-empty integer rectangles for point tests, and shifts, intersects and
// joins single rectangles. Right and Bottom lie just outside a rectangle, so two that only share
// an edge do not meet. Add turns empty rectangles away and fills Items up to Count; Contains looks
// no further than Count.
void TRectList::Clear() {
  Items = std::vector<TRect>();
  Count = 0;
}

int32_t TRectList::Add(const TRect& R) {
  if (R.Left >= R.Right || R.Top >= R.Bottom) return -1;
  // Items grows ahead of need (4, 8, 16 ...), so slots from Count on are spare and hold no
  // rectangle of the list.
  if (Count >= Length(Items)) Items.resize(Items.empty() ? 4 : Items.size() * 2);
  Items[static_cast<size_t>(Count)] = R;
  return Count++;
}

bool TRectList::Contains(int32_t X, int32_t Y) const {
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& R = Items[static_cast<size_t>(I)];
    if (R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom) return true;
  }
  return false;
}

void OffsetRectBy(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Top += DY;
  R.Right += DX;
  R.Bottom += DY;
}

bool IsRectEmpty(const TRect& R) { return R.Left >= R.Right || R.Top >= R.Bottom; }

// (0,0,10,10) and (10,0,20,10) give Left = Right = 10, which is empty and becomes the all-zero
// rectangle; RectsMeet relies on that.
TRect IntersectRects(const TRect& A, const TRect& B) {
  const TRect R{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  return IsRectEmpty(R) ? TRect() : R;
}

TRect UnionRects(const TRect& A, const TRect& B) {
  if (IsRectEmpty(A)) return IsRectEmpty(B) ? TRect() : B;
  if (IsRectEmpty(B)) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

bool RectsMeet(const TRect& A, const TRect& B) { return !IsRectEmpty(IntersectRects(A, B)); }

bool RectInside(const TRect& Inner, const TRect& Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

TRect MoveRect(const TRect& R, TPoint By) { return {R.Left + By.X, R.Top + By.Y, R.Right + By.X, R.Bottom + By.Y}; }

}  // namespace app
