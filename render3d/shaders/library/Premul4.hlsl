// "premul4": a premultiplied texture modulated by the vertex colour, premultiplied out.
//! shader Premul4 PS ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 K = Texture0.Sample(textureSampler, I.TexCoord.xy);
  float4 S = float4(UNPREMULTIPLIED(K), K.a) * I.Color;
  return float4(S.rgb * S.a, S.a);
}
