// Shared steps of the Windows icon tests: the test module beside the test program, a scratch
// folder of files written for one test, and registry keys that are removed however a test ends.
#pragma once

#include <string>
#include <vector>

#include "foundation/win/WinApi.h"

#include "foundation/kvStream.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/tests/IconsTestSupport.h"
#include "imagefiles/tests/win/module/IconTestModule.h"

namespace app::imagefiles_test {

// The module the build makes for these tests (see tests/win/module).
inline std::u16string IconTestModulePath() { return ProgramFolder + u"IconTestModule.dll"; }

// A folder below the test program's, emptied before and removed after the test.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::u16string& Name) : Path(ProgramFolder + Name) {
    DeleteFolder(Path);
    ForceDirectories(Path);
  }
  ~ScratchFolder() { DeleteFolder(Path); }

  std::u16string File(const std::u16string& Name) const { return JoinPath(Path, Name); }
  std::u16string Write(const std::u16string& Name, const Bytes& Data) const {
    const std::u16string F = File(Name);
    ForceDirectories(ExtractFilePath(F, false));
    RefPtr<TStream> S = kvStream::WriteFile(F, true);
    if (S && !Data.empty()) S->WriteData(Data.data(), int32_t(Data.size()));
    return F;
  }
  std::u16string Write(const std::u16string& Name, const std::string& Text) const {
    return Write(Name, Bytes(Text.begin(), Text.end()));
  }

  const std::u16string Path;
};

// Registry keys below a root, each created with its default value and all removed at the end.
class ScratchKeys {
public:
  ~ScratchKeys() {
    for (auto It = FKeys.rbegin(); It != FKeys.rend(); ++It) RegDeleteTreeW(It->first, AsWide(It->second));
  }
  // Creates Root\Path (remembered for removal when it is the first of its tree) with Value as
  // its default value.
  bool SetDefault(HKEY Root, const std::u16string& Path, const std::u16string& Value, bool Remember = true) {
    HKEY K = nullptr;
    if (RegCreateKeyExW(Root, AsWide(Path), 0, nullptr, 0, KEY_WRITE, nullptr, &K, nullptr) != ERROR_SUCCESS)
      return false;
    const LONG R = RegSetValueExW(K, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                                  DWORD((Value.size() + 1) * 2));
    RegCloseKey(K);
    if (Remember) FKeys.push_back({Root, Path});
    return R == ERROR_SUCCESS;
  }
  void Remove(HKEY Root, const std::u16string& Path) { RegDeleteTreeW(Root, AsWide(Path)); }

private:
  std::vector<std::pair<HKEY, std::u16string>> FKeys;
};

}  // namespace app::imagefiles_test
