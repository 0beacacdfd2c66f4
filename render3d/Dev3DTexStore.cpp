// The drawer's texture cache on the images' bitmap stores.
#include "render3d/Dev3DTexStore.h"

#include <utility>

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"

namespace app {

bool TexKeysMatch(const TTexKey& A, const TTexKey& B) {
  if (A.MipLevel != B.MipLevel || A.Atlas != B.Atlas || A.Premultiplied != B.Premultiplied) return false;
  if (A.Part() != B.Part() || (A.Part() && A.Window != B.Window)) return false;
  return !A.Atlas || (A.AtlasColumns == B.AtlasColumns && A.AtlasRows == B.AtlasRows);
}

// ---------------------------------------------------------------------------------------------
// TTexItem, TTexStore

TTexItem::TTexItem(TTextureManager6* AManager, RefPtr<TMultiTexture6> ATexture, const TTexKey& AKey)
    : Manager(AManager), Texture(std::move(ATexture)), Key(AKey) {}

void TTexItem::Dispose() {
  Texture.Reset();
  Next = nullptr;
  inherited::Dispose();
}

TTexStore::TTexStore() { Lock = New<TCriticalSection>(); }

TTexItem* TTexStore::Find(TTextureManager6* Manager, const TTexKey& Key) {
  if (!Manager || Key.MipLevel < 0) return nullptr;
  for (TTexItem* I = Buckets[Key.MipLevel % BucketCount]; I; I = I->Next)
    // A pool freed long ago may have left its address to the one asking now; its textures
    // still hold the lock of the pool that made them, which no other pool can share.
    if (I->Manager == Manager && I->Texture->ManagerLock == Manager->Lock && TexKeysMatch(I->Key, Key)) {
      I->LastUse = ++Uses;
      return I;
    }
  return nullptr;
}

std::vector<RefPtr<TTexItem>> TTexStore::Insert(RefPtr<TTexItem> Item) {
  APP_ASSERT(Item != nullptr && Item->Key.MipLevel >= 0);
  Item->LastUse = ++Uses;
  TTexItem*& Head = Buckets[Item->Key.MipLevel % BucketCount];
  Item->Next = Head;
  Head = Item.Detach();
  std::vector<RefPtr<TTexItem>> Dropped;
  if (!Head->Key.Part()) return Dropped;
  TTextureManager6* Manager = Head->Manager;
  for (;;) {
    int32_t Count = 0;
    TTexItem** Oldest = nullptr;
    for (TTexItem*& First : Buckets)
      for (TTexItem** At = &First; *At; At = &(*At)->Next)
        if ((*At)->Manager == Manager && (*At)->Key.Part()) {
          ++Count;
          if (!Oldest || (*At)->LastUse < (*Oldest)->LastUse) Oldest = At;
        }
    if (Count <= KeptParts) return Dropped;
    TTexItem* Out = *Oldest;
    *Oldest = Out->Next;
    Out->Next = nullptr;
    Dropped.push_back(RefPtr<TTexItem>::Adopt(Out));
  }
}

void TTexStore::Dispose() {
  for (TTexItem*& Head : Buckets)
    while (TTexItem* I = Head) {
      Head = I->Next;
      Free(I);
    }
  inherited::Dispose();
  Lock.Reset();
}

TTexStore* GetTexStore(TImage* Image, bool Create) {
  if (!Image || !Image->Store) return nullptr;
  TBitmapStore* Store = Image->Store;
  TList* Tags = Store->LockTags(Create);
  ScopeExit Unlock([Store] { Store->UnlockTags(); });
  if (!Tags) return nullptr;
  for (int32_t I = 0; I < Tags->Count; ++I)
    if (auto* S = dynamic_cast<TTexStore*>(Tags->Get(I))) return S;
  if (!Create) return nullptr;
  RefPtr<TTexStore> S = New<TTexStore>();
  Store->AddTag(S);
  return S.Get();
}

// ---------------------------------------------------------------------------------------------
// TTextureSource

TTextureSource::TTextureSource(T3DScreen* AScreen) : Screen(AScreen) { Manager = New<TTextureManager6>(AScreen); }

void TTextureSource::Dispose() {
  Manager.Reset();
  Screen = nullptr;
  inherited::Dispose();
}

namespace {

// What a texture of Key is made of: the level Key holds (kept by the store) or the part of it
// (the texture's own), in the form textures are uploaded in.
RefPtr<TSysBitmap> TextureBitmap(TBitmapStore* Store, const TTexKey& Key) {
  TPixelFormat* Upload = TextureUploadFormat(Store->Params.PixelFormat);
  if (!Key.Part()) {
    auto* Level = dynamic_cast<TSysBitmap*>(Store->GetBitmap(Key.MipLevel, Upload, &TSysBitmap::Class));
    APP_ASSERT(Level != nullptr, u"TTextureSource.GetTexture: the level is no TSysBitmap");
    return RefPtr<TSysBitmap>(Level);
  }
  RefPtr<TSysBitmap> Part = StoreLevelWindow(Store, Key.MipLevel, Key.Window);
  if (!Part || !Upload || Part->PixelFormat == Upload) return Part;
  RefPtr<TBitmap> Copy = Part->CloneAs(Upload, &TSysBitmap::Class, Store->Progress);
  return RefPtr<TSysBitmap>(dynamic_cast<TSysBitmap*>(Copy.Get()));
}

}  // namespace

RefPtr<TMultiTexture6> TTextureSource::GetTexture(TImage* Image, const TTexKey& Key) {
  APP_ASSERT(Key.MipLevel >= 0);
  TTexStore* S = GetTexStore(Image, true);
  if (!S) return nullptr;
  {
    ScopedEnter Guard(*S->Lock);
    if (TTexItem* I = S->Find(Manager, Key)) return I->Texture;
  }
  // The level and the texture are made outside the lock: they are the slow part.
  RefPtr<TSysBitmap> Bitmap = TextureBitmap(Image->Store, Key);
  if (!Bitmap) return nullptr;
  // Cells get their borders only where each has a pixel and the bordered atlas fits a texture
  // (the image object asks for pages that do); otherwise the bitmap is drawn as it is.
  const int64_t BorderedW = int64_t(Bitmap->Width) + 2 * int64_t(Key.AtlasColumns);
  const int64_t BorderedH = int64_t(Bitmap->Height) + 2 * int64_t(Key.AtlasRows);
  const bool Atlas = Key.Atlas && Key.AtlasColumns >= 1 && Key.AtlasRows >= 1 && Bitmap->Width >= Key.AtlasColumns &&
                     Bitmap->Height >= Key.AtlasRows && BorderedW <= MaxLevelSide && BorderedH <= MaxLevelSide;
  RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager);
  // What the texture holds follows the bitmap it is made of (premultiplied for every picture
  // with alpha), whatever the key asked for.
  const bool Premultiplied = Bitmap->PixelFormat->Premultiplied;
  T->SetSource(Bitmap, {0, 0, Bitmap->Width, Bitmap->Height}, Key.AtlasColumns, Key.AtlasRows, Premultiplied, Atlas);
  RefPtr<TTexItem> Item = New<TTexItem>(Manager, T, Key);
  // Freed once the lock is left: another thread may have made the same texture meanwhile (the
  // first one stays), and parts asked for longer ago go.
  std::vector<RefPtr<TTexItem>> Dropped;
  ScopedEnter Guard(*S->Lock);
  if (TTexItem* I = S->Find(Manager, Key)) return I->Texture;
  Dropped = S->Insert(std::move(Item));
  return T;
}

}  // namespace app
