// The drawer's post filters and whole-frame operations: scene target, layers, blur layers,
// motion blur.
#include "render3d/DrawerPostFilters.h"

#include <algorithm>

#include "foundation/kvRectUtils.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/DrawerSupport.h"

namespace app {

using namespace drawer;

// Redirects whole stretches of drawing into pooled targets and draws the result back. Scene
// target, blur layer and motion blur each have a begin that saves the camera and pushes a target,
// and an end that pops it before drawing from it. A null target member means that nothing was
// pushed, and the end then does nothing. Pushes stack up in Drawer, so the pairs have to close in
// the reverse order of opening. Motion blur has a step in between, AccumulateMotionBlur, which
// builds up the picture that the end shows.
TDrawerPostFilters::TDrawerPostFilters(T3DDrawer& ADrawer) : Drawer(ADrawer) {}

TDrawerPostFilters::~TDrawerPostFilters() = default;

// Makes only the filters that are missing, so it can be called again, for instance after Release.
void TDrawerPostFilters::MakeFilters(T3DScreen* Screen) {
  if (!BlurFilter) BlurFilter = New<TBlurFilter>(Screen);
  if (!DirectionBlurFilter) DirectionBlurFilter = New<TDirectionBlurFilter>(Screen);
  if (!NormalMapFilter) NormalMapFilter = New<TNormalMapEnlargeFilter>(Screen);
}

// MakeFilters must have run: the three filters are used here without a null check. Each gets the
// pool before its Prepare.
void TDrawerPostFilters::PrepareFilters(const RefPtr<TRenderTargetManager>& Pool) {
  TPostFilter* const Filters[3] = {BlurFilter.Get(), DirectionBlurFilter.Get(), NormalMapFilter.Get()};
  for (TPostFilter* F : Filters) {
    F->Pool = Pool;
    F->Prepare();
  }
}

void TDrawerPostFilters::Release() {
  BlurFilter.Reset();
  DirectionBlurFilter.Reset();
  NormalMapFilter.Reset();
  SceneTarget.Reset();
  BlurLayerTarget.Reset();
  MotionAccum.Reset();
  MotionPrev.Reset();
}

void TDrawerPostFilters::BeginSceneTarget() {
  T3DScreen* Screen = Drawer.Screen;
  SceneCamera = Screen->Camera;
  SceneTarget = Drawer.GeneralPool->Acquire(Screen);
  // Left pushed until EndSceneTarget, which pops it.
  if (!Drawer.PushTarget(SceneTarget, 0)) SceneTarget.Reset();
}

void TDrawerPostFilters::EndSceneTarget(float Amount) {
  if (!SceneTarget) return;  // nothing was pushed
  // Moving it out leaves SceneTarget null, so a second call returns at once, while T keeps the
  // texture for the unsharp draw.
  RefPtr<TRenderTargetTexture> T = std::move(SceneTarget);
  Drawer.PopTarget();
  const TRect& V = Drawer.ViewRect;
  Drawer.UnsharpDraw(T, LetterboxRect(Drawer.Frame.AspectSize, {V.Width(), V.Height()}), Amount, SceneCamera);
  Drawer.Screen->SetCamera(SceneCamera);
}

RefPtr<TRenderTargetTexture> TDrawerPostFilters::BeginLayer() {
  RefPtr<TRenderTargetTexture> T = Drawer.GeneralPool->Acquire(Drawer.Screen);
  const bool Pushed = Drawer.PushTarget(T, 0);  // popped by EndLayer
  // Failed pushes are recorded too, so nested layers stay matched. After a push that worked and
  // one that failed, the first EndLayer pops nothing and the second pops the outer target.
  LayerPushes.push_back(Pushed);
  return Pushed ? T : nullptr;
}

void TDrawerPostFilters::EndLayer() {
  if (LayerPushes.empty()) return;
  const bool Pushed = LayerPushes.back();
  LayerPushes.pop_back();
  if (Pushed) Drawer.PopTarget();
}

void TDrawerPostFilters::DrawLayer(RefPtr<TRenderTargetTexture> Layer, uint8_t Opacity, const TScreenCamera& Camera) {
  if (!Layer) return;
  // The opacity is lent to the texture for this one draw and put back below, so the caller can
  // draw the layer again.
  const uint8_t Kept = Layer->Opacity;
  Layer->Opacity = Opacity;
  Drawer.SetViewCamera({float(Camera.Viewport.Left), float(Camera.Viewport.Top)});
  {
    TShaderScope Select(Drawer, Drawer.Shaders.Premul4);
    Drawer.Screen->DrawTexture(Layer, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(Layer));
  }
  Layer->Opacity = Kept;
}

void TDrawerPostFilters::BeginBlurLayer() {
  // Blur layers don't nest: a begin while one is open is ignored, and the first EndBlurLayer
  // closes it.
  if (BlurLayerTarget) return;
  T3DScreen* Screen = Drawer.Screen;
  BlurBounds = EmptyPassBounds;
  BlurLayerCamera = Screen->Camera;
  BlurLayerTarget = Drawer.GeneralPool->Acquire(Screen);
  if (!Drawer.PushTarget(BlurLayerTarget, 0)) {  // popped by EndBlurLayer
    BlurLayerTarget.Reset();
    return;
  }
  // ExtendPassBounds projects through CurrentCamera, so it has to match the target for BlurBounds
  // to come out right.
  Drawer.CurrentCamera = Drawer.MakeTargetCamera(BlurLayerCamera);
  Screen->SetCamera(Drawer.CurrentCamera);
}

void TDrawerPostFilters::EndBlurLayer(float Radius, bool WholeView) {
  if (!BlurLayerTarget) return;
  Drawer.PopTarget();
  const TFloatRect& V = BlurLayerCamera.View;
  const float VW = float(Drawer.ViewRect.Width()), VH = float(Drawer.ViewRect.Height());
  const TFloatRect Clip = WholeView ? TFloatRect{0, 0, VW, VH}
                                    : TFloatRect{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f),
                                                 std::min(V.Right, VW), std::min(V.Bottom, VH)};
  Drawer.CurrentCamera = BlurLayerCamera;
  if (!IsRectEmpty(BlurBounds)) {  // nothing drawn in the layer: nothing to blur
    BlurFilter->SetParams(Radius * Drawer.GetViewScale(), BlurBounds, Clip, false, false);
    BlurFilter->Apply(BlurLayerTarget, BlurLayerCamera);
  }
  Drawer.Screen->SetCamera(BlurLayerCamera);
  // Released only after the filter has read it. From here on ExtendPassBounds leaves BlurBounds
  // alone.
  BlurLayerTarget.Reset();
}

