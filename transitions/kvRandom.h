// Pseudo-random numbers of the transitions: a process-wide linear congruential generator with a
// settable seed (the mosaic seeds it, so a show always gives the same block order), and
// generator objects whose 12-byte state is mixed by MD5 and can be saved and restored as a short
// hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"

namespace app {

// The process-wide generator; used from the drawing thread only, so it is not guarded.
void SetGlobalSeed(uint32_t Seed);
// Seed * 1664525 + 1013904223 (mod 2^32), which becomes the new seed.
uint32_t NextGlobal();
// The low 23 bits of NextGlobal as the mantissa of a number in [1, 2), minus 1: in [0, 1).
float NextGlobalFloat();

class TRandomGenerator : public TRefObject {
  using inherited = TRefObject;

public:
  // 0 when N <= 0 (the state does not move), else NextRaw modulo N.
  virtual int32_t RandomInt(int32_t N);
  // The base makes it from NextFloat and NextFloat from it: a subclass overrides one of them.
  virtual uint32_t NextRaw();
  virtual float NextFloat();
  // Seeds from the clock.
  virtual void Randomize();
  virtual void SetSeed(uint32_t Seed) = 0;
  virtual void GetSeedText(std::u16string& Text) = 0;
  virtual void SetSeedText(const std::u16string& Text) = 0;
};

// Each number is the MD5 of the 12 state bytes (Seed, then Counter, little-endian), folded to
// 32 bits; then Counter moves on by one. Equal states replay equal sequences.
class THashRandom : public TRandomGenerator {
  using inherited = TRandomGenerator;

public:
  uint32_t Seed = 0;
  uint64_t Counter = 0;

  uint32_t NextRaw() override;
  float NextFloat() override;
  // Seed = S, Counter = 0.
  void SetSeed(uint32_t S) override;
  // The state bytes up to the last non-zero one, two upper-case hexadecimal digits each; an
  // all-zero state gives the empty text.
  void GetSeedText(std::u16string& Text) override;
  // Byte I from the two characters at 2I + 1 and 2I + 2 (1-based); 0 where they are missing or
  // not hexadecimal.
  void SetSeedText(const std::u16string& Text) override;
};

// A new generator, randomized when asked.
RefPtr<THashRandom> CreateRandomGenerator(bool Randomize);

using TCreateRandomGenerator = RefPtr<THashRandom> (*)(bool Randomize);
// Installed by the module's start.
extern constinit TCreateRandomGenerator CreateRandomGeneratorHook;

void Initialize_kvRandom();

}  // namespace app
