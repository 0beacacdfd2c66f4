// Pooled off-screen render targets: the drawer, the post filters and the transition effecter
// take a target for one pass and give it back at once, so that a frame with many effect passes
// makes device textures only in its first frames. A pool hands out targets of one size (a pair
// of powers of two) and one pixel format, and reuses the one given back last first.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "render3d/Dev3DObjects.h"

namespace app {

class TRenderTargetManager;

// A scene texture that is drawn into. Its device texture is made on first use and has no
// content to upload.
class TRenderTargetTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  // The pool that handed it out, held while it is out (so that the pool outlives its targets);
  // null while it waits in a free list or when it was made directly.
  RefPtr<TRenderTargetManager> Owner;

  // A target of Size in the pixel format the three options choose (see RenderTargetFormatCode).
  TRenderTargetTexture(T3DScreen* AScreen, const TPoint& Size, bool APremultiplied, bool Option2, bool Option3);

  void FillContent(TBitmap*) override {}
  // Dropping the last reference of a handed-out target gives it back to its pool, which keeps
  // it alive (unless it no longer fits the pool: then it goes).
  void BeforeDestruction() override;
};

// The texture format code of a pool's targets: 6 (16 bits per channel) with Option2, else 1
// (straight), 3 (premultiplied with Option3) or 2.
uint8_t RenderTargetFormatCode(bool Premultiplied, bool Option2, bool Option3);

class TRenderTargetManager : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TList> FreeList;  // of TRenderTargetTexture, one reference each
  TPoint Size;             // of every target; powers of two once set
  uint8_t Premultiplied = 0;
  uint8_t Option2 = 0, Option3 = 0;

  TRenderTargetManager(bool APremultiplied, bool AOption2, bool AOption3);

  // Rounds both up to powers of two (a power of two stays); a new size drops the free targets.
  void SetSize(int32_t Width, int32_t Height);
  // The target given back last, else a new one; its device texture is made when the device is
  // ready. The caller holds it until it gives it back with Release.
  RefPtr<TRenderTargetTexture> Acquire(T3DScreen* Screen);
  // Takes the caller's reference back into the free list; null is ignored. The target must have
  // the pool's size and premultiplied flag (an assertion otherwise).
  void Release(RefPtr<TRenderTargetTexture> Target);
  // Whether Target has the pool's size and premultiplied flag.
  bool Fits(const TRenderTargetTexture* Target) const;
  // Releases every free target.
  void Clear();

protected:
  void Dispose() override;
};

}  // namespace app
