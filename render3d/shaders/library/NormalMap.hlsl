// "normalmap" (mask mode 1): the content displaced by a normal map. The map (slot Map, first
// pair) shifts where the premultiplied content (slot Content, second pair) is read by its red
// and green channels less 0.5, times coeff.xy; the content comes out straight with the vertex
// alpha.
//! shader NormalMap PS ps_4_0
#include "Library.hlsli"

Texture2D Map : register(t0);
Texture2D Content : register(t1);
SamplerState textureSampler0 : register(s0);
SamplerState textureSampler1 : register(s1);

cbuffer PSBuffer : register(b0) {
  float4 coeff;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 N = Map.Sample(textureSampler0, I.TexCoord.xy);
  float2 Shift = (N.rg - 0.5) * coeff.xy;
  float4 K = Content.Sample(textureSampler1, I.TexCoord.zw + Shift);
  return float4(UNPREMULTIPLIED(K), K.a * I.Color.a);
}
