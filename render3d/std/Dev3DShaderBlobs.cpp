// The show renderer's pixel shader records in the portable build, which compiles no shaders:
// each record's code is the shader's name.
#include "render3d/Dev3DShaderBlobs.h"

#include <string_view>

namespace app {

namespace {
constexpr std::string_view Names[DrawShaderBlobCount] = {
    "unsharp",        "blur7_horz",         "blur7_vert",     "mix",
    "premul3",        "premul4",            "color_grading",  "color_grade_linear",
    "color_grade_prem", "color_grade_linear_prem", "motion_blur", "direction_box",
    "",               "glow_box",           "binom_horz",     "binom_vert",
    "",               "split_max",          "split_max_next", "normalmap",
    "heightmap",      "",                   "",               "chromamap",
    "premul_interval"};
}  // namespace

std::span<const uint8_t> GetDrawShaderBlob(int32_t Record) {
  if (Record < 0 || Record >= DrawShaderBlobCount) return {};
  const std::string_view N = Names[Record];
  return {reinterpret_cast<const uint8_t*>(N.data()), N.size()};
}

}  // namespace app
