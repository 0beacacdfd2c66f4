// An interlaced video frame (data2, as "YUVToRGBFieldShader") with a chroma key (data3, as
// "YUVToRGBKeyShader").
//! shader YUVToRGBFieldKeyShader PS ps_4_0
cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
  float4 data2;
  float4 data3;
};

#include "VideoPlanes.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  FIELD_LUMINANCE(Y, data2);
  float U = PLANE_U(I);
  float V = PLANE_V(I);
  float3 RGB = YUV_TO_RGB(Y, U, V, data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture3, Texture4, lookupSampler, data1.x), KEY_ALPHA(U, V, data3, I.Color.a));
}
