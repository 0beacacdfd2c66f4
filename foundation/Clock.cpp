// The 64-bit clock over a wrapping 32-bit millisecond counter.
#include "foundation/Clock.h"

#include <atomic>

#include "foundation/DateUtils.h"

namespace app {

constinit TClockTimeSource ClockTimeSource = &PlatformTimeMs;

namespace {

// Last counter value in the low half, number of counted wraps in the high half: one atomic
// word, so a wrap is counted exactly once however many threads read the clock.
constinit std::atomic<uint64_t> ClockState{0};
// Minus the counter value at start, so that the first reading is 0.
constinit std::atomic<int64_t> ClockBase{0};
constinit bool ClockInitialized = false;

}  // namespace

void StartClock() {
  const uint32_t Now = ClockTimeSource();
  ClockState.store(Now);
  ClockBase.store(-static_cast<int64_t>(Now));
}

int64_t GetClockMs() {
  const uint32_t Now = ClockTimeSource();
  uint64_t Old = ClockState.load();
  uint64_t New;
  do {
    const uint32_t Last = static_cast<uint32_t>(Old);
    uint64_t Wraps = Old >> 32;
    // Only a backward step of 2^31 or more is a wrap of the counter.
    if (Now < Last && Last - Now > 0x7FFFFFFFu) ++Wraps;
    New = (Wraps << 32) | Now;
  } while (!ClockState.compare_exchange_weak(Old, New));
  return ClockBase.load() + static_cast<int64_t>(New >> 32) * 0x100000000ll + static_cast<int64_t>(Now);
}

ScopedClockSource::ScopedClockSource(TClockTimeSource Source)
    : FOldSource(ClockTimeSource), FOldState(ClockState.load()), FOldBase(ClockBase.load()) {
  ClockTimeSource = Source;
}

ScopedClockSource::~ScopedClockSource() {
  ClockTimeSource = FOldSource;
  ClockState.store(FOldState);
  ClockBase.store(FOldBase);
}

uint32_t SysTimeMs() { return static_cast<uint32_t>(GetClockMs()); }

void GetLocalTimeRec(TSystemTime& T) { GetLocalSystemTime(T); }

void Initialize_Clock() {
  if (ClockInitialized) return;
  ClockInitialized = true;
  StartClock();
}

}  // namespace app
