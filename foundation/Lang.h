// Language-level helpers shared by every module: 1-based string positions with clipping,
// float-to-integer conversions that are defined for every input, logical shifts, floor
// division, bit sets, method pointers, scope guards, the run-time random generator, module
// finalisation and the platform records (TRect, TPoint, TGUID) used by portable code.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/kxExceptions.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Lengths, clipping and 1-based positions

inline int32_t Length(const std::u16string& S) { return static_cast<int32_t>(S.size()); }
inline int32_t Length(std::u16string_view S) { return static_cast<int32_t>(S.size()); }
inline int32_t Length(const std::string& S) { return static_cast<int32_t>(S.size()); }
inline int32_t Length(std::string_view S) { return static_cast<int32_t>(S.size()); }
template <class T>
inline int32_t Length(const std::vector<T>& V) { return static_cast<int32_t>(V.size()); }

// A clipped range: Pos is 0-based, Count is 0 when nothing is left.
struct ClipSpan {
  int32_t Pos = 0;
  int32_t Count = 0;
  friend bool operator==(const ClipSpan&, const ClipSpan&) = default;
};

// Range of Count items from the 0-based Start within Len items: Start below 0 counts as 0,
// Count is cut to what is left, nothing left gives Count 0.
constexpr ClipSpan Clip0(int32_t Len, int32_t Start, int32_t Count) {
  if (Len <= 0) return {0, 0};
  if (Start < 0) Start = 0;
  if (Start >= Len || Count <= 0) return {std::min(Start, Len), 0};
  const int32_t Left = Len - Start;
  return {Start, Count < Left ? Count : Left};
}

// Range of Count items from the 1-based Start within Len items; the result is 0-based.
constexpr ClipSpan Clip1(int32_t Len, int32_t Start, int32_t Count) {
  if (Start < 1) Start = 1;
  return Clip0(Len, Start - 1, Count);
}

// Clipped copy of Count units from the 1-based Start.
inline std::u16string SubStr1(const std::u16string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  return S.substr(static_cast<size_t>(C.Pos), static_cast<size_t>(C.Count));
}
inline std::string SubStr1(const std::string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  return S.substr(static_cast<size_t>(C.Pos), static_cast<size_t>(C.Count));
}

// 1-based position of Sub in S at or after the 1-based Offset; 0 when absent or Sub is empty.
inline int32_t Pos1(std::u16string_view Sub, std::u16string_view S, int32_t Offset = 1) {
  if (Sub.empty() || Offset > Length(S)) return 0;
  if (Offset < 1) Offset = 1;
  const size_t P = S.find(Sub, static_cast<size_t>(Offset - 1));
  return P == std::u16string_view::npos ? 0 : static_cast<int32_t>(P) + 1;
}
inline int32_t Pos1(std::string_view Sub, std::string_view S, int32_t Offset = 1) {
  if (Sub.empty() || Offset > Length(S)) return 0;
  if (Offset < 1) Offset = 1;
  const size_t P = S.find(Sub, static_cast<size_t>(Offset - 1));
  return P == std::string_view::npos ? 0 : static_cast<int32_t>(P) + 1;
}
inline int32_t Pos1(char16_t Ch, std::u16string_view S, int32_t Offset = 1) {
  return Pos1(std::u16string_view(&Ch, 1), S, Offset);
}
inline int32_t Pos1(char Ch, std::string_view S, int32_t Offset = 1) {
  return Pos1(std::string_view(&Ch, 1), S, Offset);
}

// ---------------------------------------------------------------------------------------------
// Float to integer. Out-of-range and NaN inputs give the processor's integer-indefinite value
// (what the conversion instruction yields), where a plain cast would be undefined.

namespace LangDetail {
inline int32_t ToInt32(double R) {
  if (!(R >= -2147483648.0 && R < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(R);
}
inline int64_t ToInt64(double R) {
  if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0))
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(R);
}
}  // namespace LangDetail

// Nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
inline int32_t Round32(double X) { return LangDetail::ToInt32(std::nearbyint(X)); }
inline int64_t Round64(double X) { return LangDetail::ToInt64(std::nearbyint(X)); }
inline int32_t Trunc32(double X) { return LangDetail::ToInt32(std::trunc(X)); }
inline int64_t Trunc64(double X) { return LangDetail::ToInt64(std::trunc(X)); }
inline int32_t Floor32(double X) { return LangDetail::ToInt32(std::floor(X)); }
inline int32_t Ceil32(double X) { return LangDetail::ToInt32(std::ceil(X)); }
inline double Frac(double X) { return X - std::trunc(X); }
inline double Int(double X) { return std::trunc(X); }

// ---------------------------------------------------------------------------------------------
// Integer helpers

