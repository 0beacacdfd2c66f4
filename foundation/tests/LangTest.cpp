// Language helpers: clipping and 1-based positions, float-to-integer conversions, shifts,
// floor division, sets, method pointers, scope guards and module finalisation.
#include "foundation/Lang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace app {
namespace lang_test {

TEST(LangTest, CompareExchangePointer) {
  int X = 0, Y = 0;
  std::atomic<void*> Target{&X};
  // The arguments are target, new value, expected value, and the result is what the target held
  // before. A swap happened exactly when the result equals the expected value, as in the second
  // call.
  EXPECT_EQ(CompareExchangePointer(Target, &Y, &Y), &X);  // no match: unchanged
  EXPECT_EQ(Target.load(), &X);
  EXPECT_EQ(CompareExchangePointer(Target, &Y, &X), &X);
  EXPECT_EQ(Target.load(), &Y);
}

// The smallest value of the type stands for NaN and for a result that does not fit, so a caller
// cannot tell it from a genuine -2147483648.
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The range check applies to the rounded value: 2147483647.6 rounds to 2147483648, one too many
// for int32_t, and gives IntMin.
TEST(LangTest, Round32TiesToEven) {
  const struct {
    double X;
    int32_t R;
  } Cases[] = {{0.5, 0},   {1.5, 2},         {2.5, 2},   {-0.5, 0},   {-1.5, -2},
               {-2.5, -2}, {0.49999, 0},     {2.51, 3},  {1e10, IntMin}, {NaN, IntMin},
               {-2147483648.0, IntMin}, {2147483647.0, 2147483647}, {2147483647.6, IntMin}};
  for (const auto& C : Cases) EXPECT_EQ(Round32(C.X), C.R) << C.X;
  EXPECT_EQ(Round64(2.5), 2);
  EXPECT_EQ(Round64(3.5), 4);
  EXPECT_EQ(Round64(1e300), Int64Min);
  EXPECT_EQ(Round64(NaN), Int64Min);
}

TEST(LangTest, TruncFloorCeilFracInt) {
  const struct {
    // For -2.7 truncation goes toward zero (-2), floor goes down (-3) and ceiling goes up (-2).
    double X;
    int32_t T, F, C;
  } Cases[] = {{2.7, 2, 2, 3}, {-2.7, -2, -3, -2}, {-0.5, 0, -1, 0}, {5.0, 5, 5, 5}, {NaN, IntMin, IntMin, IntMin}};
  for (const auto& C : Cases) {
    EXPECT_EQ(Trunc32(C.X), C.T) << C.X;
    EXPECT_EQ(Floor32(C.X), C.F) << C.X;
    EXPECT_EQ(Ceil32(C.X), C.C) << C.X;
  }
  EXPECT_EQ(Trunc64(-1e19), Int64Min);
  EXPECT_EQ(Trunc64(-3.9), -3);
  // The fraction keeps the sign of its argument, so Int(X) + Frac(X) gives X back: -2 + -0.25 is
  // -2.25.
  EXPECT_DOUBLE_EQ(Frac(-2.25), -0.25);
  EXPECT_DOUBLE_EQ(Frac(2.25), 0.25);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
}

TEST(LangTest, ClipAndSubStr1) {
  const struct {
    // Start is 1-based, while the resulting span is 0-based. A start below 1 moves to the first
    // element without shortening the count, so {5, -7, 2} gives {0, 2}. A start past the end gives
    // an empty span at Len.
    int32_t Len, Start, Count;
    ClipSpan R;
  } Cases1[] = {
      {5, 1, 5, {0, 5}}, {5, 2, 2, {1, 2}}, {5, 0, 3, {0, 3}},  {5, -7, 2, {0, 2}}, {5, 4, 10, {3, 2}},
      {5, 6, 1, {5, 0}}, {5, 3, 0, {2, 0}}, {5, 3, -1, {2, 0}}, {0, 1, 1, {0, 0}},
  };
  for (const auto& C : Cases1)
    EXPECT_EQ(Clip1(C.Len, C.Start, C.Count), C.R) << C.Len << "," << C.Start << "," << C.Count;
  EXPECT_EQ(Clip0(5, -1, 3), (ClipSpan{0, 3}));
  EXPECT_EQ(Clip0(5, 4, 3), (ClipSpan{4, 1}));
  EXPECT_EQ(Clip0(5, 5, 3).Count, 0);

  EXPECT_EQ(SubStr1(std::u16string(u"Hello"), 2, 3), u"ell");
  EXPECT_EQ(SubStr1(std::u16string(u"Hello"), 0, 2), u"He");
  EXPECT_EQ(SubStr1(std::u16string(u"Hello"), 4, 100), u"lo");
  EXPECT_EQ(SubStr1(std::u16string(u"Hello"), 9, 1), u"");
  EXPECT_EQ(SubStr1(std::string("Hello"), 5, 1), "o");
  // Length counts UTF-16 units, and a character above U+FFFF takes a surrogate pair.
  EXPECT_EQ(Length(std::u16string(u"\U0001F600")), 2);
}

TEST(LangTest, Pos1) {
  EXPECT_EQ(Pos1(u"lo", u"Hello"), 4);
  // 0 means "not found", which is free because positions start at 1. An empty search text counts
  // as not found too.
  EXPECT_EQ(Pos1(u"x", u"Hello"), 0);
  EXPECT_EQ(Pos1(u"", u"Hello"), 0);
  // The third argument is the 1-based position where the search starts, but the result still
  // counts from the beginning of the string.
  EXPECT_EQ(Pos1(u"l", u"Hello", 4), 4);
  EXPECT_EQ(Pos1(u"l", u"Hello", 5), 0);
  EXPECT_EQ(Pos1(u'H', u"Hello"), 1);
  EXPECT_EQ(Pos1("b", "abc"), 2);
}

TEST(LangTest, ShiftsAndFloorDivision) {
  // The shift fills with zeros even for negative numbers: -1 is 0xFFFFFFFF, and its top four bits
  // give 15.
  EXPECT_EQ(Shr32(-1, 28), 15);
  EXPECT_EQ(Shr32(-16, 2), 0x3FFFFFFC);
  EXPECT_EQ(Shr32(256, 36), 16);  // count masked to 4
  EXPECT_EQ(Shr64(-1, 60), 15);
  // The quotient rounds down and the remainder takes the divisor's sign, so A = Div * B + Mod
  // holds. For -7 and 2 that is -4 and 1, where the built-in operators give -3 and -1. IntMin by
  // -1 has no int32_t quotient and is undefined for the built-in division, so it needs a defined
  // answer here: IntMin, remainder 0.
  const struct {
    int32_t A, B, Div, Mod;
  } Cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {-8, 2, -4, 0}, {IntMin, -1, IntMin, 0}};
  for (const auto& C : Cases) {
    EXPECT_EQ(FloorDiv(C.A, C.B), C.Div) << C.A << "/" << C.B;
    EXPECT_EQ(FloorMod(C.A, C.B), C.Mod) << C.A << "%" << C.B;
  }
}

