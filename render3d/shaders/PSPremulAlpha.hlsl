// A premultiplied texel whose opacity is scaled by the vertex colour's alpha.
//! shader PSPremulAlpha PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 T = TEXEL(I);
  float A = T.a * I.Color.a;
  return float4(UNPREMULTIPLIED(T) * A, A);
}
