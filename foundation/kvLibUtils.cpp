// Dynamic libraries.
#include "foundation/kvLibUtils.h"

#include "foundation/kvFileUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileUtils.h"

namespace app {

TLib::TLib(const std::u16string& Name, bool UseFilePath) {
  if (!Name.empty()) Load(Name, UseFilePath);
}

bool TLib::Load(const std::u16string& Name, bool UseFilePath) {
  // Frees the earlier module first; assigning over Module would lose the handle. After a failed
  // load the two names stay set, showing what was tried.
  Unload();
  FileName = Name;
  if (UseFilePath) {
    LoadedPath = ExpandFilePath(Name);
    // A missing file is not passed to LoadLib; Module stays null and Load returns false.
    if (FileExists(LoadedPath)) Module = LoadLib(LoadedPath);
  } else {
    LoadedPath = Name;
    Module = LoadLib(Name);
  }
  return Module != nullptr;
}

void TLib::Unload() {
  if (!Module) return;
  UnloadLib(Module);
  // Makes a repeated Unload, such as the one in Dispose, do nothing.
  Module = nullptr;
  FileName.clear();
  LoadedPath.clear();
}

void* TLib::GetProc(TLib* Lib, const std::u16string& Name) {
  if (!Lib || !Lib->Module) return nullptr;
  return GetLibProc(Lib->Module, UnicodeToUtf8(Name));
}

void TLib::Dispose() {
  Unload();
  inherited::Dispose();
}

void ReleaseLib(RefPtr<TLib>& Lib) { Lib.Reset(); }

}  // namespace app
