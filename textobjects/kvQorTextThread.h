// Background image tasks: show objects hand the making of slow images (text images, masks,
// shadows) to a worker thread instead of stalling the thread that prepares them. A
// TImageTaskQueue is a monitor with one worker; QueueImageTask adds a task (a newer request of
// the same key replaces a pending one), CancelImageTask withdraws an object's tasks, and
// StopImageTasks ends the queue. The worker takes tasks from the front, lets the queue's maker
// make the images and hands each finished task to its callback, unless it was cancelled.
//
// Nothing here knows how images are made: the maker is given when the queue is created (the
// slide host's maker asks its file accessor for the images of the two names). The callback runs
// on the worker thread with the queue's lock held, so that once CancelImageTask has returned no
// callback for that key runs any more; it must not wait for the thread that cancels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvMonitors.h"
#include "imaging/kvImage.h"

namespace app {

// Receives the image name, the main image and the second image (either may be null). The
// images belong to the task; a receiver that keeps one takes a reference of its own.
using TImageTaskCallback = Method<void(const std::u16string& ImageName, TImage* Main, TImage* Second)>;

inline constexpr int32_t its_Cancelled = 2;

class TImageTask : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string ImageName;
  std::u16string SecondName;  // may be empty
  TImageTaskCallback Callback;
  std::u16string Key;  // the requesting object's; at most one pending task per key
  bool Flag = false;   // the requester's (false for text images, true for mask images)
  std::array<RefPtr<TImage>, 2> Results;
  int32_t State = 0;  // its_Cancelled once cancelled after the worker took it

protected:
  void Dispose() override;
};

// Makes the images of a task into its Results; runs on the worker thread, without the lock.
using TImageTaskMaker = Method<void(TImageTask* Task)>;

class TImageTaskQueue : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  // Guarded by the monitor. Tasks before index Taken are being made by the worker; the rest are
  // pending.
  std::vector<RefPtr<TImageTask>> Tasks;
  int32_t Taken = 0;
  bool Stopped = false;
  TImageTaskMaker Maker;

  explicit TImageTaskQueue(TImageTaskMaker AMaker) : Maker(AMaker) {}

  // Starts the worker (once).
  bool Start();

protected:
  void Dispose() override;

private:
  void Run();
  // Inside the monitor: the worker's next task, taken; null when it is to end.
  RefPtr<TImageTask> TakeNext();
  // Inside the monitor: delivers Task unless it was cancelled or the queue stopped, and takes
  // it off the queue.
  void Finish(TImageTask* Task);
};

// A queue whose worker runs.
RefPtr<TImageTaskQueue> CreateImageTaskQueue(TImageTaskMaker Maker);

// A null queue, and a stopped one, do nothing.
void QueueImageTask(TImageTaskQueue* Queue, TImageTaskCallback Callback, const std::u16string& Key,
                    const std::u16string& ImageName, const std::u16string& SecondName, bool Flag);
void CancelImageTask(TImageTaskQueue* Queue, const std::u16string& Key);
// Tells the worker to end and waits up to 500 ms for it in 100 ms steps; then the queue is
// stopped and every task is released (the worker keeps its own reference of the one it makes,
// and delivers nothing more). Called by the owner before it lets the queue go.
void StopImageTasks(TImageTaskQueue* Queue);

}  // namespace app
