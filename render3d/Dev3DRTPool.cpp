#include "render3d/Dev3DRTPool.h"

#include <algorithm>

#include "foundation/kvBitUtils.h"
#include "render3d/Dev3DApp2.h"

namespace app {

uint8_t RenderTargetFormatCode(bool Premultiplied, bool Option2, bool Option3) {
  if (Option2) return 6;
  if (!Premultiplied) return 1;
  return Option3 ? 3 : 2;
}

// ---------------------------------------------------------------------------------------------
// TRenderTargetTexture

TRenderTargetTexture::TRenderTargetTexture(T3DScreen* AScreen, const TPoint& Size, bool APremultiplied,
                                           bool Option2, bool Option3)
    : TCustomTexture(AScreen) {
  ExactSize = true;  // a render target needs no room for mip levels
  SetSize(Size);
  SetPixelFormat(RenderTargetFormatCode(APremultiplied, Option2, Option3));
  SetPremultiplied(APremultiplied);
}

void TRenderTargetTexture::BeforeDestruction() {
  // Runs with the count at 1 when the last reference goes; a Free while other owners remain
  // passes here with a higher count and must not hand the target back.
  if (!Owner || RefCount.load() != 1) return;
  RefPtr<TRenderTargetManager> Pool = Owner;  // the pool may lose its last owner in the call
  if (Pool->Fits(this)) {
    Pool->Release(RefPtr<TRenderTargetTexture>(this));  // the free list's reference keeps it
  } else {
    // The pool changed its size while the target was out: an assertion here could not reach
    // anyone (the destroy path runs from destructors), so the target simply goes.
    Owner.Reset();
  }
}

// ---------------------------------------------------------------------------------------------
// TRenderTargetManager

TRenderTargetManager::TRenderTargetManager(bool APremultiplied, bool AOption2, bool AOption3)
    : FreeList(New<TList>()), Premultiplied(APremultiplied), Option2(AOption2), Option3(AOption3) {}

void TRenderTargetManager::Dispose() {
  Clear();
  FreeList.Reset();
  inherited::Dispose();
}

int32_t TRenderTargetManager::PoolSide(int32_t N) const {
  // An empty side stays empty (a minimised view makes no targets); sides beyond 2^30 cannot be
  // allocated anyway and stay within the signed range.
  if (N <= 0) return 0;
  return PowerOfTwoSizes ? int32_t(CeilPowerOfTwo(uint32_t(std::min(N, 0x40000000)))) : N;
}

void TRenderTargetManager::SetSize(int32_t Width, int32_t Height) { Size = {PoolSide(Width), PoolSide(Height)}; }

RefPtr<TRenderTargetTexture> TRenderTargetManager::Acquire(T3DScreen* Screen) { return Acquire(Screen, Size); }

RefPtr<TRenderTargetTexture> TRenderTargetManager::Acquire(T3DScreen* Screen, const TPoint& ASize) {
  const TPoint S{PoolSide(ASize.X), PoolSide(ASize.Y)};
  RefPtr<TRenderTargetTexture> T;
  for (int32_t I = FreeList->Count - 1; I >= 0; --I) {
    auto* F = static_cast<TRenderTargetTexture*>(FreeList->Get(I));
    if (F->TexSize != S) continue;
    T = RefPtr<TRenderTargetTexture>::Adopt(F);  // the list's reference passes to the caller
    FreeList->Delete(I);
    break;
  }
  if (!T) T = New<TRenderTargetTexture>(Screen, S, Premultiplied != 0, Option2 != 0, Option3 != 0);
  T->Owner = this;
  T->GetDeviceTexture();
  return T;
}

bool TRenderTargetManager::Fits(const TRenderTargetTexture* Target) const {
  return Target->Premultiplied == (Premultiplied != 0) &&
         Target->FormatCode == RenderTargetFormatCode(Premultiplied != 0, Option2 != 0, Option3 != 0);
}

void TRenderTargetManager::Release(RefPtr<TRenderTargetTexture> Target) {
  if (!Target) return;
  APP_ASSERT(Fits(Target));
  RefPtr<TRenderTargetManager> Self = this;  // clearing Owner may drop the pool's last owner
  if (T3DScreen* S = Target->Screen) Target->ReleasedFrame = S->FrameCount;
  TRenderTargetTexture* T = Target.Detach();
  if (FreeList->Add(T) < 0) {
    Target = RefPtr<TRenderTargetTexture>::Adopt(T);  // the list cannot grow: the target goes
    Target->Owner.Reset();
    return;
  }
  T->Owner.Reset();
}

void TRenderTargetManager::Trim(int32_t Now, int32_t Frames) {
  for (int32_t I = FreeList->Count - 1; I >= 0; --I)
    if (Now - static_cast<TRenderTargetTexture*>(FreeList->Get(I))->ReleasedFrame >= Frames)
      RefPtr<TRenderTargetTexture>::Adopt(static_cast<TRenderTargetTexture*>(FreeList->ExtractAt(I)));  // freed here
}

int64_t TRenderTargetManager::FreePixels() const {
  int64_t N = 0;
  for (int32_t I = 0; I < FreeList->Count; ++I) {
    auto* T = static_cast<TRenderTargetTexture*>(FreeList->Get(I));
    if (T->DeviceTexture) N += int64_t(T->AllocWidth) * T->AllocHeight;
  }
  return N;
}

void TRenderTargetManager::Clear() { FreeList->Clear(); }

}  // namespace app
