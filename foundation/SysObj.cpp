// Object root: reference counting, the two-phase destruction with its checks, and the
// registry of live instances behind the class-leak report.
#include "foundation/SysObj.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace app {

constinit bool ReportOff = false;
constinit TLeakReportViewer LeakReportViewer = nullptr;

namespace {

// Held only for the few pointer updates of an append or a removal.
constinit SpinLock RegistryLock;
constinit TRefObject* First = nullptr;
constinit TRefObject* Last = nullptr;
constinit bool SysObjInitialized = false;

}  // namespace


namespace {
// The message is made only for the failure: every free passes here.
[[noreturn]] void PossibleDuplicateFree(const TRefObject* Obj) {
  AssertionFailed(u"Possible duplicate " + Obj->ClassName() + u".Free ", __FILE__, __LINE__);
}
}  // namespace

void RegistryRemove(TRefObject* Obj) {
  std::lock_guard<SpinLock> Guard(RegistryLock);
  if (First == Obj) {
    First = Obj->FNext;
  } else if (Obj->FPrev == nullptr) {
    PossibleDuplicateFree(Obj);
  } else {
    Obj->FPrev->FNext = Obj->FNext;
  }
  if (Last == Obj) {
    Last = Obj->FPrev;
  } else if (Obj->FNext == nullptr) {
    PossibleDuplicateFree(Obj);
  } else {
    Obj->FNext->FPrev = Obj->FPrev;
  }
  Obj->FPrev = nullptr;
  Obj->FNext = nullptr;
  Obj->FRegistered = false;
  APP_ASSERT((First == nullptr) == (Last == nullptr));
}

TRefObject::TRefObject() {
  {
    std::lock_guard<SpinLock> Guard(RegistryLock);
    if (Last) {
      FPrev = Last;
      Last->FNext = this;
    } else {
      APP_ASSERT(First == nullptr, u"Unknown ClassLeaks Engine Error");
      First = this;
      FPrev = nullptr;
    }
    Last = this;
    FNext = nullptr;
    FRegistered = true;
  }
  RefCount.store(1);
  Flags |= rf_CreateReached;
}

TRefObject::~TRefObject() {
  // Reached with the object still registered only when a descendant constructor raised:
  // the C++ object never existed, so unlink it without the destroy-path checks.
  if (FRegistered) {
    std::lock_guard<SpinLock> Guard(RegistryLock);
    if (FPrev) FPrev->FNext = FNext; else if (First == this) First = FNext;
    if (FNext) FNext->FPrev = FPrev; else if (Last == this) Last = FPrev;
    FPrev = FNext = nullptr;
    FRegistered = false;
  }
}

std::u16string TRefObject::ClassName() const { return ClassNameOf(typeid(*this)); }

void TRefObject::ConstructionCheck() {
  if (RefCount.load() > 0)
    Flags |= rf_Constructed;
  else
    AssertionFailed(u"No Inherited Create call at " + ClassName(), __FILE__, __LINE__);
}

void TRefObject::Dispose() { Flags |= rf_DisposeReached; }

void TRefObject::DuplicateFree() {
  AssertionFailed(u"Dupliacte free or _release at " + ClassName(), __FILE__, __LINE__);
}

std::exception_ptr TRefObject::DisposeGuarded() {
  try {
    Dispose();
    return nullptr;
  } catch (...) {
    // The assertion names the class; the escaping exception stays reachable as its nested one.
    try {
      std::throw_with_nested(EAssertionFailed(AssertionMessage(
          u"Unhandled Exception at \"" + ClassName() + u"\" Disposing", __FILE__, __LINE__)));
    } catch (...) {
      return std::current_exception();
    }
  }
}

void TRefObject::DestroyPath() {
  BeforeDestruction();
  const int32_t N = RefCount.fetch_sub(1) - 1;
  if (N > 0) return;  // other owners remain
  if (N < 0 && (Flags & rf_Constructed) != 0) DuplicateFree();
  if (std::exception_ptr Failure = DisposeGuarded()) {
    // The clean-up stopped half-way, but nobody can use the object any more: keeping its
    // memory would only leak it, and what Dispose did not release its members still release.
    RefCount.store(0);
    FreeInstance();
    std::rethrow_exception(Failure);
  }
  if ((Flags & rf_CreateReached) == 0)
    AssertionFailed(u"Error: inherited " + ClassName() + u".Create not called!", __FILE__, __LINE__);
  if ((Flags & rf_DisposeReached) == 0)
    AssertionFailed(u"Error: inherited " + ClassName() + u".Dispose not called!", __FILE__, __LINE__);
  FreeInstance();
}

