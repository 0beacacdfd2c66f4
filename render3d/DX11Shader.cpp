// Shader code checks, the shader-source folder and the compiler's error texts.
#include "render3d/DX11Shader.h"

#include <cstring>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"

namespace app {

namespace {
// Made when a folder is set; null means off.
constinit std::u16string* SourceFolder = nullptr;
// Keeps repeated folder changes from registering the finalizer again; the finalizer itself clears
// it.
constinit bool FinalizerRegistered = false;
}  // namespace

// The size test comes first, so memcmp never reads past a short span; the four tag bytes alone are
// not enough.
bool IsDXBC(std::span<const uint8_t> Code) { return Code.size() >= 5 && std::memcmp(Code.data(), "DXBC", 4) == 0; }

// Rejected code empties its stage, while a stage above 1 changes nothing.
bool TShadersCode::SetCode(uint8_t Stage, std::span<const uint8_t> Code) {
  if (Stage > 1) return false;
  if (!IsDXBC(Code)) {
    Codes[Stage].clear();
    return false;
  }
  Codes[Stage].assign(Code.begin(), Code.end());
  return true;
}

bool IsAbsoluteFolder(const std::u16string& Folder) {
  const int32_t Root = PathRootLength(Folder);
  if (Root == 2) return Length(Folder) > 2 && Folder[2] == u'\\';
  return Root > 2;  // "\\server\share"
}

// The previous folder is dropped first, so a relative one answers false and leaves the feature
// off. An empty one also turns it off but answers true.
bool SetShaderSourceFolder(const std::u16string& Folder) {
  delete SourceFolder;
  SourceFolder = nullptr;
  if (!FinalizerRegistered) {
    FinalizerRegistered = true;
    RegisterModuleFinalizer(&Finalize_DX11ShaderSources);
  }
  if (Folder.empty() || !IsAbsoluteFolder(Folder)) return Folder.empty();
  SourceFolder = new std::u16string(IncludeTrailingBackslash(Folder));
  return true;
}

std::u16string GetShaderSourceFolder() { return SourceFolder ? *SourceFolder : std::u16string(); }

bool ShaderSourceFileName(const std::string& Code, std::u16string& Path) {
  Path.clear();
  if (!SourceFolder || Code.empty() || Code.size() > 255 || Code == "." || Code == "..") return false;
  std::u16string Name;
  for (char C : Code) {
    const auto B = static_cast<unsigned char>(C);
    // Barring separators and the colon keeps the file directly inside the folder. Path is still
    // empty on this exit.
    if (B < 0x20 || B > 0x7E || std::strchr("\\/:*?\"<>|", C) != nullptr) return false;
    Name += char16_t(B);
  }
  Path = *SourceFolder + Name;
  return true;
}

void CompileErrorTexts(int32_t HR, std::u16string& LogText, std::u16string& DebugText) {
  const int64_t X = int64_t(HR) - int64_t(0x80000000);
  const std::u16string Head = u"DX11SaderCompiler err: ($" + IntToHexStr(uint32_t(HR) & 0x7FFFFFFFu, 4) + u") ";
  LogText = Head + IntToStr(X);
  // Keeps only the low 32 bits of X: for HR 0x80004005 the log text ends in -4294950907 and this
  // one in 16389, which is the $4005 of the head.
  DebugText = Head + IntToStr(int32_t(uint32_t(uint64_t(X))));
}

void Finalize_DX11ShaderSources() {
  delete SourceFolder;
  SourceFolder = nullptr;
  FinalizerRegistered = false;
}

}  // namespace app
