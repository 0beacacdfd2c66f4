// A thread's own queue of numbered messages: any thread posts (the list takes the object over)
// or sends (the sender waits until the owner has handled it); the owner processes the queue
// when it chooses. Once closed, the list refuses posts on the spot and lets every waiting sender
// go, so nobody waits on a thread that is stopping.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/kxThreads2.h"
#include "winapp/kvEventList.h"

namespace app {

class TThreadEventList;

namespace kvThreadEventList {

// One queued message. Sent messages carry the event their sender waits on.
class TMessageItem : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TEvent> Done;  // only for sent messages
  int32_t MessageId = 0;
  RefPtr<TRefObject> MessageData;

protected:
  void Dispose() override;
};

}  // namespace kvThreadEventList

// The owner's handler: (the list, Id, Data, Handled).
using TThreadEventHandler = Method<void(TThreadEventList* Sender, int32_t Id, TRefObject* Data, bool& Handled)>;

class TThreadEventList : public TPostEventList {
  using inherited = TPostEventList;

public:
  RefPtr<TList> Queue;  // owns its TMessageItems; null once the list is closed
  RefPtr<TSafeCriticalSection> Lock;  // guards Queue; never held while a handler runs
  TThreadEventHandler OnEvent;

  TThreadEventList();

  // Queues Obj under Id; a closed list releases Obj at once.
  void Post(int32_t Id, RefPtr<TRefObject> Obj) override;
  // Queues Data (the caller keeps its reference) and waits until the owner processed it or the
  // list closed. Never call it on the owner's thread: the owner would wait for itself.
  void Send(int32_t Id, TRefObject* Data) override;
  // On the owner's thread: handles the queued messages oldest first until none is left.
  void ProcessEvents();
  // OnEvent first; the handlers registered for Id when it left the message unhandled.
  void Dispatch(TRefObject* Sender, int32_t Id, TRefObject* Param) override;
  // Lets every waiting sender go, releases the queue and refuses everything from now on.
  void Close();
  bool IsClosed();

protected:
  void Dispose() override;

private:
  // Appends Item; false (Item not queued) when the list is closed.
  bool Enqueue(kvThreadEventList::TMessageItem* Item);
  RefPtr<kvThreadEventList::TMessageItem> TakeFirst();
};

}  // namespace app
