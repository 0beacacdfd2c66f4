// Standard-library twin of the clock's platform half: the steady clock cut to 32 bits.
#include "foundation/Clock.h"

#include <chrono>
#include <thread>

namespace app {

uint32_t PlatformTimeMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SleepMs(uint32_t MS) {
  if (MS == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(MS));
}

void BeginTimerPeriod(uint32_t) {}

void EndTimerPeriod(uint32_t) {}

}  // namespace app
