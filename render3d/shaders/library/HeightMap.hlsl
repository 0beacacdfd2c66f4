// "heightmap": the normal of a height map whose blue channel is the height, as a colour (0.5,
// 0.5, 1 for a flat map); data.xy = the neighbours' distance (one texel of the drawer's
// targets). The alpha is the map's.
//! shader HeightMap PS ps_4_0
#include "Library.hlsli"

Texture2D Map : register(t0);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 data;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float2 uv = I.TexCoord.xy;
  float2 d = data.xy;
  float hL = Map.Sample(textureSampler, float2(uv.x - d.x, uv.y)).b;
  float hR = Map.Sample(textureSampler, float2(uv.x + d.x, uv.y)).b;
  float hU = Map.Sample(textureSampler, float2(uv.x, uv.y - d.y)).b;
  float hD = Map.Sample(textureSampler, float2(uv.x, uv.y + d.y)).b;
  float3 n = normalize(float3((hL - hR) / 2, (hD - hU) / 2, d.y));
  return float4(n * 0.5 + 0.5, Map.Sample(textureSampler, uv).a);
}
