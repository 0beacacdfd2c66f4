// The drawer's texture cache on the images' bitmap stores.
#include "render3d/Dev3DTexStore.h"

#include <utility>

#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app {

bool TexKeysMatch(const TTexKey& A, const TTexKey& B) {
  if (A.MipLevel != B.MipLevel || A.Atlas != B.Atlas || A.Premultiplied != B.Premultiplied) return false;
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
    if (I->Manager == Manager && I->Texture->ManagerLock == Manager->Lock && TexKeysMatch(I->Key, Key)) return I;
  return nullptr;
}

void TTexStore::Insert(RefPtr<TTexItem> Item) {
  APP_ASSERT(Item != nullptr && Item->Key.MipLevel >= 0);
  TTexItem*& Head = Buckets[Item->Key.MipLevel % BucketCount];
  Item->Next = Head;
  Head = Item.Detach();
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

TMultiTexture6* TTextureSource::GetTexture(TImage* Image, const TTexKey& Key) {
  APP_ASSERT(Key.MipLevel >= 0);
  TTexStore* S = GetTexStore(Image, true);
  if (!S) return nullptr;
  {
    ScopedEnter Guard(*S->Lock);
    if (TTexItem* I = S->Find(Manager, Key)) return I->Texture.Get();
  }
  // The level and the texture are made outside the lock: they are the slow part.
  TBitmapStore* Store = Image->Store;
  TPixelFormat* Upload = TextureUploadFormat(Store->Params.PixelFormat);
  TBitmap* Level = Store->GetBitmap(Key.MipLevel, Upload, &TSysBitmap::Class);
  auto* Bitmap = dynamic_cast<TSysBitmap*>(Level);
  APP_ASSERT(Bitmap != nullptr, u"TTextureSource.GetTexture: the level is no TSysBitmap");
  RefPtr<TMultiTexture6> T = New<TMultiTexture6>(Manager);
  // What the texture holds follows the bitmap it is made of (premultiplied for every picture
  // with alpha), whatever the key asked for.
  T->SetSource(Bitmap, {0, 0, Bitmap->Width, Bitmap->Height}, Key.AtlasColumns, Key.AtlasRows,
               Bitmap->PixelFormat->Premultiplied, Key.Atlas);
  RefPtr<TTexItem> Item = New<TTexItem>(Manager, T, Key);
  TMultiTexture6* Result = T.Get();
  {
    ScopedEnter Guard(*S->Lock);
    // Another thread may have made the same texture meanwhile: the first one stays, and ours
    // is freed once the lock is left.
    if (TTexItem* I = S->Find(Manager, Key)) Result = I->Texture.Get();
    else S->Insert(std::move(Item));
  }
  return Result;
}

}  // namespace app