// The values are bit numbers, not masks: 3 and 7 set 0x08 and 0x80, together 0x88.
enum TTestFlag : uint8_t { tf_A = 0, tf_B = 3, tf_C = 7 };

TEST(LangTest, SetsAndCharSet) {
  uint8_t S = 0;
  Include(S, tf_B);
  Include(S, tf_C);
  EXPECT_EQ(S, 0x88);
  EXPECT_TRUE(InSet(S, tf_B));
  EXPECT_FALSE(InSet(S, tf_A));
  Exclude(S, tf_C);
  EXPECT_EQ(S, 0x08);
  uint32_t W = 0;
  Include(W, 31);
  EXPECT_EQ(W, 0x80000000u);

  constexpr CharSet Blanks = CharSet::Of(" \t\r\n");
  constexpr CharSet Digits = CharSet::Range('0', '9');
  static_assert(Blanks.Contains(' ') && !Blanks.Contains('x'));
  EXPECT_TRUE((Blanks + Digits).Contains('7'));
  EXPECT_FALSE((Blanks + Digits - Digits).Contains('7'));
  EXPECT_TRUE(Digits.Contains(u'5'));
  EXPECT_FALSE(Digits.Contains(static_cast<char16_t>(0x135)));  // '5' + 0x100 is not a member
  // Where char is signed, "\xFF" holds -1. It must still become member 255.
  EXPECT_TRUE(CharSet::Of("\xFF").Contains(static_cast<uint8_t>(255)));
}

struct TReceiver {
  int Sum = 0;
  int Add(int X) { return Sum += X; }
  int Peek(int X) const { return Sum + X; }
};

