// Plane textures of decoded video frames, their locks and the border fill.
#include "media/YUVImage.h"

#include <algorithm>
#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvBitUtils.h"
#include "imaging/SysBitmap.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/Dev3DApp2.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TYUVLockTexture

TYUVLockTexture::TYUVLockTexture(T3DScreen* AScreen, int32_t Width, int32_t Height, uint8_t Code)
    : TCustomTexture(AScreen), TexLock(New<TCriticalSection>()) {
  SetSize({Width, Height});
  SetPixelFormat(Code);
}

void TYUVLockTexture::ReleaseDeviceTexture() {
  if (!TexLock) {
    inherited::ReleaseDeviceTexture();
    return;
  }
  ScopedEnter Guard(*TexLock);
  inherited::ReleaseDeviceTexture();
  if (Owner) Owner->ContentLost = 1;
}

RefPtr<TBitmap> TYUVLockTexture::LockSurface(const TRect& Rect) {
  ScopedEnter Guard(*TexLock);
  T3DTexture* D = GetDeviceTexture();
  T3DSurface* S = D ? D->GetSurface(0) : nullptr;
  return S ? S->LockRect(Rect, 0) : nullptr;
}

bool TYUVLockTexture::UnlockSurface(RefPtr<TBitmap> Bitmap) {
  ScopedEnter Guard(*TexLock);
  // A device texture dropped since the lock is made again here, and the lock fills it.
  T3DTexture* D = GetDeviceTexture();
  T3DSurface* S = D ? D->GetSurface(0) : nullptr;
  return S && S->UnlockRect(Bitmap);
}

void TYUVLockTexture::PrepareLocked() {
  ScopedEnter Guard(*TexLock);
  PrepareDevice();
}

void TYUVLockTexture::Detach() {
  ScopedEnter Guard(*TexLock);
  Owner = nullptr;
}

void TYUVLockTexture::Dispose() {
  inherited::Dispose();  // drops the device texture, under TexLock
  TexLock.Reset();
}

TVideoTexture::TVideoTexture(T3DScreen* AScreen, int32_t Width, int32_t Height)
    : TYUVLockTexture(AScreen, Width, Height, TexAlpha8) {}

T16BitTexture::T16BitTexture(T3DScreen* AScreen, int32_t Width, int32_t Height)
    : TYUVLockTexture(AScreen, Width, Height, TexY16) {}

TRGBATexture::TRGBATexture(T3DScreen* AScreen, int32_t Width, int32_t Height)
    : TYUVLockTexture(AScreen, Width, Height, TexOrdinary) {}

// ---------------------------------------------------------------------------------------------
// T3DYUV

int32_t T3DYUV::LockSizeOf(int32_t Size) {
  if (Size < 1) return 0;
  const int64_t Power = CeilPowerOfTwo(uint32_t(Size));
  return int32_t(std::min<int64_t>({int64_t(Size) + 8, Power, INT32_MAX}));
}

template <class T>
RefPtr<T> T3DYUV::MakePlane(T3DScreen* Screen, int32_t W, int32_t H) {
  RefPtr<T> P = New<T>(Screen, W, H);
  P->Owner = this;
  // The device texture is made at once, so that the first lock finds it.
  ScopedEnter Guard(*P->TexLock);
  P->GetDeviceTexture();
  return P;
}

T3DYUV::T3DYUV(T3DScreen* Screen, int32_t AWidth, int32_t AHeight, bool RGB, bool AHighBitDepth)
    : TYUVImage(AWidth, AHeight), HighBitDepth(AHighBitDepth) {
  APP_ASSERT(Screen != nullptr, u"T3DYUV: no screen");
  IsRGB = RGB ? 1 : 0;
  LockWidth = LockSizeOf(Width);
  LockHeight = LockSizeOf(Height);
  T3DEngine* Engine = Get3DEngine();
  const int32_t Adapter = Screen->AdapterIndex;
  const bool Planar =
      !RGB && Engine && Engine->GetDeviceLevel(Adapter) != 0 && Engine->SupportsYUVPlanes(Adapter);
  if (Planar) {
    const int32_t CW = Width / 2, CH = Height / 2;
    if (HighBitDepth) {
      YPlane = MakePlane<T16BitTexture>(Screen, Width, Height);
      UPlane = MakePlane<T16BitTexture>(Screen, CW, CH);
      VPlane = MakePlane<T16BitTexture>(Screen, CW, CH);
    } else {
      YPlane = MakePlane<TVideoTexture>(Screen, Width, Height);
      UPlane = MakePlane<TVideoTexture>(Screen, CW, CH);
      VPlane = MakePlane<TVideoTexture>(Screen, CW, CH);
    }
  } else if (RGB) {
    RGBATexture = MakePlane<TRGBATexture>(Screen, Width, Height);
  } else {
    IsPacked = 1;
  }
}

