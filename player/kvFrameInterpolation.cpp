// The frame interpolator.
#include "player/kvFrameInterpolation.h"

#include <cstdint>

namespace app {

double TFrameInterpolator::Update(double X) {
  if (Hold || WarmUp > 0) {
    if (!Hold) --WarmUp;
    Predicted = X;
  } else {
    // Stops at the top instead of wrapping into "ring not yet full" after a year of frames.
    if (DeltaCount < INT32_MAX) ++DeltaCount;
    if (DeltaCount > RingSize) DeltaSum -= Deltas[static_cast<size_t>(DeltaIndex)];
    const double D = X - LastInput;
    DeltaSum += D;
    Deltas[static_cast<size_t>(DeltaIndex)] = D;
    DeltaIndex = (DeltaIndex + 1) % RingSize;
    if (DeltaCount > RingSize) {
      Predicted += DeltaSum * 0.03125;
      Predicted += (X - Predicted) * 0.16666666666666666;
    } else {
      Predicted = X;
    }
  }
  LastInput = X;
  if (ReleaseHold) {
    ReleaseHold = false;
    Hold = false;
  }
  return Predicted;
}

void TFrameInterpolator::SetHold(bool On) {
  if (On) {
    Hold = true;
    ReleaseHold = false;
  } else if (Hold) {
    ReleaseHold = true;
  }
}

}  // namespace app
