// TLib: the program's handle on one dynamically loaded library, loaded by bare name (from the
// system folder only) or by a path with path macros, handing out entry points by name.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"

namespace app {

class TLib : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string FileName;
  std::u16string LoadedPath;
  void* Module = nullptr;

  TLib(const std::u16string& Name, bool UseFilePath);

  virtual bool Load(const std::u16string& Name, bool UseFilePath);
  void Unload();
  // Null when Lib is null, nothing is loaded or Name is not exported.
  static void* GetProc(TLib* Lib, const std::u16string& Name);

protected:
  void Dispose() override;
};

void ReleaseLib(RefPtr<TLib>& Lib);
// The run-time library's load and unload of a module. A bare name (no folder) is looked for
// in the system folder only; a relative path is taken from the program's folder, never the
// current one, and the library's dependencies are looked for beside it and in the system folder.
void* LoadLib(const std::u16string& Name);
// A library from its own folder: Path is taken as LoadLib takes a path, and what the library
// itself needs is looked for only in that folder and the system folder (or is already loaded),
// so a set of libraries that come together is never mixed with others of the same names.
void* LoadLibFromFolder(const std::u16string& Path);
// The file name of a library whose major version is part of its name: "Base-Major.dll" on
// Windows, "libBase.so.Major" elsewhere; empty for an empty Base.
std::u16string VersionedLibFileName(const std::u16string& Base, int32_t Major);
void UnloadLib(void* Module);
void* GetLibProc(void* Module, const std::string& Name);

}  // namespace app
