// Shared declarations of the renderer's core shaders: the stages' layout, and the one texture
// and sampler of the textured pixel shaders.
#include "Stages.hlsli"

Texture2D shaderTexture : register(t0);
SamplerState SampleType : register(s0);

// The texel under the first texture coordinate pair.
#define TEXEL(I) shaderTexture.Sample(SampleType, (I).TexCoord.xy)
