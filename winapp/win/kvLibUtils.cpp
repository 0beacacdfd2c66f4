// Windows half of the dynamic libraries: a bare name is loaded from the system folder only, so
// a library of the same name in the program's or the current folder is never picked up.
#include "winapp/kvLibUtils.h"

#include "foundation/win/WinApi.h"

namespace app {

void* LoadLib(const std::u16string& Name) {
  if (Name.empty()) return nullptr;
  const bool Bare = Name.find_first_of(u"\\/:") == std::u16string::npos;
  HMODULE M = Bare ? LoadLibraryExW(AsWide(Name), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) : LoadLibraryW(AsWide(Name));
  return M;
}

void UnloadLib(void* Module) {
  if (Module) FreeLibrary(static_cast<HMODULE>(Module));
}

void* GetLibProc(void* Module, const std::string& Name) {
  if (!Module || Name.empty()) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Module), Name.c_str()));
}

}  // namespace app
