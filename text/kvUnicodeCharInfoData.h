// Run lists of the Unicode character classes (generated data).
#pragma once

#include <cstdint>

namespace app {

struct TCharRun {
  uint16_t First = 0;
  uint16_t Count = 0;  // at least 1
};

struct TCharRunList {
  uint8_t Class = 0;
  const TCharRun* Runs = nullptr;
  int32_t Count = 0;
};

// Classes 1 to 7, in the order they are applied.
extern const TCharRunList CharClassRunLists[7];

}  // namespace app
