// What the drawer's parts share: colours, the identity axes, whole-texture rectangles.
#pragma once

#include <cstdint>

#include "foundation/kvFloatTypes.h"
#include "render3d/Dev3DObjects.h"

namespace app::drawer {

inline constexpr uint32_t White = 0xFFFFFFFFu;
inline constexpr uint32_t OpaqueBlack = 0xFF000000u;
inline constexpr uint32_t FlatNormal = 0xFF8080FFu;  // the normal (0, 0, 1) of a flat map

inline constexpr T3DPoint UnitX{1, 0, 0}, UnitY{0, 1, 0};

inline TFloatRect WholeOf(const TCustomTexture* T) { return {0, 0, float(T->TexSize.X), float(T->TexSize.Y)}; }

inline uint32_t WhiteWithAlpha(int32_t A) { return uint32_t(A & 0xFF) << 24 | 0x00FFFFFFu; }

}  // namespace app::drawer
