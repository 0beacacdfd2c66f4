// Standard-library twin of the date module's platform half.
#include "foundation/DateUtils.h"

#include <chrono>
#include <ctime>

namespace app {

void GetLocalSystemTime(TSystemTime& T) {
  const auto Now = std::chrono::system_clock::now();
  const std::time_t Secs = std::chrono::system_clock::to_time_t(Now);
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000;
  std::tm L{};
  localtime_r(&Secs, &L);
  T = TSystemTime{static_cast<uint16_t>(L.tm_year + 1900), static_cast<uint16_t>(L.tm_mon + 1),
                  static_cast<uint16_t>(L.tm_wday),        static_cast<uint16_t>(L.tm_mday),
                  static_cast<uint16_t>(L.tm_hour),        static_cast<uint16_t>(L.tm_min),
                  static_cast<uint16_t>(L.tm_sec),         static_cast<uint16_t>(Ms)};
}

// A native program keeps the English names.
void LoadLocaleDateNames() {}

}  // namespace app
