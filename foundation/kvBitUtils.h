// Bit utilities: population counts, power-of-two rounding and a growable bit set.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"

namespace app {

int32_t PopCount32(uint32_t X);
// The same by the byte table, one byte at a time.
int32_t BitCount(uint32_t X);
// The smallest power of two not below X (X itself when it is one).
uint32_t CeilPowerOfTwo(uint32_t X);

class TBitSet : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<uint8_t> Data;  // bit I in byte I shr 3, bit I and 7
  int32_t Count = 0;

  explicit TBitSet(int32_t N = 0);
  void Clear();
  void SetCount(int32_t N);
  bool GetBit(int32_t I) const;
  void SetBit(int32_t I, bool Value);
  // The first index in [Start, Start + N) within [0, Count) whose bit equals Value; the end of
  // that range when none.
  int32_t FindNext(bool Value, int32_t Start, int32_t N) const;
  // The last index whose bit equals Value; Count when none.
  int32_t FindLast(bool Value) const;
};

void Initialize_kvBitUtils();

}  // namespace app
