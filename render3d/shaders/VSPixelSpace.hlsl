// The vertex stage of the renderer's rectangle fill: positions in pixels around the viewport's
// centre (y upwards) scaled into clip space.
//! shader VSPixelSpace VS vs_4_0
#include "Common.hlsli"

cbuffer VSBuffer : register(b0) {
  float4 viewportSize;
};

PixelInput VS(VertexInput I) {
  PixelInput O;
  O.Position = float4(I.Position.x / (0.5 * viewportSize.x), I.Position.y / (0.5 * viewportSize.y),
                      I.Position.z / viewportSize.y, 1);
  O.TexCoord = I.TexCoord;
  O.Color = I.Color;
  return O;
}
