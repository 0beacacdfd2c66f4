// "premul3": masked content (mask mode 0). The mask (slot 0, first pair) covers with its
// brightest channel and tints with its colour as far as it is not grey; the premultiplied
// content (slot 1, second pair) comes out straight.
//! shader Premul3 PS ps_4_0
#include "TwoTextures.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 {
  float4 M = Texture0.Sample(textureSampler0, I.TexCoord.xy);
  float4 K = Texture1.Sample(textureSampler1, I.TexCoord.zw);
  float4 T = MASK_TINT(M);
  return float4(T.rgb * UNPREMULTIPLIED(K), T.a * K.a * I.Color.a);
}
