// The application postman: worker threads hand messages to objects that handle them on the
// application thread. One global TAppPostman owns a single event id on the application queue
// and routes every message through it; TAppPostBox delivers to a handler method of its owner;
// TAppPostMonitor pairs a worker thread with such a box.
#pragma once

#include <cstdint>

#include "foundation/kvLists.h"
#include "foundation/kvMonitors.h"
#include "winapp/kvApplication.h"
#include "winapp/kvEventUtils.h"

namespace app {

class TAppPostman;
class TAppPostBox;

// Handler of a post box: (MsgID, Data), on the application thread.
using TAppPostHandler = Method<void(int32_t MsgID, TRefObject* Data)>;

class TMessageItem : public TRefObject {
  using inherited = TRefObject;

public:
  bool Done = false;
  int32_t MsgID = 0;
  TRefObject* Data = nullptr;  // owned: released with the item
  TAppPostBox* Box = nullptr;  // one reference

protected:
  void Dispose() override;
};

class TAppPostBox : public TPostBox {
  using inherited = TPostBox;

public:
  TAppPostman* Postman = nullptr;  // one reference
  TAppPostHandler Handler;         // read and cleared inside the monitor

  TAppPostBox(TAppPostman* APostman, TAppPostHandler AHandler);

  // Delivers on the application thread and waits for it; true when the handler ran. A closed
  // box refuses at once (the data is released), so no sender waits for a handler that is gone.
  bool Send(int32_t MsgID, RefPtr<TRefObject> Data);
  // The handler as it stands now (empty after Close).
  TAppPostHandler CurrentHandler();

protected:
  bool DoPost(int32_t MsgID, RefPtr<TRefObject>& Data) override;
  void DoClose() override;
  bool DoSend(int32_t MsgID, RefPtr<TRefObject> Data) override;
  void Dispose() override;

private:
  RefPtr<TMessageItem> MakeItem(int32_t MsgID, TRefObject* Data);
};

class TAppPostman : public TMonitor {
  using inherited = TMonitor;

public:
  TNotifyItem* Notifiers = nullptr;
  RefPtr<TList> Messages;  // posted items not yet delivered (the queue owns them)
  int32_t EventId = 0;     // 0 until the first message

  TAppPostman();

  RefPtr<TAppPostBox> CreatePostBox(TAppPostHandler Handler);
  // Queues Item on the application; the caller keeps its own reference. False when there is
  // no application, it has terminated, or it refused the post.
  bool Post(TMessageItem* Item);
  // Delivers Item on the application thread and waits for it.
  void Send(TMessageItem* Item);

protected:
  void Dispose() override;

private:
  // Inside the monitor: the event id on the current application.
  void EnsureEventId(TApplication* App);
  void Deliver(TRefObject* Sender, int32_t Id, TRefObject* Param);
  TApplication* EventApp = nullptr;  // the application EventId belongs to
  uint32_t EventAppSerial = 0;
};

class TAppPostMonitor : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  RefPtr<TAppPostBox> PostBox;
  bool AutoStart = false;

  explicit TAppPostMonitor(bool AAutoStart);
  void AfterConstruction() override;

  // Closes the box (nothing more is accepted or handled), then ends the worker.
  void Terminate() override;
  // Runs on the application thread.
  virtual void HandleMessage(int32_t MsgID, TRefObject* Data) = 0;
  virtual void Start();
  // The worker's procedure.
  virtual void Execute() = 0;

  bool Post(int32_t MsgID, RefPtr<TRefObject> Data) { return PostBox->Post(MsgID, std::move(Data)); }

protected:
  void Dispose() override;
};

class TPostmanEventNotifier : public TCallbackNotifyItem {
  using inherited = TCallbackNotifyItem;

public:
  TAppPostman* Owner = nullptr;  // one reference

  explicit TPostmanEventNotifier(TAppPostman* Postman);

protected:
  void Dispose() override;
};

extern TAppPostman* AppPostman;

void Initialize_kvAppPostman();
void Finalize_kvAppPostman();

}  // namespace app
