// The image texture cache of forms drawn with Direct3D.
#include "render3d/kvDev3DImageUtils.h"

#include "imaging/kvPixelFormat.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TImageTexStore

TImageTex* TImageTexStore::GetTexture(TTextureManager6* Manager, TImage* Image, const TShownSize& Shown) {
  // The whole picture is uploaded: a form may show any part of it.
  const TShownSize Whole{Shown.Width, Shown.Height};
  // Must agree with the level TextureSourceBitmap reports below: the texture is stored under that
  // one and looked up under this one, and a difference would upload it again at each draw.
  const int32_t Level = ChoosePictureLevel({Image->Params.Width, Image->Params.Height}, Whole).Level;
  for (int32_t I = 0; I < Count;) {
    auto* T = dynamic_cast<TImageTex*>(Get(I));
    if (!T) {
      ++I;
      continue;
    }
    if (!T->Manager) {
      // Its pool is gone: the last entry takes its place and the walk goes on there.
      T->Owner = nullptr;
      if (auto* M = dynamic_cast<TImageTex*>(DeleteMovingLast(this, I))) M->OwnerIndex = I;
      Free(T);  // the list's reference
      continue;
    }
    if (T->Manager == Manager && T->Level == Level) return T;
    ++I;
  }
  const bool Premultiply = TextureUploadFormat(Image->Params.PixelFormat) != nullptr;
  const TShownPixels Pixels = TextureSourceBitmap(Image, Whole, true, true, Premultiply);
  auto* B = dynamic_cast<TSysBitmap*>(Pixels.Bitmap.Get());
  APP_ASSERT(B != nullptr, u"TImageTexStore.GetTexture: the level is no TSysBitmap");
  // Construction has already put the texture in this list, with a reference of the list's own, so
  // it outlives the local one.
  RefPtr<TImageTex> T = New<TImageTex>(Manager, this, Pixels.Level);
  T->SetSource(B, {0, 0, B->Width, B->Height}, 1, 1, B->PixelFormat->Premultiplied, false);
  return T.Get();  // the list keeps it
}

void TImageTexStore::Dispose() {
  // Owners are cleared before the list is emptied, so that a texture freed by Clear, or one living
  // on elsewhere, does not reach back into it.
  for (int32_t I = 0; I < Count; ++I)
    if (auto* T = dynamic_cast<TImageTex*>(Get(I))) T->Owner = nullptr;
  Clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TImageTex

TImageTex::TImageTex(TTextureManager6* AManager, TImageTexStore* AOwner, int32_t ALevel)
    : TMultiTexture6(AManager), Owner(AOwner), Level(ALevel) {}

void TImageTex::AfterConstruction() {
  inherited::AfterConstruction();
  if (!Owner) return;
  // The list's reference is counted by hand; when Add refuses the entry, the reference is given
  // back and the texture stays without an owner.
  AddRef(this);
  OwnerIndex = Owner->Add(this);
  if (OwnerIndex < 0) {
    Owner = nullptr;
    app::Release(this);
  }
}

void TImageTex::Dispose() {
  if (Owner) {
    APP_ASSERT(Owner->Get(OwnerIndex) == this);
    // In a list of five, removing index 1 moves entry 4 there, and that entry's OwnerIndex becomes
    // 1.
    if (auto* M = dynamic_cast<TImageTex*>(DeleteMovingLast(Owner, OwnerIndex))) M->OwnerIndex = OwnerIndex;
    Owner = nullptr;
  }
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Lookups

TImageTexStore* GetImageTexStore(TImage* Image) {
  if (!Image || !Image->Store) return nullptr;
  TBitmapStore* Store = Image->Store;
  TList* Tags = Store->LockTags(true);
  // The tags stay locked from the search until after AddTag, so two callers cannot each add a list
  // to the same store.
  ScopeExit Unlock([Store] { Store->UnlockTags(); });
  for (int32_t I = 0; I < Tags->Count; ++I)
    if (auto* S = dynamic_cast<TImageTexStore*>(Tags->Get(I))) return S;
  RefPtr<TImageTexStore> S = New<TImageTexStore>();
  Store->AddTag(S);
  return S.Get();
}

TShownPixels TextureSourceBitmap(TImage* Image, const TShownSize& Shown, bool WantAlpha, bool UsePremultiplied,
                                 bool ForcePremultiplied) {
  APP_ASSERT(Image != nullptr && Image->Store != nullptr);
  const TPixelFormat* F = Image->Params.PixelFormat;
  TPixelFormat* Format = PixelFormatR8G8B8;
  // ForcePremultiplied does not bring alpha by itself: without WantAlpha, or for an image with no
  // alpha or no format, the result stays R8G8B8. The two alpha formats differ in name only by
  // case; the lower-case one is premultiplied.
  if (WantAlpha && F && F->HasAlpha)
    Format = ForcePremultiplied || (UsePremultiplied && F->Premultiplied) ? PixelFormatA8r8g8b8 : PixelFormatA8R8G8B8;
  TShownPixels Pixels = ShownPixels(Image, TShownSize{Shown.Width, Shown.Height}, Format, &TSysBitmap::Class);
  APP_ASSERT(Pixels.Bitmap != nullptr, u"TextureSourceBitmap: the level is no TSysBitmap");
  return Pixels;
}

}  // namespace app
