// A bound on the work of one fuzz input through the program's own stop signal: the long loops
// of loading and generating pictures (mask and shadow rows, button regions, colour shifts, the
// preparation of slides) ask the load callback between steps whether to go on, and stop where
// it answers no, as they do when the viewer stops loading. For the scope of one input the clock
// advances one millisecond at each reading, the callback yields every six of them (its pace)
// and, after Yields yields, answers stop. The count follows the readings, not real time, so one
// input always stops at the same step.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Clock.h"
#include "foundation/kxLoadCallBack.h"

namespace app::fuzz {

class TLoadBudget {
public:
  explicit TLoadBudget(int32_t Yields) : FClock(&Tick), FSleep(LoadYieldSleepHook) {
    StartClock();
    Left().store(Yields);
    Active().store(true);
    LoadYieldSleepHook = &CountYield;
    SetLoadYieldMode(1);
  }
  ~TLoadBudget() {
    Active().store(false);
    SetLoadYieldMode(0);
    LoadYieldSleepHook = FSleep;
  }
  TLoadBudget(const TLoadBudget&) = delete;
  TLoadBudget& operator=(const TLoadBudget&) = delete;

  // True once the loops of the budget in scope were told to stop; false without one.
  static bool Spent() { return Active().load() && Left().load() <= 0; }

private:
  ScopedClockSource FClock;
  TLoadYieldSleep FSleep;

  static std::atomic<bool>& Active() {
    static std::atomic<bool> B{false};
    return B;
  }
  static std::atomic<int32_t>& Left() {
    static std::atomic<int32_t> N{0};
    return N;
  }
  static uint32_t Tick() {
    static std::atomic<uint32_t> Now{0};
    return ++Now;
  }
  static void CountYield(uint32_t) {
    if (Left().fetch_sub(1) == 1) SetLoadYieldMode(3);
  }
};

}  // namespace app::fuzz
