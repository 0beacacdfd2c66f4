/*
 * Gathers invalidated areas into one bounding rectangle, so two distant corners also dirty
 * everything between them, until EndPaint hands it out and starts afresh.
 */
#include "winapp/kvDevDrawer.h"

namespace app {

void TDevDrawer::SetTarget(void* AWindow, const TRect& Rect) {
  Window = AWindow;
  Origin = {Rect.Left, Rect.Top};
  Size = {Rect.Width(), Rect.Height()};
}

void TDevDrawer::Invalidate(const TRect& Rect) { DirtyRect = UnionRects(DirtyRect, Rect); }

void TDevDrawer::EndPaint(TRect& Rect) {
  Rect = DirtyRect;
  DirtyRect = TRect();
}

TRect TDevDrawer::GetBounds() const { return {Origin.X, Origin.Y, Origin.X + Size.Width, Origin.Y + Size.Height}; }

}  // namespace app
