// Windows half of the dynamic libraries. A bare name is loaded from the system folder only, so
// a library of the same name in the program's or the current folder is never picked up. A path
// is taken relative to the program's folder, never the current one, and the library's own
// dependencies come from its folder and the process's safe default folders.
#include "foundation/kvLibUtils.h"

#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kxFileUtils.h"
#include "foundation/win/WinApi.h"

namespace app {

namespace {
// Name made absolute against the program's folder and normalised ("." and ".." steps resolved):
// the loader takes the folder of a library it loads with its dependencies only from a full path.
std::u16string FullLibraryPath(const std::u16string& Name) {
  std::u16string Path = Name;
  SlashesToBackslashes(Path);
  Path = ExpandRelativeToAppPath(Path, u'\\');
  std::vector<wchar_t> Buf(32768);
  const DWORD N = GetFullPathNameW(AsWide(Path), static_cast<DWORD>(Buf.size()), Buf.data(), nullptr);
  return N > 0 && N < Buf.size() ? FromWide(Buf.data(), static_cast<int32_t>(N)) : Path;
}
}  // namespace

void* LoadLib(const std::u16string& Name) {
  if (Name.empty()) return nullptr;
  const bool Bare = Name.find_first_of(u"\\/:") == std::u16string::npos;
  if (Bare) return LoadLibraryExW(AsWide(Name), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadLibraryExW(AsWide(FullLibraryPath(Name)), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* LoadLibFromFolder(const std::u16string& Path) {
  if (Path.empty()) return nullptr;
  return LoadLibraryExW(AsWide(FullLibraryPath(Path)), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::u16string VersionedLibFileName(const std::u16string& Base, int32_t Major) {
  if (Base.empty()) return {};
  return Base + u"-" + IntToStr(Major) + u".dll";
}

void UnloadLib(void* Module) {
  if (Module) FreeLibrary(static_cast<HMODULE>(Module));
}

void* GetLibProc(void* Module, const std::string& Name) {
  if (!Module || Name.empty()) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Module), Name.c_str()));
}

}  // namespace app
