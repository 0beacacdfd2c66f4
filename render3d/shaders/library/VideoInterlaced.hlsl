// An interlaced video frame: the luminance of one field (data2), graded as "Video".
//! shader VideoInterlaced PS ps_4_0
cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
  float4 data2;
};

#include "VideoPlanes.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float T = FIELD_T(I, data2);
  float B = FIELD_BASE(T);
  float Y = lerp(FIELD_LINE(I, B, data2), FIELD_LINE(I, B + 2, data2), (T - B) / 2);
  float3 RGB = YUV_TO_RGB(Y, PLANE_U(I), PLANE_V(I), data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture3, Texture4, textureSampler0, data1.x), I.Color.a);
}
