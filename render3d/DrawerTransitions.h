// The drawer's transitions and masked items. A transition renders the slides into the
// effecter's targets and shows them through its filter: a slide-effect filter through its own
// item after both slides were rendered, any other filter slide by slide in the order it asks
// for. A masked item renders its content and its mask into targets of their own and combines
// them as an alpha mask, a normal-map or chroma displacement, or a moving threshold.
#pragma once

#include "render3d/DrawManager3D3.h"

namespace app {

// Behind T3DDrawer's DrawTransition, RenderSlideToTile and DrawMaskedItems. UI thread.
class TDrawerTransitions {
public:
  // Per transition frame: the slide the effecter's tile callback draws (not owned; null outside
  // a transition) and its camera.
  TDrawItem* TileSlide = nullptr;
  TScreenCamera TileCamera;

  explicit TDrawerTransitions(T3DDrawer& ADrawer) : Drawer(ADrawer) {}
  TDrawerTransitions(const TDrawerTransitions&) = delete;
  TDrawerTransitions& operator=(const TDrawerTransitions&) = delete;

  void DrawTransition(TDrawItem* SlideA, TDrawItem* SlideB, TTransitionState* State, const TScreenCamera& Camera,
                      const TFloatPoint& ContentSize);
  TEffController* RenderSlideToTile(TDrawItem* Slide, bool ExtendEdges, const TScreenCamera& Camera);
  void DrawMaskedItems(TDrawItem* Mask, TDrawItem* Content, TImage* Pattern, double Opacity, TMaskMode Mode,
                       const TFloatPoint& MapScale, const T3DPoint& ChromaShift);

private:
  T3DDrawer& Drawer;

  void TileCallback(const TRect& Clip);
  void DrawSlideEffect(TSlideEffFilter* SF, TDrawItem* SlideA, TDrawItem* SlideB, const TScreenCamera& Camera,
                       const TScreenCamera& CamB, const TRect& R, const TFloatPoint& ContentSize);
  void DrawFilteredSlides(TDrawFilter* F, TDrawItem* SlideA, TDrawItem* SlideB, const TScreenCamera& Camera,
                          const TScreenCamera& CamB);
  // The displacement modes: C (the content) becomes its copy with edges continued past the view,
  // the camera is set for it, and Scale is the displacement in texture units; false when no
  // target could be had.
  bool PrepareDisplacement(RefPtr<TRenderTargetTexture>& C, TDrawItem* Content, const TFloatPoint& MapScale,
                           const TScreenCamera& S, TFloatPoint& Scale);
};

}  // namespace app
