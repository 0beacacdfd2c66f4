// "motion_blur": the running result (slot 0) plus the new sub-frame (slot 1) times data.x, all
// times data.y.
//! shader MotionBlur PS ps_4_0
#include "TwoTextures.hlsli"

cbuffer PSBuffer : register(b0) {
  float4 data;
};

float4 PS(PixelInput I) : SV_TARGET0 {
  return (Texture0.Sample(textureSampler0, I.TexCoord.xy) + Texture1.Sample(textureSampler1, I.TexCoord.xy) * data.x) *
         data.y;
}
