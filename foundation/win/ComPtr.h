// Owning pointer to a COM interface: copy adds a reference, destruction releases it.
#pragma once

#include "foundation/win/WinApi.h"

#include <unknwn.h>

#include <utility>

namespace app {

template <class I>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference for this holder.
  explicit ComPtr(I* P) : FP(P) { InternalAddRef(); }
  ComPtr(const ComPtr& O) : FP(O.FP) { InternalAddRef(); }
  ComPtr(ComPtr&& O) noexcept : FP(std::exchange(O.FP, nullptr)) {}
  ~ComPtr() { InternalRelease(); }

  ComPtr& operator=(const ComPtr& O) {
    ComPtr(O).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& O) noexcept {
    ComPtr(std::move(O)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  I* Get() const { return FP; }
  I* operator->() const { return FP; }
  explicit operator bool() const { return FP != nullptr; }

  // For out-parameters: releases what is held first.
  I** ReleaseAndGetAddressOf() {
    InternalRelease();
    return &FP;
  }
  I** GetAddressOf() { return &FP; }
  void Reset() { InternalRelease(); }
  // Takes over a reference the caller holds.
  void Attach(I* P) {
    InternalRelease();
    FP = P;
  }
  I* Detach() { return std::exchange(FP, nullptr); }
  void Swap(ComPtr& O) noexcept { std::swap(FP, O.FP); }

  // The interface U of the same object through QueryInterface; empty when not supported.
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> R;
    if (FP) FP->QueryInterface(__uuidof(U), reinterpret_cast<void**>(R.ReleaseAndGetAddressOf()));
    return R;
  }
  template <class U>
  HRESULT As(ComPtr<U>& Out) const {
    if (!FP) {
      Out.Reset();
      return E_POINTER;
    }
    return FP->QueryInterface(__uuidof(U), reinterpret_cast<void**>(Out.ReleaseAndGetAddressOf()));
  }

  friend bool operator==(const ComPtr& A, const ComPtr& B) { return A.FP == B.FP; }
  friend bool operator==(const ComPtr& A, std::nullptr_t) { return A.FP == nullptr; }

private:
  void InternalAddRef() {
    if (FP) FP->AddRef();
  }
  void InternalRelease() {
    if (I* P = std::exchange(FP, nullptr)) P->Release();
  }
  I* FP = nullptr;
};

}  // namespace app
