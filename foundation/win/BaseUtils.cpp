// Windows half of the base utilities: GUIDs from the system.
#include "foundation/BaseUtils.h"

#include "foundation/win/WinApi.h"

#include <objbase.h>

#include <array>
#include <bit>

namespace app {

TGUID CreateGUID() {
  GUID G;
  if (SUCCEEDED(CoCreateGuid(&G))) return std::bit_cast<TGUID>(G);
  std::array<uint8_t, 16> Bytes;
  for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random(256));
  return std::bit_cast<TGUID>(Bytes);
}

}  // namespace app