void TDrawerPostFilters::BeginMotionBlurFrame() {
  MotionCamera = Drawer.Screen->Camera;
  MotionAccum = Drawer.AccumPool->Acquire(Drawer.Screen);
  // Left pushed until EndMotionBlurFrame, which pops it.
  if (!Drawer.PushTarget(MotionAccum, OpaqueBlack)) MotionAccum.Reset();
}

// Combines MotionPrev and MotionAccum in a third target, since a texture can't be read while it is
// drawn into. The result becomes MotionPrev, so each call builds on the one before.
void TDrawerPostFilters::AccumulateMotionBlur(double Weight1, double Weight2) {
  if (!MotionAccum) return;
  T3DScreen* Screen = Drawer.Screen;
  RefPtr<TRenderTargetTexture> T = Drawer.AccumPool->Acquire(Screen);
  TTargetScope Into(Drawer, T, OpaqueBlack);
  if (!Into) return;
  if (!MotionPrev) {
    MotionPrev = Drawer.AccumPool->Acquire(Screen);
    // Nothing is drawn in this scope; it is opened only to start MotionPrev off as opaque black
    // for the first call.
    TTargetScope Cleared(Drawer, MotionPrev, OpaqueBlack);
  }
  {
    TShaderScope Select(Drawer, Drawer.Shaders.MotionBlur);
    Drawer.SetShaderConstants(TMotionBlurConstants{float(Weight1), float(Weight2), {0, 0}});
    Drawer.SetViewCamera({float(MotionCamera.Viewport.Left), float(MotionCamera.Viewport.Top)});
    TCustomTexture* Two[2] = {MotionPrev.Get(), MotionAccum.Get()};
    const TFloatRect Rects[2] = {WholeOf(MotionPrev), WholeOf(MotionAccum)};
    Screen->DrawColoredQuad(Two, 2, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, White, White, White, White);
  }
  // Popped by hand so that MotionAccum is the target again before T becomes the source for the
  // next call.
  Into.Pop();
  MotionPrev = std::move(T);  // the previous result goes back to its pool
}

void TDrawerPostFilters::EndMotionBlurFrame() {
  if (!MotionAccum) return;
  Drawer.PopTarget();
  // If nothing was accumulated, the frame drawn into MotionAccum is shown as it is.
  RefPtr<TRenderTargetTexture> Result = MotionPrev ? std::move(MotionPrev) : std::move(MotionAccum);
  MotionAccum.Reset();
  MotionPrev.Reset();
  Drawer.SetViewCamera({float(MotionCamera.Viewport.Left), float(MotionCamera.Viewport.Top)});
  Drawer.Screen->DrawTexture(Result, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(Result));
}

}  // namespace app
