#include "render3d/Dev3DRTPool.h"

#include <algorithm>

#include "foundation/kvBitUtils.h"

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

namespace {
// An empty side stays empty (a minimised view makes no targets); sides beyond 2^30 cannot be
// allocated anyway and stay within the signed range.
int32_t PoolSide(int32_t N) { return N <= 0 ? 0 : int32_t(CeilPowerOfTwo(uint32_t(std::min(N, 0x40000000)))); }
}  // namespace

void TRenderTargetManager::SetSize(int32_t Width, int32_t Height) {
  const TPoint S{PoolSide(Width), PoolSide(Height)};
  if (S != Size) Clear();
  Size = S;
}

RefPtr<TRenderTargetTexture> TRenderTargetManager::Acquire(T3DScreen* Screen) {
  RefPtr<TRenderTargetTexture> T;
  if (FreeList->Count > 0) {
    // The list's reference passes to the caller.
    T = RefPtr<TRenderTargetTexture>::Adopt(static_cast<TRenderTargetTexture*>(FreeList->Last()));
    FreeList->Delete(FreeList->Count - 1);
  } else {
    T = New<TRenderTargetTexture>(Screen, Size, Premultiplied != 0, Option2 != 0, Option3 != 0);
  }
  T->Owner = this;
  T->GetDeviceTexture();
  return T;
}

bool TRenderTargetManager::Fits(const TRenderTargetTexture* Target) const {
  return Target->TexSize == Size && Target->Premultiplied == (Premultiplied != 0);
}

void TRenderTargetManager::Release(RefPtr<TRenderTargetTexture> Target) {
  if (!Target) return;
  APP_ASSERT(Target->TexSize == Size);
  APP_ASSERT(Target->Premultiplied == (Premultiplied != 0));
  RefPtr<TRenderTargetManager> Self = this;  // clearing Owner may drop the pool's last owner
  TRenderTargetTexture* T = Target.Detach();
  if (FreeList->Add(T) < 0) {
    Target = RefPtr<TRenderTargetTexture>::Adopt(T);  // the list cannot grow: the target goes
    Target->Owner.Reset();
    return;
  }
  T->Owner.Reset();
}

void TRenderTargetManager::Clear() { FreeList->Clear(); }

}  // namespace app
