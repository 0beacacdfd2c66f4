// Colour grading and colour management on the GPU look colours up in tables. This module makes
// those tables: the 32 x 32 x 32 identity as a 32 x 1024 bitmap (the 24-bit form is the imaging
// library's FillIdentityLut24), a process-wide cache of the tables that carry a video's colour
// space to the display profile, and TCustomColorGradeTexture, the GPU texture of one table (a
// volume texture, or a 256 x 16 texture of per-channel curves) passed through a show object's
// colour filters.
//
// Threads: GetIdentityLutBitmap may be called from any thread (the cache has its own lock). Grade
// textures are made and filled from the slide loader's thread as well as the drawing thread:
// they touch the device only under their screen's device lock.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "render3d/Dev3DObjects.h"

namespace app {

// Kind of a grade texture: a volume table; any other kind is a texture of curves.
inline constexpr uint8_t GradeKindVolume = 1;
// The curve texture: 256 entries in its first row (the only one read), 16 rows.
inline constexpr int32_t GradeCurveWidth = 256;
inline constexpr int32_t GradeCurveHeight = 16;

// A show object's colour-filter chain (Chain, its newest filter) applied to Width pixels of each
// of the first Rows rows of a 32-bit lookup bitmap. The object model, which sits above this
// library, installs it at start-up; while it is null a chain changes nothing.
using TGradeFilterChainHook = void (*)(TRefObject* Chain, TSysBitmap* Bitmap, int32_t Width, int32_t Rows);
extern constinit TGradeFilterChainHook ApplyGradeFilterChainHook;

// The table that carries a video's colours to Destination (null: the display profile): from sRGB
// when SourceIsRGB, else from BT.2020 (gamma 2.4) when Primaries is 1, else from sRGB. With colour
// management off the destination is sRGB, and a video of Primaries 0 gets the identity. The
// answer is shared and read-only, and stays the same object until the destination changes.
// Primaries other than 0 and 1 count as 0.
RefPtr<TSysBitmap> GetIdentityLutBitmap(bool SourceIsRGB, TColorProfile* Destination, uint8_t Primaries);

// The GPU texture of one table, made on first use while the device is ready and made again after
// a device loss or a new filter chain, each time from Bitmap (the identity when there is none)
// and the filter chain.
class TCustomColorGradeTexture : public TCustomColoringTexture {
  using inherited = TCustomColoringTexture;

public:
  // The base table: 32 x 1024 for a volume, at least 256 x 16 for curves; null for the identity.
  // The texture holds a reference, so a shared table (a cached video table) stays valid for as
  // long as the texture reads it.
  RefPtr<TBitmap> Bitmap;
  uint8_t Kind = GradeKindVolume;
  RefPtr<TRefObject> Filter;  // the object's colour-filter chain, or null

  TCustomColorGradeTexture(T3DScreen* AScreen, uint8_t AKind);

  // Takes over (or shares) the base table; the device texture keeps its content until it is
  // made again.
  void SetOwnedBitmap(RefPtr<TBitmap> ABitmap);
  // Stores the chain and makes the device texture again at once (when the device is ready).
  void SetFilterChain(RefPtr<TRefObject> AFilter);
  T3DTexture* GetDeviceTexture() override;

protected:
  void Dispose() override;

private:
  void FillTable(TSysBitmap* Lock);
};

void Initialize_ColorGradeGenerator();
void Finalize_ColorGradeGenerator();

}  // namespace app
