// ELF string hashes and TIntHashList, a record-based table from 8-bit strings to 32-bit
// integers whose chains live inside its item array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// h := (h shl 4) + b; the top nibble folds back into bits 4..7 and is cleared.
inline uint32_t ElfHashStep(uint32_t H, uint8_t B) {
  H = (H << 4) + B;
  const uint32_t G = H & 0xF0000000u;
  if (G != 0) H = (H ^ (G >> 24)) & 0x0FFFFFFFu;
  return H;
}

uint32_t ElfHash(std::string_view S);
// ELF hash of the UTF-8 bytes of S, each unit encoded by itself, without building them.
uint32_t ElfHashUtf8(std::u16string_view S);

struct TIntHashItem {
  std::string Key;
  uint32_t Hash = 0;
  int32_t Value = 0;
  int32_t Next = -1;  // index of the next item of the same chain, -1 at the end
  int32_t Head = 0;   // 1-based index of the first item of bucket "this index"; 0 = empty
};

using TDynHashItemArray = std::vector<TIntHashItem>;

struct TIntHashList {
  TDynHashItemArray Items;  // its length always equals BucketCount
  int32_t BucketCount = 0;  // a power of two, or 0
  int32_t Count = 0;
  int32_t FreeHead = 0;     // 1-based head of a free chain; 0 = none

  void Clear();
  int32_t GetValue(std::string_view Key, int32_t Default) const;
  void SetValue(std::string_view Key, int32_t Value);
  void Rehash(int32_t N);

private:
  int32_t FindIndex(std::string_view Key, uint32_t H) const;
};

}  // namespace app
