// Scene objects: everything whose GPU resource follows the scene's device. Each keeps a
// device-independent description, makes its device object the first time it is needed while the
// device is ready, and drops it again when told (the device changed, the renderer was replaced):
// vertex buffers that batch triangles and draw them, textures uploaded level by level from the
// content a subclass draws (mip levels reduced on the CPU), and textures that fill themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kxThreads2.h"
#include "imaging/SysBitmap.h"
#include "render3d/Dev3DCore.h"

namespace app {

class T3DScreen;
class TCustomTexture;

// Registered in its screen's object list from creation to disposal; the list lets the screen
// tell every object to drop its device resources.
class T3DObject : public TRefObject {
  using inherited = TRefObject;

public:
  T3DScreen* Screen = nullptr;  // not owned; null once the screen is gone
  int32_t Index = -1;           // position in the screen's object list
  RefPtr<TCriticalSection> Lock;  // the screen's object-list lock
  RefPtr<TCriticalSection> DeviceLock;  // the screen's device lock, kept while the object lives

  // The screen must be given.
  explicit T3DObject(T3DScreen* AScreen);
  // Joins the screen's list: only a completely made object can be reached from there.
  void AfterConstruction() override;

  // Drops the device object; the next use makes it again.
  virtual void ReleaseDeviceTexture() = 0;

  // The screen has a usable renderer.
  bool IsDeviceReady() const;

protected:
  void Dispose() override;
};

// Collects triangles into vertex records (positions, one texture coordinate pair per bound
// texture, colours) and draws them as one batch through the quad shader their flags choose.
class TVertexBuffer : public T3DObject {
  using inherited = T3DObject;

public:
  RefPtr<T3DVertexList> VertexList;
  int32_t Capacity = 0;       // triangles the device list was made for
  int32_t BatchLimit = 0;     // triangles accepted before the batch is drawn
  int32_t TriangleCount = 0;  // triangles collected
  std::vector<RefPtr<TCustomTexture>> Textures;  // bound to the open batch
  int32_t TextureCount = 0;
  std::vector<TVertexParams> Vertices;  // three per triangle
  bool ModulateAlpha = true;  // set at creation and never cleared
  bool VertexAlpha = false;   // set by the quad operations for one call
  // Within the screen's quad batch: the open batch stays open after a quad operation, and
  // Continuing is set while the next operation adds to it (same textures, same sampling).
  bool Continuing = false;
  struct TSampling {
    TCustomTexture* Texture = nullptr;
    bool PointFilter = false, MipMapped = false;
    double MipLodBias = 0;
    bool operator==(const TSampling&) const = default;
  };
  TSampling OpenSampling;  // of the open batch's texture, as it was opened

  explicit TVertexBuffer(T3DScreen* AScreen) : T3DObject(AScreen) {}

  // Draws what is pending; then keeps the device list when it holds Triangles, else makes one
  // of that size (none without a renderer).
  void Allocate(int32_t Triangles, int32_t SetCount);
  // Opens a batch with N textures (Textures holds at least N; entries may be null).
  void SetTextures(std::span<TCustomTexture* const> ATextures, int32_t N);
  // One triangle; Tk holds the texel coordinates of point k for the first N textures (with no
  // texture the point's own X and Y go into the first pair). Dropped while the device is not
  // ready. A one-texture batch that is full is drawn and goes on; a fuller one is an error.
  void AddTriangle(const T3DPoint& P1, const T3DPoint& P2, const T3DPoint& P3, std::span<const TFloatPoint> T1,
                   std::span<const TFloatPoint> T2, std::span<const TFloatPoint> T3, uint32_t C1, uint32_t C2,
                   uint32_t C3, int32_t N);
  // Draws and closes the batch.
  void Flush();
  // Closes the batch without drawing it.
  void DiscardBatch();
  // Runs Body, which adds triangles to the open batch, with VertexAlpha as given, and draws
  // them (within the screen's quad batch: leaves them for the next flush); VertexAlpha is off
  // again afterwards, and a failing step leaves the batch closed.
  template <class F>
  void DrawBatch(bool AVertexAlpha, F Body) {
    if (Continuing && AVertexAlpha != VertexAlpha) ReopenBatch();
    VertexAlpha = AVertexAlpha;
    try {
      Body();
      EndQuad();
    } catch (...) {
      DiscardBatch();
      VertexAlpha = false;
      throw;
    }
    if (!Continuing) VertexAlpha = false;
  }
  // The end of one quad operation: the batch is drawn, or, within the screen's quad batch and
  // with at most one texture, left open for the next quad that shares it.
  void EndQuad();
  // Draws what is open and opens the batch again with the same textures.
  void ReopenBatch();
  void ReleaseDeviceTexture() override;
};

// A scene object that owns one device texture: what the drawer binds to a texture stage, whether
// it uploads content (TCustomTexture) or fills the device texture itself (colour lookups).
class TTextureObject : public T3DObject {
  using inherited = T3DObject;

public:
  using T3DObject::T3DObject;

