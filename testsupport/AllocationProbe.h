// What the code run while a probe lives allocated, on any thread: the most bytes it held at once
// and its largest single allocation (memory allocated before the probe and freed while it lives
// is not counted). Counted through the hooks of the sanitizers' allocator, so only in a build
// with AddressSanitizer (the native build); elsewhere Available() is false and nothing is
// counted. One probe at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define APP_ALLOCATION_PROBE 1
#endif
#endif
#if !defined(APP_ALLOCATION_PROBE) && defined(__SANITIZE_ADDRESS__)
#define APP_ALLOCATION_PROBE 1
#endif

#ifdef APP_ALLOCATION_PROBE
#include <sanitizer/allocator_interface.h>
#endif

namespace app::testsupport {

class TAllocationProbe {
public:
  TAllocationProbe() {
#ifdef APP_ALLOCATION_PROBE
    Install();
    TState& S = State();
    Lock(S);
    S.Table.fill(TEntry{});
    S.Held = S.Peak = S.Largest = 0;
    S.Lost = false;
    Unlock(S);
    S.On.store(true);
#endif
  }
  ~TAllocationProbe() {
#ifdef APP_ALLOCATION_PROBE
    State().On.store(false);
#endif
  }
  TAllocationProbe(const TAllocationProbe&) = delete;
  TAllocationProbe& operator=(const TAllocationProbe&) = delete;

  static constexpr bool Available() {
#ifdef APP_ALLOCATION_PROBE
    return true;
#else
    return false;
#endif
  }
  // The most bytes held at once so far.
  int64_t PeakBytes() const { return Read(&TState::Peak); }
  // The largest single allocation so far.
  int64_t LargestBytes() const { return Read(&TState::Largest); }
  // More blocks were held at once than the probe keeps track of (their frees are not counted).
  bool Overflowed() const {
#ifdef APP_ALLOCATION_PROBE
    return State().Lost;
#else
    return false;
#endif
  }

private:
  struct TEntry {
    uintptr_t Address = 0;  // 0: free; 1: freed (the probe goes on past it)
    int64_t Bytes = 0;
  };
  static constexpr size_t Slots = size_t(1) << 16;
  struct TState {
    std::atomic<bool> On{false};
    std::atomic_flag Busy = ATOMIC_FLAG_INIT;
    std::array<TEntry, Slots> Table{};
    int64_t Held = 0, Peak = 0, Largest = 0;
    bool Lost = false;
  };
  static TState& State() {
    static TState S;
    return S;
  }
  static void Lock(TState& S) {
    while (S.Busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  static void Unlock(TState& S) { S.Busy.clear(std::memory_order_release); }
  static int64_t Read(int64_t TState::*Field) {
#ifdef APP_ALLOCATION_PROBE
    TState& S = State();
    Lock(S);
    const int64_t V = S.*Field;
    Unlock(S);
    return V;
#else
    (void)Field;
    return 0;
#endif
  }
  static size_t SlotOf(uintptr_t Address) { return size_t((Address >> 4) * 0x9E3779B97F4A7C15ull >> 48) & (Slots - 1); }

#ifdef APP_ALLOCATION_PROBE
  static void Allocated(const volatile void* P, size_t Size) {
    TState& S = State();
    if (!S.On.load(std::memory_order_relaxed) || P == nullptr) return;
    Lock(S);
    const auto A = reinterpret_cast<uintptr_t>(P);
    size_t I = SlotOf(A), N = 0;
    while (S.Table[I].Address > 1 && N < Slots) {
      I = (I + 1) & (Slots - 1);
      ++N;
    }
    if (N < Slots) {
      S.Table[I] = TEntry{A, int64_t(Size)};
    } else {
      S.Lost = true;
    }
    S.Held += int64_t(Size);
    if (S.Held > S.Peak) S.Peak = S.Held;
    if (int64_t(Size) > S.Largest) S.Largest = int64_t(Size);
    Unlock(S);
  }
  static void Freed(const volatile void* P) {
    TState& S = State();
    if (!S.On.load(std::memory_order_relaxed) || P == nullptr) return;
    Lock(S);
    const auto A = reinterpret_cast<uintptr_t>(P);
    for (size_t I = SlotOf(A), N = 0; S.Table[I].Address != 0 && N < Slots; I = (I + 1) & (Slots - 1), ++N)
      if (S.Table[I].Address == A) {
        S.Held -= S.Table[I].Bytes;
        S.Table[I] = TEntry{1, 0};
        break;
      }
    Unlock(S);
  }
  static void Install() {
    static const bool Installed = __sanitizer_install_malloc_and_free_hooks(&Allocated, &Freed) != 0;
    (void)Installed;
  }
#endif
};

}  // namespace app::testsupport
