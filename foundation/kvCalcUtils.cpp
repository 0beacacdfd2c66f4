// Calculator stack, functions and registry; see kvCalcUtils.h.
#include "foundation/kvCalcUtils.h"

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/kvByteStringUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TCalcStack

void TCalcStack::Push(double V) {
  // The first value lives in Top alone and Items is used from the second on. After pushing 5, 6,
  // 7, Items starts with 5, 6, Top is 7 and Count is 3.
  if (Count <= 0) {
    Top = V;
    Count = 1;
    return;
  }
  if (Count - 1 >= Length(Items)) Items.resize(Items.empty() ? 8 : Items.size() * 2);
  APP_ASSERT(Count - 1 < Length(Items));
  Items[static_cast<size_t>(Count - 1)] = Top;
  ++Count;
  Top = V;
}

double TCalcStack::Pop() {
  const double Old = Top;
  --Count;
  // The value below the top moves up from Items. When the last value goes, Top keeps its old
  // content and only Count says that the stack is empty.
  if (Count > 0) {
    Top = Items[static_cast<size_t>(Count - 1)];
  } else {
    Count = 0;
  }
  return Old;
}

TFloatPoint TCalcStack::PopPoint() {
  APP_ASSERT(Count >= 2);
  TFloatPoint P;
  // Y was pushed last and sits in Top, with X just below it in Items. With Count 4, X is Items[2],
  // Count becomes 2 and the new Top is Items[1]. Both coordinates are narrowed to float.
  P.X = static_cast<float>(Items[static_cast<size_t>(Count - 2)]);
  P.Y = static_cast<float>(Top);
  Count -= 2;
  if (Count > 0) Top = Items[static_cast<size_t>(Count - 1)];
  return P;
}

// ---------------------------------------------------------------------------------------------
// Functions

TCalcFunc::TCalcFunc(std::u16string_view AName, int32_t AArgCount, bool AFoldable)
    : ArgCount(AArgCount), Foldable(AFoldable) {
  Name.SetUnicode(AName);
}

// The default for functions without a cheaper form: no replacement, so Func is cleared and the
// call stays as it is.
bool TCalcFunc::Specialize(TCalcStack&, RefPtr<TCalcFunc>& Func) {
  Func = nullptr;
  return false;
}

TMathConst::TMathConst(std::u16string_view AName, double AValue) : TMathFunc(AName, 0, true), Value(AValue) {}
void TMathConst::Calc(TCalcStack& Stack) { Stack.Push(Value); }

TMathWrapper0::TMathWrapper0(std::u16string_view AName, double (*AFn)(), bool AFoldable)
    : TMathFunc(AName, 0, AFoldable), Fn(AFn) {
  APP_ASSERT(Fn != nullptr);
}
void TMathWrapper0::Calc(TCalcStack& Stack) { Stack.Push(Fn()); }

TMathWrapper1::TMathWrapper1(std::u16string_view AName, double (*AFn)(double), bool AFoldable)
    : TMathFunc(AName, 1, AFoldable), Fn(AFn) {
  APP_ASSERT(Fn != nullptr);
}
// One argument in, one result out: Top is overwritten in place and Count does not change.
void TMathWrapper1::Calc(TCalcStack& Stack) { Stack.Top = Fn(Stack.Top); }

TMathWrapper2::TMathWrapper2(std::u16string_view AName, double (*AFn)(double, double), bool AFoldable)
    : TMathFunc(AName, 2, AFoldable), Fn(AFn) {
  APP_ASSERT(Fn != nullptr);
}
void TMathWrapper2::Calc(TCalcStack& Stack) {
  // The last argument is on top, so B is popped first. The result then overwrites A, which leaves
  // the stack one value shorter.
  const double B = Stack.Pop();
  Stack.Top = Fn(Stack.Top, B);
}

TMathWrapper3::TMathWrapper3(std::u16string_view AName, double (*AFn)(double, double, double), bool AFoldable)
    : TMathFunc(AName, 3, AFoldable), Fn(AFn) {
  APP_ASSERT(Fn != nullptr);
}
void TMathWrapper3::Calc(TCalcStack& Stack) {
  const double C = Stack.Pop();
  const double B = Stack.Pop();
  Stack.Top = Fn(Stack.Top, B, C);
}

