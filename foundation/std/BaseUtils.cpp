// Standard-library twin of the base utilities' platform half: GUIDs from the run-time
// pseudo-random generator.
#include "foundation/BaseUtils.h"

#include <array>
#include <bit>

namespace app {

TGUID CreateGUID() {
  std::array<uint8_t, 16> Bytes;
  for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random(256));
  return std::bit_cast<TGUID>(Bytes);
}

}  // namespace app
