// The 7-tap blur passes: a symmetric kernel along one axis, data = the weights of the taps 3,
// 2 and 1 away and of the centre, data2 = the tap spacing in texture coordinates. Coordinates
// are clamped to the texture, so the taps never wrap.
//! shader Blur7Horz PSHorz ps_4_0
//! shader Blur7Vert PSVert ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 data;
  float data2;
};

#define HTAP(I, K) Texture0.Sample(textureSampler, float2(saturate((I).TexCoord.x + (K) * data2), (I).TexCoord.y))
#define VTAP(I, K) Texture0.Sample(textureSampler, float2((I).TexCoord.x, saturate((I).TexCoord.y + (K) * data2)))

float4 PSHorz(PixelInput I) : SV_TARGET0 {
  return data.x * (HTAP(I, -3) + HTAP(I, 3)) + data.y * (HTAP(I, -2) + HTAP(I, 2)) +
         data.z * (HTAP(I, -1) + HTAP(I, 1)) + data.w * HTAP(I, 0);
}

float4 PSVert(PixelInput I) : SV_TARGET0 {
  return data.x * (VTAP(I, -3) + VTAP(I, 3)) + data.y * (VTAP(I, -2) + VTAP(I, 2)) +
         data.z * (VTAP(I, -1) + VTAP(I, 1)) + data.w * VTAP(I, 0);
}
