// A premultiplied texel modulated by the vertex colour: the straight texel times the colour,
// premultiplied again.
//! shader PSPremulModulate PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 T = TEXEL(I);
  float4 U = float4(UNPREMULTIPLIED(T), T.a) * I.Color;
  return float4(U.rgb * U.a, U.a);
}
