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
  float LastTap = min(n - 1, MAX_TAPS - 1);
  for (int K = 0; K <= LastTap; K++) {
    float4 S = TAP0(I, K);
    Sum += S;
    Brightest = max(Brightest, S);
  }
  SplitOutput O;
  O.Average = (Sum + FRACTION(n) * TAP0(I, kSize.y - 1)) / n;
  O.Brightest = Brightest;
  return O;
}

SplitOutput PSSplitNext(PixelInput I) {
  float n = kSize.x;
  float4 Sum = 0;
  float4 Brightest = TAP1(I, n - 1);
  float LastTap = min(n - 1, MAX_TAPS - 1);
  for (int K = 0; K <= LastTap; K++) {
    Sum += TAP0(I, K);
    Brightest = max(Brightest, TAP1(I, K));
  }
  SplitOutput O;
  O.Average = (Sum + FRACTION(n) * TAP0(I, kSize.y - 1)) / n;
  O.Brightest = Brightest;
  return O;
}
