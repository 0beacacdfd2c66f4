// The drawer's transitions (slide effects and filtered slides) and masked items.
#include "render3d/DrawerTransitions.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvRectUtils.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/DrawerPostFilters.h"
#include "render3d/DrawerSupport.h"

namespace app {

using namespace drawer;

namespace {

// What the threshold mode passes as 1 / softness when there is no softness: a hard edge at the
// threshold (mask values are 8-bit, so any slope far above 255 is a step).
constexpr float HardEdgeSlope = 1.0e6f;

// The mode the content and the mask combine in: numbers outside the four combine as a threshold.
TMaskMode CombineModeOf(TMaskMode Mode) {
  // The switch has no default, so a number outside the enumeration, such as one cast from stored
  // data, passes through to the final return.
  switch (Mode) {
    case TMaskMode::Alpha:
    case TMaskMode::NormalMap:
    case TMaskMode::ChromaMap:
    case TMaskMode::Threshold: return Mode;
  }
  return TMaskMode::Threshold;
}

// The threshold's window for Progress and Softness (both percent): it slides from above the
// brightest mask value to below the darkest as the progress runs from 0 to 100.
TThresholdConstants ThresholdConstants(double Progress, double Softness) {
  // Softness 20 at Progress 50 gives O = 0.2 and T = 1 - 1.2 x 0.5 = 0.4, so the window is 0.4 to
  // 0.6 with slope 5. At progress 0 it is 1 to 1.2, and at 100 it is -0.2 to 0; the factor 1 + O
  // is what carries the whole window past both ends.
  const double O = Softness * 0.01, F = Progress * 0.01;
  const double T = 1 - (1 + O) * F;
  // Zero softness divides to infinity. The result is tested after narrowing to float, because a
  // tiny softness can give a slope that is finite only as a double.
  const double Slope = 1 / O;
  return {float(T), float(T + O), std::isfinite(float(Slope)) ? float(Slope) : HardEdgeSlope, 0};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transitions

void TDrawerTransitions::TileCallback(const TRect&) {
  if (TileSlide) Drawer.DrawItem(TileSlide, TileCamera);
}

// The effecter's callback receives nothing but a rectangle, so the slide and its camera travel to
// TileCallback through the members. The guard clears the slide on return, as the pointer is not
// owned.
TEffController* TDrawerTransitions::RenderSlideToTile(TDrawItem* Slide, bool ExtendEdges,
                                                      const TScreenCamera& Camera) {
  TileSlide = Slide;
  TileCamera = Drawer.MakeTargetCamera(Camera);
  ScopeExit Forget([this] { TileSlide = nullptr; });
  return Drawer.Effecter->RenderSlide(BindMethod<&TDrawerTransitions::TileCallback>(this), ExtendEdges);
}

void TDrawerTransitions::DrawTransition(TDrawItem* SlideA, TDrawItem* SlideB, TTransitionState* State,
                                        const TScreenCamera& Camera, const TFloatPoint& ContentSize) {
  const TRect& V = Camera.Viewport;
  // CamB is the incoming slide's camera: the content size centred in the viewport. A 1440 wide
  // slide in a 1920 wide viewport starting at 0 gets origin X = (1920 - 1440) x 0.5 = 240.
  TScreenCamera CamB = Camera;
  CamB.Size = ContentSize;
  CamB.Origin = {float(V.Left) + (float(V.Width()) - ContentSize.X) * 0.5f,
                 float(V.Top) + (float(V.Height()) - ContentSize.Y) * 0.5f};
  if (!State) {
    Drawer.DrawItem(SlideA, Camera);
    return;
  }
  if (!SlideA || !SlideB) {  // nothing to change between: the slide there is drawn as it stands
    Drawer.DrawItem(SlideB ? SlideB : SlideA, SlideB ? CamB : Camera);
    return;
  }
  const TFloatRect& View = Camera.View;
  const TRect R{Round32(View.Left), Round32(View.Top), Round32(View.Right), Round32(View.Bottom)};
  TDrawFilter* F = State->Filter;
  // The filter lives on between frames and is remade when the rounded view changes. A slide-effect
  // filter is kept whatever the view, and two empty rectangles count as equal even if their
  // coordinates differ.
  const bool Keep = F && (Is<TSlideEffFilter>(F) || F->TargetRect == R ||
                          (IsRectEmpty(F->TargetRect) && IsRectEmpty(R)));
  if (!Keep) {
    State->Filter.Reset();
    State->Filter = State->CreateFilter(R, SlideB);
    if (State->Filter) State->Filter->TargetRect = R;
    F = State->Filter;
  }
  if (F) F->SetPosition(float(State->Position));
  // Without the effecter (no transition library) a filter has nothing to draw through.
  if (!F || !Drawer.Effecter || State->Position < 0 || State->Position >= F->Duration) {
    // The valid positions are half open: at exactly Duration, or below 0, the incoming slide is
    // drawn directly and the filter is bypassed.
    Drawer.DrawItem(SlideB, CamB);
    return;
  }
  RefPtr<TDrawFilter> Hold = F;  // a slide's drawing must not free the filter under us
  if (auto* SF = dynamic_cast<TSlideEffFilter*>(F)) DrawSlideEffect(SF, SlideA, SlideB, Camera, CamB, R, ContentSize);
  else DrawFilteredSlides(F, SlideA, SlideB, Camera, CamB);
}

// Both slides are rendered into targets first and then shown together by one drawing of the
// filter's effect item. The targets stay acquired until that drawing is over.
void TDrawerTransitions::DrawSlideEffect(TSlideEffFilter* SF, TDrawItem* SlideA, TDrawItem* SlideB,
                                         const TScreenCamera& Camera, const TScreenCamera& CamB, const TRect& R,
                                         const TFloatPoint& ContentSize) {
  TTransitionEffecter* Effecter = Drawer.Effecter;
  Effecter->AcquireTargets(true);
  ScopeExit Release([Effecter] { Effecter->ReleaseTargets(); });
  {
    // The mode and the flag hold only while the two slides render into their targets. On leaving
    // the block the modes go to 0, not to an earlier value, and this happens before the effect
    // item is drawn.
    SlideA->SlideEffectMode = SlideB->SlideEffectMode = SF->SlideMode;
    Drawer.RenderingSlideTargets = true;
    ScopeExit Done([this, SlideA, SlideB] {
      TileSlide = nullptr;
      Drawer.RenderingSlideTargets = false;
      SlideA->SlideEffectMode = SlideB->SlideEffectMode = 0;
    });
    TileSlide = SlideA;
    TileCamera = Drawer.MakeTargetCamera(Camera);
    // The outgoing slide's view is moved to the target's corner: an effect area from (100, 50) to
    // (900, 650) becomes the view 0, 0, 800, 600. The incoming slide keeps the view its own target
    // camera gives it.
    TileCamera.View = {0, 0, float(R.Width()), float(R.Height())};
    Effecter->RenderToTarget(BindMethod<&TDrawerTransitions::TileCallback>(this));
    Effecter->SwapSlides();
    TileSlide = SlideB;
    TileCamera = Drawer.MakeTargetCamera(CamB);
    Effecter->RenderToTarget(BindMethod<&TDrawerTransitions::TileCallback>(this));
    // The second swap brings the selection back to where it was before the first, so the next
    // frame starts with the outgoing slide in the same target.
    Effecter->SwapSlides();
  }
  SF->SetProgress(float(SF->Progress()));
  SF->CopyBackground(SlideA, SlideB);
  SF->AttachSlideTargets(Effecter);
  // Declared after Release, this guard runs before it: the filter lets go of the targets before
  // they return to their pools.
  ScopeExit Detach([SF] { SF->DetachSlideTargets(); });
  // An effect area without size keeps the last scale rather than dividing by zero.
  if (R.Width() > 0) Drawer.ScaleX = double(ContentSize.X) / R.Width();
  if (R.Height() > 0) Drawer.ScaleY = double(ContentSize.Y) / R.Height();
  if (SF->EffectItem) Drawer.DrawItem(SF->EffectItem, CamB);
}

// Slides go through the one target in turn, so each must be drawn before the next is rendered over
// it. The filter's SlideOrder decides which slides are shown, in what order, and which bypass the
// filter.
void TDrawerTransitions::DrawFilteredSlides(TDrawFilter* F, TDrawItem* SlideA, TDrawItem* SlideB,
                                            const TScreenCamera& Camera, const TScreenCamera& CamB) {
  RefPtr<TEffectItem> E = New<TEffectItem>();
  E->Filter = F;
  TTransitionEffecter* Effecter = Drawer.Effecter;
  Effecter->AcquireTargets(false);
  ScopeExit Release([Effecter] { Effecter->ReleaseTargets(); });
  auto Show = [&](TDrawItem* X, const TScreenCamera& C) {
    E->Tile = RenderSlideToTile(X, F->ExtendEdges, C);
    Drawer.DrawItem(E, T3DDrawer::MakeCenteredCamera(C));
  };
  const bool Late = !(F->Progress() < 0.5);  // a NaN counts as late
  const bool Reversed = F->Reverse;
  const float Half = F->Duration * 0.5f;
  switch (F->SlideOrder()) {
    // One slide is shown per frame: forward, the outgoing one below half progress and the incoming
    // one from half on. In the first half the hidden slide is prepared ahead, with half the
    // duration, for its turn.
    case TSlideOrder::Flip:
      if (!Late) {
        Show(Reversed ? SlideB : SlideA, Reversed ? CamB : Camera);
        (Reversed ? SlideA : SlideB)->PrepareFrame(&Drawer, Half, Half);
      } else {
        Show(Reversed ? SlideA : SlideB, Reversed ? Camera : CamB);
      }
      break;
    case TSlideOrder::Swap:
      // Both slides are drawn and the later one covers the earlier. Forward, the outgoing slide is
      // on top until half progress and the incoming one after it; Reverse exchanges the two
      // halves.
      if (Late != Reversed) {
        Show(SlideA, Camera);
        Show(SlideB, CamB);
      } else {
        Show(SlideB, CamB);
        Show(SlideA, Camera);
      }
      break;
    case TSlideOrder::Push:
      // Reversed, the incoming slide lies plain underneath and only the outgoing one passes
      // through the filter.
      if (Reversed) {
        Drawer.DrawItem(SlideB, CamB);
        Show(SlideA, Camera);
        break;
      }
      E->Tile = RenderSlideToTile(SlideA, F->ExtendEdges, Camera);
      {
        // MirrorSlide acts as a toggle: the guard's second call undoes the first at the end of the
        // block, so the incoming slide below is drawn unmirrored.
        F->MirrorSlide();
        ScopeExit Restore([F] { F->MirrorSlide(); });
        Drawer.DrawItem(E, T3DDrawer::MakeCenteredCamera(Camera));
      }
      Show(SlideB, CamB);
      break;
    case TSlideOrder::Overlay:
      if (Reversed) {
        Drawer.DrawItem(SlideB, CamB);
        Show(SlideA, Camera);
      } else {
        Drawer.DrawItem(SlideA, Camera);
        Show(SlideB, CamB);
      }
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Masked items

void TDrawerTransitions::DrawMaskedItems(TDrawItem* Mask, TDrawItem* Content, TImage* Pattern, double Opacity,
                                         TMaskMode Mode, const TFloatPoint& MapScale, const T3DPoint& ChromaShift) {
  if (Drawer.GetDeviceLevel() == 0) return;
  T3DScreen* Screen = Drawer.Screen;
  // A copy is needed, since the target passes and the combining step change the screen's camera,
  // and S is both their source and what is restored at the end.
  const TScreenCamera S = Screen->Camera;
  const TFloatPoint ViewOrigin{float(S.Viewport.Left), float(S.Viewport.Top)};
  RefPtr<TRenderTargetTexture> C = Drawer.GeneralPool->Acquire(Screen);
  {
    TTargetScope Into(Drawer, C, 0);
    if (!Into) return;
    const int32_t PW = Pattern ? Pattern->Params.Width : 0, PH = Pattern ? Pattern->Params.Height : 0;
    if (PW > 0 && PH > 0) {  // a pattern without size is left out
      Drawer.SetViewCamera({0, 0});
      // Tiles cover the whole allocated texture. With a texture 1920 wide and a pattern 500 wide,
      // LastI = 1919 / 500 + 1 = 4, and the tile before that one already spans 1500 to 2000, past
      // the right edge.
      const int32_t LastI = (C->TexSize.X - 1) / PW + 1, LastJ = (C->TexSize.Y - 1) / PH + 1;
      for (int32_t I = 0; I <= LastI; ++I)
        for (int32_t J = 0; J <= LastJ; ++J)
          Drawer.DrawImage(Pattern, {float(PW * I), float(PH * J), 0}, {0, 0}, UnitX, UnitY, DefaultDrawParams);
    }
    Drawer.DrawItem(Content, Drawer.MakeTargetCamera(S));
  }
  // The mask: alpha or luminance over black (the threshold's in 16 bits a channel), else normals
  // over the flat normal.
  const bool OverBlack = Mode == TMaskMode::Alpha || Mode == TMaskMode::Threshold;
  TRenderTargetManager* MaskPool = Mode == TMaskMode::Threshold ? Drawer.AccumPool.Get() : Drawer.GeneralPool.Get();
  RefPtr<TRenderTargetTexture> M = MaskPool->Acquire(Screen);
  T3DTexture* MaskDevice = M->GetDeviceTexture();
  // Returning here is possible without a pop because the mask target has not been pushed yet.
  if (!MaskDevice) return;
  Screen->SetRenderTarget(MaskDevice, 0, 0, int32_t(Mode) > 0);
  Screen->Clear(OverBlack ? OpaqueBlack : FlatNormal, true);
  {
    ScopeExit Pop([this] { Drawer.PopTarget(); });  // pushed by hand: its depth flag is the mode's
    Drawer.DrawItem(Mask, Drawer.MakeTargetCamera(S));
  }
  // From here on each return puts the caller's camera back. Both targets are already popped, so
  // the final quad lands in the target that was current on entry.
  ScopeExit Restore([Screen, &S] { Screen->SetCamera(S); });
  const TMaskMode Combine = CombineModeOf(Mode);
  const TDrawerShaders& Shaders = Drawer.Shaders;
  TShader* Shader = nullptr;
  uint32_t Color = White;
  TFloatPoint Scale{0, 0};
  switch (Combine) {
    case TMaskMode::NormalMap:
    case TMaskMode::ChromaMap:
      // This replaces C with its enlarged copy and sets the camera, so it must come before the
      // rectangles of C are taken for the quad.
      if (!PrepareDisplacement(C, Content, MapScale, S, Scale)) return;
      Shader = Combine == TMaskMode::NormalMap ? Shaders.NormalMap : Shaders.ChromaMap;
      Color = WhiteWithAlpha(Round32(Opacity * 2.55));
      break;
    case TMaskMode::Alpha:
      Shader = Shaders.Premul3;
      // Opacity is a percentage: 40 becomes alpha 102. It has to stay within 0 to 100, as
      // WhiteWithAlpha keeps only the low eight bits.
      Color = WhiteWithAlpha(Round32(Opacity * 2.55));
      break;
    case TMaskMode::Threshold: Shader = Shaders.PremulInterval; break;
  }
  // Selected only after PrepareDisplacement, whose own drawing must not go through the combining
  // shader. The constants follow while the shader is selected.
  TShaderScope Select(Drawer, Shader);
  switch (Combine) {
    case TMaskMode::NormalMap: Drawer.SetShaderConstants(TNormalMapConstants{Scale.X, Scale.Y, {0, 0}}); break;
    case TMaskMode::ChromaMap:
      Drawer.SetShaderConstants(
          TChromaMapConstants{Scale.X, Scale.Y, {0, 0}, ChromaShift.X, ChromaShift.Y, ChromaShift.Z, 0});
      break;
    case TMaskMode::Alpha: break;
    // In this mode Opacity carries the progress and MapScale.X the softness, both in percent; the
    // quad's colour stays opaque white.
    case TMaskMode::Threshold: Drawer.SetShaderConstants(ThresholdConstants(Opacity, MapScale.X)); break;
  }
  if (Combine == TMaskMode::Alpha || Combine == TMaskMode::Threshold) Drawer.SetViewCamera(ViewOrigin);
  // The order is fixed: the mask is the first texture and the content the second, with the
  // rectangles matching.
  TCustomTexture* Two[2] = {M.Get(), C.Get()};
  const TFloatRect Rects[2] = {WholeOf(M), WholeOf(C)};
  Screen->DrawColoredQuad(Two, 2, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, Color, Color, Color, Color);
}

bool TDrawerTransitions::PrepareDisplacement(RefPtr<TRenderTargetTexture>& C, TDrawItem* Content,
                                             const TFloatPoint& MapScale, const TScreenCamera& S, TFloatPoint& Scale) {
  T3DScreen* Screen = Drawer.Screen;
  const TFloatPoint ViewOrigin{float(S.Viewport.Left), float(S.Viewport.Top)};
  const float VW = float(Drawer.ViewRect.Width()), VH = float(Drawer.ViewRect.Height());
  const TFloatRect& V = S.View;
  const bool ScreenAspect = Content->UsesScreenAspect();
  // The four strips frame the view without overlapping. For a view of 100, 50, 900, 750 in 1000 x
  // 800, left and right take the full height, while top and bottom span only X 100 to 900. They
  // are drawn from the original content, before C is replaced.
  if (ScreenAspect) {
    // What lies outside the view is shown undisplaced.
    const TFloatRect Strips[4] = {{0, 0, V.Left, VH}, {V.Left, 0, V.Right, V.Top}, {V.Right, 0, VW, VH},
                                  {V.Left, V.Bottom, V.Right, VH}};
    for (const TFloatRect& Strip : Strips) {
      if (IsFloatRectEmpty(Strip)) continue;
      Drawer.SetRectCamera(Strip, ViewOrigin);
      Screen->DrawTexture(C, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(C));
    }
  }
  // The displacement as a fraction of the texture, scaled by view over content size: a view 800
  // wide, MapScale.X 40, a texture 1600 wide and S.Size.X 1600 give 800 x 0.025 / 1600 = 0.0125,
  // which is 20 texels.
  const float SX = FloatRectWidth(V) * (MapScale.X / float(C->TexSize.X)) / S.Size.X;
  const float SY = FloatRectHeight(V) * (MapScale.Y / float(C->TexSize.Y)) / S.Size.Y;
  const TFloatRect Clip{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f), std::min(V.Right, VW), std::min(V.Bottom, VH)};
  RefPtr<TRenderTargetTexture> E = Drawer.GeneralPool->Acquire(Screen);
  {
    TTargetScope Into(Drawer, E, 0);
    if (!Into) return false;
    TNormalMapEnlargeFilter* Enlarge = Drawer.PostFilters->NormalMapFilter;
    // The reach is the larger displacement of the two axes, turned back into texels, so the
    // continued edges suffice for both.
    Enlarge->SetParams(std::max(float(C->TexSize.Y) * SY, float(C->TexSize.X) * SX), Drawer.ViewRect, Clip);
    Enlarge->Apply(C, Drawer.MakeTargetCamera(S));
  }
  // Done after the scope has closed, as C was the filter's source until then. On the failure path
  // above, C keeps the original content.
  C = std::move(E);
  // With the strips already drawn, the caller's quad is limited to the clip; otherwise it covers
  // the whole view. This camera is left set for that quad.
  if (ScreenAspect) Drawer.SetRectCamera(Clip, ViewOrigin);
  else Drawer.SetViewCamera(ViewOrigin);
  Scale = {SX, SY};
  return true;
}

}  // namespace app
