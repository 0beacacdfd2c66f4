// Tag classes that the tile code attaches to bitmap stores.
#pragma once

#include "imaging/kvImage.h"

namespace app {

// A tile-atlas tag; its fields belong to the tile code that fills them.
class TTilesTag : public TRefObject {
  using inherited = TRefObject;

public:
  // Adds the new tag to Store's tags when a store is given (the store then holds a reference).
  explicit TTilesTag(TBitmapStore* Store);
};

}  // namespace app
