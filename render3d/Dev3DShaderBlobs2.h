// The compiled pixel shaders of video frames (shader model 4.0, made by the Windows build from
// render3d/shaders/library/): Y, U and V planes converted from studio range and graded through
// volume lookups, by record number. Record 0 holds no shader. The portable build compiles no
// shaders: there each record's code is its name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app {

enum TVideoShaderBlob : uint8_t {
  vsb_YUVToRGBShader = 1,          // one frame: planes in slots 0-2, lookups in 3 and 4
  vsb_YUVToRGBFieldShader = 2,     // one field of an interlaced frame
  vsb_YUVToRGBKeyShader = 3,       // one frame with a chroma key
  vsb_YUVToRGBFieldKeyShader = 4,  // one field with a chroma key
  vsb_YUVBlendShader = 5,          // two frames blended: planes in slots 0-5, lookups in 6 and 7
};
inline constexpr int32_t VideoShaderBlobCount = 6;

// The code of a record; empty for record 0 or a number outside 0 .. 5.
std::span<const uint8_t> GetVideoShaderBlob(int32_t Record);
inline std::string VideoShaderCode(int32_t Record) {
  const std::span<const uint8_t> B = GetVideoShaderBlob(Record);
  return std::string(B.begin(), B.end());
}

}  // namespace app
