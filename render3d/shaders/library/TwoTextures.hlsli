// Two textures read at the two coordinate pairs, each with a sampler of its own.
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
Texture2D Texture1 : register(t1);
SamplerState textureSampler0 : register(s0);
SamplerState textureSampler1 : register(s1);