double CalcPower(double A, double B) {
  // Tested first, so an exponent of zero gives 1 for every base, zero and NaN included.
  if (B == 0) return 1;
  if (A == 0 && B > 0) return 0;
  // The bound keeps the exponent's magnitude within what the conversion to uint32_t below can
  // hold. Larger or fractional exponents go through the logarithm.
  if (std::fabs(B) <= 2147483647.0 && B == std::trunc(B)) {
    // A negative exponent inverts the base once and then uses the positive count: 2 to the power
    // -3 becomes 0.5 to the power 3, or 0.125.
    double Base = B < 0 ? 1.0 / A : A;
    uint32_t N = static_cast<uint32_t>(std::fabs(B));
    double R = 1;
    // Each pass handles one bit of N while Base runs through A, A^2, A^4 and so on. For 3^5, N is
    // binary 101: R becomes 3, the middle bit is skipped, and R times 81 gives 243.
    while (N != 0) {
      if (N & 1) R *= Base;
      Base *= Base;
      N >>= 1;
    }
    return R;
  }
  // A negative base arriving here yields NaN, because its logarithm does not exist.
  return std::exp(B * std::log(A));
}

TPowerOptFunc::TPowerOptFunc(std::u16string_view AName) : TMathFunc(AName, 2, true) {}

void TPowerOptFunc::Calc(TCalcStack& Stack) {
  const double B = Stack.Pop();
  Stack.Top = CalcPower(Stack.Top, B);
}

