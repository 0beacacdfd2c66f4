// A straight texel whose opacity is scaled by the vertex colour's alpha.
//! shader PSAlphaModulate PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 T = TEXEL(I);
  return float4(T.rgb, T.a * I.Color.a);
}
