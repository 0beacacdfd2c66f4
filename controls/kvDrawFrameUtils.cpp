/*
 * Does rectangle arithmetic in which a rectangle without area counts as empty, counts the holders
 * of shared clip rectangles, and copies mouse records. The clip helpers work in pairs: a count
 * gained through NewClipRef or TakeClipRef is given back through DropClipRef, and the last holder
 * to go deletes the clip.
 */
#include "controls/kvDrawFrameUtils.h"

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

bool IsEmptyRect(const TRect& R) { return IsRectEmpty(R); }

bool IntersectRect(TRect& A, const TRect& B) {
  A.Left = std::max(A.Left, B.Left);
  A.Top = std::max(A.Top, B.Top);
  A.Right = std::min(A.Right, B.Right);
  A.Bottom = std::min(A.Bottom, B.Bottom);
  if (!IsEmptyRect(A)) return true;
  // The rectangles (0, 0, 10, 10) and (20, 0, 30, 10) give Left 20 and Right 10; such a leftover
  // is replaced, so that empty results all look alike.
  A = InvertedRect;
  return false;
}

void UnionRect(TRect& A, const TRect& B) {
  if (IsEmptyRect(B)) return;
  if (IsEmptyRect(A)) {
    A = B;
    return;
  }
  A.Left = std::min(A.Left, B.Left);
  A.Top = std::min(A.Top, B.Top);
  A.Right = std::max(A.Right, B.Right);
  A.Bottom = std::max(A.Bottom, B.Bottom);
}

void OffsetRect(TRect& R, TPoint By) { OffsetRectBy(R, By.X, By.Y); }

void ClearRect(TRect& R) { R = ZeroRect; }

TClipRef* NewClipRef(const TRect& Rect) { return TakeClipRef(new TClipRef(Rect)); }

TClipRef* TakeClipRef(TClipRef* Clip) {
  if (Clip) ++Clip->Count;
  return Clip;
}

void DropClipRef(TClipRef*& Clip) {
  // The holder is cleared first, so it cannot keep a pointer to a deleted clip.
  TClipRef* C = std::exchange(Clip, nullptr);
  if (!C) return;
  --C->Count;
  APP_ASSERT(C->Count >= 0);
  if (C->Count == 0) delete C;
}

bool ClipRefEquals(const TClipRef* Clip, const TRect& Rect) {
  if (!Clip) return false;
  return Clip->Rect == Rect || (IsEmptyRect(Clip->Rect) && IsEmptyRect(Rect));
}

namespace kvDrawFrameUtils {

void TMouseData::Assign(const TMouseData* Source) {
  Kind = Source->Kind;
  Shift = Source->Shift;
  Button = Source->Button;
  Wheel = Source->Wheel;
  ScreenPos = Source->ScreenPos;
  HitResult = Source->HitResult;
  Captured = Source->Captured;
  CapturedButton = Source->CapturedButton;
  CaptureHitResult = Source->CaptureHitResult;
}

}  // namespace kvDrawFrameUtils

}  // namespace app
