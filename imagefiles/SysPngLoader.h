// The PNG loader of the image-loader registry. A picture of up to EagerDecodeArea pixels is
// decoded when it is opened, row by row straight into the bitmap the store hands out as level 0;
// a larger one keeps its data and is decoded at the first level asked for, its rows reduced as
// they are read (no full-size bitmap, no copy), an interlaced one's pass by pass, band after band
// of rows.
#pragma once

#include <memory>
#include <string>

#include "foundation/kvStream.h"
#include "imagefiles/SysPng.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvColorProfile.h"

namespace app {

class TPngBitmapStore : public TReducingBitmapStore {
  using inherited = TReducingBitmapStore;

public:
  using TReducingBitmapStore::TReducingBitmapStore;
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;
};

// The picture of a PNG file at level Level (rows reduced as they are read), or the part Window of
// that level, read from Stream's position on; null when the image cannot become a bitmap (a
// palette image without a palette). An interlaced picture is made band after band where that
// holds less (see TPNGObject's BandPlan), the bands covering the part's rows; a plain one's data
// is not inflated past the part's last rows. Raises the decoder's exceptions for damaged files.
// Cost, when given, tells what the decode held beside the level.
RefPtr<TSysBitmap> DecodePngLevel(TStream* Stream, const std::u16string& Name, int32_t Level,
                                  TLevelDecodeCost* Cost = nullptr, const TRect& Window = WholeLevel);

RefPtr<TColorProfile> ReadPngColorProfile(TStream* Stream, const std::u16string& Name);
RefPtr<TBitmapStore> LoadPngStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysPngLoader();

}  // namespace app
