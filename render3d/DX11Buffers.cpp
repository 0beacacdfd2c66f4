// Parameter lists, buffer sizes and matrices of the Direct3D 11 back end.
#include "render3d/DX11Buffers.h"

#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"

namespace app {

// Turns parameter types into byte offsets and a total size, and supplies a buffer width rule,
// matrix helpers and an error text. BuildParamsList keeps a running sum of ParamTypeSize: Float,
// Vector3, Word give offsets 0, 4, 16 and the total 18. The functions share no state.
int32_t ParamTypeSize(TDXParamType T) {
  switch (T) {
    case dxpt_Float: return 4;
    case dxpt_Vector2: return 8;
    case dxpt_Vector3: return 12;
    case dxpt_Vector4: return 16;
    case dxpt_Matrix: return 64;
    case dxpt_Word: return 2;
  }
  APP_ASSERT(false, u"ParamTypeSize: unknown parameter type");
  return 0;
}

int32_t BuildParamsList(TDXParamsList& L, std::span<const TDXParamType> Types, std::span<const std::u16string> Names) {
  // Drops what a reused L held, so Types and Names must not view L's own arrays.
  L = TDXParamsList();
  L.Count = int32_t(Types.size());
  L.Types.assign(Types.begin(), Types.end());
  L.Names.resize(Types.size());
  for (size_t I = 0; I < Types.size() && I < Names.size(); ++I) L.Names[I] = Names[I];
  L.Offsets.resize(Types.size() + 1);
  int32_t Offset = 0;
  for (size_t I = 0; I < Types.size(); ++I) {
    L.Offsets[I] = Offset;
    Offset += ParamTypeSize(Types[I]);
  }
  L.Offsets[Types.size()] = Offset;
  L.Size = Offset;
  return L.Size;
}

int32_t DynamicBufferByteWidth(int32_t BindFlags, int32_t ByteWidth) {
  if (BindFlags != BindConstantBuffer) return ByteWidth;
  // The sum is 64-bit so that adding 63 cannot overflow; 64 stays 64 and 65 becomes 128.
  return int32_t((int64_t(ByteWidth) + 63) / 64 * 64);
}

TFloat4 MakeFloat4(float X, float Y, float Z, float W) { return {X, Y, Z, W}; }

void TransposeMatrix4(TMatrix4& D, const TMatrix4& S) {
  TMatrix4 R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) R.M[I][J] = S.M[J][I];
  D = R;
}

void MultiplyMatrix4(TMatrix4& D, const TMatrix4& A, const TMatrix4& B) {
  TMatrix4 R;
  for (int Row = 0; Row < 4; ++Row)
    for (int Col = 0; Col < 4; ++Col) {
      double Sum = 0;
      for (int K = 0; K < 4; ++K) Sum += double(A.M[Row][K] * B.M[K][Col]);
      R.M[Row][Col] = float(Sum);
    }
  // Stored only when complete, so D may be the same matrix as A or B.
  D = R;
}

// Subtracts in 64 bits, since a negative HR gives a result below the 32-bit range.
std::u16string DXErrorText(int32_t HR) { return u"DX11Error code= " + IntToStr(int64_t(HR) - int64_t(0x80000000)); }

}  // namespace app