bool TPowerOptFunc::Specialize(TCalcStack& Stack, RefPtr<TCalcFunc>& Func) {
  Func = nullptr;
  // Only the exponent has to be constant, and it is the top value. An exponent within 1e-6 of 2
  // turns the two-argument call into the one-argument Sqr.
  if (Stack.Count < 1 || std::fabs(Stack.Top - 2) > 1e-6) return false;
  Func = FindCalcFunc(u"Sqr");
  return Func != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Built-ins

namespace {

double FnSin(double X) { return std::sin(X); }
double FnCos(double X) { return std::cos(X); }
double FnTan(double X) { return std::tan(X); }
double FnCotan(double X) { return 1.0 / std::tan(X); }
double FnArcSin(double X) { return std::asin(X); }
double FnArcCos(double X) { return std::acos(X); }
double FnArcTan(double X) { return std::atan(X); }
double FnArcTan2(double Y, double X) { return std::atan2(Y, X); }
double FnHypot(double A, double B) { return std::sqrt(A * A + B * B); }
double FnSqrt(double X) { return std::sqrt(X); }
double FnSqr(double X) { return X * X; }
double FnAbs(double X) { return std::fabs(X); }
double FnFrac(double X) { return Frac(X); }
double FnRound(double X) { return static_cast<double>(Round64(X)); }
double FnTrunc(double X) { return static_cast<double>(Trunc64(X)); }
double FnCeil(double X) {
  const int32_t I = Trunc32(X);
  // Truncation goes toward zero, so only a positive remainder needs the step up: 2.3 gives 2 and
  // then 3, while -2.3 stays at -2.
  return static_cast<double>(X - I > 0 ? I + 1 : I);
}
double FnLerp(double A, double B, double T) { return (B - A) * T + A; }
double FnRnd() { return static_cast<double>(Random(0x7FFFFFFF)) * (1.0 / 2147483648.0); }
double FnMin(double A, double B) { return A < B ? A : B; }
// If either argument is NaN the answer is B, matching FnMin, whose comparison is then false. So
// Max(NaN, 3) is 3 and Max(3, NaN) is NaN.
double FnMax(double A, double B) { return (A <= B || std::isnan(A) || std::isnan(B)) ? B : A; }

// Heads of 16 chains linked through NextInRegistry, chosen by the low four bits of the
// case-insensitive name hash. Each chained function carries one reference owned by the registry.
constinit std::atomic<TMathFunc*> Buckets[16] = {};
constinit void* RegistryLock = nullptr;
constinit std::atomic<bool> BuiltinsDone{false};

// Takes over the caller's reference and prepends the function to its chain. The link is set before
// the exchange publishes the function, so a reader that sees the new head can follow the whole
// chain. If another thread changed the head meanwhile, the loop starts again from the new one.
void Push(RefPtr<TMathFunc> Func) {
  TMathFunc* F = Func.Detach();
  std::atomic<TMathFunc*>& Head = Buckets[F->Name.HashNoCase() & 15];
  for (;;) {
    TMathFunc* Old = Head.load();
    F->NextInRegistry = Old;
    if (Head.compare_exchange_strong(Old, F)) return;
    SleepMs(0);
  }
}

void EnsureBuiltins() {
  if (BuiltinsDone.load()) return;
  if (!RegistryLock) Initialize_kvCalcUtils();
  SysLockEnter(RegistryLock);
  ScopeExit Leave([] { SysLockLeave(RegistryLock); });
  // Another thread may have filled the registry while this one waited for the lock; without this
  // second test the built-ins would be added twice.
  if (BuiltinsDone.load()) return;
  Push(New<TMathConst>(u"Pi", 3.141592653589793));
  Push(New<TMathWrapper1Ext>(u"Sin", &FnSin, true));
  Push(New<TMathWrapper1Ext>(u"Cos", &FnCos, true));
  Push(New<TMathWrapper1Ext>(u"Tan", &FnTan, true));
  Push(New<TMathWrapper1Ext>(u"Cotan", &FnCotan, true));
  Push(New<TMathWrapper1Ext>(u"ArcSin", &FnArcSin, true));
  Push(New<TMathWrapper1Ext>(u"ArcCos", &FnArcCos, true));
  Push(New<TMathWrapper1Ext>(u"ArcTan", &FnArcTan, true));
  Push(New<TMathWrapper2Ext>(u"ArcTan2", &FnArcTan2, true));
  Push(New<TMathWrapper2Ext>(u"Hypot", &FnHypot, true));
  Push(New<TMathWrapper1Ext>(u"Sqrt", &FnSqrt, true));
  Push(New<TPowerOptFunc>(u"Power"));
  Push(New<TPowerOptFunc>(u"Pow"));
  Push(New<TMathWrapper1>(u"Sqr", &FnSqr, true));
  Push(New<TMathWrapper1>(u"Abs", &FnAbs, true));
  Push(New<TMathWrapper1Ext>(u"Frac", &FnFrac, true));
  Push(New<TMathWrapper1>(u"Round", &FnRound, true));
  Push(New<TMathWrapper1>(u"Trunc", &FnTrunc, true));
  Push(New<TMathWrapper1>(u"Ceil", &FnCeil, true));
  Push(New<TMathWrapper3>(u"Lerp", &FnLerp, true));
  // Not foldable, since folding would freeze one random number into the compiled expression.
  Push(New<TMathWrapper0>(u"Rnd", &FnRnd, false));
  Push(New<TMathWrapper2>(u"Min", &FnMin, true));
  Push(New<TMathWrapper2>(u"Max", &FnMax, true));
  // Set last, because the unlocked test at the top lets callers search the chains as soon as it
  // reads true.
  BuiltinsDone.store(true);
}

}  // namespace

RefPtr<TCalcFunc> NewCalcConst(double V) { return New<TMathConst>(u"", V); }

RefPtr<TCalcFunc> FindCalcFunc(std::u16string_view AName) {
  EnsureBuiltins();
  // This hash has to agree with the one Push takes from the stored name, or the search would walk
  // the wrong chain.
  for (TMathFunc* F = Buckets[HashTextNoCase(AName) & 15].load(); F; F = F->NextInRegistry)
    if (F->Name.CompareText(AName) == 0) return RefPtr<TCalcFunc>(F);
  return nullptr;
}

RefPtr<TCalcFunc> FindCalcFuncBytes(const TByteString& Bytes, int32_t Start, int32_t Count) {
  EnsureBuiltins();
  const ClipSpan C = Clip0(Bytes.Length(), Start, Count);
  if (C.Count == 0) return nullptr;
  for (TMathFunc* F = Buckets[Bytes.HashNoCase(C.Pos, C.Count) & 15].load(); F; F = F->NextInRegistry)
    if (F->Name.CompareTextWith(Bytes, C.Pos, C.Count) == 0) return RefPtr<TCalcFunc>(F);
  return nullptr;
}

void RegisterCalcFunc(RefPtr<TMathFunc> Func) {
  if (!Func) return;
  // The built-ins go in first. As Push prepends, a function registered under a built-in name is
  // then found ahead of it.
  EnsureBuiltins();
  SysLockEnter(RegistryLock);
  ScopeExit Leave([] { SysLockLeave(RegistryLock); });
  Push(std::move(Func));
}

void Initialize_kvCalcUtils() {
  if (RegistryLock) return;
  Initialize_SysLock();
  SysLockCreate(RegistryLock);
  RegisterModuleFinalizer(&Finalize_kvCalcUtils);
}

void Finalize_kvCalcUtils() {
  for (auto& Head : Buckets) {
    TMathFunc* F = Head.exchange(nullptr);
    while (F) {
      // The link is read before Release, which may destroy F.
      TMathFunc* Next = F->NextInRegistry;
      F->NextInRegistry = nullptr;
      Release(F);
      F = Next;
    }
  }
  BuiltinsDone.store(false);
  // The handle itself is closed by the lock module's own end.
  RegistryLock = nullptr;
}

}  // namespace app
