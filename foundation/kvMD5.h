// MD5 (RFC 1321): the block transform, the digest of a byte block, and the digest's four state
// words. The hash-seeded random generator mixes its state with it, and the shader container
// checksum runs the same block transform with a padding of its own. Header-only, because the
// build's shader compiler, which checks the checksum of every block it writes, links nothing of
// the program.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace app {

// The four state words A, B, C, D; the digest is their bytes in little-endian order.
using TMD5Words = std::array<uint32_t, 4>;
using TMD5Digest = std::array<uint8_t, 16>;

inline constexpr TMD5Words MD5InitialState = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// One 64-byte block into State (the block's words read little-endian).
inline void MD5Transform(TMD5Words& State, const uint8_t* Block) {
  static constexpr uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t M[16];
  for (size_t I = 0; I < 16; ++I)
    M[I] = uint32_t(Block[4 * I]) | uint32_t(Block[4 * I + 1]) << 8 | uint32_t(Block[4 * I + 2]) << 16 |
           uint32_t(Block[4 * I + 3]) << 24;
  uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
  for (uint32_t I = 0; I < 64; ++I) {
    uint32_t F, G;
    switch (I / 16) {
      case 0: F = (B & C) | (~B & D); G = I; break;
      case 1: F = (D & B) | (~D & C); G = (5 * I + 1) % 16; break;
      case 2: F = B ^ C ^ D; G = (3 * I + 5) % 16; break;
      default: F = C ^ (B | ~D); G = (7 * I) % 16; break;
    }
    F = F + A + K[I] + M[G];
    A = D;
    D = C;
    C = B;
    B = B + std::rotl(F, S[I / 16][I % 4]);
  }
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
}

// A word's four bytes in the order the digest and the length field store them (little-endian).
inline void MD5PutWord(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

// The state words after hashing Data with the RFC's padding (a 1 bit, zeros, the bit count in
// the last 8 bytes).
inline TMD5Words MD5Words(std::span<const uint8_t> Data) {
  TMD5Words State = MD5InitialState;
  size_t Pos = 0;
  for (; Data.size() - Pos >= 64; Pos += 64) MD5Transform(State, Data.data() + Pos);
  uint8_t Tail[128] = {};
  const size_t Rest = Data.size() - Pos;
  if (Rest) std::memcpy(Tail, Data.data() + Pos, Rest);
  Tail[Rest] = 0x80;
  const size_t Blocks = Rest < 56 ? 1 : 2;
  const uint64_t Bits = uint64_t(Data.size()) * 8;
  MD5PutWord(Tail + Blocks * 64 - 8, uint32_t(Bits));
  MD5PutWord(Tail + Blocks * 64 - 4, uint32_t(Bits >> 32));
  for (size_t B = 0; B < Blocks; ++B) MD5Transform(State, Tail + 64 * B);
  return State;
}

// The 16-byte digest as the RFC defines it.
inline TMD5Digest MD5(std::span<const uint8_t> Data) {
  const TMD5Words W = MD5Words(Data);
  TMD5Digest D{};
  for (size_t I = 0; I < 4; ++I) MD5PutWord(D.data() + 4 * I, W[I]);
  return D;
}

}  // namespace app
