// Integer rectangles: lists of them for text layout and hit-testing, and the tests and
// intersections drawing clips with.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

struct TRectList {
  std::vector<TRect> Items;  // its length is the capacity
  int32_t Count = 0;

  void Clear();
  // Appends R and returns its index; -1 and nothing added when R is empty.
  int32_t Add(const TRect& R);
  // Some rectangle has Left <= X < Right and Top <= Y < Bottom.
  bool Contains(int32_t X, int32_t Y) const;
};

void OffsetRectBy(TRect& R, int32_t DX, int32_t DY);
TRect MoveRect(const TRect& R, TPoint By);

// A rectangle with Left >= Right or Top >= Bottom is empty; every empty result below is the
// all-zero rectangle.
bool IsRectEmpty(const TRect& R);
// The common part of A and B.
TRect IntersectRects(const TRect& A, const TRect& B);
// The smallest rectangle holding A and B; an empty one adds nothing.
TRect UnionRects(const TRect& A, const TRect& B);
bool RectsMeet(const TRect& A, const TRect& B);
bool RectInside(const TRect& Inner, const TRect& Outer);

// A rectangle list as an object, for attaching to other objects (bitmap-store tags).
class TRectListWrapper : public TRefObject {
  using inherited = TRefObject;

public:
  TRectList List;

  explicit TRectListWrapper(TRectList AList) : List(std::move(AList)) {}
};

}  // namespace app
