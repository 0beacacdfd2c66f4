// A decoded video frame on the graphics card: T3DYUV holds its Y, U and V planes as one-channel
// textures (8 or 16 bits), or one RGBA texture for frames that arrive as RGB. A decoder thread
// fills the planes through locks; the UI thread draws them. The plane textures never take their
// content from a bitmap upload, only from the locks.
//
// Locks, always taken in this order: the image's monitor, a plane texture's TexLock, the
// renderer's device lock. The scene's object-list lock comes before a TexLock (the scene drops
// device textures under it) and is never taken under the image's monitor.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvBitmap.h"
#include "media/kvVideoSource.h"
#include "render3d/Dev3DObjects.h"

namespace app {

class T3DYUV;

// A plane texture of a T3DYUV: its device texture is made and dropped under TexLock, so that
// the scene may drop it on the UI thread while a decoder thread locks it.
class TYUVLockTexture : public TCustomTexture {
  using inherited = TCustomTexture;

public:
  T3DYUV* Owner = nullptr;  // not counted; read and cleared under TexLock
  RefPtr<TCriticalSection> TexLock;

  // Code: the texture format code of the plane.
  TYUVLockTexture(T3DScreen* AScreen, int32_t Width, int32_t Height, uint8_t Code);

  // Drops the device texture; the owner's picture is then lost and must be decoded again.
  void ReleaseDeviceTexture() override;
  void FillContent(TBitmap*) override {}
  // Nothing to upload: the content comes only from locks.
  void FillTexture() override { Uploaded = true; }

  // A bitmap over Rect of level 0 (the device texture is made when the device is ready), or null.
  RefPtr<TBitmap> LockSurface(const TRect& Rect);
  // Uploads a bitmap made by LockSurface; false when there is no device texture to take it.
  bool UnlockSurface(RefPtr<TBitmap> Bitmap);
  void PrepareLocked();
  // The owner lets the texture go.
  void Detach();

protected:
  void Dispose() override;
};

// 8-bit Y, U or V plane.
class TVideoTexture : public TYUVLockTexture {
  using inherited = TYUVLockTexture;

public:
  TVideoTexture(T3DScreen* AScreen, int32_t Width, int32_t Height);
};

// 16-bit Y, U or V plane.
class T16BitTexture : public TYUVLockTexture {
  using inherited = TYUVLockTexture;

public:
  T16BitTexture(T3DScreen* AScreen, int32_t Width, int32_t Height);
};

// The whole frame of an RGB source, 32-bit BGRA.
class TRGBATexture : public TYUVLockTexture {
  using inherited = TYUVLockTexture;

public:
  TRGBATexture(T3DScreen* AScreen, int32_t Width, int32_t Height);
};

// Plane indexes: 0 Y, 1 U, 2 V (Width div 2 x Height div 2), 3 packed, 4 RGBA. An engine that
// cannot draw planar video would get a packed plane; the Direct3D 11 engine always can, so no
// packed texture is made: such an image is marked packed and its locks give null.
class T3DYUV : public TYUVImage {
  using inherited = TYUVImage;

public:
  RefPtr<TYUVLockTexture> YPlane, UPlane, VPlane;  // or null
  RefPtr<TRGBATexture> RGBATexture;                // or null
  int32_t LockCount = 0;  // planes locked and not yet handed back; under the monitor
  // Lock size of the Y plane: min(size + 8, next power of two of size) on each side, so that
  // the columns and rows past the picture repeat its edge for bilinear sampling.
  int32_t LockWidth = 0, LockHeight = 0;
  bool HighBitDepth = false;  // the planes have 16 bits

  T3DYUV(T3DScreen* Screen, int32_t AWidth, int32_t AHeight, bool RGB, bool AHighBitDepth);

  // A bitmap over the plane's lock rectangle ((0, 0, LockWidth, LockHeight), the half of it for
  // U and V; an 8-bit plane's widened by BorderedLockSize), or null when the plane does not
  // exist or has no device texture. An index outside 0 .. 4 is an assertion failure.
  RefPtr<TBitmap> LockPlane(int32_t Index) override;
  // Fills the border of an 8-bit plane (the columns past the picture repeat its last column, the
  // rows below its last row, the corner included), uploads and ends the lock. The lock ends
  // even when the upload fails (the device went away meanwhile): the result says whether the
  // plane took it.
  bool UnlockPlane(int32_t Index, RefPtr<TBitmap> Bitmap) override;
  void PrepareTextures() override;
  // Waits until no plane is locked, then frees every texture.
  void ReleaseTextures();

  // min(Size + 8, CeilPowerOfTwo(Size)); 0 for a size below 1.
  static int32_t LockSizeOf(int32_t Size);
  // One side of an 8-bit plane's lock: Lock, unless it ends at the picture (Picture texels)
  // while the device texture (Alloc texels, never below 32) goes on past it; then up to 8
  // texels past the picture, within the texture, so that bilinear sampling at the picture's
  // edge reads the border fill instead of stale memory.
  static int32_t BorderedLockSize(int32_t Lock, int32_t Picture, int32_t Alloc);

protected:
  // Disposing an image with a plane locked is an assertion failure (raised after the clean-up).
  void Dispose() override;

private:
  TYUVLockTexture* TextureOf(int32_t Index) const;
  // The size of the plane's lock rectangle at the top-left corner of its texture.
  TPoint PlaneLockSize(int32_t Index, const TYUVLockTexture& Texture) const;
  void FillBorder(int32_t Index, TBitmap* Bitmap);
  template <class T>
  RefPtr<T> MakePlane(T3DScreen* Screen, int32_t W, int32_t H);
};

}  // namespace app
