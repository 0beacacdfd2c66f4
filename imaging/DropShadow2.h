// Soft shadows of coverage masks: the padded mask is shrunk by the shadow size and enlarged
// back with the B-spline filter, the edge shaped by a contour curve on the way back.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysObj.h"
#include "imaging/CurvesUnit.h"
#include "imaging/Resample.h"
#include "imaging/SysBitmap.h"

namespace app {

class TDropShadow : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TSysBitmap> Small;   // "A8": the shrunk mask of the last render
  double Size = 0;            // the blur scale: SetSize's argument + 1
  std::unique_ptr<TCurvesData> Curves;
  RefPtr<TSysBitmap> Result;  // "A8": the shadow mask of the last render
  TResampleProgress OnProgress;

  explicit TDropShadow(const TResampleProgress& AOnProgress);

  void SetSize(double Value);
  // Mask: 1 byte per pixel, or 4 (the alpha byte is used).
  void Render(TSysBitmap* Mask);
  // Margin added on every side for a blur scale.
  static int32_t MarginFor(double Size) { return Ceil32(Size * 2.5); }

protected:
  void Dispose() override;
};

}  // namespace app
