// Standard-library twin of the thread module. Mutexes carry an owner and a depth so that they
// are recursive like the system's, and a thread that ends while holding any of them abandons
// them (a thread-local list, emptied at thread exit), which is what TThread relies on to learn
// of its thread's end. Killing a thread has no counterpart here: it is an assertion failure.
#include "foundation/kxThreads2.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace ThreadsPlatform {

namespace {

struct TMutexRec {
  std::mutex M;
  std::condition_variable CV;
  std::thread::id Owner;
  int32_t Depth = 0;
  // Set when the owner ended holding it; reported to the next thread that takes it.
  bool AbandonPending = false;
};
using TMutexPtr = std::shared_ptr<TMutexRec>;

// The mutexes the current thread holds; what is still here when the thread ends is abandoned.
struct THeldMutexes {
  std::vector<TMutexPtr> Held;
  ~THeldMutexes() {
    for (const TMutexPtr& R : Held) {
      std::lock_guard<std::mutex> Guard(R->M);
      R->Owner = std::thread::id();
      R->Depth = 0;
      R->AbandonPending = true;
      R->CV.notify_all();
    }
  }
};
thread_local THeldMutexes HeldMutexes;

struct TEventRec {
  std::mutex M;
  std::condition_variable CV;
  bool Signalled = false;
};

// Made once at module start and kept for the life of the process.
constinit std::thread::id* MainThreadId = nullptr;

TMutexPtr& MutexOf(void* H) { return *static_cast<TMutexPtr*>(H); }

}  // namespace

void* CreateMutexHandle() { return new TMutexPtr(std::make_shared<TMutexRec>()); }

TWaitResult WaitMutexHandle(void* H, uint32_t Timeout) {
  const TMutexPtr R = MutexOf(H);
  const std::thread::id Me = std::this_thread::get_id();
  std::unique_lock<std::mutex> Lock(R->M);
  if (R->Depth > 0 && R->Owner == Me) {
    ++R->Depth;
    return TWaitResult::Acquired;
  }
  const auto Free = [&R] { return R->Depth == 0; };
  if (Timeout == WaitForever)
    R->CV.wait(Lock, Free);
  else if (!R->CV.wait_for(Lock, std::chrono::milliseconds(Timeout), Free))
    return TWaitResult::Failed;
  R->Owner = Me;
  R->Depth = 1;
  HeldMutexes.Held.push_back(R);
  if (R->AbandonPending) {
    R->AbandonPending = false;
    return TWaitResult::Abandoned;
  }
  return TWaitResult::Acquired;
}

bool ReleaseMutexHandle(void* H) {
  const TMutexPtr R = MutexOf(H);
  std::lock_guard<std::mutex> Guard(R->M);
  if (R->Depth == 0 || R->Owner != std::this_thread::get_id()) return false;
  if (--R->Depth == 0) {
    R->Owner = std::thread::id();
    auto& Held = HeldMutexes.Held;
    const auto It = std::find(Held.begin(), Held.end(), R);
    if (It != Held.end()) Held.erase(It);
    R->CV.notify_one();
  }
  return true;
}

void CloseMutexHandle(void* H) { delete static_cast<TMutexPtr*>(H); }

void* CreateEventHandle() { return new TEventRec(); }

bool SetEventHandle(void* H) {
  auto* E = static_cast<TEventRec*>(H);
  std::lock_guard<std::mutex> Guard(E->M);
  E->Signalled = true;
  E->CV.notify_all();
  return true;
}

bool ResetEventHandle(void* H) {
  auto* E = static_cast<TEventRec*>(H);
  std::lock_guard<std::mutex> Guard(E->M);
  E->Signalled = false;
  return true;
}

bool WaitEventHandle(void* H, uint32_t Timeout) {
  auto* E = static_cast<TEventRec*>(H);
  std::unique_lock<std::mutex> Lock(E->M);
  const auto Set = [E] { return E->Signalled; };
  if (Timeout == WaitForever) {
    E->CV.wait(Lock, Set);
    return true;
  }
  return E->CV.wait_for(Lock, std::chrono::milliseconds(Timeout), Set);
}

void CloseEventHandle(void* H) { delete static_cast<TEventRec*>(H); }

void* StartThreadHandle(TThread* Thread) {
  try {
    return new std::thread([Thread] { TThread::ThreadProc(Thread); });
  } catch (const std::system_error&) {
    return nullptr;
  }
}

void CloseThreadHandle(void* H) {
  auto* T = static_cast<std::thread*>(H);
  if (!T) return;
  // A thread object freed on its own thread (its last reference dropped by its own work)
  // cannot join itself; that thread is at its end anyway.
  if (T->get_id() == std::this_thread::get_id())
    T->detach();
  else if (T->joinable())
    T->join();
  delete T;
}

void KillThreadHandle(void*) {
  APP_ASSERT(false, u"TThread.Kill: a thread cannot be ended by force in this build");
}

void RecordMainThread() {
  if (!MainThreadId) MainThreadId = new std::thread::id();
  *MainThreadId = std::this_thread::get_id();
}

bool IsMainThread() { return MainThreadId && std::this_thread::get_id() == *MainThreadId; }

}  // namespace ThreadsPlatform
}  // namespace app
