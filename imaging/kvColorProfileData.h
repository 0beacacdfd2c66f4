// The ICC data of the built-in colour profiles, made with Little CMS from their primaries,
// white points and tone curves, so that no binary profile is kept in the sources.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Built-in profile numbers.
inline constexpr int32_t bp_sRGB = 1;       // "sRGB IEC61966-2.1", ICC 2.1, 1024-entry curves
inline constexpr int32_t bp_AdobeRGB = 2;   // Adobe RGB (1998), ICC 2.1, gamma 2.2
inline constexpr int32_t bp_BT2020 = 3;     // BT.2020 primaries and transfer curve, "2020"
inline constexpr int32_t bp_BT2020G24 = 5;  // BT.2020 primaries, pure 2.4 gamma, "2024"
inline constexpr int32_t bp_FunkyRGB = 6;   // sRGB primaries rotated, 129-entry curves

// The complete ICC file of a built-in profile; empty for an unknown number. The same number
// always gives the same bytes.
std::string MakeBuiltInProfileData(int32_t Number);

}  // namespace app