TYUVLockTexture* T3DYUV::TextureOf(int32_t Index) const {
  switch (Index) {
    case YUVPlaneY: return YPlane;
    case YUVPlaneU: return UPlane;
    case YUVPlaneV: return VPlane;
    case YUVPlanePacked: return nullptr;
    case YUVPlaneRGBA: return RGBATexture;
    default: APP_ASSERT(false, u"T3DYUV: no plane of index " + IntToStr(Index)); return nullptr;
  }
}

int32_t T3DYUV::BorderedLockSize(int32_t Lock, int32_t Picture, int32_t Alloc) {
  return Lock > Picture || Alloc <= Picture ? Lock : std::min(Picture + 8, Alloc);
}

TPoint T3DYUV::PlaneLockSize(int32_t Index, const TYUVLockTexture& T) const {
  const bool Chroma = Index == YUVPlaneU || Index == YUVPlaneV;
  const TPoint Lock = Chroma ? TPoint{LockWidth / 2, LockHeight / 2} : TPoint{LockWidth, LockHeight};
  // Only 8-bit planes get a border fill; the others keep the lock they are given.
  if (HighBitDepth || Index == YUVPlanePacked || Index == YUVPlaneRGBA) return Lock;
  return {BorderedLockSize(Lock.X, T.TexSize.X, T.AllocWidth), BorderedLockSize(Lock.Y, T.TexSize.Y, T.AllocHeight)};
}

RefPtr<TBitmap> T3DYUV::LockPlane(int32_t Index) {
  ScopedEnter Guard(*this);
  TYUVLockTexture* T = TextureOf(Index);
  if (!T) return nullptr;
  const TPoint Size = PlaneLockSize(Index, *T);
  RefPtr<TBitmap> B = T->LockSurface({0, 0, Size.X, Size.Y});
  if (B) ++LockCount;
  return B;
}

void T3DYUV::FillBorder(int32_t Index, TBitmap* Bitmap) {
  APP_ASSERT(Index >= 0 && Index <= 4, u"T3DYUV: no plane of index " + IntToStr(Index));
  if (HighBitDepth || Index == YUVPlanePacked || Index == YUVPlaneRGBA) return;
  auto* S = dynamic_cast<TSysBitmap*>(Bitmap);
  if (!S || S->PixelFormat->BytesPerPixel != 1) return;
  const bool Chroma = Index != YUVPlaneY;
  const int32_t W = std::min(Chroma ? Width / 2 : Width, S->Width);
  const int32_t H = std::min(Chroma ? Height / 2 : Height, S->Height);
  if (W < 1 || H < 1) return;
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* Row = S->Row8(Y);
    std::fill(Row + W, Row + S->Width, Row[W - 1]);
  }
  // The rows below repeat the last one with its border, so that the corner below the right
  // border holds the picture's corner texel too, not stale memory.
  for (int32_t Y = H; Y < S->Height; ++Y) std::copy_n(S->Row8(H - 1), S->Width, S->Row8(Y));
}

bool T3DYUV::UnlockPlane(int32_t Index, RefPtr<TBitmap> Bitmap) {
  ScopedEnter Guard(*this);
  APP_ASSERT(LockCount >= 1, u"T3DYUV.UnlockPlane: no plane is locked");
  if (!Bitmap) return false;
  // However the upload goes, the lock is over: a count left behind would keep ReleaseTextures
  // waiting for ever.
  ScopeExit EndLock([this] { --LockCount; });
  FillBorder(Index, Bitmap);
  TYUVLockTexture* T = TextureOf(Index);
  return T && T->UnlockSurface(std::move(Bitmap));
}

void T3DYUV::PrepareTextures() {
  ScopedEnter Guard(*this);
  for (TYUVLockTexture* T : {YPlane.Get(), UPlane.Get(), VPlane.Get(), static_cast<TYUVLockTexture*>(RGBATexture)})
    if (T) T->PrepareLocked();
}

void T3DYUV::ReleaseTextures() {
  RefPtr<TYUVLockTexture> Held[4];
  {
    ScopedEnter Guard(*this);
    // Woken by every entry of another thread, so the decoder's unlock ends this wait.
    while (LockCount > 0) Wait();
    Held[0] = std::move(YPlane);
    Held[1] = std::move(UPlane);
    Held[2] = std::move(VPlane);
    Held[3] = std::move(RGBATexture);
    for (RefPtr<TYUVLockTexture>& T : Held)
      if (T) T->Detach();
  }
  // Freed outside the monitor: a texture leaves the scene's object list under the scene's lock,
  // which the scene holds while it drops device textures (and so takes TexLocks).
  for (RefPtr<TYUVLockTexture>& T : Held) T.Reset();
}

void T3DYUV::Dispose() {
  // A lock still open can never be handed back: the image is cleaned up all the same, and the
  // fault is reported once nothing is left behind.
  const bool Locked = LockCount != 0;
  LockCount = 0;
  ReleaseTextures();
  inherited::Dispose();
  APP_ASSERT(!Locked, u"T3DYUV disposed with a plane locked");
}

}  // namespace app
