// The operating system's locks and wait objects. Each primitive has one owner class here and
// nothing else in the program calls the system for it:
// - TSysMutex: a recursive mutex that reports when its owner ended while holding it; behind
//   TMutex, TSafeCriticalSection, a thread's running mutex and the lock handles below.
// - TSysCriticalSection: a recursive lock for short critical sections; behind
//   TCriticalSection, the monitors and the InitLock handles.
// - TSysEvent: a manual- or auto-reset event; behind TEvent, the monitors' wake-up and the
//   CreateSignal handles.
// The handle forms (lock handles, InitLock, CreateSignal) serve code that keeps a plain pointer.
// Windows: win/SysLock.cpp; the standard-library twin: std/SysLock.cpp. The module starts
// first, so its start also fixes where the process loads libraries from (Windows).
#pragma once

#include <cstdint>

namespace app {

enum class TSysWaitResult : uint8_t { Acquired, Abandoned, Failed };

// Unnamed, not owned at creation, recursive for its owner.
class TSysMutex {
public:
  TSysMutex();
  ~TSysMutex();
  TSysMutex(const TSysMutex&) = delete;
  TSysMutex& operator=(const TSysMutex&) = delete;

  // Timeout in ms (WaitForever: no limit). Abandoned: acquired, but the previous owner ended
  // while holding it.
  TSysWaitResult Wait(uint32_t Timeout);
  // Releases one level; false when the calling thread does not hold it.
  bool Release();

private:
  void* FHandle = nullptr;
};

// A recursive lock without time-out.
class TSysCriticalSection {
public:
  TSysCriticalSection();
  ~TSysCriticalSection();
  TSysCriticalSection(const TSysCriticalSection&) = delete;
  TSysCriticalSection& operator=(const TSysCriticalSection&) = delete;

  void Enter();
  void Leave();

private:
  void* FHandle = nullptr;
};

// Unnamed, created not signalled. A manual-reset event stays signalled until Reset; an
// auto-reset one lets one waiter through and resets itself.
class TSysEvent {
public:
  explicit TSysEvent(bool ManualReset);
  ~TSysEvent();
  TSysEvent(const TSysEvent&) = delete;
  TSysEvent& operator=(const TSysEvent&) = delete;

  bool Set();
  bool Reset();
  // True when signalled within Timeout ms (WaitForever: no limit).
  bool Wait(uint32_t Timeout);
  // Windows: the event's handle, for a wait on it together with other things (window
  // messages); elsewhere an opaque pointer.
  void* GetHandle() const { return FHandle; }

private:
  void* FHandle = nullptr;
  bool FManualReset = false;
};

// ---------------------------------------------------------------------------------------------
// Lock handles: mutexes that live until the module ends and are then closed together.

// Creates an unnamed, not-owned mutex into Handle and records it for the module's end.
void SysLockCreate(void*& Handle);
// Waits without time-out; an abandoned mutex counts as entered. Recursive for the owner.
void SysLockEnter(void* Handle);
void SysLockLeave(void* Handle);

void Initialize_SysLock();
void Finalize_SysLock();
// The module end: lets the threads that use COM end first (up to 5000 ms, see ThreadComInit),
// then closes every handle, last created first. False when those threads did not end (nothing
// is closed then).
bool SysLockShutdown();

// ---------------------------------------------------------------------------------------------
// Critical sections and auto-reset events behind plain handles; each belongs to the object
// that made it.

void InitLock(void*& CS);
// Destroys it and sets CS to null.
void DoneLock(void*& CS);
void EnterLock(void* CS);
void LeaveLock(void* CS);

// A new auto-reset event, not signalled.
void CreateSignal(void*& E);
// Destroys it and sets E to null.
void DestroySignal(void*& E);
void SetSignal(void* E);
void ResetSignal(void* E);
// Waits for the signal; a Timeout above 0x7FFFFFFE as unsigned (every negative value) waits
// without limit. True when signalled.
bool WaitSignal(void* E, int32_t Timeout);

namespace SysLockPlatform {
// Windows: libraries loaded by name come from the program's folder or the system folder only.
void RestrictLibrarySearch();
}  // namespace SysLockPlatform

}  // namespace app
