/*
 * Supplies a global linear congruential generator and generator objects that hash a seed and a
 * counter with MD5. A hash generator's whole state is those two values, so its text form can
 * resume a sequence at the same place.
 */
#include "transitions/kvRandom.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvMD5.h"
#include "foundation/kvStringUtils.h"

namespace app {

namespace {

constinit uint32_t GlobalSeed = 0;
constinit std::atomic<bool> RuntimeSourceSeeded{false};

// The low 23 bits as the mantissa of a number in [1, 2), minus 1.
float MantissaFraction(uint32_t Bits) { return std::bit_cast<float>((Bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f; }

constexpr int32_t StateSize = 12;

// Seed in bytes 0..3 and Counter in bytes 4..11, little-endian.
void PackState(uint32_t Seed, uint64_t Counter, uint8_t (&State)[StateSize]) {
  MD5PutWord(State, Seed);
  MD5PutWord(State + 4, static_cast<uint32_t>(Counter));
  MD5PutWord(State + 8, static_cast<uint32_t>(Counter >> 32));
}

}  // namespace

constinit TCreateRandomGenerator CreateRandomGeneratorHook = nullptr;

void SetGlobalSeed(uint32_t Seed) { GlobalSeed = Seed; }

uint32_t NextGlobal() {
  // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
  GlobalSeed = GlobalSeed * 1664525u + 1013904223u;
  return GlobalSeed;
}

float NextGlobalFloat() { return MantissaFraction(NextGlobal()); }

int32_t TRandomGenerator::RandomInt(int32_t N) {
  // Also keeps the modulo below from dividing by zero.
  if (N <= 0) return 0;
  return static_cast<int32_t>(NextRaw() % static_cast<uint32_t>(N));
}

// The defaults of NextRaw and NextFloat call each other, so a generator must supply at least one,
// or they recurse without end.
uint32_t TRandomGenerator::NextRaw() { return static_cast<uint32_t>(Round64(double(NextFloat()) * 4294967296.0)); }

float TRandomGenerator::NextFloat() { return MantissaFraction(NextRaw()); }

void TRandomGenerator::Randomize() {
  // The exchange lets just the first caller seed the runtime source.
  if (!RuntimeSourceSeeded.exchange(true)) app::Randomize();
  const uint32_t R1 = static_cast<uint32_t>(Random(2147483647));
  const uint32_t R2 = static_cast<uint32_t>(Random(2147483647));
  // The draws stay below 2^31, so the shift is what lets the top bit be set.
  SetSeed((R1 << 1) ^ R2);
}

uint32_t THashRandom::NextRaw() {
  uint8_t State[StateSize];
  PackState(Seed, Counter, State);
  const TMD5Words D = MD5Words(State);
  // Moves on to a new hash input; without it every call would return the same number.
  ++Counter;
  return D[0] ^ D[1] ^ D[2] ^ D[3];
}

float THashRandom::NextFloat() { return MantissaFraction(NextRaw()); }

void THashRandom::SetSeed(uint32_t S) {
  Seed = S;
  Counter = 0;
}

void THashRandom::GetSeedText(std::u16string& Text) {
  Text.clear();
  uint8_t State[StateSize];
  PackState(Seed, Counter, State);
  // Trailing zero bytes are dropped: seed 513 with counter 0 gives "0102", and an all-zero state
  // gives an empty text.
  int32_t Used = StateSize;
  while (Used > 0 && State[Used - 1] == 0) --Used;
  for (int32_t I = 0; I < Used; ++I) Text += IntToHexStr(State[I], 2);
}

void THashRandom::SetSeedText(const std::u16string& Text) {
  uint8_t State[StateSize] = {};
  for (int32_t I = 0; I < StateSize; ++I) {
    const int32_t Start = 2 * I + 1;
    const int32_t Digits = std::min(2, Length(Text) - Start + 1);
    uint8_t B = 0;
    // Bytes that are absent or not valid hex stay 0, which restores what GetSeedText dropped.
    if (Digits > 0 && TryHexToByte(Text, Start, Digits, B)) State[I] = B;
  }
  auto Word = [&State](int32_t At) {
    return uint32_t(State[At]) | uint32_t(State[At + 1]) << 8 | uint32_t(State[At + 2]) << 16 |
           uint32_t(State[At + 3]) << 24;
  };
  Seed = Word(0);
  Counter = uint64_t(Word(4)) | uint64_t(Word(8)) << 32;
}

RefPtr<THashRandom> CreateRandomGenerator(bool Randomize) {
  RefPtr<THashRandom> G = New<THashRandom>();
  if (Randomize) G->Randomize();
  return G;
}

void Initialize_kvRandom() {
  static constinit bool Done = false;
  // A repeated call leaves a hook set in the meantime untouched.
  if (Done) return;
  Done = true;
  CreateRandomGeneratorHook = &CreateRandomGenerator;
}

}  // namespace app
