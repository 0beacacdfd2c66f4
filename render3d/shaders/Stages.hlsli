// What every shader of the renderer shares: the vertex layout of every vertex list (POSITION,
// TEXCOORD, COLOR, each four floats), what the vertex stage hands on, and the helpers of the
// pixel shaders. TEXCOORD holds the first texture's coordinates in xy and, where a shader reads
// a second pair, the second texture's in zw.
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

// The build's compiler takes no calls of user functions and no "?:", so the helpers are macros.

// The straight colour of a premultiplied texel. A fully transparent texel holds no colour (its
// premultiplied channels are 0) and gives black, not the 0 / 0 that would spread NaN through
// the blend; any other alpha divides exactly.
#define UNPREMULTIPLIED(T) ((T).rgb / max((T).a, 1e-20))
