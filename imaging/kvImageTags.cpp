// Tag classes of bitmap stores.
#include "imaging/kvImageTags.h"

namespace app {

TTilesTag::TTilesTag(TBitmapStore* Store) {
  if (Store != nullptr) Store->AddTag(this);  // last step: the tag is complete
}

}  // namespace app
