// The base of every transition filter: a progress value over a duration, the rectangle the
// filter was set up for, and the drawing of the current picture through the tiles of an effect
// controller. The filters themselves (cross-fade, shapes, movers, 3D effects, the slide-effect
// filter of the show model) derive from it in the libraries above the renderer; the drawer knows
// only this base.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

// The effect controller of the transition library, whose tiles turn a filter's triangles into
// device geometry.
class TEffController;

class TDrawFilter : public TRefObject {
  using inherited = TRefObject;

public:
  // Times are in one unit of the caller's choice (the program uses milliseconds); only the
  // ratio Position / Duration matters here.
  float Duration = 0;
  double InvDuration = 0;  // 1 / Duration; 0 when Duration is 0 or too small to invert
  float Position = 0;      // within [0, Duration]
  float SmoothWidth = 0;   // pixels: width of the soft edge
  TRect Rect;              // as given to Setup
  // The outgoing slide is shown through the filter over the incoming one, and shapes sweep
  // backwards.
  bool Reverse = false;
  // The drawer continues the rendered slide's last column and row one pixel outward, so that a
  // moved slide pulls in no transparent pixels at its edges.
  bool ExtendEdges = false;
  // The rectangle the filter was made for: the drawer writes it after creation and makes the
  // filter again when its rectangle changes.
  TRect TargetRect;

  // Stores the rectangle, the soft edge and the duration, and starts at position 0.
  virtual void Setup(const TRect& ARect, float ADuration, float ASmoothWidth);
  // Position := Time clamped to [0, Duration]; a NaN is kept.
  virtual void SetPosition(float Time);
  // Emits the current picture through Controller's tiles; nothing for a null controller.
  virtual void Draw(TEffController* Controller) = 0;

  // Position x InvDuration: 0 at the start, 1 at the end.
  double Progress() const { return Position * InvDuration; }
};

}  // namespace app
