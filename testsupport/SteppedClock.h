// Test tool: the program's millisecond clock runs on a counter the test advances, for the life
// of the object (the previous time source comes back afterwards).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Clock.h"

namespace app::testsupport {

class TSteppedClock {
public:
  explicit TSteppedClock(uint32_t Start = 5000) : FOld(ClockTimeSource) {
    Counter = Start;
    ClockTimeSource = &Read;
    StartClock();
  }
  ~TSteppedClock() {
    ClockTimeSource = FOld;
    StartClock();
  }
  TSteppedClock(const TSteppedClock&) = delete;
  TSteppedClock& operator=(const TSteppedClock&) = delete;

  // Steps of 2^31 ms or more would not be told from a wrap of the counter.
  void Advance(uint32_t Ms) { Counter.fetch_add(Ms); }

private:
  static inline std::atomic<uint32_t> Counter{0};
  static uint32_t Read() { return Counter.load(); }
  TClockTimeSource FOld;
};

}  // namespace app::testsupport
