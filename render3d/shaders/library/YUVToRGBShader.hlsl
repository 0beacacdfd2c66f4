// A video frame graded through volume lookups.
//! shader YUVToRGBShader PS ps_4_0
cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
};

#include "VideoPlanes.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float3 RGB = YUV_TO_RGB(PLANE_Y(I), PLANE_U(I), PLANE_V(I), data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture3, Texture4, lookupSampler, data1.x), I.Color.a);
}
