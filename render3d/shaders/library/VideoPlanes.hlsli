// Shared parts of the video frame shaders: Y, U and V planes (the red channel of slots 0, 1 and
// 2; Y read at the first coordinate pair, U and V at the second), converted from studio range
// with the four factors of the frame's colour kind (data) and graded through the volume lookups
// of slots 3 and 4 at data1.x. The alpha is the vertex alpha. Each shader declares PSBuffer
// with the constants it takes before including this.
#include "Library.hlsli"

Texture2D Texture0 : register(t0);
Texture2D Texture1 : register(t1);
Texture2D Texture2 : register(t2);
Texture3D Texture3 : register(t3);
Texture3D Texture4 : register(t4);
SamplerState textureSampler0 : register(s0);
SamplerState textureSampler1 : register(s1);
SamplerState textureSampler2 : register(s2);

#define PLANE_Y(I) Texture0.Sample(textureSampler0, (I).TexCoord.xy).r
#define PLANE_U(I) Texture1.Sample(textureSampler1, (I).TexCoord.zw).r
#define PLANE_V(I) Texture2.Sample(textureSampler2, (I).TexCoord.zw).r

// Interlaced frames: Y := the luminance of one field, interpolated between the field line at or
// above the pixel's line position and the next one below. F = (lines of the plane, 1 / lines,
// the field's line offset, the offset of the first line). Reads the pixel I.
#define FIELD_LUMINANCE(Y, F)                                                                   \
  float FieldT = (F).x * I.TexCoord.y + (F).w;                                                  \
  float FieldBase = floor(FieldT / 2) * 2 + 0.5;                                                \
  float Y = lerp(Texture0.Sample(textureSampler0, float2(I.TexCoord.x, (FieldBase + (F).z) * (F).y)).r, \
                 Texture0.Sample(textureSampler0, float2(I.TexCoord.x, (FieldBase + (F).z + 2) * (F).y)).r, \
                 (FieldT - FieldBase) / 2)
