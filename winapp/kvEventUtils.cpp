// Notification items and their chains.
#include "winapp/kvEventUtils.h"

#include <vector>

namespace app {

namespace {
// Items are linked on the application thread only.
constinit int32_t NotifyOrderCounter = 0;
}  // namespace

void LinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head) {
  APP_ASSERT(Item != nullptr);
  Item->Next = Head;
  Head = Item;
  Item->Order = ++NotifyOrderCounter;
}

void TNotifyItem::Link(TNotifyItem*& Head) { LinkNotifyItem(this, Head); }

bool TNotifyItem::Unlink(TNotifyItem*& Head) {
  for (TNotifyItem** P = &Head; *P; P = &(*P)->Next)
    if (*P == this) {
      *P = Next;
      Next = nullptr;
      return true;
    }
  return false;
}

void TCallbackNotifyItem::Notify(int32_t Phase, int32_t Id, TRefObject* Param) {
  if (Callback) Callback(Phase, Id, Param);
}

void TellNotifyChain(TNotifyItem* Head, int32_t Phase, int32_t Id, TRefObject* Param, int32_t MaxOrder) {
  // The chain as it stands now; each item is held until it has been told, so one that is
  // unlinked and released by an earlier notifier is still valid (and still told).
  std::vector<RefPtr<TNotifyItem>> Items;
  for (TNotifyItem* I = Head; I; I = I->Next) Items.emplace_back(I);
  for (auto It = Items.rbegin(); It != Items.rend(); ++It) {
    if (MaxOrder >= 0 && (*It)->Order > MaxOrder) continue;
    (*It)->Notify(Phase, Id, Param);
  }
}

}  // namespace app
