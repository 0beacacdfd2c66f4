// Windows half of the clock: the multimedia timer counter and resolution.
#include "foundation/Clock.h"

#include "foundation/win/WinApi.h"

#include <mmsystem.h>

namespace app {

uint32_t PlatformTimeMs() { return timeGetTime(); }

void SleepMs(uint32_t MS) { Sleep(MS); }

void BeginTimerPeriod(uint32_t MS) { timeBeginPeriod(MS); }

void EndTimerPeriod(uint32_t MS) { timeEndPeriod(MS); }

}  // namespace app
