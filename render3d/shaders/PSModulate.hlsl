// A straight texel times the vertex colour.
//! shader PSModulate PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 { return TEXEL(I) * I.Color; }
