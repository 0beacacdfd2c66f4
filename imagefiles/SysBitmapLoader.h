// The plain BMP loader of the image-loader registry: a BMP or DIB file becomes a store whose
// level 0 is the decoded picture.
#pragma once

#include <string>

#include "foundation/kvStream.h"
#include "imaging/kvImage.h"

namespace app {

RefPtr<TBitmapStore> LoadBmpStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysBitmapLoader();

}  // namespace app
