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
#define TAP_UP_TO(K) Sum += ((K) <= n - 1) * Texture0.Sample(textureSampler, I.TexCoord.xy + (K) * direction.xy);
  TWENTY_TAPS
#undef TAP_UP_TO
  return (Sum + FRACTION(n) * TAP(I, kSize.y - 1)) / n;
}

float4 PSGlow(PixelInput I) : SV_TARGET0 {
  float n = kSize.x;
  float4 End = TAP(I, n - 1);
  float4 Sum = 0;
  float4 Brightest = End;
#define TAP_UP_TO SUM_AND_MAX_TAP
  TWENTY_TAPS
#undef TAP_UP_TO
  float4 Average = (Sum + FRACTION(n) * End) / n;
  return Average + kSize.y * (Brightest - Average);
}
