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
class TDrawItem;

// The order in which the drawer draws the two slides of a transition through a filter: the
// incoming slide shown over the outgoing one, a card turned over (one slide at a time, changing
// at half time), two slides swapping places (their order changing at half time), or the outgoing
// slide pushed out by the incoming one (the filter mirrored while it shows the outgoing slide).
enum class TSlideOrder : uint8_t { Overlay, Flip, Swap, Push };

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

  virtual TSlideOrder SlideOrder() const { return TSlideOrder::Overlay; }
  // Mirrors a push filter so that it shows the outgoing slide; a second call restores it.
  virtual void MirrorSlide() {}
};

// The transition of one slide as the drawer sees it (the transition library's slide transition
// record derives from it): the drawer keeps the filter made for the current view in it between
// frames. Times are in ms.
class TTransitionState : public TRefObject {
  using inherited = TRefObject;

public:
  double Duration = 0;   // ms
  float SmoothLine = 0;  // the soft-edge parameter handed to the filter factory
  double Position = 0;   // ms since the transition began, written by the engine every frame
  // The filter made for the current target rectangle; the drawer replaces it.
  RefPtr<TDrawFilter> Filter;

  // A new filter for Rect (null when the transition makes none); SlideB is the incoming slide.
  virtual RefPtr<TDrawFilter> CreateFilter(const TRect& Rect, TDrawItem* SlideB) = 0;

protected:
  void Dispose() override;
};

}  // namespace app
