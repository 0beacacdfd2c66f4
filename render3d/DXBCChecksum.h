// The container checksum of compiled Direct3D shaders ("DXBC" blocks): the Direct3D runtime
// refuses a block whose 16 bytes at offset 4 do not match it. It is MD5's block transform over
// the bytes after the checksum field with a padding of its own (the bit count is stored at the
// start of the last block instead of its end). Header-only, like the MD5 it runs, because the
// build's shader compiler, which checks every block it writes, links nothing of the program.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/kvMD5.h"

namespace app::dxbc {

using TDigest = TMD5Words;

inline constexpr size_t ChecksumOffset = 4;
inline constexpr size_t ChecksumSize = 16;
// The checksum covers everything after the magic and the checksum field.
inline constexpr size_t HashedFrom = ChecksumOffset + ChecksumSize;

// The checksum of a block of Size bytes (Size > 20): the last block carries the bit count of
// the hashed bytes in its first word and (count / 4) | 1 in its last; when the rest of the data
// leaves no room for the first word, the padded rest forms a block of its own.
inline TDigest Checksum(std::span<const uint8_t> Block) {
  if (Block.size() <= HashedFrom) return {};
  const uint8_t* Data = Block.data() + HashedFrom;
  const size_t Count = Block.size() - HashedFrom;
  TDigest State = MD5InitialState;
  size_t Pos = 0;
  for (; Count - Pos >= 64; Pos += 64) MD5Transform(State, Data + Pos);
  const size_t Rest = Count - Pos;
  const uint32_t Bits = uint32_t(Count) * 8;
  uint8_t Last[64] = {};
  if (Rest >= 56) {
    uint8_t Padded[64] = {};
    std::memcpy(Padded, Data + Pos, Rest);
    Padded[Rest] = 0x80;
    MD5Transform(State, Padded);
  } else {
    if (Rest) std::memcpy(Last + 4, Data + Pos, Rest);
    Last[4 + Rest] = 0x80;
  }
  MD5PutWord(Last, Bits);
  MD5PutWord(Last + 60, (Bits >> 2) | 1);
  MD5Transform(State, Last);
  return State;
}

// The checksum the block carries.
inline TDigest StoredChecksum(std::span<const uint8_t> Block) {
  TDigest D = {};
  if (Block.size() < HashedFrom) return D;
  for (size_t I = 0; I < 4; ++I)
    D[I] = uint32_t(Block[ChecksumOffset + 4 * I]) | uint32_t(Block[ChecksumOffset + 4 * I + 1]) << 8 |
           uint32_t(Block[ChecksumOffset + 4 * I + 2]) << 16 | uint32_t(Block[ChecksumOffset + 4 * I + 3]) << 24;
  return D;
}

// A "DXBC" block whose stored checksum and stored total size are right.
inline bool HasValidChecksum(std::span<const uint8_t> Block) {
  if (Block.size() <= 32 || std::memcmp(Block.data(), "DXBC", 4) != 0) return false;
  const uint32_t Stored = uint32_t(Block[24]) | uint32_t(Block[25]) << 8 | uint32_t(Block[26]) << 16 |
                          uint32_t(Block[27]) << 24;
  return Stored == Block.size() && StoredChecksum(Block) == Checksum(Block);
}

}  // namespace app::dxbc
