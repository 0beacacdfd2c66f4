// Tells whether the pointer moved noticeably, and since when it has rested. The overlay uses it
// to show the navigation panel on movement and hide it after a rest; the input map to end
// screen-saver shows.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

// Moves shorter than this (the sum of both axes) are hand tremor, not movement.
inline constexpr int32_t MouseMoveThreshold = 6;

class TMouseMoveDetector : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t Count = 0;  // positions seen
  bool Reset = false;
  TPoint Pos;
  uint32_t LastMoveTick = 0;  // SysTimeMs at the last movement
  uint32_t IdleInterval = 0;  // ms; set by the user

  // True when (X, Y) lies at least MouseMoveThreshold from the last position taken; the first
  // position is only taken.
  bool MouseMoved(int32_t X, int32_t Y);
  // Idle: IsIdle answers true at once. Busy: the idle time starts again at the next IsIdle.
  void SetActive(bool Idle);
  bool IsIdle();
};

}  // namespace app
