// Standard-library twin of the thread module: std::thread, and no COM. Killing a thread has no
// counterpart here: it is an assertion failure.
#include "foundation/kxThreads2.h"

#include <system_error>
#include <thread>

namespace app {
namespace ThreadsPlatform {

namespace {

// Made once at module start and kept for the life of the process.
constinit std::thread::id* MainThreadId = nullptr;

}  // namespace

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

bool StartCom() { return false; }

void EndCom() {}

}  // namespace ThreadsPlatform
}  // namespace app