// The free-function form receives the bound data pointer as its first argument. Doubling X makes
// its result differ from that of Add.
int FreeAdd(void* Data, int X) { return static_cast<TReceiver*>(Data)->Sum += 2 * X; }

TEST(LangTest, MethodPointers) {
  TReceiver R1, R2;
  Method<int(int)> M;
  EXPECT_FALSE(M);
  M = BindMethod<&TReceiver::Add>(&R1);
  ASSERT_TRUE(M);
  EXPECT_EQ(M(5), 5);
  EXPECT_EQ(M(2), 7);
  // Two method pointers are equal only if both the object and the function match.
  EXPECT_TRUE(M == BindMethod<&TReceiver::Add>(&R1));
  EXPECT_FALSE(M == BindMethod<&TReceiver::Add>(&R2));
  const Method<int(int)> P = BindMethod<&TReceiver::Peek>(&R1);
  EXPECT_FALSE(M == P);
  // Sum is 7 after the two calls through M, and Peek adds 1 without storing it.
  EXPECT_EQ(P(1), 8);
  const Method<int(int)> F(&FreeAdd, &R2);
  EXPECT_EQ(F(3), 6);
  EXPECT_EQ(F.Data, &R2);
  M = {};
  EXPECT_FALSE(M);
}

TEST(LangTest, ScopeExitAndScopedEnter) {
  int Runs = 0;
  {
    ScopeExit G([&] { ++Runs; });
  }
  {
    ScopeExit G([&] { ++Runs; });
    G.Dismiss();
  }
  EXPECT_EQ(Runs, 1);

  // The guard needs no base class, only Enter and Leave.
  struct TLock {
    int Depth = 0;
    void Enter() { ++Depth; }
    void Leave() { --Depth; }
  } Lock;
  try {
    ScopedEnter Guard(Lock);
    EXPECT_EQ(Lock.Depth, 1);
    // Leaving by an exception shows that the guard gives the lock back during unwinding.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(Lock.Depth, 0);
  EXPECT_EQ(WaitForever, 0xFFFFFFFFu);
}

// The finalizers are registered as plain function pointers without data, so they log their order
// in a global.
std::vector<int> FinalizeOrder;
void FinA() { FinalizeOrder.push_back(1); }
void FinB() { FinalizeOrder.push_back(2); }

TEST(LangTest, FinalizeModulesRunsInReverseOrderOnce) {
  // Finalising real modules here would pull the ground from under later tests.
  if (ModuleFinalizerCount() != 0) GTEST_SKIP() << "modules of this program are initialised";
  FinalizeOrder.clear();
  RegisterModuleFinalizer(&FinA);
  RegisterModuleFinalizer(&FinB);
  FinalizeModules();
  EXPECT_EQ(FinalizeOrder, (std::vector<int>{2, 1}));
  // The first run used up the registrations, so a second one calls nothing and the size stays 2.
  FinalizeModules();
  EXPECT_EQ(FinalizeOrder.size(), 2u);
}

TEST(LangTest, RandomStaysInRange) {
  Randomize();
  bool Seen[10] = {};
  // With 2000 draws the chance that one of ten values stays unseen is negligible, so the check
  // below does not depend on the seed.
  for (int I = 0; I < 2000; ++I) {
    const int32_t R = Random(10);
    ASSERT_GE(R, 0);
    ASSERT_LT(R, 10);
    Seen[R] = true;
    const double D = Random();
    ASSERT_GE(D, 0.0);
    ASSERT_LT(D, 1.0);
  }
  for (bool S : Seen) EXPECT_TRUE(S);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
}

namespace inner {
// This type has a nested namespace and a template argument, so the helper must strip the first and
// keep the second.
template <class T>
struct TBox {};
}  // namespace inner

TEST(LangTest, ClassNameOfStripsNamespaces) {
  EXPECT_EQ(ClassNameOf(typeid(TReceiver)), u"TReceiver");
  EXPECT_EQ(ClassNameOf(typeid(inner::TBox<int>)), u"TBox<int>");
}

TEST(LangTest, PlatformRecordLayouts) {
  // The fields are left, top, right and bottom, and the far edges are exclusive: 11 - 1 is 10.
  const TRect R{1, 2, 11, 22};
  EXPECT_EQ(R.Width(), 10);
  EXPECT_EQ(R.Height(), 20);
  EXPECT_EQ(offsetof(TGUID, Data4), 8u);
}

}  // namespace lang_test
}  // namespace app
