// What the icon test module holds, shared by its generator and the tests that read it: icon
// groups of one colour each (DIB images of the listed sizes, and a PNG image where PngSize is
// set) and one string resource.
#pragma once

#include <cstdint>
#include <vector>

namespace app::icon_test_module {

struct TGroup {
  uint16_t Id;
  uint32_t Argb;
  std::vector<int32_t> DibSizes;
  int32_t PngSize;  // 0: none
};

// In the order of their ids, which is the order in which the module lists them.
inline const std::vector<TGroup>& Groups() {
  static const std::vector<TGroup> G = {
      {10, 0xFFFF0000u, {16}, 0},
      {20, 0xFF00FF00u, {16, 48}, 0},
      {30, 0xFF0000FFu, {}, 256},
      {40, 0xFFFFFF00u, {32}, 0},
      {98, 0xFFFF00FFu, {16, 32}, 0},
  };
  return G;
}

inline constexpr int32_t StringId = 101;
inline constexpr const char* StringText = "Holiday photos";

}  // namespace app::icon_test_module
