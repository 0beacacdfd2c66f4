#include "textobjects/kvQorTextThread.h"

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {
constexpr uint32_t StopWaitMs = 500;
constexpr uint32_t StopPollMs = 100;
}  // namespace

void TImageTask::Dispose() {
  Results[0].Reset();
  Results[1].Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TImageTaskQueue

bool TImageTaskQueue::Start() { return StartThread(BindMethod<&TImageTaskQueue::Run>(this), false); }

void TImageTaskQueue::Dispose() {
  // The worker holds a reference while it runs, so no task is being made any more.
  Tasks.clear();
  inherited::Dispose();
}

RefPtr<TImageTask> TImageTaskQueue::TakeNext() {
  for (;;) {
    if (Terminated || Stopped) return nullptr;
    if (Taken < Length(Tasks)) return Tasks[size_t(Taken++)];
    Wait();
  }
}

void TImageTaskQueue::Finish(TImageTask* Task) {
  // A stopped queue has let its tasks go already; the worker's reference is the last one.
  for (int32_t I = 0; I < Taken; ++I) {
    if (Tasks[size_t(I)].Get() != Task) continue;
    Tasks.erase(Tasks.begin() + I);
    --Taken;
    break;
  }
  if (Stopped || Terminated || Task->State == its_Cancelled || !Task->Callback) return;
  Task->Callback(Task->ImageName, Task->Results[0].Get(), Task->Results[1].Get());
}

void TImageTaskQueue::Run() {
  Enter();
  ScopeExit Done([this] {
    // However the worker ends, StopImageTasks is told so.
    Stopped = true;
    Leave();
  });
  while (RefPtr<TImageTask> Task = TakeNext()) {
    Leave();
    try {
      if (Maker) Maker(Task.Get());
    } catch (...) {
      // A name that cannot be made gives no image; the owner learns it from the null results.
    }
    Enter();
    Finish(Task.Get());
    // The task may be released here, inside the monitor: it owns nothing but its images.
  }
}

RefPtr<TImageTaskQueue> CreateImageTaskQueue(TImageTaskMaker Maker) {
  RefPtr<TImageTaskQueue> Q = New<TImageTaskQueue>(Maker);
  Q->Start();
  return Q;
}

// ---------------------------------------------------------------------------------------------
// Queue operations

void QueueImageTask(TImageTaskQueue* Queue, TImageTaskCallback Callback, const std::u16string& Key,
                    const std::u16string& ImageName, const std::u16string& SecondName, bool Flag) {
  if (!Queue) return;
  RefPtr<TImageTask> Removed;  // released after the lock is left
  RefPtr<TImageTask> Task = New<TImageTask>();
  Task->ImageName = ImageName;
  Task->SecondName = SecondName;
  Task->Callback = Callback;
  Task->Key = Key;
  Task->Flag = Flag;
  ScopedEnter<TMonitor> Guard(*Queue);
  if (Queue->Stopped) return;
  for (int32_t I = Queue->Taken; I < Length(Queue->Tasks); ++I) {
    if (Queue->Tasks[size_t(I)]->Key != Key) continue;
    Removed = std::move(Queue->Tasks[size_t(I)]);
    Queue->Tasks.erase(Queue->Tasks.begin() + I);
    break;
  }
  Queue->Tasks.push_back(std::move(Task));
}

void CancelImageTask(TImageTaskQueue* Queue, const std::u16string& Key) {
  if (!Queue) return;
  RefPtr<TImageTask> Removed;  // released after the lock is left
  ScopedEnter<TMonitor> Guard(*Queue);
  if (Queue->Stopped || Queue->Tasks.empty()) return;
  for (int32_t I = 0; I < Queue->Taken; ++I)
    if (Queue->Tasks[size_t(I)]->Key == Key) Queue->Tasks[size_t(I)]->State = its_Cancelled;
  for (int32_t I = Queue->Taken; I < Length(Queue->Tasks); ++I) {
    if (Queue->Tasks[size_t(I)]->Key != Key) continue;
    Removed = std::move(Queue->Tasks[size_t(I)]);
    Queue->Tasks.erase(Queue->Tasks.begin() + I);
    break;
  }
}

void StopImageTasks(TImageTaskQueue* Queue) {
  if (!Queue) return;
  std::vector<RefPtr<TImageTask>> Removed;  // released after the lock is left
  {
    ScopedEnter<TMonitor> Guard(*Queue);
    Queue->Terminate();
    const uint32_t Start = SysTimeMs();
    while (!Queue->Stopped && uint32_t(SysTimeMs() - Start) < StopWaitMs) Queue->SleepUnlocked(StopPollMs);
    Queue->Stopped = true;
    Removed.swap(Queue->Tasks);
    Queue->Taken = 0;
  }
}

}  // namespace app
