// Windows half of the load callback: the process priority class.
#include "foundation/kxLoadCallBack.h"

#include "foundation/win/WinApi.h"

namespace app {

void SetLoadYieldProcessPriority(bool High) {
  SetPriorityClass(GetCurrentProcess(), High ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
}

}  // namespace app
