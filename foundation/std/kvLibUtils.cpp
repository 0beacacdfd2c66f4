// Standard-library twin of the dynamic libraries for the native build, over dlopen.
#include "foundation/kvLibUtils.h"

#include <dlfcn.h>

#include "foundation/BaseUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"

namespace app {

void* LoadLib(const std::u16string& Name) {
  if (Name.empty()) return nullptr;
  // As on Windows, a relative path is taken from the program's folder, never the current one.
  const bool Relative = Name.find_first_of(u"\\/") != std::u16string::npos && Name[0] != u'\\' && Name[0] != u'/';
  std::string P = UnicodeToUtf8(Relative ? ProgramFolder + Name : Name);
  for (char& C : P)
    if (C == '\\') C = '/';
  return dlopen(P.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The dynamic loader looks for what a library needs by its own rules (run path, cache, system
// folders); the Windows restriction has no counterpart here.
void* LoadLibFromFolder(const std::u16string& Path) { return LoadLib(Path); }

std::u16string VersionedLibFileName(const std::u16string& Base, int32_t Major) {
  if (Base.empty()) return {};
  return u"lib" + Base + u".so." + IntToStr(Major);
}

void UnloadLib(void* Module) {
  if (Module) dlclose(Module);
}

void* GetLibProc(void* Module, const std::string& Name) {
  if (!Module || Name.empty()) return nullptr;
  return dlsym(Module, Name.c_str());
}

}  // namespace app
