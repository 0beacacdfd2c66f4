// Heap-only half of TFastDIB for builds without GDI: pixels always come from the heap.
#include "imaging/FastDIB.h"

#include <cstring>

namespace app {

uint8_t TFastDIB::ScreenBitCount(uint8_t& R, uint8_t& G, uint8_t& B) {
  R = G = B = 8;
  return 32;
}

void TFastDIB::AllocateBits() {
  Bits = nullptr;
  if (Size <= 0) return;
  Bits = new uint8_t[size_t(Size)]();
  OwnsMemory = true;
}

void TFastDIB::ReleaseOwned() {
  if (OwnsMemory) delete[] Bits;
  OwnsMemory = false;
  Bits = nullptr;
}

}  // namespace app
