// "unsharp": the unsharp mask of a view-size target. The 3 x 3 binomial blur around each pixel
// reads no further than the clamp rectangle (the letterboxed picture), and each colour channel
// moves away from the blur by the amount where it differs from it by at least the threshold.
// data = (1 / width, 1 / height, threshold, amount); edge = clamp rectangle (left, top, right,
// bottom) in texture coordinates.
//! shader Unsharp PS ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 data;
  float4 edge;
};

#define AT(X, Y) Texture0.Sample(textureSampler, float2(X, Y))

float4 PS(PixelInput I) : SV_TARGET0 {
  float2 uv = I.TexCoord.xy;
  float2 L = max(uv - data.xy, edge.xy);
  float2 R = min(uv + data.xy, edge.zw);
  float4 C = AT(uv.x, uv.y);
  float4 B = (AT(L.x, L.y) + AT(L.x, R.y) + AT(R.x, L.y) + AT(R.x, R.y) +
              2 * (AT(L.x, uv.y) + AT(uv.x, L.y) + AT(uv.x, R.y) + AT(R.x, uv.y)) + 4 * C) / 16;
  float4 D = C - B;
  float3 Sharpened = abs(D.rgb) - data.z >= 0;
  return float4(saturate(C.rgb + D.rgb * data.w * Sharpened), saturate(C.a));
}
