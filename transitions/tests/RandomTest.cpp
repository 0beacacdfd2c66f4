// The random generators: the global linear congruential sequence, its floats, the MD5-mixed
// generator's numbers and state text, and the base class's numbers made from each other.
#include "transitions/kvRandom.h"

#include <gtest/gtest.h>

#include "foundation/Lang.h"
#include "transitions/Transitions.h"

namespace app {
namespace random_test {

// The sequence restarts where the mosaic seeds it; restore the seed's effect by reseeding.
class GlobalRandom : public ::testing::Test {
protected:
  void TearDown() override { SetGlobalSeed(0); }
};

TEST_F(GlobalRandom, SequenceFromSeedZero) {
  SetGlobalSeed(0);
  const uint32_t Expected[] = {1013904223u, 1196435762u, 3519870697u, 2868466484u, 1649599747u};
  for (uint32_t E : Expected) EXPECT_EQ(NextGlobal(), E);
  SetGlobalSeed(0);
  EXPECT_EQ(NextGlobal(), 1013904223u);  // seeding restarts the sequence
}

TEST_F(GlobalRandom, FloatsAreTheMantissaBitsBelowOne) {
  // 0x26F5B720 is followed by 0xFFFFFFFF: every mantissa bit set, the largest value.
  SetGlobalSeed(0x26F5B720u);
  EXPECT_EQ(NextGlobalFloat(), 1.0f - 1.0f / 8388608);
  // 0x8975B720 is followed by 0x007FFFFF, whose low 23 bits are set as well.
  SetGlobalSeed(0x8975B720u);
  EXPECT_EQ(NextGlobalFloat(), 1.0f - 1.0f / 8388608);
  SetGlobalSeed(0);
  EXPECT_EQ(NextGlobalFloat(), float(1013904223u & 0x7FFFFFu) / 8388608);
  SetGlobalSeed(12345);
  for (int32_t I = 0; I < 100000; ++I) {
    const float F = NextGlobalFloat();
    ASSERT_GE(F, 0.0f);
    ASSERT_LT(F, 1.0f);
  }
}

std::u16string SeedText(THashRandom& G) {
  std::u16string T = u"untouched";
  G.GetSeedText(T);
  return T;
}

// Digests of the 12 state bytes folded to 32 bits, as an independent MD5 gives them.
TEST(HashRandom, NumbersAreTheFoldedDigestOfTheState) {
  struct Case {
    uint32_t Seed;
    uint64_t Counter;
    uint32_t Expected;
  };
  const Case Cases[] = {
      {0, 0, 0xCC8C49A1u},
      {0, 1, 0x81FE281Fu},
      {0x04030201u, 0, 0x17A23523u},
      {0x04030201u, 1, 0x3479626Au},
      {0xDEADBEEFu, 0x0123456789ABCDEFull, 0x11541499u},
      {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, 0xF3463606u},
  };
  for (const Case& C : Cases) {
    RefPtr<THashRandom> G = New<THashRandom>();
    G->Seed = C.Seed;
    G->Counter = C.Counter;
    EXPECT_EQ(G->NextRaw(), C.Expected) << C.Seed << " " << C.Counter;
    EXPECT_EQ(G->Counter, C.Counter + 1);  // wraps to 0 after the last counter
  }
}

TEST(HashRandom, EqualStatesGiveEqualNumbers) {
  RefPtr<THashRandom> A = New<THashRandom>(), B = New<THashRandom>();
  A->SetSeed(0x04030201u);
  B->SetSeedText(u"01020304");
  for (int32_t I = 0; I < 20; ++I) {
    EXPECT_EQ(A->Counter, uint64_t(I));
    EXPECT_EQ(A->NextRaw(), B->NextRaw());
  }
  EXPECT_EQ(A->Counter, 20u);
  EXPECT_EQ(A->NextFloat(), B->NextFloat());
  // The float is the number's low 23 bits as a fraction.
  A->SetSeed(0x04030201u);
  EXPECT_EQ(A->NextFloat(), float(0x17A23523u & 0x7FFFFFu) / 8388608);
}

TEST(HashRandom, RandomIntOfNothingLeavesTheStateAlone) {
  RefPtr<THashRandom> G = New<THashRandom>();
  G->SetSeed(0x04030201u);
  EXPECT_EQ(G->RandomInt(0), 0);
  EXPECT_EQ(G->RandomInt(-5), 0);
  EXPECT_EQ(G->Counter, 0u);
  EXPECT_EQ(G->RandomInt(1000), int32_t(0x17A23523u % 1000));
  EXPECT_EQ(G->RandomInt(0x7FFFFFFF), int32_t(0x3479626Au % 0x7FFFFFFFu));
}

TEST(HashRandom, SeedTextRoundTrips) {
  RefPtr<THashRandom> G = New<THashRandom>();
  EXPECT_EQ(SeedText(*G), u"");  // an all-zero state
  G->SetSeed(0x04030201u);
  EXPECT_EQ(SeedText(*G), u"01020304");  // the counter's zero bytes are dropped
  G->NextRaw();
  EXPECT_EQ(SeedText(*G), u"0102030401");
  G->SetSeed(0x00000100u);
  EXPECT_EQ(SeedText(*G), u"0001");
  G->Seed = 0xDEADBEEFu;
  G->Counter = 0x0123456789ABCDEFull;
  EXPECT_EQ(SeedText(*G), u"EFBEADDEEFCDAB8967452301");

  RefPtr<THashRandom> H = New<THashRandom>();
  for (const std::u16string T : {u"01020304", u"0102030401", u"0001", u"EFBEADDEEFCDAB8967452301", u""}) {
    H->SetSeedText(T);
    EXPECT_EQ(SeedText(*H), T);
  }
  H->SetSeedText(u"efbeadde");  // lower case reads as well
  EXPECT_EQ(H->Seed, 0xDEADBEEFu);
}

TEST(HashRandom, SeedTextReadsWhatItCanAndZeroesTheRest) {
  struct Case {
    std::u16string Text;
    uint32_t Seed;
    uint64_t Counter;
  };
  const Case Cases[] = {
      {u"zz020304", 0x04030200u, 0},                                // a pair that is not hexadecimal
      {u"0102030", 0x00030201u, 0},                                 // a last single digit reads alone
      {u"01020304-5", 0x04030201u, 0},                              // "-5" is not hexadecimal
      {u"EFBEADDEEFCDAB8967452301FFFF", 0xDEADBEEFu, 0x0123456789ABCDEFull},  // extra text is ignored
      {u" 1", 0, 0},
  };
  for (const Case& C : Cases) {
    RefPtr<THashRandom> G = New<THashRandom>();
    G->Seed = 77;
    G->Counter = 77;
    G->SetSeedText(C.Text);
    EXPECT_EQ(G->Seed, C.Seed);
    EXPECT_EQ(G->Counter, C.Counter);
  }
  RefPtr<THashRandom> G = New<THashRandom>();
  G->SetSeedText(u"010203A");
  EXPECT_EQ(G->Seed, 0x0A030201u);  // "A" alone is 10
}

TEST(HashRandom, RandomizeSeedsWithAZeroCounter) {
  RefPtr<THashRandom> G = New<THashRandom>();
  G->Counter = 5;
  G->Randomize();
  EXPECT_EQ(G->Counter, 0u);
  EXPECT_LE(SeedText(*G).size(), 8u);
}

TEST(HashRandom, TheModuleInstallsTheFactory) {
  Initialize_transitions();
  ASSERT_EQ(CreateRandomGeneratorHook, &CreateRandomGenerator);
  RefPtr<THashRandom> G = CreateRandomGeneratorHook(false);
  ASSERT_TRUE(G);
  EXPECT_EQ(SeedText(*G), u"");
  RefPtr<THashRandom> R = CreateRandomGeneratorHook(true);
  EXPECT_EQ(R->Counter, 0u);
}

// The base class makes its raw numbers from floats and its floats from raw numbers.
class FloatSource : public TRandomGenerator {
public:
  float Next = 0;
  float NextFloat() override { return Next; }
  void SetSeed(uint32_t) override {}
  void GetSeedText(std::u16string& Text) override { Text.clear(); }
  void SetSeedText(const std::u16string&) override {}
};

class RawSource : public TRandomGenerator {
public:
  uint32_t Next = 0;
  uint32_t NextRaw() override { return Next; }
  void SetSeed(uint32_t S) override { Next = S; }
  void GetSeedText(std::u16string& Text) override { Text.clear(); }
  void SetSeedText(const std::u16string&) override {}
};

TEST(RandomGenerator, BaseNumbersFromEachOther) {
  RefPtr<FloatSource> F = New<FloatSource>();
  const struct {
    float In;
    uint32_t Raw;
  } FloatCases[] = {{0, 0}, {0.5f, 0x80000000u}, {0.25f, 0x40000000u}, {1.0f - 1.0f / 8388608, 0xFFFFFE00u}};
  for (const auto& C : FloatCases) {
    F->Next = C.In;
    EXPECT_EQ(F->NextRaw(), C.Raw) << C.In;
  }
  F->Next = 0.5f;
  EXPECT_EQ(F->RandomInt(3), int32_t(0x80000000u % 3));

  RefPtr<RawSource> R = New<RawSource>();
  R->Next = 0xFFC00000u;  // the low 23 bits: 0x400000, a half
  EXPECT_EQ(R->NextFloat(), 0.5f);
  R->Next = 0x007FFFFFu;
  EXPECT_EQ(R->NextFloat(), 1.0f - 1.0f / 8388608);
}

}  // namespace random_test
}  // namespace app
