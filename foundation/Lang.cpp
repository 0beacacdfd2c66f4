// Run-time random generator, module finalisation list and RTTI class names.
#include "foundation/Lang.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <cxxabi.h>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// splitmix64 over an atomic counter: each call takes its own step, so threads never share a
// state word half-updated.
constinit std::atomic<uint64_t> RandomState{0x9E3779B97F4A7C15ull};

uint64_t NextRandom() {
  // fetch_add returns the value before the step, so the constant is added again to get the new
  // state, which the shifts and multiplications then mix.
  uint64_t Z = RandomState.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
  return Z ^ (Z >> 31);
}

constexpr int32_t MaxFinalizers = 256;
// Constant initialisation makes the list usable even by registrations that run during static
// construction.
constinit TModuleFinalizer Finalizers[MaxFinalizers] = {};
constinit int32_t FinalizerCount = 0;

}  // namespace

// test_and_set returns the old flag, so the loop ends with the call that found it clear and set
// it. Yielding lets the holder run meanwhile.
void SpinLock::EnterSlow() {
  while (FFlag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

int32_t Random(int32_t Range) {
  if (Range < 1) return 0;
  const uint64_t Hi = NextRandom() >> 32;
  // Scales a 32-bit fraction to 0..Range - 1 without a division: Hi = 0x80000000 with Range 6
  // gives 3.
  return static_cast<int32_t>((Hi * static_cast<uint64_t>(Range)) >> 32);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result is
// at least 0 and below 1.
double Random() { return static_cast<double>(NextRandom() >> 11) * (1.0 / 9007199254740992.0); }

void Randomize() {
  const uint64_t T = static_cast<uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const uint64_t Local = reinterpret_cast<uintptr_t>(&T);
  // The seed is XORed into the state, so another call alters the sequence instead of restarting
  // it.
  RandomState.fetch_xor(T * 0xD6E8FEB86659FD93ull ^ Local);
}

void RegisterModuleFinalizer(TModuleFinalizer Fn) {
  APP_ASSERT(Fn != nullptr);
  APP_ASSERT(FinalizerCount < MaxFinalizers, u"Too many module finalizers");
  Finalizers[FinalizerCount++] = Fn;
}

// Runs in reverse order of registration. The entry is removed before its call, so a finalizer
// registered meanwhile is run by this same loop.
void FinalizeModules() {
  while (FinalizerCount > 0) {
    const TModuleFinalizer Fn = Finalizers[--FinalizerCount];
    Finalizers[FinalizerCount] = nullptr;
    Fn();
  }
}

int32_t ModuleFinalizerCount() { return FinalizerCount; }

std::u16string ClassNameOf(const std::type_info& Type) {
  int Status = 0;
  // __cxa_demangle allocates its result with malloc, hence free as the deleter. If it fails, the
  // raw type name is used.
  std::unique_ptr<char, void (*)(void*)> Demangled(
      abi::__cxa_demangle(Type.name(), nullptr, nullptr, &Status), &std::free);
  std::string_view Full = (Status == 0 && Demangled) ? std::string_view(Demangled.get())
                                                     : std::string_view(Type.name());
  // std::throw_with_nested raises a library wrapper around the given class; it is that class.
  constexpr std::string_view NestedWrapper = "std::_Nested_exception<";
  if (Full.starts_with(NestedWrapper) && Full.ends_with('>'))
    Full = Full.substr(NestedWrapper.size(), Full.size() - NestedWrapper.size() - 1);
  // The last "::" outside template brackets ends the qualification.
  size_t Start = 0;
  // Parentheses count as well, so "app::(anonymous namespace)::TList" gives "TList", and
  // "app::TBox<std::string>" keeps its argument whole.
  int Depth = 0;
  for (size_t I = 0; I < Full.size(); ++I) {
    const char C = Full[I];
    if (C == '<' || C == '(') {
      ++Depth;
    } else if (C == '>' || C == ')') {
      --Depth;
    } else if (Depth == 0 && C == ':' && I + 1 < Full.size() && Full[I + 1] == ':') {
      Start = I + 2;
      ++I;
    }
  }
  std::u16string R;
  R.reserve(Full.size() - Start);
  // The cast to uint8_t stops bytes above 127 from being sign-extended.
  for (size_t I = Start; I < Full.size(); ++I) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(Full[I])));
  return R;
}

}  // namespace app
