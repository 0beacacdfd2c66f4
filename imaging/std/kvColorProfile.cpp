// Without a window system there is no display profile: the output is taken as sRGB.
#include "imaging/kvColorProfile.h"

namespace app {

std::u16string GetScreenColorProfileName() { return std::u16string(); }

std::u16string GetDeviceColorProfileName(const std::u16string&) { return std::u16string(); }

RefPtr<TColorProfile> CreateDisplayColorProfile() { return RefPtr<TColorProfile>(SRGBProfile); }

}  // namespace app
