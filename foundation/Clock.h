// The millisecond clock behind every timing decision: 64-bit, 0 at module start, never wraps.
#pragma once

#include <cstdint>

namespace app {

struct TSystemTime;

// Milliseconds since the clock started; thread-safe.
int64_t GetClockMs();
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

void Initialize_Clock();

}  // namespace app
