// The compiled shader records of the portable build, which compiles no shaders: each record's
// code is the shader's name.
#include "render3d/DX11ShaderBlobs.h"

#include <string_view>

namespace app {

namespace {
constexpr std::string_view Names[ShaderBlobCount] = {
    "VSProjection", "VSPixelSpace", "PSCopy",          "PSPremulModulate", "PSPremulAlpha",
    "PSPremulModulate", "PSModulate", "PSAlphaModulate", "PSModulate",       "PSVertexColor"};
}  // namespace

std::span<const uint8_t> GetShaderBlob(int32_t Record) {
  if (Record < 0 || Record >= ShaderBlobCount) return {};
  const std::string_view N = Names[Record];
  return {reinterpret_cast<const uint8_t*>(N.data()), N.size()};
}

}  // namespace app
