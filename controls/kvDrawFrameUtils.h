// Small value types of the frame tree: the rectangle helpers that the clip and paint passes
// use (with the inverted rectangle as the result of an empty intersection), the shared device
// clip TClipRef, and the records that carry mouse and key input to drawn controls.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "winapp/kvInputTypes.h"

namespace app {

// The zero rectangle, and the inverted one: what an empty intersection yields.
inline constexpr TRect ZeroRect{0, 0, 0, 0};
inline constexpr TRect InvertedRect{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};

// Left >= Right or Top >= Bottom.
bool IsEmptyRect(const TRect& R);
// A := A and B; an empty result becomes InvertedRect. True when the result is not empty.
bool IntersectRect(TRect& A, const TRect& B);
// B empty: A unchanged; A empty: A := B; else the bounding rectangle of both.
void UnionRect(TRect& A, const TRect& B);
void OffsetRect(TRect& R, TPoint By);
void ClearRect(TRect& R);

// The device rectangle that clips a frame, shared by every frame with an equal clip. Counted
// by the frames that hold it (not a TRefObject): taking adds one, dropping at 0 frees it.
class TClipRef {
public:
  int32_t Count = 0;
  TRect Rect;

  explicit TClipRef(const TRect& ARect) : Rect(ARect) {}
};

// A new clip for the caller, counted once.
TClipRef* NewClipRef(const TRect& Rect);
// Adds a holder; returns Clip.
TClipRef* TakeClipRef(TClipRef* Clip);
// Drops the holder's count (freeing the clip at 0) and clears the holder; null does nothing.
void DropClipRef(TClipRef*& Clip);
// False for null; true when the rectangles are equal or both empty.
bool ClipRefEquals(const TClipRef* Clip, const TRect& Rect);

// The buttons that take the mouse's capture while held.
inline bool IsCaptureButton(TMouseButton Button) {
  return Button == TMouseButton::Left || Button == TMouseButton::Right || Button == TMouseButton::Middle;
}

// Kinds of TKeyboardData.
inline constexpr uint8_t kk_Up = 0;
inline constexpr uint8_t kk_Down = 1;
inline constexpr uint8_t kk_Char = 2;

// The records of the drawn controls; the native form layer has records of the same names with
// other fields, so these live in a namespace of their own.
namespace kvDrawFrameUtils {

class TMouseData : public TRefObject {
  using inherited = TRefObject;

public:
  TMouseKind Kind = TMouseKind::Move;
  uint8_t Shift = 0;  // ss_ bits of kvInputTypes
  TMouseButton Button = TMouseButton::None;  // None for moves and wheel events
  TWheelRecord Wheel;  // the form's wheel record during wheel events; cleared for button events
  TPoint Pos;          // in the coordinates of the frame being served
  TPoint ScreenPos;
  int32_t HitResult = 0;  // what the HitTest that chose the target answered
  bool Captured = false;
  TMouseButton CapturedButton = TMouseButton::None;
  int32_t CaptureHitResult = 0;
  int32_t Cursor = 0;  // the cursor kind the controls want; handed back to the form

  // Every field but Pos and Cursor.
  void Assign(const TMouseData* Source);
};

class TKeyboardData : public TRefObject {
  using inherited = TRefObject;

public:
  uint16_t Key = 0;  // virtual-key code, or a UTF-16 unit for characters
  uint8_t Shift = 0;
  uint8_t Kind = kk_Up;
  bool Handled = false;  // set by whoever consumes the key
};

}  // namespace kvDrawFrameUtils

}  // namespace app
