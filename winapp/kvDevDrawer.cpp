#include "winapp/kvDevDrawer.h"

#include <algorithm>

namespace app {

void TDevDrawer::SetTarget(void* AWindow, const TRect& Rect) {
  Window = AWindow;
  Origin = {Rect.Left, Rect.Top};
  Size = {Rect.Width(), Rect.Height()};
}

void TDevDrawer::Invalidate(const TRect& Rect) {
  if (IsRectEmpty(DirtyRect)) {
    DirtyRect = IsRectEmpty(Rect) ? TRect() : Rect;
  } else if (!IsRectEmpty(Rect)) {
    DirtyRect = {std::min(DirtyRect.Left, Rect.Left), std::min(DirtyRect.Top, Rect.Top),
                 std::max(DirtyRect.Right, Rect.Right), std::max(DirtyRect.Bottom, Rect.Bottom)};
  }
}

void TDevDrawer::EndPaint(TRect& Rect) {
  Rect = DirtyRect;
  DirtyRect = TRect();
}

TRect TDevDrawer::GetBounds() const { return {Origin.X, Origin.Y, Origin.X + Size.Width, Origin.Y + Size.Height}; }

}  // namespace app
