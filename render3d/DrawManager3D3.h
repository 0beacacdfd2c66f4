// The nodes the drawer draws: every show object, the engine's root item and the transition
// wrapper are draw items. An item has no geometry of its own here; the drawer asks it which
// effects it wants (blur or sharpen, opacity of the composed item, colour grading) and then
// lets it draw itself through the drawer. Also the base of the transition filters that render
// both slides into the effecter's targets and show them through an item of their own.
#pragma once

#include <climits>
#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DObjects.h"
#include "render3d/TransitionEffecter.h"
#include "render3d/kvDrawFilter.h"

namespace app {

class T3DDrawer;
class TRenderTargetTexture;

// How an item's picture is graded: Mode 0 not at all, 1 through volume lookups, any other value
// through 2D (per-channel row) lookups; Amount mixes from the first lookup (0) to the second (1).
struct TColorGradeRec {
  float Amount = 0;
  TTextureObject* Lut1 = nullptr;  // not owned; either may be null
  TTextureObject* Lut2 = nullptr;
  uint8_t Mode = 0;
};

// The Filtering of image drawing parameters: nearest samples with point filtering, the others
// bilinearly.
enum TFilteringMode : uint8_t { fm_Nearest = 0, fm_Bilinear = 1, fm_Default = 2 };

// Pass bounds that any quad widens.
inline constexpr TRect EmptyPassBounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

class TDrawItem : public TRefObject {
  using inherited = TRefObject;

public:
  // The drawer's scratch state of the item's effect passes.
  TRenderTargetTexture* PassTarget = nullptr;  // not owned; set only while a sharpen pass renders
  TRect PassBounds;        // screen pixels covered by the quads of the item's last blur pass
  bool InPass = false;     // a blur or sharpen pass of the item runs (it must not start again)
  TScreenCamera SharpenCamera, BlurCamera;
  bool Changed = false;         // a parameter changed since the last drawn frame
  bool ContentChanged = false;  // the content changed (a new video frame)
  // While a slide-effect transition renders the slides into the effecter's targets: the
  // filter's SlideMode; 0 otherwise.
  uint8_t SlideEffectMode = 0;

  // The answers of one item must not change while the drawer draws it.
  virtual bool NeedsRedraw() { return Changed || ContentChanged; }
  // Above 0 blurs, below 0 sharpens.
  virtual float GetBlur() { return 0.0f; }
  virtual float GetOpacity() { return 100.0f; }  // percent
  virtual bool IsNestedOpacity() { return false; }
  virtual bool IsNestedColorisation() { return false; }
  virtual bool UsesScreenAspect() { return false; }
  virtual int32_t GetBlurMode() { return 1; }
  virtual double GetBlurParam() { return 0.5; }
  virtual double GetBlurAngle() { return 0.0; }  // radians
  virtual TColorGradeRec GetColorGrade(T3DDrawer*) { return {}; }
  // Draws the item's pictures and children through Drawer.
  virtual void Draw(T3DDrawer* Drawer) = 0;
  virtual void PrepareFrame(T3DDrawer*, double, double) {}
};

// Shows a transition: draws the slide rendered into the effecter's tile through the filter.
// Everything but Draw keeps the defaults, so the drawer never wraps a transition in an effect
// pass.
class TEffectItem : public TDrawItem {
  using inherited = TDrawItem;

public:
  TDrawFilter* Filter = nullptr;   // not owned
  TEffController* Tile = nullptr;  // not owned

  void Draw(T3DDrawer*) override;
};

// A transition filter that renders both slides into the effecter's slide targets and then
// shows them through EffectItem.
class TSlideEffFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  uint8_t SlideMode = 0;  // copied to SlideEffectMode of both slides while they are rendered
  RefPtr<TDrawItem> EffectItem;  // drawn by the drawer after AttachSlideTargets

  // The filter's item draws the slides rendered into Effecter's two slide targets.
  virtual void AttachSlideTargets(TTransitionEffecter* Effecter) = 0;
  virtual void DetachSlideTargets() = 0;
  // Called by the slide while it prepares a slide whose transition uses the filter.
  virtual void PrepareSlide(T3DDrawer* Drawer) = 0;
  virtual void SetProgress(float Progress) = 0;  // 0 .. 1
  // SlideA is the outgoing slide, SlideB the incoming one.
  virtual void CopyBackground(TDrawItem* SlideA, TDrawItem* SlideB) = 0;

protected:
  void Dispose() override;
};

}  // namespace app
