// The load callback and its four policies.
#include "foundation/kxLoadCallBack.h"

#include <atomic>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"

namespace app {

constinit TLoadYieldSleep LoadYieldSleepHook = &SleepMs;
constinit TLoadYieldPriority LoadYieldPriorityHook = &SetLoadYieldProcessPriority;

namespace {

using TPolicy = bool (*)(TRefObject* Sender);

// Loaders on any thread read the policy while the viewer may switch it: one atomic word.
constinit std::atomic<TPolicy> Policy{nullptr};
constinit std::atomic<uint8_t> Mode{0};
// Low half of the clock at the last yield. Races between loaders cost at most one extra or
// one missed yield.
constinit std::atomic<uint32_t> LastYield{0};
constinit bool LoadCallBackInitialized = false;

uint32_t NowLow() { return static_cast<uint32_t>(GetClockMs()); }

void YieldEvery6Ms(uint32_t SleepTime) {
  const uint32_t Now = NowLow();
  if (Now - LastYield.load(std::memory_order_relaxed) >= 6) {
    LoadYieldSleepHook(SleepTime);
    LastYield.store(Now, std::memory_order_relaxed);
  }
}

bool PolicyGoOn(TRefObject*) { return true; }

bool PolicyYield(TRefObject*) {
  YieldEvery6Ms(0);
  return true;
}

bool PolicySleep(TRefObject*) {
  YieldEvery6Ms(1);
  return true;
}

bool PolicyStop(TRefObject*) { return false; }

constexpr TPolicy Policies[4] = {&PolicyGoOn, &PolicyYield, &PolicySleep, &PolicyStop};

}  // namespace

bool LoadCallBack(TRefObject* Sender) {
  const TPolicy P = Policy.load();
  return P ? P(Sender) : true;
}

uint8_t GetLoadYieldMode() { return Mode.load(); }

void SetLoadYieldMode(uint8_t NewMode) {
  const uint8_t Old = Mode.load();
  if (NewMode == Old) return;
  APP_ASSERT(NewMode <= 3);
  Mode = NewMode;
  LastYield.store(NowLow());
  Policy = Policies[NewMode];
  if (NewMode == 2)
    LoadYieldPriorityHook(true);
  else if (Old == 2)
    LoadYieldPriorityHook(false);
}

void Initialize_kxLoadCallBack() {
  // Dependencies first, every time: a module finalised in between starts again.
  Initialize_Clock();
  if (LoadCallBackInitialized) return;
  LoadCallBackInitialized = true;
  Mode = 0;
  Policy = Policies[0];
}

}  // namespace app
