// The program-wide load callback: long loading loops ask it between steps whether to go on,
// and it yields the processor at a fixed pace on their behalf. The viewer selects the policy.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"

namespace app {

// True: go on loading; false: stop at this check.
bool LoadCallBack(TRefObject* Sender);
// 0: never yields; 1: Sleep(0) at most every 6 ms; 2: Sleep(1) at most every 6 ms, with the
// process at high priority; 3: always stop. Any other mode is an assertion failure.
void SetLoadYieldMode(uint8_t Mode);
uint8_t GetLoadYieldMode();

// The platform services the policies use, replaceable by tests (which restore them).
using TLoadYieldSleep = void (*)(uint32_t MS);
using TLoadYieldPriority = void (*)(bool High);
extern TLoadYieldSleep LoadYieldSleepHook;
extern TLoadYieldPriority LoadYieldPriorityHook;
// Sets the process priority class: high, or back to normal.
void SetLoadYieldProcessPriority(bool High);

void Initialize_kxLoadCallBack();

}  // namespace app
