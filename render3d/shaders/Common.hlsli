// Shared declarations of the renderer's core shaders: the vertex layout of every vertex list
// (POSITION, TEXCOORD, COLOR, each four floats), what the vertex stage hands on, and the one
// texture and sampler of the textured pixel shaders.
struct VertexInput {
  float4 Position : POSITION0;
  float4 TexCoord : TEXCOORD0;
  float4 Color : COLOR0;
};

struct PixelInput {
  float4 Position : SV_POSITION0;
  float4 TexCoord : TEXCOORD0;
  float4 Color : COLOR0;
};

Texture2D shaderTexture : register(t0);
SamplerState SampleType : register(s0);

// The build's compiler takes no calls of user functions and no "?:", so the helpers are macros.

// The texel under the first texture coordinate pair.
#define TEXEL(I) shaderTexture.Sample(SampleType, (I).TexCoord.xy)

// The straight colour of a premultiplied texel. A fully transparent texel holds no colour (its
// premultiplied channels are 0) and gives black, not the 0 / 0 that would spread NaN through
// the blend; any other alpha divides exactly.
#define UNPREMULTIPLIED(T) ((T).rgb / max((T).a, 1e-20))
