// The reference-counted root of every class of the system (TRefObject), its smart pointer,
// the creation function New<T>, the live-instance registry with its class-leak report, and
// class descriptors (MetaClass) for class references kept at run time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

namespace app {

class TRefObject;

int32_t AddRef(TRefObject* Obj);
// Release and Free pass on an exception that escapes the object's Dispose (wrapped in the
// "Unhandled Exception at ... Disposing" assertion); the object is freed all the same.
int32_t Release(TRefObject* Obj);
void Free(TRefObject* Obj);
// Release for destructors and failure paths, which must not raise: an exception out of Dispose
// is reported (ReportCurrentException) instead; the object is freed all the same.
void ReleaseNoThrow(TRefObject* Obj) noexcept;

template <class T>
class RefPtr;

namespace SysObjDetail {
template <class T>
void SetInstanceSize(T* Obj);
}

// Flags bits of TRefObject.
inline constexpr uint8_t rf_CreateReached = 1;   // bit 0: the root constructor ran
inline constexpr uint8_t rf_Constructed = 2;     // bit 1: the whole constructor chain returned
inline constexpr uint8_t rf_DisposeReached = 4;  // bit 2: the root Dispose ran

class TRefObject {
  // The fields go from the widest to the narrowest, so that the small fields of a derived class
  // fill the padding at the end of this one (most objects are small: a line of an INI document
  // is one). Nothing may depend on their order.
  TRefObject* FPrev = nullptr;
  TRefObject* FNext = nullptr;

public:
  // Changed only atomically; 1 after construction, the object is disposed when it reaches 0.
  std::atomic<int32_t> RefCount{0};

private:
  int32_t FInstanceSize = 0;

public:
  uint8_t Flags = 0;

private:
  bool FRegistered = false;

public:
  TRefObject();
  TRefObject(const TRefObject&) = delete;
  TRefObject& operator=(const TRefObject&) = delete;

  // Class name of the most derived class, namespaces stripped.
  std::u16string ClassName() const;
  // sizeof the most derived class as created by New<T>.
  int32_t InstanceSize() const { return FInstanceSize; }

  // Runs after the whole constructor chain (New<T> calls it); steps of construction that
  // need overrides of further-derived classes belong here.
  virtual void AfterConstruction() {}
  // Runs at the start of the outermost destroy call.
  virtual void BeforeDestruction() {}
  // The instance-release step: returns at once while RefCount is not 0; otherwise removes the
  // object from the registry and returns its memory. An override may postpone the release and
  // call TRefObject::FreeInstance() later.
  virtual void FreeInstance();

  TRefObject* RegistryPrev() const { return FPrev; }
  TRefObject* RegistryNext() const { return FNext; }

protected:
  // Clean-up hook: each override releases what its class owns, then calls inherited::Dispose().
  virtual void Dispose();
  // Only the release step deletes; no instance on the stack, no delete from outside.
  virtual ~TRefObject();

private:
  friend int32_t AddRef(TRefObject* Obj);
  friend int32_t Release(TRefObject* Obj);
  friend void Free(TRefObject* Obj);
  template <class T>
  friend void SysObjDetail::SetInstanceSize(T* Obj);
  template <class T, class... A>
  friend RefPtr<T> New(A&&... Args);
  friend void RegistryRemove(TRefObject* Obj);

