// The PNG loader of the image-loader registry: the file is decoded at once, row by row straight
// into the bitmap the store hands out as level 0 (no second full-size buffer, no copy).
#pragma once

#include <memory>
#include <string>

#include "foundation/kvStream.h"
#include "imagefiles/SysPng.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/kvColorProfile.h"

namespace app {

class TPngBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  std::unique_ptr<TPNGObject> Png;  // until level 0 is made
  RefPtr<TSysBitmap> Decoded;       // the picture decoded at opening, until level 0 takes it

  TPngBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                  const TStoreHook& Hook, std::unique_ptr<TPNGObject> APng);

  void LoadLevel(TMipLevel& Rec, int32_t Level) override;

protected:
  void Dispose() override;
};

RefPtr<TColorProfile> ReadPngColorProfile(TStream* Stream, const std::u16string& Name);
RefPtr<TBitmapStore> LoadPngStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysPngLoader();

}  // namespace app
