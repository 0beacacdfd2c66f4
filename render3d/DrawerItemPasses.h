// The drawer's per-item pipeline: an item that asks for blur is drawn into a target and blurred
// by a post filter, one that asks for sharpening is drawn through the unsharp mask, one of group
// opacity or colour grade is composed in a target first; the rest draw directly. Also the pass
// bounds: the screen area the quads of a running blur pass (or of an open blur layer) cover,
// which is all the blur works on.
#pragma once

#include <vector>

#include "render3d/DrawManager3D3.h"

namespace app {

// Behind T3DDrawer's RenderItem and ExtendPassBounds. UI thread.
class TDrawerItemPasses {
public:
  std::vector<TDrawItem*> PassItems;  // items whose blur pass runs (per frame); not owned

  explicit TDrawerItemPasses(T3DDrawer& ADrawer) : Drawer(ADrawer) {}
  TDrawerItemPasses(const TDrawerItemPasses&) = delete;
  TDrawerItemPasses& operator=(const TDrawerItemPasses&) = delete;

  bool RenderItem(TDrawItem* Item);
  void ExtendPassBounds(const T3DBasis& Basis, const TFloatPoint& Pos, const T3DPoint& AX, const T3DPoint& AY,
                        const TFloatRect& Rect);

private:
  T3DDrawer& Drawer;

  bool NestedPass(TDrawItem* Item);
  void BlurPass(TDrawItem* Item, double Radius);
  void SharpenPass(TDrawItem* Item, double Amount);
};

}  // namespace app
