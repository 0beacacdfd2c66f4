// Colour grading of a picture modulated by the vertex colour, through two lookups mixed by
// data.x (0 the first, 1 the second): volume lookups (slots 1 and 2, 32 texels an axis) or
// lookup rows (the first row of slots 1 and 2, 256 texels, each channel read at its own value);
// for straight pixels (straight out) or premultiplied ones (premultiplied out). The lookups are
// read through the lookup sampler.
//! shader ColorGrading PSVolume ps_4_0
//! shader ColorGradeLinear PSRows ps_4_0
//! shader ColorGradePrem PSVolumePrem ps_4_0
//! shader ColorGradeLinearPrem PSRowsPrem ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);
Texture3D Volume1 : register(t1);
Texture3D Volume2 : register(t2);
Texture2D Row1 : register(t1);
Texture2D Row2 : register(t2);

cbuffer PSBuffer : register(b0) {
  float4 data;
};

float4 PSVolume(PixelInput I) : SV_TARGET0 {
  float4 C = Texture0.Sample(textureSampler, I.TexCoord.xy);
  float3 X = C.rgb * I.Color.rgb;
  return float4(GRADE_VOLUME(VOLUME_COORD(X), Volume1, Volume2, lookupSampler, data.x), C.a * I.Color.a);
}

float4 PSRows(PixelInput I) : SV_TARGET0 {
  float4 C = Texture0.Sample(textureSampler, I.TexCoord.xy);
  float3 Q = ROW_COORD(C.rgb * I.Color.rgb);
  float3 G1 = ROW_LOOKUP(Row1, lookupSampler, Q);
  float3 G2 = ROW_LOOKUP(Row2, lookupSampler, Q);
  return float4(G1 + (G2 - G1) * data.x, C.a * I.Color.a);
}

float4 PSVolumePrem(PixelInput I) : SV_TARGET0 {
  float4 C = Texture0.Sample(textureSampler, I.TexCoord.xy);
  float4 S = float4(UNPREMULTIPLIED(C), C.a) * I.Color;
  return float4(GRADE_VOLUME(VOLUME_COORD(S.rgb), Volume1, Volume2, lookupSampler, data.x) * S.a, S.a);
}

float4 PSRowsPrem(PixelInput I) : SV_TARGET0 {
  float4 C = Texture0.Sample(textureSampler, I.TexCoord.xy);
  float4 S = float4(UNPREMULTIPLIED(C), C.a) * I.Color;
  float3 Q = ROW_COORD(S.rgb);
  float3 G1 = ROW_LOOKUP(Row1, lookupSampler, Q);
  float3 G2 = ROW_LOOKUP(Row2, lookupSampler, Q);
  return float4((G1 + (G2 - G1) * data.x) * S.a, S.a);
}
