// Video from two frames' planes (slots 0 to 2 and 3 to 5, Y at the first coordinate pair, U and
// V at the second): each plane of the first frame moved toward the second's by data1.y, then
// converted and graded as "YUVToRGBShader" with the volume lookups of slots 6 and 7.
//! shader YUVBlendShader PS ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
Texture2D Texture1 : register(t1);
Texture2D Texture2 : register(t2);
Texture2D Texture3 : register(t3);
Texture2D Texture4 : register(t4);
Texture2D Texture5 : register(t5);
Texture3D Texture6 : register(t6);
Texture3D Texture7 : register(t7);
SamplerState textureSampler0 : register(s0);
SamplerState textureSampler1 : register(s1);
SamplerState textureSampler2 : register(s2);

cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  float Y = lerp(Texture0.Sample(textureSampler0, I.TexCoord.xy).r, Texture3.Sample(textureSampler0, I.TexCoord.xy).r,
                 data1.y);
  float U = lerp(Texture1.Sample(textureSampler1, I.TexCoord.zw).r, Texture4.Sample(textureSampler1, I.TexCoord.zw).r,
                 data1.y);
  float V = lerp(Texture2.Sample(textureSampler2, I.TexCoord.zw).r, Texture5.Sample(textureSampler2, I.TexCoord.zw).r,
                 data1.y);
  float3 RGB = YUV_TO_RGB(Y, U, V, data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture6, Texture7, lookupSampler, data1.x), I.Color.a);
}
