// A video frame graded as "YUVToRGBShader", with a chroma key: data2 = (key U, key V, threshold,
// softness).
//! shader YUVToRGBKeyShader PS ps_4_0
cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 data1;
  float4 data2;
};

#include "VideoPlanes.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float U = PLANE_U(I);
  float V = PLANE_V(I);
  float3 RGB = YUV_TO_RGB(PLANE_Y(I), U, V, data);
  return float4(GRADE_VOLUME(VOLUME_COORD(RGB), Texture3, Texture4, lookupSampler, data1.x), KEY_ALPHA(U, V, data2, I.Color.a));
}
