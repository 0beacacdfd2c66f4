// The vertex stage of every draw through the scene's camera: the position (x, y, z, 1) as a row
// vector times the projection matrix. The renderer stores the matrix transposed, so each 16-byte
// row of the buffer is one column of the matrix and each output component is the dot product
// of the position with one buffer row (HLSL's default column-major packing reads it so).
//! shader VSProjection VS vs_4_0
#include "Common.hlsli"

cbuffer MatrixBuffer : register(b0) {
  float4x4 ProjMatrix;
};

PixelInput VS(VertexInput I) {
  PixelInput O;
  O.Position = mul(float4(I.Position.xyz, 1), ProjMatrix);
  O.TexCoord = I.TexCoord;
  O.Color = I.Color;
  return O;
}