  void DestroyPath();
  // Runs Dispose; what escapes it comes back wrapped in the "Disposing" assertion.
  std::exception_ptr DisposeGuarded();
  void ConstructionCheck();
  [[noreturn]] void DuplicateFree();
};

// Smart pointer owning one reference of a TRefObject descendant. Copy adds a reference,
// destruction and Reset() release it, a move hands it over. An exception out of the object's
// Dispose reaches the caller of Reset() and of an assignment; the destructor reports it.
template <class T>
class RefPtr {
public:
  constexpr RefPtr() = default;
  constexpr RefPtr(std::nullptr_t) {}
  // Adds a reference for this holder.
  RefPtr(T* P) : FP(P) { AddRef(FP); }
  RefPtr(const RefPtr& O) : FP(O.FP) { AddRef(FP); }
  RefPtr(RefPtr&& O) noexcept : FP(std::exchange(O.FP, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  RefPtr(const RefPtr<U>& O) : FP(O.Get()) {
    AddRef(FP);
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  RefPtr(RefPtr<U>&& O) noexcept : FP(O.Detach()) {}
  ~RefPtr() {
    if (FP) ReleaseNoThrow(FP);
  }

  RefPtr& operator=(const RefPtr& O) {
    RefPtr Old(O);
    Swap(Old);
    Old.Reset();
    return *this;
  }
  RefPtr& operator=(RefPtr&& O) noexcept(false) {
    RefPtr Old(std::move(*this));
    FP = std::exchange(O.FP, nullptr);
    Old.Reset();
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  RefPtr& operator=(RefPtr<U>&& O) {
    return *this = RefPtr(std::move(O));
  }
  RefPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  RefPtr& operator=(T* P) {
    RefPtr Old(P);
    Swap(Old);
    Old.Reset();
    return *this;
  }

  // Takes over a reference the caller holds.
  static RefPtr Adopt(T* P) {
    RefPtr R;
    R.FP = P;
    return R;
  }
  // Gives the reference away as a raw pointer.
  T* Detach() { return std::exchange(FP, nullptr); }
  // Releases the reference; an exception from the object's Dispose reaches the caller (the
  // object is freed all the same).
  void Reset() { Release(std::exchange(FP, nullptr)); }
  void Swap(RefPtr& O) noexcept { std::swap(FP, O.FP); }

  T* Get() const { return FP; }
  T* operator->() const { return FP; }
  T& operator*() const { return *FP; }
  explicit operator bool() const { return FP != nullptr; }
  operator T*() const& { return FP; }
  // A raw pointer taken from a temporary would dangle.
  operator T*() const&& = delete;

  template <class U>
  friend bool operator==(const RefPtr& A, const RefPtr<U>& B) { return A.Get() == B.Get(); }
  template <class U>
  friend bool operator==(const RefPtr& A, U* B) { return A.Get() == B; }
  friend bool operator==(const RefPtr& A, std::nullptr_t) { return A.Get() == nullptr; }

private:
  T* FP = nullptr;
};

namespace SysObjDetail {
template <class T>
void SetInstanceSize(T* Obj) {
  Obj->FInstanceSize = static_cast<int32_t>(sizeof(T));
}
}  // namespace SysObjDetail

// Creates a T: the constructor, then the after-construction step; the returned pointer adopts
// the reference that construction leaves. When the after-construction step raises, the
// object is destroyed and the exception reaches the caller (one that its Dispose raises
// meanwhile is reported).
template <class T, class... A>
RefPtr<T> New(A&&... Args) {
  static_assert(std::is_base_of_v<TRefObject, T>);
  T* P = new T(std::forward<A>(Args)...);
  SysObjDetail::SetInstanceSize(P);
  try {
    static_cast<TRefObject*>(P)->ConstructionCheck();
    P->AfterConstruction();
  } catch (...) {
    ReleaseNoThrow(P);
    throw;
  }
  return RefPtr<T>::Adopt(P);
}

// The reference P held, handed over as one to T, a descendant of U that P's object is known to
// be (unchecked, as static_cast); P is left empty.
template <class T, class U>
RefPtr<T> StaticRefCast(RefPtr<U>&& P) {
  static_assert(std::is_base_of_v<U, T>);
  return RefPtr<T>::Adopt(static_cast<T*>(P.Detach()));
}

// A reference for the length of a call during which Obj may lose its other owners; null while
// Obj is already being destroyed (its count is 0 then, and a new reference would destroy it twice).
// The count is raised only from a value above 0, in one step, so another thread's last release
// cannot slip in between the check and the raise.
template <class T>
RefPtr<T> HoldWhileAlive(T* Obj) {
  if (!Obj) return RefPtr<T>();
  int32_t Count = Obj->RefCount.load();
  while (Count > 0)
    if (Obj->RefCount.compare_exchange_weak(Count, Count + 1)) return RefPtr<T>::Adopt(Obj);
  return RefPtr<T>();
}

// An instance of C or a descendant.
template <class C, class O>
bool Is(const O* Obj) {
  return dynamic_cast<const C*>(Obj) != nullptr;
}
template <class C, class O>
bool Is(const RefPtr<O>& Obj) {
  return Is<C>(Obj.Get());
}
// An instance of exactly C.
template <class C, class O>
bool IsExactly(const O* Obj) {
  return Obj != nullptr && typeid(*Obj) == typeid(C);
}
template <class C, class O>
bool IsExactly(const RefPtr<O>& Obj) {
  return IsExactly<C>(Obj.Get());
}

// Descriptor of a class kept as a run-time class reference: its name, its parent in the
// family, and the family's virtual constructor (null for an abstract class).
//   class TBitmap : public TRefObject { public:
//     static const MetaClass<TBitmap> Class;
//     virtual const MetaClass<TBitmap>& ClassType() const { return Class; } };
//   constinit const MetaClass<TBitmap> TDirectBitmap::Class{
//     u"TDirectBitmap", &TBitmap::Class, &MetaNew<TDirectBitmap, TBitmap>};
template <class TBase, class... CtorArgs>
struct MetaClass {
  std::u16string_view Name;
  const MetaClass* Parent = nullptr;
  RefPtr<TBase> (*Create)(CtorArgs...) = nullptr;

  // True for this class and every class derived from Other.
  bool InheritsFrom(const MetaClass* Other) const {
    for (const MetaClass* C = this; C; C = C->Parent)
      if (C == Other) return true;
    return false;
  }
};

// Virtual constructor for MetaClass::Create.
template <class T, class TBase, class... CtorArgs>
RefPtr<TBase> MetaNew(CtorArgs... Args) {
  return New<T>(std::forward<CtorArgs>(Args)...);
}

// ---------------------------------------------------------------------------------------------
// Live-instance registry and the class-leak report.

// When true, no report is written when the module ends.
extern bool ReportOff;
// Shows the written report file; null (the default) shows nothing.
using TLeakReportViewer = bool (*)(const std::u16string& FileName);
extern TLeakReportViewer LeakReportViewer;

// Number of registered (live) instances.
int32_t LiveInstanceCount();
// Report text for the live instances: one line per class, last-met class first,
// "Name: count (bytes bytes)" CR LF, "..." after 128 classes. Empty when nothing is alive.
// With StartAfter, only the instances registered after that live one count (for tests).
std::string BuildLeakReport(const TRefObject* StartAfter = nullptr);
// Writes "memleaks.txt" into Folder (the current folder when empty) when there is something to
// report, then calls the viewer; false when nothing was written.
bool WriteLeakReport(const std::string& Folder = std::string(), const TRefObject* StartAfter = nullptr);

// Calls SetProcessDPIAware where the system offers it (no-op outside Windows).
void MakeProcessDpiAware();
// Opens the file in the system's own Notepad, started by its full path (Windows; false elsewhere).
bool OpenLeakReportInNotepad(const std::u16string& FileName);

void Initialize_SysObj();
void Finalize_SysObj();

}  // namespace app
