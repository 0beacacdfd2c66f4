// The portable half of the Direct3D 11 shaders: what counts as compiled shader code, the code
// of a shader's two stages, the folder from which shader sources may be read, and the texts
// that report a failed compilation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace app {

using TShaderCode = std::vector<uint8_t>;

// Compiled Direct3D shader code: at least 5 bytes beginning with "DXBC".
bool IsDXBC(std::span<const uint8_t> Code);
inline bool IsDXBC(const std::string& Code) {
  return IsDXBC(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Code.data()), Code.size()));
}

// The compiled code of the vertex (0) and the pixel (1) stage; empty means no code.
struct TShadersCode {
  std::array<TShaderCode, 2> Codes;

  // Keeps Code for Stage when it is compiled code; otherwise empties the stage and answers
  // false. Stages other than 0 and 1 answer false.
  bool SetCode(uint8_t Stage, std::span<const uint8_t> Code);
  bool HasCode(uint8_t Stage) const { return Stage < 2 && !Codes[Stage].empty(); }
};

// The folder of pixel-shader source files for development work. Off (empty) by default: only an
// absolute folder is accepted, a relative or otherwise malformed one switches it off (false).
bool SetShaderSourceFolder(const std::u16string& Folder);
std::u16string GetShaderSourceFolder();
// A drive path ("C:\...") or a network path ("\\server\share...").
bool IsAbsoluteFolder(const std::u16string& Folder);
// The file that Code names in the shader-source folder: only when the folder is set and Code
// is a plain file name (printable ASCII, no folder parts, no "." or ".."). False otherwise: the
// code is then compiled as it is.
bool ShaderSourceFileName(const std::string& Code, std::u16string& Path);

// What a failed compilation writes to the program log and to the debugger output.
void CompileErrorTexts(int32_t HR, std::u16string& LogText, std::u16string& DebugText);

void Finalize_DX11ShaderSources();

}  // namespace app
