/*
 * Measures movement from the last accepted position and rest as an unsigned tick difference, which
 * stays right when the millisecond counter wraps.
 */
#include "player/MouseMoveDetection.h"

#include <cstdlib>

#include "foundation/Clock.h"

namespace app {

bool TMouseMoveDetector::MouseMoved(int32_t X, int32_t Y) {
  const bool First = Count == 0;
  ++Count;
  if (First) {
    Pos = {X, Y};
    return false;
  }
  const int64_t D = std::llabs(int64_t(X) - Pos.X) + std::llabs(int64_t(Y) - Pos.Y);
  // Pos stays put here, so slow drift adds up: from (0, 0), (3, 0) is ignored but (6, 0) counts.
  if (D < MouseMoveThreshold) return false;
  Pos = {X, Y};
  LastMoveTick = SysTimeMs();
  return true;
}

void TMouseMoveDetector::SetActive(bool Idle) {
  Reset = !Idle;
  if (Idle) LastMoveTick = SysTimeMs() - IdleInterval - 1;
}

bool TMouseMoveDetector::IsIdle() {
  const uint32_t Now = SysTimeMs();
  if (Reset) {
    Reset = false;
    LastMoveTick = Now;
  }
  return IdleInterval < uint32_t(Now - LastMoveTick);
}

}  // namespace app
