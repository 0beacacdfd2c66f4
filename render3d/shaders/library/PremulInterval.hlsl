// "premul_interval": masked content (mask mode 3) through a threshold with a soft edge: each
// mask channel is 0 below data.x, 1 above data.y and rises linearly between them (data.z is the
// slope); then as "premul3".
//! shader PremulInterval PS ps_4_0
#include "TwoTextures.hlsli"

cbuffer PSBuffer : register(b0) {
  float4 data;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 M = Texture0.Sample(textureSampler0, I.TexCoord.xy);
  float4 K = Texture1.Sample(textureSampler1, I.TexCoord.zw);
  float3 Above = M.rgb > data.y;
  float3 Inside = (M.rgb >= data.x) * (1 - Above);
  // A soft edge of no width meets 0 x infinity exactly at the threshold: saturate makes that 0.
  float4 X = float4(Above + Inside * saturate((M.rgb - data.x) * data.z), M.a);
  float4 T = MASK_TINT(X);
  return float4(T.rgb * UNPREMULTIPLIED(K), T.a * K.a * I.Color.a);
}
