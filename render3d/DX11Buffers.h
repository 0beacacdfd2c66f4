// The portable half of the Direct3D 11 buffers: typed parameter lists that describe what a
// vertex or constant buffer holds, the size rules of the buffers made from them, and the 4 x 4
// matrix helpers of the back end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render3d/Dev3DCore.h"

namespace app {

enum TDXParamType : uint8_t {
  dxpt_Float = 0,
  dxpt_Vector2 = 1,
  dxpt_Vector3 = 2,
  dxpt_Vector4 = 3,
  dxpt_Matrix = 4,
  dxpt_Word = 5,
};
using TDXParamTypeArray = std::vector<TDXParamType>;

// Parameters back to back in declaration order (no gaps, no 16-byte alignment). Offsets has
// Count + 1 entries: Offsets[i] is parameter i's byte offset, Offsets[Count] the total.
struct TDXParamsList {
  TDXParamTypeArray Types;
  std::vector<std::u16string> Names;  // semantic names of vertex layouts; empty where none
  std::vector<int32_t> Offsets;
  int32_t Count = 0;
  int32_t Size = 0;
};

struct TFloat4 {
  float X = 0, Y = 0, Z = 0, W = 0;
  friend bool operator==(const TFloat4&, const TFloat4&) = default;
};

inline constexpr int32_t BindVertexBuffer = 1;
inline constexpr int32_t BindIndexBuffer = 2;
inline constexpr int32_t BindConstantBuffer = 4;

// 4, 8, 12, 16, 64, 2 bytes; any other value is an assertion failure (and counts 0).
int32_t ParamTypeSize(TDXParamType T);
// Fills L from the types and the names given (names beyond Types are ignored); answers Size.
int32_t BuildParamsList(TDXParamsList& L, std::span<const TDXParamType> Types,
                        std::span<const std::u16string> Names = {});
// The Direct3D width of a dynamic buffer: constant buffers round up to a multiple of 64 bytes.
int32_t DynamicBufferByteWidth(int32_t BindFlags, int32_t ByteWidth);

TFloat4 MakeFloat4(float X, float Y, float Z, float W);
void TransposeMatrix4(TMatrix4& D, const TMatrix4& S);
// D = A · B; each product in single precision, the four summed in double, stored as Single.
void MultiplyMatrix4(TMatrix4& D, const TMatrix4& A, const TMatrix4& B);

// The program-log line of a failed Direct3D call: "DX11Error code= " and HR - 0x80000000.
std::u16string DXErrorText(int32_t HR);

}  // namespace app
