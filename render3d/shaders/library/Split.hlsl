// A directional pass that keeps the average and the maximum apart, into two targets: target 0
// the box average of DirectionBox, target 1 the brightest of the whole taps and the tap at
// n - 1, read from the same texture or (SplitMaxNext) from the maximum image of the previous
// pass in slot 1.
//! shader SplitMax PSSplit ps_4_0
//! shader SplitMaxNext PSSplitNext ps_4_0
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
Texture2D Texture1 : register(t1);
SamplerState textureSampler : register(s0);

cbuffer PSBuffer : register(b0) {
  float4 direction;
  float4 kSize;
};

struct SplitOutput {
  float4 Average : SV_TARGET0;
  float4 Brightest : SV_TARGET1;
};

// The texels T steps of direction away.
#define TAP0(I, T) Texture0.Sample(textureSampler, (I).TexCoord.xy + (T) * direction.xy)
#define TAP1(I, T) Texture1.Sample(textureSampler, (I).TexCoord.xy + (T) * direction.xy)

SplitOutput PSSplit(PixelInput I) {
  float n = kSize.x;
  float4 Sum = 0;
  float4 Brightest = TAP0(I, n - 1);
#define TAP_UP_TO SUM_AND_MAX_TAP
  TWENTY_TAPS
#undef TAP_UP_TO
  SplitOutput O;
  O.Average = (Sum + FRACTION(n) * TAP0(I, kSize.y - 1)) / n;
  O.Brightest = Brightest;
  return O;
}

SplitOutput PSSplitNext(PixelInput I) {
  float n = kSize.x;
  float4 Sum = 0;
  float4 Brightest = TAP1(I, n - 1);
#define TAP_UP_TO(K)                                                                          \
  {                                                                                           \
    float W = (K) <= n - 1;                                                                   \
    Sum += W * Texture0.Sample(textureSampler, I.TexCoord.xy + (K) * direction.xy);           \
    Brightest = max(Brightest, W * Texture1.Sample(textureSampler, I.TexCoord.xy + (K) * direction.xy)); \
  }
  TWENTY_TAPS
#undef TAP_UP_TO
  SplitOutput O;
  O.Average = (Sum + FRACTION(n) * TAP0(I, kSize.y - 1)) / n;
  O.Brightest = Brightest;
  return O;
}
