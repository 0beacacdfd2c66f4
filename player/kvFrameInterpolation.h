// Smoothing of the show clock. The music clock follows the sound output and advances in uneven
// steps; drawing with it directly makes motion jitter. The interpolator predicts each frame's
// time from the mean step of the last 32 frames and pulls the prediction one sixth of the way
// towards the measured clock. It passes the measured time through during its first 16 updates
// and while held (the engine holds it while the clock stands).
#pragma once

#include <array>
#include <cstdint>

#include "foundation/SysObj.h"

namespace app {

class TFrameInterpolator : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t RingSize = 32;

  double Predicted = 0;  // the last returned time
  int32_t WarmUp = 16;   // updates still to pass through
  double LastInput = 0;
  std::array<double, RingSize> Deltas{};
  int32_t DeltaCount = 0;  // steps recorded so far; keeps counting past RingSize
  int32_t DeltaIndex = 0;  // next ring slot
  double DeltaSum = 0;     // sum of the steps in the ring
  bool Hold = false;
  bool ReleaseHold = false;  // clear Hold after the next update

  // The smoothed time for the measured time X.
  double Update(double X);
  // On: pass through from now on. Off: the hold ends after the next Update, not at once.
  void SetHold(bool On);
};

}  // namespace app
