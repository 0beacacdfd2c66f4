// Filled boxes with feathered (antialiased) edges or colour grading. The scene's antialiased
// quads need a texture, so a box is drawn as one opaque white texture modulated by its corner
// colours; any pixel shader the caller selected (a colour grade) stays selected.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/SysBitmap.h"
#include "render3d/Dev3DObjects.h"

namespace app {

// Uploads SourceBitmap as it is; made again from it whenever the scene rebuilds its device
// objects.
class TBoxAntiTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  TBitmap* SourceBitmap = nullptr;  // not owned

  using TCustomTexture::TCustomTexture;

  void FillContent(TBitmap* Bitmap) override;
};

class TBoxAntialiaser : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TSysBitmap> WhiteBitmap;  // 256 x 256 opaque white
  RefPtr<TBoxAntiTexture> WhiteTexture;

  // Uploads the white texture at once when the device is ready.
  explicit TBoxAntialiaser(T3DScreen* Screen);

  // The box with corner P1 and edges AX (P1 to P2) and AY (P1 to P3), corner colours C1 (P1),
  // C2 (P2), C3 (P3) and C4 (P1 + AX + AY), seen from Eye; the edges in Flags (1 left, 2 top,
  // 4 right, 8 bottom) fade out over one pixel, the others stay hard.
  void Draw(const T3DPoint& P1, const T3DPoint& Eye, const T3DPoint& AX, const T3DPoint& AY, uint32_t C1,
            uint32_t C2, uint32_t C3, uint32_t C4, uint8_t Flags);

protected:
  void Dispose() override;
};

}  // namespace app
