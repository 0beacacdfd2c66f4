// Lock handles on operating-system mutexes (recursive for the owning thread), per-thread COM
// start-up with a shutdown wait, the module's millisecond time and the processor count.
#pragma once

#include <atomic>
#include <cstdint>

namespace app {

// Creates an unnamed, not-owned mutex into Handle; every handle lives until module end.
void SysLockCreate(void*& Handle);
// Waits without time-out; an abandoned mutex counts as entered.
void SysLockEnter(void* Handle);
void SysLockLeave(void* Handle);

inline void InitSysLock(void*& Handle) { SysLockCreate(Handle); }
inline void EnterSysLock(void* Handle) { SysLockEnter(Handle); }
inline void LeaveSysLock(void* Handle) { SysLockLeave(Handle); }

// Starts COM for the calling thread; false once shutdown has begun.
bool ThreadComInit();
// Ends COM for the calling thread; returns the number of threads still using it.
int32_t ThreadComDone();

// 32-bit milliseconds since the module started (wraps after about 49.7 days).
uint32_t SysTimeMs();
void SysSleep(uint32_t MS);
// Processors of the machine, read once; at least 1.
int32_t GetProcessorCount();
// Atomic compare-and-swap of a pointer; returns the previous value.
void* CompareExchangePointer(std::atomic<void*>& Target, void* NewValue, void* Comparand);

void Initialize_SysLock();
void Finalize_SysLock();
// The module end: waits up to 5000 ms for the threads using COM to finish, then closes every
// handle, last created first. False when the wait gave up (nothing is closed then).
bool SysLockShutdown();

}  // namespace app
