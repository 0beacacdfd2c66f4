// The player's thread base and the destruction thread.
#include "player/kvQorThreads.h"

#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TQorThread

TQorThread::TQorThread() : TThread(std::u16string()) {
  Events = New<TThreadEventList>();
  Events->OnEvent = BindMethod<&TQorThread::HandleEvent>(this);
}

void TQorThread::Execute() {
  ScopeExit CloseEvents([this] { Events->Close(); });
  ThreadBegin();
  ScopeExit End([this] { ThreadEnd(); });
  try {
    while (!Terminated) Process();
  } catch (...) {
    Events->Close();
    try {
      ThreadFailed();
    } catch (...) {
    }
    ReportCurrentException();
    // Published last: an owner that sees its worker failed finds the failure reported.
    Failed = true;
  }
}

void TQorThread::Terminate() {
  Events->Close();
  inherited::Terminate();
}

void TQorThread::HandleEvent(TThreadEventList*, int32_t, TRefObject*, bool&) {}

bool TQorThread::Start() {
  Running = TThread::Start();
  return Running;
}

void TQorThread::Stop() {
  Terminate();
  WaitFor();
}

void TQorThread::Dispose() {
  inherited::Dispose();  // ends the thread, which may still process Events
  Events->OnEvent = {};
  Events.Reset();
}

// ---------------------------------------------------------------------------------------------
// TKillThread

TKillThread::TKillThread(int32_t AWaitMs) : WaitMs(AWaitMs) {
  KillQueue.reserve(8);
  WaitList.reserve(8);
}

void TKillThread::AfterConstruction() {
  inherited::AfterConstruction();
  StartThread(BindMethod<&TKillThread::Thread>(this), false);
}

void TKillThread::Append(RefPtr<TRefObject> Obj, bool IsThread) {
  if (!Obj) return;
  ScopedEnter<TMonitor> Guard(*this);  // entering wakes the worker
  KillQueue.push_back({std::move(Obj), IsThread});
  if (IsThread) ++QueuedThreads;
}

void TKillThread::AddThread(RefPtr<TRefObject> Obj) { Append(std::move(Obj), true); }
void TKillThread::AddObject(RefPtr<TRefObject> Obj) { Append(std::move(Obj), false); }

int32_t TKillThread::WaitingCount() {
  ScopedEnter<TMonitor> Guard(*this);
  return static_cast<int32_t>(WaitList.size());
}

static bool HasFinished(TRefObject* Obj) {
  auto* M = dynamic_cast<TActiveMonitor*>(Obj);
  if (!M) return true;
  const uint8_t S = M->State.load();
  return S == ams_Done || S == ams_NotStarted;
}

void TKillThread::SweepWaitList() {
  std::vector<TKillItem> Finished;
  int32_t Left = 0;
  {
    ScopedEnter<TMonitor> Guard(*this);
    if (WaitList.empty()) return;
    for (auto I = WaitList.begin(); I != WaitList.end();)
      if (HasFinished(I->Obj.Get())) {
        Finished.push_back(std::move(*I));
        I = WaitList.erase(I);
      } else {
        ++I;
      }
    Left = static_cast<int32_t>(WaitList.size());
  }
  if (Finished.empty()) return;
  for (TKillItem& Item : Finished) {
    try {
      Item.Obj.Reset();
    } catch (...) {
      DebugOut(u"Kill Item Exception at kvQorThreads.TKillThread.Thread");
    }
  }
  DebugOut(u"WaitList.Count ", Left);
}

void TKillThread::Kill(TKillItem& Item) {
  if (Item.IsThread) {
    auto* M = dynamic_cast<TActiveMonitor*>(Item.Obj.Get());
    if (M && !M->WaitForTimeout(WaitMs)) {
      // Still running: freeing it now would pull its state from under its thread.
      ScopedEnter<TMonitor> Guard(*this);
      WaitList.push_back(std::move(Item));
      return;
    }
  }
  Item.Obj.Reset();
}

void TKillThread::Thread() {
  for (;;) {
    TKillItem Item;
    bool Last = false;
    {
      ScopedEnter<TMonitor> Guard(*this);
      while (!Terminated && KillQueue.empty()) Wait();
      if (!KillQueue.empty()) {
        Item = std::move(KillQueue.front());
        KillQueue.erase(KillQueue.begin());
        if (Item.IsThread) --QueuedThreads;
      }
      Last = Terminated && KillQueue.empty();
    }
    SweepWaitList();
    if (Item.Obj) {
      try {
        Kill(Item);
      } catch (...) {
        // One object that fails to go must not keep the others alive.
        DebugOut(u"Kill Item Exception at kvQorThreads.TKillThread.Thread");
      }
    }
    if (Last) break;
  }
  // The end: whatever still runs is waited for, so that nothing it uses goes from under it (the
  // engine frees itself once this thread has ended).
  std::vector<TKillItem> Running;
  {
    ScopedEnter<TMonitor> Guard(*this);
    Running.swap(WaitList);
  }
  for (TKillItem& Item : Running) {
    try {
      // Past its thread's end the worker holds no reference of its own: it is freed here.
      if (auto* M = dynamic_cast<TActiveMonitor*>(Item.Obj.Get())) M->WaitForThreadEnd();
      Item.Obj.Reset();
    } catch (...) {
      DebugOut(u"Kill Item Exception at kvQorThreads.TKillThread.Thread");
    }
  }
}

void TKillThread::Dispose() {
  if (!WaitList.empty()) {
    DebugOut(u"????????????? Kill Thread Free ", static_cast<int32_t>(WaitList.size()));
    // Their threads still run: they are left alive rather than freed under them.
    for (TKillItem& Item : WaitList) Item.Obj.Detach();
    WaitList.clear();
  }
  inherited::Dispose();
  for (TKillItem& Item : KillQueue) Item.Obj.Reset();
  KillQueue.clear();
}

}  // namespace app
