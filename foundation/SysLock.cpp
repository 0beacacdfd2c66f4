// Lock handles: the portable part.
#include "foundation/SysLock.h"

namespace app {

void* CompareExchangePointer(std::atomic<void*>& Target, void* NewValue, void* Comparand) {
  void* Expected = Comparand;
  Target.compare_exchange_strong(Expected, NewValue);
  return Expected;
}

}  // namespace app
