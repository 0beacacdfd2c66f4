// The drawer's post filters and the whole-frame operations that run through them: the scene
// target sharpened by the unsharp mask, layers mixed in with one opacity, blur layers, and
// motion blur over the sub-frames of a frame. Kept out of DrawManager3D3.h: the transition
// library, which includes that header, has a filter base of the same name as the filters'.
#pragma once

#include <vector>

#include "foundation/SysObj.h"
#include "render3d/DrawManager3D3.h"

namespace app {

class TBlurFilter;
class TDirectionBlurFilter;
class TNormalMapEnlargeFilter;

// Behind T3DDrawer, whose operations of the same names call these. UI thread.
class TDrawerPostFilters {
public:
  // Made by the drawer's InitShaders; their targets come from the drawer's general pool.
  RefPtr<TBlurFilter> BlurFilter;
  RefPtr<TDirectionBlurFilter> DirectionBlurFilter;
  RefPtr<TNormalMapEnlargeFilter> NormalMapFilter;
  // The targets and cameras of the open whole-frame operations (per frame).
  TScreenCamera SceneCamera, BlurLayerCamera, MotionCamera;
  RefPtr<TRenderTargetTexture> SceneTarget, BlurLayerTarget;
  TRect BlurBounds = EmptyPassBounds;  // collected while a blur layer is open
  RefPtr<TRenderTargetTexture> MotionAccum, MotionPrev;

  explicit TDrawerPostFilters(T3DDrawer& ADrawer);
  ~TDrawerPostFilters();
  TDrawerPostFilters(const TDrawerPostFilters&) = delete;
  TDrawerPostFilters& operator=(const TDrawerPostFilters&) = delete;

  void MakeFilters(T3DScreen* Screen);
  // The filters take their premultiplied targets from Pool, the passes' own.
  void PrepareFilters(const RefPtr<TRenderTargetManager>& Pool);
  void Release();

  void BeginSceneTarget();
  void EndSceneTarget(float Amount);
  RefPtr<TRenderTargetTexture> BeginLayer();
  void EndLayer();
  void DrawLayer(RefPtr<TRenderTargetTexture> Layer, uint8_t Opacity, const TScreenCamera& Camera);
  void BeginBlurLayer();
  void EndBlurLayer(float Radius, bool WholeView);
  void BeginMotionBlurFrame();
  void AccumulateMotionBlur(double Weight1, double Weight2);
  void EndMotionBlurFrame();

private:
  T3DDrawer& Drawer;
  std::vector<bool> LayerPushes;  // per open layer: its target was pushed
};

}  // namespace app
