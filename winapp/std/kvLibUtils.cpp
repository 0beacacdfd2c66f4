// Standard-library twin of the dynamic libraries for the native build, over dlopen.
#include "winapp/kvLibUtils.h"

#include <dlfcn.h>

#include "foundation/kvUTF8.h"

namespace app {

void* LoadLib(const std::u16string& Name) {
  if (Name.empty()) return nullptr;
  std::string P = UnicodeToUtf8(Name);
  for (char& C : P)
    if (C == '\\') C = '/';
  return dlopen(P.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UnloadLib(void* Module) {
  if (Module) dlclose(Module);
}

void* GetLibProc(void* Module, const std::string& Name) {
  if (!Module || Name.empty()) return nullptr;
  return dlsym(Module, Name.c_str());
}

}  // namespace app
