// Windows half of the program-wide log: debugger output and thread ids.
#include "foundation/kxLog.h"

#include "foundation/win/WinApi.h"

namespace app {

void DebugOutputText(const std::u16string& Text) { OutputDebugStringW(AsWide(Text)); }
uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace app
