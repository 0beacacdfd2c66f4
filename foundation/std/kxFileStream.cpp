// Standard-library twin of the file streams' platform half: a native program has no
// resources compiled into it.
#include "foundation/kxFileStream.h"

namespace app {

RefPtr<TStream> LoadResourceStream(const std::u16string&, uint32_t) { return nullptr; }

}  // namespace app
