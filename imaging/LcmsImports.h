// The Little CMS pixel-type constants this program relies on, and their check against the
// library it was built with.
#pragma once

#include <cstdint>

namespace app {

// Values of the library's TYPE_* constants (named apart from the library's macros).
inline constexpr int32_t LcmsTYPE_BGR_8 = 263193;
inline constexpr int32_t LcmsTYPE_BGRA_8 = 279705;
inline constexpr int32_t LcmsTYPE_BGR_16 = 263194;
inline constexpr int32_t LcmsTYPE_BGRA_16 = 279706;
inline constexpr int32_t LcmsTYPE_RGBA_8 = 262297;
inline constexpr int32_t LcmsTYPE_ABGR_8 = 263321;
inline constexpr int32_t LcmsTYPE_BGRA_HALF_FLT = 4474010;
inline constexpr int32_t LcmsTYPE_BGRA_FLT = 4474012;

// Compares the constants with the library's definitions; every mismatch is written to the
// debugger output. True when all agree.
bool CheckLcmsTypes();

void Initialize_LcmsImports();

}  // namespace app
