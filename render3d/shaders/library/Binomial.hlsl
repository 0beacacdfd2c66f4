// The 5-tap binomial (1, 4, 6, 4, 1) / 16 along one axis, taps invtexsz apart.
//! shader BinomHorz PSHorz ps_4_0
//! shader BinomVert PSVert ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 invtexsz;
};

#define TAP(I, K, D) Texture0.Sample(textureSampler, (I).TexCoord.xy + (K) * (D))

float4 PSHorz(PixelInput I) : SV_TARGET0 {
  float2 D = float2(invtexsz.x, 0);
  return (TAP(I, -2, D) + 4 * TAP(I, -1, D) + 6 * TAP(I, 0, D) + 4 * TAP(I, 1, D) + TAP(I, 2, D)) / 16;
}

float4 PSVert(PixelInput I) : SV_TARGET0 {
  float2 D = float2(0, invtexsz.y);
  return (TAP(I, -2, D) + 4 * TAP(I, -1, D) + 6 * TAP(I, 0, D) + 4 * TAP(I, 1, D) + TAP(I, 2, D)) / 16;
}
