/*
 * Keeps a filter's position within its duration and frees a transition's filter with its state.
 * Setup must precede SetPosition: while Duration is 0, every positive time becomes 0.
 */
#include "render3d/kvDrawFilterBase.h"

#include "foundation/kvFloatTypes.h"

namespace app {

void TDrawFilter::Setup(const TRect& ARect, float ADuration, float ASmoothWidth) {
  Rect = ARect;
  SmoothWidth = ASmoothWidth;
  Duration = ADuration;
  InvDuration = IsNonZero(ADuration) ? 1.0 / ADuration : 0.0;
  Position = 0;
}

void TDrawFilter::SetPosition(float Time) {
  if (Time < 0) Time = 0;
  else if (Time > Duration) Time = Duration;
  Position = Time;
}

void TTransitionState::Dispose() {
  Filter.Reset();
  inherited::Dispose();
}

}  // namespace app