// Logical shift right at the operand's width; the count is masked as the processor does.
constexpr int32_t Shr32(int32_t X, int32_t N) {
  return static_cast<int32_t>(static_cast<uint32_t>(X) >> (N & 31));
}
constexpr int64_t Shr64(int64_t X, int32_t N) {
  return static_cast<int64_t>(static_cast<uint64_t>(X) >> (N & 63));
}

// Division rounding toward minus infinity and the matching non-negative-for-positive-B
// remainder. B must not be 0. The minimum value divided by -1 wraps instead of trapping.
template <class T>
constexpr T FloorDiv(T A, T B) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  if (B == -1) return static_cast<T>(-static_cast<std::make_unsigned_t<T>>(A));
  T Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}
template <class T>
constexpr T FloorMod(T A, T B) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  if (B == -1) return 0;
  T R = A % B;
  if (R != 0 && ((R < 0) != (B < 0))) R += B;
  return R;
}

// ---------------------------------------------------------------------------------------------
// Sets held in unsigned integers: element N is bit N.

template <class S, class E>
constexpr bool InSet(S Set, E N) {
  static_assert(std::is_unsigned_v<S>);
  return ((Set >> static_cast<unsigned>(N)) & S(1)) != 0;
}
template <class S, class E>
constexpr void Include(S& Set, E N) {
  static_assert(std::is_unsigned_v<S>);
  Set = static_cast<S>(Set | static_cast<S>(S(1) << static_cast<unsigned>(N)));
}
template <class S, class E>
constexpr void Exclude(S& Set, E N) {
  static_assert(std::is_unsigned_v<S>);
  Set = static_cast<S>(Set & static_cast<S>(~static_cast<S>(S(1) << static_cast<unsigned>(N))));
}

// Set of 8-bit characters (256 bits), buildable at compile time:
//   constexpr CharSet Blanks = CharSet::Of(" \t\r\n");
//   constexpr CharSet Digits = CharSet::Range('0', '9');
struct CharSet {
  uint64_t Bits[4] = {0, 0, 0, 0};

  constexpr CharSet() = default;
  static constexpr CharSet Of(std::string_view Chars) {
    CharSet R;
    for (char C : Chars) R.Include(static_cast<uint8_t>(C));
    return R;
  }
  static constexpr CharSet Range(uint8_t First, uint8_t Last) {
    CharSet R;
    for (uint32_t C = First; C <= Last; ++C) R.Include(static_cast<uint8_t>(C));
    return R;
  }
  constexpr void Include(uint8_t C) { Bits[C >> 6] |= uint64_t(1) << (C & 63); }
  constexpr void Exclude(uint8_t C) { Bits[C >> 6] &= ~(uint64_t(1) << (C & 63)); }
  constexpr bool Contains(uint8_t C) const { return ((Bits[C >> 6] >> (C & 63)) & 1) != 0; }
  constexpr bool Contains(char C) const { return Contains(static_cast<uint8_t>(C)); }
  // A UTF-16 unit above 255 is never a member.
  constexpr bool Contains(char16_t C) const { return C < 256 && Contains(static_cast<uint8_t>(C)); }
  constexpr bool Contains(int32_t C) const { return C >= 0 && C < 256 && Contains(static_cast<uint8_t>(C)); }
  constexpr bool Contains(uint32_t C) const { return C < 256 && Contains(static_cast<uint8_t>(C)); }
  constexpr bool IsEmpty() const { return (Bits[0] | Bits[1] | Bits[2] | Bits[3]) == 0; }

  friend constexpr CharSet operator+(CharSet A, const CharSet& B) {
    for (int I = 0; I < 4; ++I) A.Bits[I] |= B.Bits[I];
    return A;
  }
  friend constexpr CharSet operator-(CharSet A, const CharSet& B) {
    for (int I = 0; I < 4; ++I) A.Bits[I] &= ~B.Bits[I];
    return A;
  }
  friend constexpr CharSet operator*(CharSet A, const CharSet& B) {
    for (int I = 0; I < 4; ++I) A.Bits[I] &= B.Bits[I];
    return A;
  }
  friend constexpr bool operator==(const CharSet&, const CharSet&) = default;
};

// ---------------------------------------------------------------------------------------------
// Method pointers: code plus a receiver ("user data"), comparable, empty meaning none. The
// receiver is not owned.
//   using TNotify = Method<void(void* Sender)>;
//   OnChange = BindMethod<&TFoo::Changed>(this);
//   if (OnChange) OnChange(this);

template <class Sig>
struct Method;

template <class R, class... A>
struct Method<R(A...)> {
  using CodeType = R (*)(void* Data, A...);
  CodeType Code = nullptr;
  void* Data = nullptr;

  constexpr Method() = default;
  constexpr Method(std::nullptr_t) {}
  constexpr Method(CodeType C, void* D) : Code(C), Data(D) {}

