// Without a window system there is no colour system: no standard profile and no colour folder.
#include "show/kvDisplayProfile.h"

namespace app {

std::u16string QueryStandardColorSpaceProfile(int32_t) { return std::u16string(); }
std::u16string QueryColorDirectory() { return std::u16string(); }
void FreeColorSystem() {}

}  // namespace app
