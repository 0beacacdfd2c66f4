// Population counts, power-of-two rounding and the bit set.
#include "foundation/kvBitUtils.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace app {

namespace {
constinit uint8_t BitsInByte[256] = {};
constinit std::atomic<bool> TablesBuilt{false};
constinit SpinLock TablesLock;

// The flag is tested again under the lock because another thread may have filled the table while
// this one waited.
void BuildTables() {
  std::lock_guard<SpinLock> Guard(TablesLock);
  if (TablesBuilt.load()) return;
  for (int32_t B = 0; B < 256; ++B) {
    int32_t N = 0;
    for (int32_t V = B; V; V >>= 1) N += V & 1;
    BitsInByte[B] = static_cast<uint8_t>(N);
  }
  // Set only after the table is complete, so a thread that reads true without the lock never sees
  // a partly filled table.
  TablesBuilt.store(true);
}
}  // namespace

// Sums bits in place, in pairs, then nibbles, then bytes; the multiplication gathers the four byte
// sums in the top byte. 0xFF becomes 0xAA, 0x44, 0x08, and the result is 8.
int32_t PopCount32(uint32_t X) {
  X = X - ((X >> 1) & 0x55555555u);
  X = (X & 0x33333333u) + ((X >> 2) & 0x33333333u);
  X = (X + (X >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int32_t>((X * 0x01010101u) >> 24);
}

int32_t BitCount(uint32_t X) {
  if (!TablesBuilt.load()) BuildTables();
  int32_t N = 0;
  for (; X != 0; X >>= 8) N += BitsInByte[X & 0xFF];
  return N;
}

// 5 gives 8; 0 and 1 give 1. Above 0x80000000 the result stays 0x80000000, less than X, since
// another shift would make P zero and the loop endless.
uint32_t CeilPowerOfTwo(uint32_t X) {
  if (X <= 1) return 1;
  uint32_t P = 1;
  while (P < X && P != 0x80000000u) P <<= 1;
  return P;
}

TBitSet::TBitSet(int32_t N) { SetCount(N); }

void TBitSet::Clear() {
  Count = 0;
  // The swap gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(Data);
}

void TBitSet::SetCount(int32_t N) {
  if (N == Count) return;
  if (N <= 0) {
    Clear();
    return;
  }
  if (N < Count) {
    // The dropped bits are cleared so that growing again shows them clear.
    for (int32_t I = N; I < Count; ++I) Data[static_cast<size_t>(I >> 3)] &= static_cast<uint8_t>(~(1u << (I & 7)));
  } else {
    Data.resize(static_cast<size_t>((N - 1) / 8 + 1), 0);
  }
  Count = N;
}

bool TBitSet::GetBit(int32_t I) const {
  if (I < 0 || I >= Count) return false;
  return ((Data[static_cast<size_t>(I >> 3)] >> (I & 7)) & 1) != 0;
}

// An index outside the set is ignored; writing never grows it.
void TBitSet::SetBit(int32_t I, bool Value) {
  if (I < 0 || I >= Count) return;
  uint8_t& B = Data[static_cast<size_t>(I >> 3)];
  if (Value)
    B = static_cast<uint8_t>(B | (1u << (I & 7)));
  else
    B = static_cast<uint8_t>(B & ~(1u << (I & 7)));
}

// Searches Start up to Start + N, clipped to the set. Without a match it returns the clipped end,
// which is Count only when the range reaches that far.
int32_t TBitSet::FindNext(bool Value, int32_t Start, int32_t N) const {
  // Summed in 64 bits so that a huge N cannot overflow.
  int64_t E = int64_t(Start) + N;
  int64_t I = Start;
  if (I < 0) I = 0;
  if (E > Count) E = Count;
  // A byte equal to this holds no match, so eight bits are passed at once.
  const uint8_t Skip = Value ? 0x00 : 0xFF;
  while (I < E && (I & 7) != 0) {
    if (GetBit(static_cast<int32_t>(I)) == Value) return static_cast<int32_t>(I);
    ++I;
  }
  while (E - I >= 8 && Data[static_cast<size_t>(I >> 3)] == Skip) I += 8;
  for (; I < E; ++I)
    if (GetBit(static_cast<int32_t>(I)) == Value) return static_cast<int32_t>(I);
  return static_cast<int32_t>(std::max<int64_t>(E, 0));
}

// No match gives Count, not -1; for an empty set that is 0.
int32_t TBitSet::FindLast(bool Value) const {
  for (int32_t I = Count - 1; I >= 0; --I)
    if (GetBit(I) == Value) return I;
  return Count;
}

void Initialize_kvBitUtils() {
  if (!TablesBuilt.load()) BuildTables();
}

}  // namespace app
