// An interlaced video frame: the luminance of one field (data2), graded as "YUVToRGBShader".
//! shader YUVToRGBFieldShader PS ps_4_0
cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
  float4 data2;
};

#include "VideoPlanes.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  FIELD_LUMINANCE(Y, data2);
  float3 RGB = YUV_TO_RGB(Y, PLANE_U(I), PLANE_V(I), data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture3, Texture4, lookupSampler, data1.x), I.Color.a);
}
