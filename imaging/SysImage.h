// The concrete bitmap stores: TSysBitmapStore (the base of every decoder's store: level 0 from
// the decoder, every further level by halving the previous one, premultiplied for images with
// alpha) and TWrapperBitmapStore over an existing bitmap; the functions behind ImageFromBitmap
// and the rotation hooks.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"

namespace app {

class TSysBitmapStore : public TBitmapStore {
  using inherited = TBitmapStore;

public:
  TLevelHook LevelHook = nullptr;

  TSysBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                  const TStoreHook& Hook);

  void GetMipLevel(TMipLevel& Rec, int32_t Level, TPixelFormat* PixelFormat, const TBitmapClass* BitmapClass) override;
  TBitmap* SelectBitmap(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* PixelFormat) override;
  // What the decoder gives for Level directly; a null bitmap lets the store halve.
  virtual void LoadLevel(TMipLevel& Rec, int32_t Level) = 0;
};

class TWrapperBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  RefPtr<TBitmap> WrappedBitmap;  // level 0, held as long as the store

  TWrapperBitmapStore(const std::u16string& Name, RefPtr<TBitmap> Bitmap, const TStoreHook& Hook);
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;

protected:
  void Dispose() override;

private:
  TWrapperBitmapStore(TBitmap* Checked, RefPtr<TBitmap>&& Bitmap, const std::u16string& Name, const TStoreHook& Hook);
};

RefPtr<TImage> SysImageFromBitmap(RefPtr<TBitmap> Bitmap, const std::u16string& Name);
void SysRotateImageBitmap180(TBitmapStore* Store, TOwnedBitmap& Holder);
void SysRotateImageBitmap90CW(TBitmapStore* Store, TOwnedBitmap& Holder);
void SysRotateImageBitmap90CCW(TBitmapStore* Store, TOwnedBitmap& Holder);

void Initialize_SysImage();
void Finalize_SysImage();

}  // namespace app
