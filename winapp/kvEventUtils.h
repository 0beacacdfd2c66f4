// Notification items: objects told before (phase 0) and after (phase 1) each posted event
// is dispatched, kept in singly linked chains, newest first.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"

namespace app {

class TNotifyItem : public TRefObject {
  using inherited = TRefObject;

public:
  TNotifyItem* Next = nullptr;  // the chain does not own its items
  int32_t Order = 0;            // creation mark, from a module counter

  virtual void Notify(int32_t Phase, int32_t Id, TRefObject* Param) = 0;

  // Puts this item at the front of the chain and gives it a new Order.
  void Link(TNotifyItem*& Head);
  // True when the item was found in the chain and taken out.
  bool Unlink(TNotifyItem*& Head);
};

using TNotifyCallback = Method<void(int32_t Phase, int32_t Id, TRefObject* Param)>;

class TCallbackNotifyItem : public TNotifyItem {
  using inherited = TNotifyItem;

public:
  TNotifyCallback Callback;
  void Notify(int32_t Phase, int32_t Id, TRefObject* Param) override;
};

// Marker: events whose parameter is one of these reach their handlers but no notifier.
class TSilentData : public TRefObject {
  using inherited = TRefObject;
};

// Link with an item that may be missing: the chain must only ever hold existing items.
void LinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head);

// Tells every item of a chain, oldest (the chain's last) first, holding each while it is told.
// Items whose Order is above MaxOrder are skipped (MaxOrder < 0: none skipped).
void TellNotifyChain(TNotifyItem* Head, int32_t Phase, int32_t Id, TRefObject* Param, int32_t MaxOrder = -1);

}  // namespace app
