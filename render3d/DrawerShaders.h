// The drawer's named pixel shaders and the constants each takes. A shader's constants are one
// struct laid out as its constant buffer (shaders/library/*.hlsl): every variable starts a
// register of four floats. Each struct's size is checked against the buffer's, and the register
// count the shader is made with is taken from the struct, so the two cannot part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/SysObj.h"
#include "render3d/Dev3DShader.h"

namespace app {

// One constant register: four floats.
inline constexpr size_t ShaderRegisterBytes = 16;
template <class TConstants>
inline constexpr int32_t ConstantRegisterCount = int32_t(sizeof(TConstants) / ShaderRegisterBytes);

// The bytes of the shaders' constant buffers (the compiler rounds a buffer up to whole registers).
inline constexpr size_t UnsharpBufferBytes = 32;       // Unsharp.hlsl: data, edge
inline constexpr size_t ColorGradeBufferBytes = 16;    // ColorGrade.hlsl: data
inline constexpr size_t MotionBlurBufferBytes = 16;    // MotionBlur.hlsl: data
inline constexpr size_t HeightMapBufferBytes = 16;     // HeightMap.hlsl: data
inline constexpr size_t NormalMapBufferBytes = 16;     // NormalMap.hlsl: coeff
inline constexpr size_t ChromaMapBufferBytes = 32;     // ChromaMap.hlsl: coeff, rgbs
inline constexpr size_t PremulIntervalBufferBytes = 16;  // PremulInterval.hlsl: data

// "unsharp": a view-size target sharpened, sampled only inside a clamp rectangle.
struct TUnsharpConstants {
  float TexelW, TexelH, Unused, Amount;                // 1 / allocated size; Amount 1 is 100 %
  float ClampLeft, ClampTop, ClampRight, ClampBottom;  // texture coordinates, half a texel inside
};
static_assert(sizeof(TUnsharpConstants) == UnsharpBufferBytes);

// The four colour-grade shaders: the mix from the first lookup (0) to the second (1).
struct TColorGradeConstants {
  float Amount, Unused[3];
};
static_assert(sizeof(TColorGradeConstants) == ColorGradeBufferBytes);

// "motion_blur": (running result + sub-frame x Weight1) x Weight2.
struct TMotionBlurConstants {
  float Weight1, Weight2, Unused[2];
};
static_assert(sizeof(TMotionBlurConstants) == MotionBlurBufferBytes);

// "heightmap": the step between neighbouring height samples.
struct THeightMapConstants {
  float TexelW, TexelH, Unused[2];
};
static_assert(sizeof(THeightMapConstants) == HeightMapBufferBytes);

// "normalmap": the displacement scale.
struct TNormalMapConstants {
  float ScaleX, ScaleY, Unused[2];
};
static_assert(sizeof(TNormalMapConstants) == NormalMapBufferBytes);

// "chromamap": the displacement scale and each colour channel's share of it.
struct TChromaMapConstants {
  float ScaleX, ScaleY, Unused[2];
  float ShiftR, ShiftG, ShiftB, Unused2;
};
static_assert(sizeof(TChromaMapConstants) == ChromaMapBufferBytes);

// "premul_interval": mask values below Low hide, above High show, with Slope = 1 / (High - Low).
struct TThresholdConstants {
  float Low, High, Slope, Unused;
};
static_assert(sizeof(TThresholdConstants) == PremulIntervalBufferBytes);

// The twelve named shaders; made by the drawer's InitShaders (each record is in
// Dev3DShaderBlobs).
struct TDrawerShaders {
  RefPtr<TShader> Unsharp, ColorGrading, ColorGradeLinear, ColorGradePrem, ColorGradeLinearPrem, MotionBlur,
      NormalMap, ChromaMap, HeightMap, Premul4, Premul3, PremulInterval;

  void Reset() {
    for (RefPtr<TShader>* S : {&Unsharp, &ColorGrading, &ColorGradeLinear, &ColorGradePrem, &ColorGradeLinearPrem,
                               &MotionBlur, &NormalMap, &ChromaMap, &HeightMap, &Premul4, &Premul3, &PremulInterval})
      S->Reset();
  }
};

}  // namespace app
