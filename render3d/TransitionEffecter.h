// What the drawer knows of the transition effecter: the render targets into which it renders
// the outgoing and incoming slides, and the controller through whose tiles a transition filter
// then draws them. The effecter itself lives in the transition library, which installs its
// constructor in TransitionEffecterFactory at start-up; the renderer never depends on it.
#pragma once

#include <climits>
#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

class T3DScreen;
class TEffController;
class TRenderTargetManager;
class TRenderTargetTexture;

// Draws the slide into the current target; Clip is the part of the effect area the view shows
// (EmptyEffectClip when none).
using TEffectRenderCallback = Method<void(const TRect& Clip)>;

// The clip handed to a render callback when the effect area does not meet the view.
inline constexpr TRect EmptyEffectClip{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

class TTransitionEffecter : public TRefObject {
  using inherited = TRefObject;

public:
  TRect EffectRect;  // the area the slides are rendered for, screen pixels
  TRect ViewRect;    // the drawer's view

  // Sizes the effecter's own targets and its tile grid to Rect.
  virtual void SetRect(const TRect& Rect) = 0;
  void SetViewRect(const TRect& Rect) { ViewRect = Rect; }

  // Takes the missing slide targets: with Both, the two slide targets from the drawer's pool;
  // otherwise only target 0, from the effecter's own pool. Targets already held stay.
  virtual void AcquireTargets(bool Both) = 0;
  // Gives both slide targets back to the pools that made them.
  virtual void ReleaseTargets() = 0;
  // Slide target 0 (outgoing) or 1 (incoming); any other index fails an assertion.
  virtual TRenderTargetTexture* GetSlideTarget(int32_t Index) = 0;
  // Toggles which slide target RenderToTarget fills.
  virtual void SwapSlides() = 0;
  // Renders through Callback into the current slide target, cleared to transparent black.
  virtual void RenderToTarget(TEffectRenderCallback Callback) = 0;
  // Renders through Callback into slide target 0, cleared to opaque black, continues its last
  // column and row one pixel outward when asked, and returns the controller a filter draws it
  // through.
  virtual TEffController* RenderSlide(TEffectRenderCallback Callback, bool ExtendEdges) = 0;
};

using TTransitionEffecterFactory = RefPtr<TTransitionEffecter> (*)(T3DScreen* Screen, TRenderTargetManager* SharedPool);

// Null until the transition library starts.
extern constinit TTransitionEffecterFactory TransitionEffecterFactory;

// The effecter of the installed factory; null when none is installed.
RefPtr<TTransitionEffecter> CreateTransitionEffecter(T3DScreen* Screen, TRenderTargetManager* SharedPool);

}  // namespace app
