// The video frames' pixel shader records in the portable build: each record's code is the
// shader's name.
#include "render3d/Dev3DShaderBlobs2.h"

#include <string_view>

namespace app {

namespace {
constexpr std::string_view Names[VideoShaderBlobCount] = {
    "", "video", "video_interlaced", "video_keyed", "video_interlaced_keyed", "video_blend"};
}  // namespace

std::span<const uint8_t> GetVideoShaderBlob(int32_t Record) {
  if (Record < 0 || Record >= VideoShaderBlobCount) return {};
  const std::string_view N = Names[Record];
  return {reinterpret_cast<const uint8_t*>(N.data()), N.size()};
}

}  // namespace app
