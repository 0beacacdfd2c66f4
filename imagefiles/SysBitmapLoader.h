// The plain BMP loader of the image-loader registry. A picture of up to EagerDecodeArea pixels is
// decoded when it is opened and becomes level 0; a larger one keeps its data and is decoded at
// the first level asked for, its rows reduced as they are read.
#pragma once

#include <string>

#include "foundation/kvStream.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"

namespace app {

class TBmpBitmapStore : public TReducingBitmapStore {
  using inherited = TReducingBitmapStore;

public:
  bool FixZeroAlpha = true;

  using TReducingBitmapStore::TReducingBitmapStore;
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;
};

// A store over the BMP file at Stream's position (the stream is kept for a large picture), or
// null when the decoder refuses it, the position then unchanged.
RefPtr<TBmpBitmapStore> CreateBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook,
                                       bool FixZeroAlpha);
RefPtr<TBitmapStore> LoadBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysBitmapLoader();

}  // namespace app
