// The vertex colour alone.
//! shader PSVertexColor PS ps_4_0
#include "Common.hlsli"

float4 PS(PixelInput I) : SV_TARGET0 { return I.Color; }
