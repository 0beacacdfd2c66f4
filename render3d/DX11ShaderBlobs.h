// The ten compiled shaders that the back end and the scene use without compiling anything:
// shader model 4.0 bytecode made by the Windows build from render3d/shaders/. The portable
// build has no shader compiler: there each record's code is its name, so a back end that only
// records what it is given can still tell the shaders apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app {

// The records; 3 and 5 hold the same shader, as do 6 and 8.
enum TShaderBlobRecord : uint8_t {
  sb_VSProjection = 0,      // vertex: position times the projection matrix
  sb_VSPixelSpace = 1,      // vertex: pixel positions around the viewport centre
  sb_PSCopy = 2,            // the texel
  sb_PSPremulModulate = 3,  // premultiplied texel times the vertex colour
  sb_PSPremulAlpha = 4,     // premultiplied texel, opacity times the vertex alpha
  sb_PSPremulModulate2 = 5,
  sb_PSModulate = 6,        // straight texel times the vertex colour
  sb_PSAlphaModulate = 7,   // straight texel, opacity times the vertex alpha
  sb_PSModulate2 = 8,
  sb_PSVertexColor = 9,     // the vertex colour
};
inline constexpr int32_t ShaderBlobCount = 10;

// The bytecode of a record; empty for a number outside 0 .. 9.
std::span<const uint8_t> GetShaderBlob(int32_t Record);
// The same bytes as a byte string, the form shader code is loaded in.
inline std::string ShaderBlobCode(int32_t Record) {
  const std::span<const uint8_t> B = GetShaderBlob(Record);
  return std::string(B.begin(), B.end());
}

}  // namespace app