  explicit operator bool() const { return Code != nullptr; }
  R operator()(A... Args) const { return Code(Data, std::forward<A>(Args)...); }
  friend bool operator==(const Method&, const Method&) = default;
};

namespace LangDetail {
template <class F>
struct MemberFnTraits;
template <class C, class R, class... A>
struct MemberFnTraits<R (C::*)(A...)> {
  using Class = C;
  using Sig = R(A...);
  template <auto Fn>
  static R Call(void* Data, A... Args) { return (static_cast<C*>(Data)->*Fn)(std::forward<A>(Args)...); }
};
template <class C, class R, class... A>
struct MemberFnTraits<R (C::*)(A...) const> {
  using Class = const C;
  using Sig = R(A...);
  template <auto Fn>
  static R Call(void* Data, A... Args) {
    return (static_cast<const C*>(Data)->*Fn)(std::forward<A>(Args)...);
  }
};
}  // namespace LangDetail

template <auto Fn>
auto BindMethod(typename LangDetail::MemberFnTraits<decltype(Fn)>::Class* Obj) {
  using Traits = LangDetail::MemberFnTraits<decltype(Fn)>;
  using M = Method<typename Traits::Sig>;
  return M(&Traits::template Call<Fn>, const_cast<void*>(static_cast<const void*>(Obj)));
}

// ---------------------------------------------------------------------------------------------
// Scope guards

// Runs F when the scope ends ("finally"). What the clean-up raises reaches the caller, except
// while another exception is already unwinding the scope: that one goes on, and the clean-up's
// is reported (ReportCurrentException), since two at once would end the program.
template <class F>
class ScopeExit {
public:
  explicit ScopeExit(F Fn) : FFn(std::move(Fn)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() noexcept(false) {
    if (!FActive) return;
    if (std::uncaught_exceptions() == FUnwinding) {
      FFn();
      return;
    }
    try {
      FFn();
    } catch (...) {
      ReportCurrentException();
    }
  }
  void Dismiss() { FActive = false; }

private:
  F FFn;
  int FUnwinding = std::uncaught_exceptions();
  bool FActive = true;
};

// Gives a variable a value for the rest of the scope and puts the previous one back however
// the scope ends (a hook or setting a test changes, a flag held during a call).
template <class T>
class ScopedValue {
public:
  ScopedValue(T& Var, T Value) : FVar(Var), FOld(std::exchange(Var, std::move(Value))) {}
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  ~ScopedValue() { FVar = std::move(FOld); }

private:
  T& FVar;
  T FOld;
};

// Enters a lock object (anything with Enter()/Leave()) for the rest of the scope.
template <class L>
class ScopedEnter {
public:
  explicit ScopedEnter(L& Lock) : FLock(Lock) { FLock.Enter(); }
  ScopedEnter(const ScopedEnter&) = delete;
  ScopedEnter& operator=(const ScopedEnter&) = delete;
  ~ScopedEnter() { FLock.Leave(); }

private:
  L& FLock;
};

// A lock for a few pointer updates that must be usable before any start-up code ran
// (constant-initialised, unlike the MinGW std::mutex). Not recursive.
class SpinLock {
public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
  void Enter() {
    if (FFlag.test_and_set(std::memory_order_acquire)) EnterSlow();
  }
  void Leave() { FFlag.clear(std::memory_order_release); }
  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

private:
  void EnterSlow();
  std::atomic_flag FFlag;
};

// Atomic compare-and-swap of a pointer; returns the previous value.
inline void* CompareExchangePointer(std::atomic<void*>& Target, void* NewValue, void* Comparand) {
  void* Expected = Comparand;
  Target.compare_exchange_strong(Expected, NewValue);
  return Expected;
}

// Time-out value that waits without limit (INFINITE).
inline constexpr uint32_t WaitForever = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Run-time pseudo-random generator (clock-seeded, not reproducible, safe from any thread).

int32_t Random(int32_t Range);  // 0 .. Range - 1; 0 when Range < 1
double Random();                // [0, 1)
void Randomize();               // mixes the current time into the generator

// ---------------------------------------------------------------------------------------------
// Module finalisation: Initialize_<Module>() registers its Finalize_<Module>();
// FinalizeModules() calls the registered ones in reverse order and forgets them.

using TModuleFinalizer = void (*)();
void RegisterModuleFinalizer(TModuleFinalizer Fn);
void FinalizeModules();
int32_t ModuleFinalizerCount();

// ---------------------------------------------------------------------------------------------
// Class names from RTTI, namespaces stripped ("app::kvFoo::TBar" gives "TBar").

std::u16string ClassNameOf(const std::type_info& Type);

// ---------------------------------------------------------------------------------------------
// Platform records with the layouts of RECT, POINT and GUID.

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

static_assert(sizeof(TPoint) == 8);
static_assert(sizeof(TRect) == 16);
static_assert(sizeof(TGUID) == 16);

}  // namespace app