  // Null while the device is not ready or there is nothing to show.
  virtual T3DTexture* GetDeviceTexture() = 0;
};

// A texture whose content a subclass draws into the locked level 0; the device texture is
// allocated at powers of two of at least 32 texels and its further levels are reduced from
// level 0 on the CPU. Each level's texel column and row past the content repeat its last ones,
// so that sampling at the content's right and bottom edges does not fade into the empty rest.
class TCustomTexture : public TTextureObject {
  using inherited = TTextureObject;

public:
  RefPtr<T3DTexture> DeviceTexture;
  uint8_t FormatCode = 0;  // texture format code
  TPoint TexSize;          // the content's size
  int32_t AllocWidth = 0, AllocHeight = 0;    // 0 for an empty axis
  double TexelScaleU = 0, TexelScaleV = 0;    // 1 / AllocWidth, 1 / AllocHeight
  bool MipMapped = false;
  double MipLodBias = 0;
  bool EverMipMapped = false;
  bool Premultiplied = false;  // the content holds premultiplied colour
  bool Uploaded = false;       // the device texture holds the current content
  // Tries in a row that made no device texture or could not fill it; at MaxTextureTries the
  // texture stops trying until its content or the device changes.
  int32_t FailedTries = 0;
  std::atomic<int32_t> LastUsedFrame{0};  // the screen's frame count at the last use
  bool PointFilter = false;
  bool ExactSize = false;      // allocated at the content's size (a render target) instead of powers of two
  uint8_t Opacity = 255;       // read by the quad operations

  explicit TCustomTexture(T3DScreen* AScreen) : TTextureObject(AScreen) {}

  // Waits for a fill in progress on another thread.
  void ReleaseDeviceTexture() override;
  // Makes and fills the device texture when needed (under the screen's device lock, so from any
  // thread); null while the device is not ready, the texture is empty or its content is not on
  // the device (a failed creation or fill is tried again at the next use, MaxTextureTries times
  // in a row at most, and logged once; one refused for want of video memory asks the screen to
  // free older textures first). A thread other than the UI thread keeps using the answer only
  // under a lock its ReleaseDeviceTexture also takes.
  T3DTexture* GetDeviceTexture() override;
  // Makes the device texture, without its content, when there is none (while the device is
  // ready, and MaxTextureTries failures in a row at most); whether there is one now.
  bool MakeDeviceTexture();
  virtual void SetSize(const TPoint& Size);
  // Draws the content into Bitmap (level 0, the content's size; premultiplied when the texture
  // is: a TSysBitmapPrem then).
  virtual void FillContent(TBitmap* Bitmap) = 0;
  virtual void FillTexture();
  virtual void PrepareDevice();

  void SetPixelFormat(uint8_t Code);
  // A texture that was uploaded without levels is made again with them.
  void SetMipMapped(bool Value);
  void SetPremultiplied(bool Value);
  // Texel coordinates (U, W) of this texture, normalised, into pair Slot of V.
  void MapTexCoord(TVertexParams& V, double U, double W, int32_t Slot) const;

private:
  RefPtr<TBitmap> LockLevel(const TRect& R, int32_t Level);
  void NoteFailedTry(const char16_t* What);
};

// Tries in a row after which a texture whose device texture cannot be made or filled gives up.
inline constexpr int32_t MaxTextureTries = 3;

// A texture that makes and fills its device texture itself (colour-grade lookups, for one).
class TCustomColoringTexture : public TTextureObject {
  using inherited = TTextureObject;

public:
  RefPtr<T3DTexture> DeviceTexture;

  using TTextureObject::TTextureObject;

  // Under the screen's device lock: a loading thread may be making the texture.
  void ReleaseDeviceTexture() override;
};

// The view through which a premultiplied texture's level 0 reaches FillContent.
class TSysBitmapPrem : public TSysBitmap {
  using inherited = TSysBitmap;

public:
  static const TBitmapClass Class;
  const TBitmapClass& ClassType() const override { return Class; }

  using TSysBitmap::TSysBitmap;
};

// Deletes entry Index of L by moving the last entry into its place (objects that keep their own
// index in a list leave it this way); the moved entry, whose index is now Index, or null.
TRefObject* DeleteMovingLast(TList* L, int32_t Index);

// The allocated size of one axis: the next power of two, at least 32; 0 for an empty axis (or
// one too large to allocate).
int32_t TextureAllocSize(int32_t Size);

// Dst from Src (both "A8R8G8B8" or both "A8r8g8b8"): the truncated average of each 2 x 2 block
// when Src is exactly twice Dst, else a bilinear resampling.
void DownsampleBitmap(TBitmap* Src, TBitmap* Dst);

}  // namespace app
