// Standard-library twin of the lock handles: recursive timed mutexes, a COM-free thread count,
// and the module's time base on the steady clock.
#include "foundation/SysLock.h"

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

namespace {

constinit SpinLock HandlesLock;
constinit std::vector<std::recursive_timed_mutex*>* Handles = nullptr;
constinit std::atomic<bool> ShuttingDown{false};
constinit std::atomic<int32_t> ComThreads{0};
constinit uint32_t StartTime = 0;
constinit std::atomic<int32_t> ProcessorCount{0};
constinit bool SysLockInitialized = false;

uint32_t SteadyMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

void SysLockCreate(void*& Handle) {
  auto* M = new std::recursive_timed_mutex();
  std::lock_guard<SpinLock> Guard(HandlesLock);
  if (!Handles) {
    Handles = new std::vector<std::recursive_timed_mutex*>();
    Handles->reserve(16);
  }
  Handles->push_back(M);
  Handle = M;
}

void SysLockEnter(void* Handle) {
  APP_ASSERT(Handle != nullptr);
  static_cast<std::recursive_timed_mutex*>(Handle)->lock();
}

void SysLockLeave(void* Handle) { static_cast<std::recursive_timed_mutex*>(Handle)->unlock(); }

bool ThreadComInit() {
  if (ShuttingDown.load()) return false;
  ComThreads.fetch_add(1);
  return true;
}

int32_t ThreadComDone() { return ComThreads.fetch_sub(1) - 1; }

uint32_t SysTimeMs() { return SteadyMs() - StartTime; }

void SysSleep(uint32_t MS) { std::this_thread::sleep_for(std::chrono::milliseconds(MS)); }

int32_t GetProcessorCount() {
  int32_t N = ProcessorCount.load();
  if (N == 0) {
    const unsigned H = std::thread::hardware_concurrency();
    N = H > 0 ? static_cast<int32_t>(H) : 1;
    ProcessorCount.store(N);
  }
  return N;
}

bool SysLockShutdown() {
  ShuttingDown.store(true);
  const uint32_t Begin = SteadyMs();
  while (ComThreads.load() > 0) {
    std::this_thread::yield();
    if (static_cast<int32_t>(SteadyMs() - Begin) > 5000) return false;
  }
  std::lock_guard<SpinLock> Guard(HandlesLock);
  if (Handles) {
    while (!Handles->empty()) {
      delete Handles->back();
      Handles->pop_back();
    }
    delete Handles;
    Handles = nullptr;
  }
  return true;
}

void Initialize_SysLock() {
  if (SysLockInitialized) return;
  SysLockInitialized = true;
  ShuttingDown.store(false);
  StartTime = SteadyMs();
  RegisterModuleFinalizer(&Finalize_SysLock);
}

void Finalize_SysLock() {
  SysLockInitialized = false;
  SysLockShutdown();
}

}  // namespace app
