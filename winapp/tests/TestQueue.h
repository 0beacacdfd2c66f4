// Test doubles shared by the portable tests: a posted-event queue whose owner is the creating
// thread and whose wake-ups are recorded instead of sent, and an object that counts its disposal.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "winapp/kvApplication.h"
#include "winapp/kvEventList.h"

namespace app {
namespace testsupport {

class TTracked : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t* Freed = nullptr;
  std::atomic<int32_t> Tag{0};
  explicit TTracked(int32_t* AFreed = nullptr) : Freed(AFreed) {}

protected:
  void Dispose() override {
    if (Freed) std::atomic_ref<int32_t>(*Freed).fetch_add(1);  // may run on any thread
    inherited::Dispose();
  }
};

// Sequence numbers of the queued events, front to back.
inline std::vector<int32_t> QueuedSeqs(TPostEventListEx* Q) {
  std::vector<int32_t> R;
  ScopedEnter Guard(*Q->QueueLock);
  for (TEventItem* I = Q->Head; I; I = I->Next) R.push_back(I->Seq);
  return R;
}

class TTestQueue : public TPostEventListEx {
public:
  std::atomic<bool> Accept{true};
  std::thread::id OwnerThread = std::this_thread::get_id();
  std::mutex NotifiedLock;
  std::vector<int32_t> Notified;

  TTestQueue() : TPostEventListEx(16, 1) {}

  bool IsOwnerThread() override { return std::this_thread::get_id() == OwnerThread; }
  bool NotifyPosted(int32_t ASeq) override {
    if (!Accept.load()) return false;
    std::lock_guard<std::mutex> G(NotifiedLock);
    Notified.push_back(ASeq);
    return true;
  }
  std::vector<int32_t> Pending() { return QueuedSeqs(this); }
};

// An application without a platform: wake-ups are recorded, the owner thread is the creating
// one, Pump runs what is queued, Finalize drains and then refuses further posts.
class TTestApplication : public TApplication {
public:
  std::thread::id OwnerThread = std::this_thread::get_id();
  std::atomic<bool> Finalized{false};
  std::atomic<int32_t> Notified{0};
  std::u16string Title;

  bool IsOwnerThread() override { return std::this_thread::get_id() == OwnerThread; }
  bool NotifyPosted(int32_t) override {
    if (Finalized.load()) return false;
    ++Notified;
    return true;
  }
  void Finalize() override {
    DispatchAllPosted();
    Finalized = true;
    DispatchAllPosted();
  }
  bool Terminated() override { return FTerminated.load(); }
  std::u16string GetTitle() override { return Title; }
  void SetTitle(const std::u16string& Value) override { Title = Value; }
  void Initialize() override {}
  void Run() override {}
  void ProcessMessages() override { DispatchAllPosted(); }
  void AddListener(TRefObject*) override {}
  void RemoveListener(TRefObject*) override {}
  void Pump() { DispatchAllPosted(); }
};

// A test application installed as the process's application while the scope lives; at its end
// the application runs what is still queued, is uninstalled and freed.
class TTestApplicationScope {
public:
  TTestApplication* const App = New<TTestApplication>().Detach();
  TTestApplicationScope() { Application = App; }
  ~TTestApplicationScope() {
    App->Finalize();
    Application = nullptr;
    Free(App);
  }
  TTestApplicationScope(const TTestApplicationScope&) = delete;
  TTestApplicationScope& operator=(const TTestApplicationScope&) = delete;
};

}  // namespace testsupport
}  // namespace app
