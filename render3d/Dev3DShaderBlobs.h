// The show renderer's compiled pixel shaders (shader model 4.0, made by the Windows build from
// render3d/shaders/library/): the drawer's named shaders and the post filters' passes, by record
// number. Records 12, 16, 21 and 22 hold no shader (nothing draws with them). The portable build
// compiles no shaders: there each record's code is its name, so that a back end that only
// records what it is given can tell the shaders apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app {

enum TDrawShaderBlob : uint8_t {
  dsb_Unsharp = 0,               // "unsharp": unsharp mask of a view-size target, clamped to a rectangle
  dsb_Blur7Horz = 1,             // 7-tap horizontal blur pass
  dsb_Blur7Vert = 2,             // 7-tap vertical blur pass
  dsb_Mix = 3,                   // mix of two textures
  dsb_Premul3 = 4,               // "premul3": masked content (mask mode 0)
  dsb_Premul4 = 5,               // "premul4": premultiplied texture times the vertex colour
  dsb_ColorGrading = 6,          // "color_grading": straight pixels through volume lookups
  dsb_ColorGradeLinear = 7,      // "color_grade_linear": straight pixels through lookup rows
  dsb_ColorGradePrem = 8,        // "color_grade_prem": premultiplied pixels through volume lookups
  dsb_ColorGradeLinearPrem = 9,  // "color_grade_linear_prem": premultiplied pixels through rows
  dsb_MotionBlur = 10,           // "motion_blur": running result plus a weighted sub-frame
  dsb_DirectionBox = 11,         // directional box average
  dsb_GlowBox = 13,              // directional box average mixed toward the maximum
  dsb_BinomHorz = 14,            // 5-tap binomial, horizontal
  dsb_BinomVert = 15,            // 5-tap binomial, vertical
  dsb_SplitMax = 17,             // average and maximum into two targets
  dsb_SplitMaxNext = 18,         // the same, the maximum of the previous pass's maximum image
  dsb_NormalMap = 19,            // "normalmap": content displaced by a normal map (mask mode 1)
  dsb_HeightMap = 20,            // "heightmap": the normals of a height map
  dsb_ChromaMap = 23,            // "chromamap": content displaced per colour channel (mask mode 2)
  dsb_PremulInterval = 24,       // "premul_interval": thresholded mask with a soft edge (mask mode 3)
};
inline constexpr int32_t DrawShaderBlobCount = 25;

// The code of a record; empty for a record without a shader or a number outside 0 .. 24.
std::span<const uint8_t> GetDrawShaderBlob(int32_t Record);
// The same bytes as a byte string, the form shader code is loaded in.
inline std::string DrawShaderCode(int32_t Record) {
  const std::span<const uint8_t> B = GetDrawShaderBlob(Record);
  return std::string(B.begin(), B.end());
}

}  // namespace app
