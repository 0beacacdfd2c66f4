// Tag classes that the tile code attaches to bitmap stores.
#pragma once

#include "foundation/kvByteString.h"
#include "imaging/kvImage.h"

namespace app {

// A tile-atlas tag; its fields belong to the tile code that fills them.
class TTilesTag : public TRefObject {
  using inherited = TRefObject;

public:
  // Filled by the GIF frames-atlas loader: the grid of frames and their timing.
  int32_t FrameCount = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t Duration = 0;   // total, milliseconds
  int32_t FrameTime = 0;  // average, milliseconds
  TByteString FrameTimes;  // decimal milliseconds separated by ","
  int32_t LoopCount = 0;  // 0: endless

  // Adds the new tag to Store's tags when a store is given (the store then holds a reference).
  explicit TTilesTag(TBitmapStore* Store);
};

}  // namespace app
