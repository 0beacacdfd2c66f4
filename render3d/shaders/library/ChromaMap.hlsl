// "chromamap" (mask mode 2): the content displaced by a normal map as "normalmap" does, each
// colour channel by its own factor of rgbs (red, green, blue); the mean alpha of the three reads
// covers.
//! shader ChromaMap PS ps_4_0
#include "Library.hlsli"

Texture2D Map : register(t0);
Texture2D Content : register(t1);
SamplerState textureSampler0 : register(s0);
SamplerState textureSampler1 : register(s1);

cbuffer PSBuffer : register(b0) {
  float4 coeff;
  float4 rgbs;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 N = Map.Sample(textureSampler0, I.TexCoord.xy);
  float2 Shift = (N.rg - 0.5) * coeff.xy;
  float4 KR = Content.Sample(textureSampler1, I.TexCoord.zw + Shift * rgbs.x);
  float4 KG = Content.Sample(textureSampler1, I.TexCoord.zw + Shift * rgbs.y);
  float4 KB = Content.Sample(textureSampler1, I.TexCoord.zw + Shift * rgbs.z);
  float A = (KR.a + KG.a + KB.a) * 0.33333;
  // Transparent content holds no colour: black, not 0 / 0.
  return float4(float3(KR.r, KG.g, KB.b) / max(A, 1e-20), A * I.Color.a);
}
