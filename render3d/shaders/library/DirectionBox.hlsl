// The directional box filters. With n = kSize.x taps and S(t) the texel t steps of direction
// away: the whole taps 0, 1, ... up to n - 1, and the fraction of n as the weight of one more
// tap. The box average adds that tap at kSize.y - 1 and divides by n; the glow mixes the
// average toward the brightest of the taps (the whole ones and the one at n - 1) by kSize.y.
//! shader DirectionBox PSBox ps_4_0
//! shader GlowBox PSGlow ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 direction;
  float4 kSize;
};

// The texel T steps of direction away.
#define TAP(I, T) Texture0.Sample(textureSampler, (I).TexCoord.xy + (T) * direction.xy)

float4 PSBox(PixelInput I) : SV_TARGET0 {
  float n = kSize.x;
  float4 Sum = 0;
  float LastTap = min(n - 1, MAX_TAPS - 1);
  for (int K = 0; K <= LastTap; K++) {
    Sum += TAP(I, K);
  }
  return (Sum + FRACTION(n) * TAP(I, kSize.y - 1)) / n;
}

float4 PSGlow(PixelInput I) : SV_TARGET0 {
  float n = kSize.x;
  float4 Last = TAP(I, n - 1);
  float4 Sum = 0;
  float4 Brightest = Last;
  float LastTap = min(n - 1, MAX_TAPS - 1);
  for (int K = 0; K <= LastTap; K++) {
    float4 S = TAP(I, K);
    Sum += S;
    Brightest = max(Brightest, S);
  }
  float4 Average = (Sum + FRACTION(n) * Last) / n;
  return Average + kSize.y * (Brightest - Average);
}
