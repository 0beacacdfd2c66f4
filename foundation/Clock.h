// The one millisecond clock. Every time-out, pacing and elapsed-time decision reads it
// (GetClockMs, or SysTimeMs where a 32-bit stamp is kept) and every pause sleeps through it
// (SleepMs); both rest on one platform counter, which tests can replace.
#pragma once

#include <cstdint>

namespace app {

struct TSystemTime;

// Milliseconds since the clock started: 64-bit, 0 at start, never wraps; thread-safe.
int64_t GetClockMs();
// The same reading cut to 32 bits (wraps after about 49.7 days): only differences of two
// readings mean anything.
uint32_t SysTimeMs();
// Sleeps MS milliseconds; 0 gives up the rest of the time slice.
void SleepMs(uint32_t MS);
// Raise and restore the system timer resolution (no-op outside Windows).
void BeginTimerPeriod(uint32_t MS);
void EndTimerPeriod(uint32_t MS);
// The local date and time.
void GetLocalTimeRec(TSystemTime& T);

// The 32-bit millisecond counter the clock extends (timeGetTime on Windows). Replaceable for
// tests, which restore the previous value and call StartClock again.
using TClockTimeSource = uint32_t (*)();
extern TClockTimeSource ClockTimeSource;
uint32_t PlatformTimeMs();

// Sets the clock's base so that the next reading is 0.
void StartClock();

// For tests: runs the clock on another counter (the test starts it when its fake is set) and,
// when it goes, puts back the counter and the clock's state, so that the reading is what it
// would have been without the test. Restarting the clock at 0 instead would send the stamps and
// time-outs of whatever runs next back in time.
class ScopedClockSource {
public:
  explicit ScopedClockSource(TClockTimeSource Source);
  ~ScopedClockSource();
  ScopedClockSource(const ScopedClockSource&) = delete;
  ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
  TClockTimeSource FOldSource;
  uint64_t FOldState;
  int64_t FOldBase;
};

void Initialize_Clock();

}  // namespace app
