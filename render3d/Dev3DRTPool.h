// Pooled off-screen render targets: the drawer, the post filters and the transition effecter
// take a target for one pass and give it back at once, so that a frame with many effect passes
// makes device textures only in its first frames. A pool hands out targets of one pixel format
// in the exact sizes asked for (the view's, or half of it), reuses the one of that size given
// back last first, and frees the targets that waited unused for a number of frames (Trim), so
// that the targets a rare frame needed (deeply nested translucent groups) do not stay.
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

  int32_t ReleasedFrame = 0;  // the screen's frame count when it was last given back

  // A target of exactly Size in the pixel format the three options choose (see
  // RenderTargetFormatCode).
  TRenderTargetTexture(T3DScreen* AScreen, const TPoint& Size, bool APremultiplied, bool Option2, bool Option3);

  void FillContent(TBitmap*) override {}
  // Dropping the last reference of a handed-out target gives it back to its pool, which keeps
  // it alive (unless it no longer fits the pool: then it goes).
  void BeforeDestruction() override;
};

// Frames a free target waits unused before the drawer's pools free it.
inline constexpr int32_t RenderTargetIdleFrames = 60;

// The texture format code of a pool's targets: 6 (16 bits per channel) with Option2, else 1
// (straight), 3 (premultiplied with Option3) or 2.
uint8_t RenderTargetFormatCode(bool Premultiplied, bool Option2, bool Option3);

class TRenderTargetManager : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TList> FreeList;  // of TRenderTargetTexture (of any size), one reference each
  TPoint Size;             // what Acquire without a size hands out
  uint8_t Premultiplied = 0;
  uint8_t Option2 = 0, Option3 = 0;
  // Sizes are rounded up to powers of two: for a user that draws past the size it asked for
  // (the transition effecter continues a slide's edges there).
  bool PowerOfTwoSizes = false;

  TRenderTargetManager(bool APremultiplied, bool AOption2, bool AOption3);

  // The size Acquire hands out (a side below 1 is 0: no target); free targets of other sizes
  // wait for their trim.
  void SetSize(int32_t Width, int32_t Height);
  // A side as the pool makes it.
  int32_t PoolSide(int32_t N) const;
  // The target of that size given back last, else a new one; its device texture is made when
  // the device is ready. The caller holds it until it gives it back with Release.
  RefPtr<TRenderTargetTexture> Acquire(T3DScreen* Screen);
  RefPtr<TRenderTargetTexture> Acquire(T3DScreen* Screen, const TPoint& ASize);
  // Takes the caller's reference back into the free list; null is ignored. The target must have
  // the pool's premultiplied flag (an assertion otherwise).
  void Release(RefPtr<TRenderTargetTexture> Target);
  // Whether Target may go back into this pool (its premultiplied flag and pixel format).
  bool Fits(const TRenderTargetTexture* Target) const;
  // Frees the free targets that were given back Frames frames or more before Now (a screen's
  // frame count).
  void Trim(int32_t Now, int32_t Frames);
  // Releases every free target.
  void Clear();
  // Pixels of the device textures of the free targets (for the benchmarks and tests).
  int64_t FreePixels() const;

protected:
  void Dispose() override;
};

}  // namespace app
