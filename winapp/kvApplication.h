// The platform-neutral application object: the program's main posted-event queue (1024
// buckets, first event id 1 so that id 0 stays free for the stopping event), the deferred
// calls that travel through it, and the application globals.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "winapp/kvEventList.h"

namespace app {

using TNotifyEvent = Method<void(TRefObject* Sender)>;
using TQueuedCallMethod = Method<void(TRefObject* Sender, int32_t Value, TRefObject* Data)>;

// A deferred call waiting in the application queue. The queue holds one reference, the holder
// (QueueCall's caller) the other; releasing the holder's reference before the call ran cancels
// it, and running the call consumes the holder's reference.
class TCallHandle : public TRefObject {
  using inherited = TRefObject;

public:
  TQueuedCallMethod Method;
  TRefObject* Sender = nullptr;  // not owned
  int32_t Value = 0;
  RefPtr<TRefObject> Data;       // freed with the handle
  // 0 while QueueCall still holds the holder's reference, 1 once handed out, 2 when the call
  // ran before it was handed out (QueueCall then drops that reference itself).
  std::atomic<int32_t> HandOut{0};

protected:
  void Dispose() override;
};

class TApplication : public TPostEventListEx {
  using inherited = TPostEventListEx;

public:
  std::atomic<bool> FTerminated{false};
  int32_t EventId = 0;  // deferred calls travel under this id
  TNotifyEvent OnTerminate;
  // Tells application objects apart even when one is made at the address of a freed one.
  uint32_t Serial = 0;

  TApplication();

  virtual void Finalize() = 0;
  virtual bool Terminated() = 0;
  virtual std::u16string GetTitle() = 0;
  virtual void SetTitle(const std::u16string& Value) = 0;
  virtual void Initialize() = 0;
  virtual void Run() = 0;
  virtual void ProcessMessages() = 0;
  // Sets the flag once and calls OnTerminate; later calls do nothing.
  virtual void Terminate();
  virtual void AddListener(TRefObject* Obj) = 0;
  virtual void RemoveListener(TRefObject* Obj) = 0;

  // Posts a call of AMethod(ASender, AValue, AData) to the application thread. Returns the
  // holder's reference (release it only to cancel a call that has not run yet), or null when
  // the queue refused or has already run the call. Any thread.
  static TCallHandle* QueueCall(TQueuedCallMethod AMethod, TRefObject* ASender, int32_t AValue,
                                RefPtr<TRefObject> AData);

protected:
  void Dispose() override;

private:
  void RunQueuedCall(TRefObject* Sender, int32_t Id, TRefObject* Data);
};

// The one application object; null before CreateApplication and after its destruction.
extern TApplication* Application;
// Set by the platform's start-up; the main routine calls it before anything else of the UI.
using TCreateApplicationProc = void (*)();
extern TCreateApplicationProc CreateApplicationProc;
// Native dialogs and popup menus raise it while their own modal loops run.
extern std::atomic<int32_t> NativeModalDepth;

}  // namespace app
