// Standard-library twin of the program-wide log's platform half: the error output stands in
// for the debugger output.
#include "foundation/kxLog.h"

#include <cstdio>
#include <functional>
#include <thread>

#include "foundation/kvUTF8.h"

namespace app {

void DebugOutputText(const std::u16string& Text) {
  const std::string S = UnicodeToUtf8(Text);
  std::fprintf(stderr, "%s\n", S.c_str());
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace app
