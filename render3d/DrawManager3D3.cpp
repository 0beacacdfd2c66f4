#include "render3d/DrawManager3D3.h"

namespace app {

void TEffectItem::Draw(T3DDrawer*) {
  if (Filter) Filter->Draw(Tile);
}

void TSlideEffFilter::Dispose() {
  EffectItem.Reset();
  inherited::Dispose();
}

}  // namespace app
