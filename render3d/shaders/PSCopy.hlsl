// The texel as it is.
//! shader PSCopy PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 { return TEXEL(I); }
