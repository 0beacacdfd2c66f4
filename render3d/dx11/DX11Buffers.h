// Dynamic vertex, index and constant buffers of the Direct3D 11 back end with typed setters, and
// the one device lock that serialises every call into the Direct3D 11 device or its immediate
// context in the whole program.
#pragma once

#include "render3d/dx11/DX11Classes.h"

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/kvFloatTypes.h"
#include "render3d/DX11Buffers.h"

namespace app {

// An unnamed mutex, re-entrant for the thread holding it: a renderer operation that holds it
// calls buffer and shader operations that take it again.
extern constinit void* DeviceLock;

// Holds the device lock for its scope.
class TDeviceLockGuard {
public:
  TDeviceLockGuard();
  ~TDeviceLockGuard();
  TDeviceLockGuard(const TDeviceLockGuard&) = delete;
  TDeviceLockGuard& operator=(const TDeviceLockGuard&) = delete;
};

// A dynamic buffer the CPU writes (constant buffers rounded up to 64 bytes). Answers 1 without
// creating anything when Device is null or ByteWidth <= 0.
int32_t CreateDynamicBuffer(ID3D11Device* Device, int32_t BindFlags, int32_t ByteWidth, ComPtr<ID3D11Buffer>& Buffer);

// A buffer of ElementCount elements laid out by Params. Written between Map (which discards the
// old contents) and Unmap.
class TDXBuffer : public TDXResource {
  using inherited = TDXResource;

public:
  TDXParamsList Params;
  int32_t BindFlags = 0;
  int32_t ElementCount = 0;  // at least 1
  ComPtr<ID3D11Buffer> Buffer;
  uint8_t* Mapped = nullptr;  // between Map and Unmap

  TDXBuffer(TDXDevice* ADevice, const TDXParamsList& AParams, int32_t ABindFlags, int32_t Count);

  bool Map();
  bool Unmap();
  // The address of parameter Index of element 0 and its size; null and 0 when the buffer is not
  // mapped or there is no such parameter.
  int32_t ParamAddress(int32_t Index, uint8_t*& P) const;

protected:
  void Dispose() override;
};

class TDXConstantBuffer : public TDXBuffer {
  using inherited = TDXBuffer;

public:
  TDXConstantBuffer(TDXDevice* ADevice, const TDXParamsList& AParams);
  // Constant buffers are bound by the shaders that read them.
  bool Bind() override { return Valid != 0; }

  // Each writes element 0 of a mapped buffer; a parameter of another type or one that cannot be
  // addressed is an assertion failure.
  void SetFloat(int32_t Index, float Value);
  void SetVector2(int32_t Index, const TFloatPoint& V);
  void SetVector3(int32_t Index, const T3DPoint& V);
  void SetVector4(int32_t Index, const TFloat4& V);
  void SetMatrix(int32_t Index, const TMatrix4& M, bool Transpose);

private:
  uint8_t* Address(int32_t Index, TDXParamType Type, const char16_t* Message = nullptr);
};
using TDXParamsArray = std::vector<RefPtr<TDXConstantBuffer>>;

class TDXVertexList : public TDXBuffer {
  using inherited = TDXBuffer;

public:
  TDXVertexList(TDXDevice* ADevice, const TDXParamsList& AParams, int32_t Count);
  // Binds it as vertex buffer 0.
  bool Bind() override;
  // Values[0 .. N - 1] into the float4 parameter ParamIndex of elements Start .. Start + N - 1
  // (N cut to the values and to the elements left); the number written.
  int32_t SetVector4Column(int32_t Start, int32_t ParamIndex, std::span<const TFloat4> Values, int32_t N);
};

class TDXIndexList : public TDXBuffer {
  using inherited = TDXBuffer;

public:
  TDXIndexList(TDXDevice* ADevice, int32_t Count);
  // Binds it with 16-bit indices and the triangle-list topology.
  bool Bind() override;
  int32_t SetIndices(int32_t Start, std::span<const uint16_t> Indices, int32_t N);
};

void Initialize_DX11Buffers();

}  // namespace app
