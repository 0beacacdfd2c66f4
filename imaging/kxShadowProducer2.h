// The shadow of an image: the drop shadow of its alpha, coloured, as a new image.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/DropShadow2.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"

namespace app {

class TShadowProducer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TDropShadow> DropShadow;
  TResampleProgress OnProgress;
  uint32_t Colour = 0;  // A8R8G8B8: the shadow colour and its maximum alpha
  double Size = 0;      // the shadow size in pixels of the source image

  explicit TShadowProducer(const TResampleProgress& AOnProgress);

  TCurvesData* GetCurves() { return DropShadow->Curves.get(); }
  // The shadow of Mask (a whole "A8R8G8B8" bitmap, the shape its maker made at the size the shadow
  // is made at) as a new "A8R8G8B8" image named Name; pixel (m, m) lies under the mask's (0, 0),
  // m = Ceil((Size + 1) * 2.5).
  RefPtr<TImage> Produce(TSysBitmap* Mask, const std::u16string& Name);

protected:
  void Dispose() override;
};

}  // namespace app
