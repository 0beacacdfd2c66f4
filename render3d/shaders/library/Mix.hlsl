// The mix of two textures: the first at the first coordinate pair moved toward the second at
// the second pair by data (0 the first, 1 the second).
//! shader MixTwo PS ps_4_0
#include "TwoTextures.hlsli"

cbuffer PSBuffer : register(b0) {
  float data;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 A = Texture0.Sample(textureSampler0, I.TexCoord.xy);
  float4 B = Texture1.Sample(textureSampler1, I.TexCoord.zw);
  return A + data * (B - A);
}
