// Layered-window premultiplication and the choice of the dark title bar attribute.
#include "winapp/win/winWindowLook.h"

#include <gtest/gtest.h>

namespace app {
namespace window_look_test {

TEST(WindowLook, PremultiplyKeepsOpaqueAndHalvesAt128) {
  struct TCase {
    uint32_t In;
    uint8_t Alpha;
    uint32_t Out;
  };
  const TCase Cases[] = {
      {0xFFC86432u, 255, 0xFFC86432u},  // opaque stays opaque, colours untouched
      {0xFFFFFFFFu, 255, 0xFFFFFFFFu},
      {0xFFC86432u, 128, 0x80643219u},  // alpha and colours halved
      {0x80FF0000u, 255, 0x80800000u},  // a half-transparent pixel is premultiplied
      {0xFF102030u, 0, 0x00000000u},
  };
  for (const TCase& C : Cases) {
    uint32_t P = C.In;
    PremultiplyLayeredPixels(&P, 1, C.Alpha);
    EXPECT_EQ(P, C.Out) << std::hex << C.In << " " << int(C.Alpha);
  }
}

TEST(WindowLook, DarkTitleBarAttributeByBuild) {
  EXPECT_EQ(DarkTitleBarAttribute(true, 10, 19041), 20u);
  EXPECT_EQ(DarkTitleBarAttribute(true, 10, 19040), 19u);
  EXPECT_EQ(DarkTitleBarAttribute(true, 10, 17763), 19u);
  EXPECT_EQ(DarkTitleBarAttribute(true, 10, 17762), 0u);
  EXPECT_EQ(DarkTitleBarAttribute(true, 6, 30000), 0u);
  EXPECT_EQ(DarkTitleBarAttribute(false, 10, 19041), 0u);
}

}  // namespace window_look_test
}  // namespace app
