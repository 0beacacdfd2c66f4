// Dynamic Direct3D 11 buffers and the device lock.
#include "render3d/dx11/DX11Buffers.h"

#include <algorithm>
#include <cstring>

#include "foundation/SysLock.h"

namespace app {

// Each buffer is created once for a fixed number of elements and then filled by the CPU in rounds:
// Map, the setters, Unmap, Bind. ParamAddress turns a parameter's index into a place in the mapped
// memory for the constant and vertex setters, while indices are copied straight in. The
// constructor sets Valid when creation succeeds, and Map, Unmap and Bind answer false without it.
// Their context calls run under the device lock, so Initialize_DX11Buffers has to come first.
constinit void* DeviceLock = nullptr;

TDeviceLockGuard::TDeviceLockGuard() { SysLockEnter(DeviceLock); }
TDeviceLockGuard::~TDeviceLockGuard() { SysLockLeave(DeviceLock); }

int32_t CreateDynamicBuffer(ID3D11Device* Device, int32_t BindFlags, int32_t ByteWidth, ComPtr<ID3D11Buffer>& Buffer) {
  Buffer.Reset();
  // 1 is S_FALSE, which FAILED would let pass; CheckDXResult counts it as a failure, so the
  // constructor leaves the buffer invalid.
  if (!Device || ByteWidth <= 0) return 1;
  D3D11_BUFFER_DESC D = {};
  D.ByteWidth = UINT(DynamicBufferByteWidth(BindFlags, ByteWidth));
  D.Usage = D3D11_USAGE_DYNAMIC;
  D.BindFlags = UINT(BindFlags);
  D.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  D.MiscFlags = 0;
  D.StructureByteStride = 24;
  return Device->CreateBuffer(&D, nullptr, Buffer.ReleaseAndGetAddressOf());
}

// ---------------------------------------------------------------------------------------------
// TDXBuffer

TDXBuffer::TDXBuffer(TDXDevice* ADevice, const TDXParamsList& AParams, int32_t ABindFlags, int32_t Count)
    : TDXResource(ADevice), Params(AParams), BindFlags(ABindFlags), ElementCount(Count < 2 ? 1 : Count) {
  if (!Device) return;
  // Multiplied in 64 bits because the product can pass INT32_MAX: 64 bytes times 40,000,000
  // elements is 2,560,000,000. Such a width becomes 0, which CreateDynamicBuffer refuses.
  const int64_t Bytes = int64_t(Params.Size) * ElementCount;
  const int32_t Width = Bytes > INT32_MAX ? 0 : int32_t(Bytes);
  Valid = !CheckDXResult(CreateDynamicBuffer(Device->Device.Get(), BindFlags, Width, Buffer));
}

bool TDXBuffer::Map() {
  if (!Valid || Mapped || !HasContext()) return false;
  TDeviceLockGuard Lock;
  D3D11_MAPPED_SUBRESOURCE M = {};
  // WRITE_DISCARD hands out memory with undefined contents, so whatever a later draw reads must be
  // written again after each Map.
  if (FAILED(Device->Context->Map(Buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &M)) || !M.pData) return false;
  Mapped = static_cast<uint8_t*>(M.pData);
  return true;
}

bool TDXBuffer::Unmap() {
  if (!Valid || !Mapped || !HasContext()) return false;
  TDeviceLockGuard Lock;
  Device->Context->Unmap(Buffer.Get(), 0);
  Mapped = nullptr;
  return true;
}

int32_t TDXBuffer::ParamAddress(int32_t Index, uint8_t*& P) const {
  P = nullptr;
  if (!Mapped || Index < 0 || Index >= Params.Count) return 0;
  // Offsets holds one entry more than there are parameters, so the last one gets its size the same
  // way: with offsets 0, 16 and 32, parameter 1 starts at byte 16 and has 32 - 16 = 16 bytes.
  P = Mapped + Params.Offsets[size_t(Index)];
  return Params.Offsets[size_t(Index) + 1] - Params.Offsets[size_t(Index)];
}

void TDXBuffer::Dispose() {
  // Unmap needs Valid, the buffer and the device's context, so it has to run before the lines
  // below give them up.
  if (Mapped) Unmap();  // a buffer freed while mapped gives its mapping back first
  Valid = 0;
  Buffer.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TDXConstantBuffer

TDXConstantBuffer::TDXConstantBuffer(TDXDevice* ADevice, const TDXParamsList& AParams)
    : TDXBuffer(ADevice, AParams, BindConstantBuffer, 1) {}

uint8_t* TDXConstantBuffer::Address(int32_t Index, TDXParamType Type, const char16_t* Message) {
  uint8_t* P = nullptr;
  const int32_t Size = ParamAddress(Index, P);
  // Size is 0 for an index out of range, and the && then keeps Types from being read with it.
  const bool Ok = Size > 0 && Params.Types[size_t(Index)] == Type;
  if (Message) APP_ASSERT(Ok, Message);
  else APP_ASSERT(Ok);
  return P;
}

void TDXConstantBuffer::SetFloat(int32_t Index, float Value) {
  std::memcpy(Address(Index, dxpt_Float), &Value, 4);
}

void TDXConstantBuffer::SetVector2(int32_t Index, const TFloatPoint& V) {
  const float F[2] = {V.X, V.Y};
  std::memcpy(Address(Index, dxpt_Vector2), F, 8);
}

void TDXConstantBuffer::SetVector3(int32_t Index, const T3DPoint& V) {
  const float F[3] = {V.X, V.Y, V.Z};
  std::memcpy(Address(Index, dxpt_Vector3), F, 12);
}

void TDXConstantBuffer::SetVector4(int32_t Index, const TFloat4& V) {
  const float F[4] = {V.X, V.Y, V.Z, V.W};
  std::memcpy(Address(Index, dxpt_Vector4), F, 16);
}

void TDXConstantBuffer::SetMatrix(int32_t Index, const TMatrix4& M, bool Transpose) {
  uint8_t* P = Address(Index, dxpt_Matrix, u"TDXConstantBuffer.SetMatrix: Invalid Parameters");
  // Starts as a plain copy, so that without Transpose the matrix is written as it stands.
  TMatrix4 T = M;
  if (Transpose) TransposeMatrix4(T, M);
  std::memcpy(P, T.M, 64);
}

// ---------------------------------------------------------------------------------------------
// TDXVertexList, TDXIndexList

TDXVertexList::TDXVertexList(TDXDevice* ADevice, const TDXParamsList& AParams, int32_t Count)
    : TDXBuffer(ADevice, AParams, BindVertexBuffer, Count) {}

bool TDXVertexList::Bind() {
  if (!Valid || !HasContext()) return false;
  TDeviceLockGuard Lock;
  ID3D11Buffer* B = Buffer.Get();
  const UINT Stride = UINT(Params.Size), Offset = 0;
  Device->Context->IASetVertexBuffers(0, 1, &B, &Stride, &Offset);
  return true;
}

int32_t TDXVertexList::SetVector4Column(int32_t Start, int32_t ParamIndex, std::span<const TFloat4> Values,
                                        int32_t N) {
  uint8_t* P = nullptr;
  if (ParamAddress(ParamIndex, P) == 0 || Params.Types[size_t(ParamIndex)] != dxpt_Vector4 || Start < 0) return 0;
  // Start 6 with four values in a list of 8 elements gives min(4, 4, 2) = 2. A Start past the end
  // makes N negative: the loop is skipped and the answer raised to 0.
  N = std::min({N, int32_t(Values.size()), ElementCount - Start});
  for (int32_t I = 0; I < N; ++I) {
    const float F[4] = {Values[size_t(I)].X, Values[size_t(I)].Y, Values[size_t(I)].Z, Values[size_t(I)].W};
    // P lies in element 0; stepping by the whole element size leaves the other parameters' bytes
    // alone.
    std::memcpy(P + int64_t(Start + I) * Params.Size, F, 16);
  }
  return std::max(N, 0);
}

namespace {
TDXParamsList WordList() {
  TDXParamsList L;
  const TDXParamType Types[] = {dxpt_Word};
  BuildParamsList(L, Types);
  return L;
}
}  // namespace

TDXIndexList::TDXIndexList(TDXDevice* ADevice, int32_t Count) : TDXBuffer(ADevice, WordList(), BindIndexBuffer, Count) {}

bool TDXIndexList::Bind() {
  if (!Valid || !HasContext()) return false;
  TDeviceLockGuard Lock;
  Device->Context->IASetIndexBuffer(Buffer.Get(), DXGI_FORMAT_R16_UINT, 0);
  Device->Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  return true;
}

int32_t TDXIndexList::SetIndices(int32_t Start, std::span<const uint16_t> Indices, int32_t N) {
  if (!Valid || !Mapped || Start < 0) return 0;
  N = std::min({N, int32_t(Indices.size()), ElementCount - Start});
  // A Start past the end makes N negative, which as a size_t would be a huge copy length.
  if (N <= 0) return 0;
  std::memcpy(Mapped + 2 * int64_t(Start), Indices.data(), 2 * size_t(N));
  return N;
}

void Initialize_DX11Buffers() {
  Initialize_SysLock();
  // A repeated call keeps the existing lock, which a thread may be holding.
  if (!DeviceLock) SysLockCreate(DeviceLock);
}

}  // namespace app