void TRefObject::FreeInstance() {
  if (RefCount.load() != 0) return;
  RegistryRemove(this);
  delete this;
}

int32_t AddRef(TRefObject* Obj) {
  if (!Obj) return 0;
  return Obj->RefCount.fetch_add(1) + 1;
}

int32_t Release(TRefObject* Obj) {
  if (!Obj) return 0;
  const int32_t N = Obj->RefCount.fetch_sub(1) - 1;
  if (N == 0) {
    // Back to 1 so that the destroy path runs once and brings the count to 0 itself.
    Obj->RefCount.store(1);
    Obj->DestroyPath();
  } else if (N < 0 && (Obj->Flags & rf_Constructed) != 0) {
    // A release below zero (an owner cycle releasing the object from its own Dispose) would
    // otherwise leave the memory unreleased without a word.
    Obj->DuplicateFree();
  }
  return N;
}

void Free(TRefObject* Obj) {
  if (Obj) Obj->DestroyPath();
}

void ReleaseNoThrow(TRefObject* Obj) noexcept {
  try {
    Release(Obj);
  } catch (...) {
    ReportCurrentException();
  }
}

int32_t LiveInstanceCount() {
  std::lock_guard<SpinLock> Guard(RegistryLock);
  int32_t N = 0;
  for (TRefObject* O = First; O; O = O->RegistryNext()) ++N;
  return N;
}

std::string BuildLeakReport(const TRefObject* StartAfter) {
  struct Entry {
    std::u16string Name;
    int64_t Count = 0;
    int64_t Size = 0;
  };
  constexpr size_t MaxEntries = 128;
  std::vector<Entry> Table;
  bool Overflow = false;
  {
    std::lock_guard<SpinLock> Guard(RegistryLock);
    for (TRefObject* O = StartAfter ? StartAfter->RegistryNext() : First; O; O = O->RegistryNext()) {
      const std::u16string Name = O->ClassName();
      Entry* Found = nullptr;
      for (Entry& E : Table)
        if (E.Name == Name) {
          Found = &E;
          break;
        }
      if (Found) {
        ++Found->Count;
      } else if (Table.size() < MaxEntries) {
        Table.push_back({Name, 1, O->InstanceSize()});
      } else {
        Overflow = true;
      }
    }
  }
  std::string Text;
  for (auto It = Table.rbegin(); It != Table.rend(); ++It) {
    Text += ExceptionTextToUtf8(It->Name);
    Text += ": ";
    Text += std::to_string(It->Count);
    Text += " (";
    Text += std::to_string(It->Count * It->Size);
    Text += " bytes)\r\n";
  }
  if (Overflow) Text += "...";
  return Text;
}

bool WriteLeakReport(const std::string& Folder, const TRefObject* StartAfter) {
  const std::string Text = BuildLeakReport(StartAfter);
  if (Text.empty()) return false;
  std::string Path = Folder;
  if (!Path.empty() && Path.back() != '/' && Path.back() != '\\') Path += '/';
  Path += "memleaks.txt";
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F) return false;
  const std::string All = "Memory Leaks\r\n\r\n" + Text;
  const bool Ok = std::fwrite(All.data(), 1, All.size(), F) == All.size();
  const bool Closed = std::fclose(F) == 0;
  if (!Ok || !Closed) return false;
  if (LeakReportViewer) LeakReportViewer(u"memleaks.txt");
  return true;
}

void Initialize_SysObj() {
  if (SysObjInitialized) return;
  SysObjInitialized = true;
  MakeProcessDpiAware();
  RegisterModuleFinalizer(&Finalize_SysObj);
}

void Finalize_SysObj() {
  SysObjInitialized = false;
  if (!ReportOff) WriteLeakReport();
}

}  // namespace app
