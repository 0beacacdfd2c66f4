// The filter of a custom transition: the transition is itself a slide of the effect library,
// whose pictures may show the outgoing and the incoming slide as rendered by the effecter and
// whose background may be taken from either slide. The drawer renders both slides into the
// effecter's slide targets and then draws the effect slide, which plays from its start to its
// end while the transition runs.
#pragma once

#include <cstdint>

#include "render3d/DrawManager3D3.h"
#include "show/kvQorSlideUtils3.h"

namespace app {

class TIniSection;

class TRealSlideFilter : public TSlideEffFilter {
  using inherited = TSlideEffFilter;

public:
  // 0 the effect slide keeps its own background; 1 it takes the outgoing slide's, 2 the
  // incoming slide's; 3 the outgoing one with the incoming one faded in over it.
  int32_t CustomEffBg = 0;
  float Progress = 0;
  RefPtr<TSlideProducer> EffectProducer;  // made for the effect slide, over the show's host

  explicit TRealSlideFilter(TIniSection* Node);

  void Draw(TEffController*) override {}  // the drawer draws EffectItem instead
  void AttachSlideTargets(TTransitionEffecter* Effecter) override;
  void DetachSlideTargets() override;
  void PrepareSlide(T3DDrawer* Drawer) override;
  void SetProgress(float P) override;
  void CopyBackground(TDrawItem* SlideA, TDrawItem* SlideB) override;

  TQorSlide* EffectSlide() const;

protected:
  void Dispose() override;
};

// The filter of a custom transition into Context (a slide) from the effect's slide Node; a
// cross-fade without a node, or when the effect slide cannot be read (the reason is logged).
RefPtr<TDrawFilter> CreateSlideEffectFilter(TDrawItem* Context, TIniSection* Node);

// Installs CreateSlideEffectFilter as the transition library's custom-effect hook.
void Initialize_QorSlideEffect();

}  // namespace app
